// Pixels where they matter: small trees drawn to a surface and probed at chosen points.
#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <filesystem>

#include "platform/render/InterfaceImages.h"
#include "platform/render/RenderSupport.h"
#include "platform/render/TextLayout.h"
#include "platform/render/ViewRenderer.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/DisplayDamage.h"
#include "platform/uikit/DisplayInvalidation.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/TestSupport.h"

namespace {

struct Rgba {
  double r, g, b, a;  // straight (not premultiplied), 0...1
};

Rgba at(const UIImage& image, double x, double y) {
  uint32_t p = image.CGImage()->pixel(int(x * image.scale()), int(y * image.scale()));
  double a = ((p >> 24) & 0xff) / 255.0;
  auto ch = [&](int shift) { return a > 0 ? ((p >> shift) & 0xff) / 255.0 / a : 0.0; };
  return {ch(16), ch(8), ch(0), a};
}

std::shared_ptr<UIImage> draw(UIView& view, double scale = 2) { return ViewRenderer::imageOfView(view, scale); }

// A square template image: opaque in its left half, transparent in its right half.
std::shared_ptr<UIImage> halfFilledTemplate() {
  UIGraphicsBeginImageContextWithOptions({20, 20}, false, 2);
  UIColor::blackColor().setFill();
  UIRectFill(CGRectMake(0, 0, 10, 20));
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image->imageWithRenderingMode(UIImageRenderingMode::AlwaysTemplate);
}

TEST(ViewDrawing, TemplateImageTakesTheTintAndKeepsItsShape) {
  auto view = UIImageView::create(halfFilledTemplate());
  view->setTintColor(UIColor(1, 0, 0, 1));
  auto image = draw(*view);
  Rgba inside = at(*image, 5, 10), outside = at(*image, 15, 10);
  EXPECT_NEAR(inside.r, 1, 0.02);
  EXPECT_NEAR(inside.g, 0, 0.02);
  EXPECT_NEAR(inside.a, 1, 0.02);
  EXPECT_NEAR(outside.a, 0, 0.02) << "the tint stays inside the image's shape";
}

TEST(ViewDrawing, ProgressBarImagesThatAreTemplatesTakeTheirPartsTints) {
  auto bar = UIProgressView::create();
  bar->setFrame(CGRectMake(0, 0, 40, 4));
  bar->setProgressImage(halfFilledTemplate());
  bar->setTrackImage(halfFilledTemplate());
  bar->setProgressTintColor(UIColor(1, 0, 0, 1));
  bar->setTrackTintColor(UIColor(0, 0, 1, 1));
  bar->setProgress(0.5f);
  auto image = draw(*bar);
  // Both images are opaque in their left halves: the progress's over 0...10, the track's over 0...20.
  Rgba done = at(*image, 5, 2), track = at(*image, 15, 2);
  EXPECT_NEAR(done.r, 1, 0.02) << "the filled part in the progress tint";
  EXPECT_NEAR(done.b, 0, 0.02);
  EXPECT_NEAR(track.b, 1, 0.02) << "the rest in the track tint";
  EXPECT_NEAR(track.r, 0, 0.02);
}

// A tinted image drawn again at the same size and place on the pixel grid is painted from a kept
// picture from its second drawing on: every drawing gives the pixels of the first, through a clip
// too, and a new tint or a new place is drawn anew.
TEST(ViewDrawing, ATintedImageDrawnAgainGivesTheSamePixelsAsItsFirstDrawing) {
  auto capsule = InterfaceImages::imageNamed("slider_track");
  ASSERT_NE(capsule, nullptr);
  ASSERT_NE(capsule->capInsets(), UIEdgeInsetsZero) << "a stretched image with caps";
  struct Case {
    const char* what;
    std::shared_ptr<UIImage> image;
    CGRect rect;
    double scale, alpha;
  };
  const Case cases[] = {
      {"a stretched capsule on whole pixels", capsule, CGRectMake(3, 4, 120, 2), 1, 1},
      {"a stretched capsule between pixels, at 2x", capsule, CGRectMake(3.3, 4.6, 97.45, 2), 2, 1},
      {"a stretched capsule at 1.5x, half transparent", capsule, CGRectMake(2.7, 3.2, 80.1, 4), 1.5, 0.5},
      {"a glyph scaled up between pixels", halfFilledTemplate(), CGRectMake(5.25, 1.75, 33.3, 17), 2, 1},
  };
  const int width = 300, height = 50;
  auto drawn = [&](const Case& c, const UIColor& tint, const CGRect* clip) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (clip) {
      cairo_rectangle(cr, clip->origin.x, clip->origin.y, clip->size.width, clip->size.height);
      cairo_clip(cr);
    }
    cairo_scale(cr, c.scale, c.scale);
    render::drawImage(cr, *c.image, c.rect, &tint, c.alpha);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
      std::memcpy(&pixels[size_t(y) * width], data + y * cairo_image_surface_get_stride(s), width * 4);
    cairo_surface_destroy(s);
    return pixels;
  };
  auto differing = [&](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, const CGRect* within) {
    int count = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if ((!within || CGRectContainsPoint(*within, CGPointMake(x + 0.5, y + 0.5))) &&
            (a[size_t(y) * width + x] & 0xffffff) != (b[size_t(y) * width + x] & 0xffffff))
          ++count;
    return count;
  };
  const UIColor red(0.9, 0.1, 0.2, 1), blue(0.1, 0.3, 0.9, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto first = drawn(c, red, nullptr);
    EXPECT_GT(differing(first, std::vector<uint32_t>(first.size(), 0xffffff), nullptr), 0) << "something is drawn";
    for (int again = 0; again < 3; ++again) EXPECT_EQ(differing(drawn(c, red, nullptr), first, nullptr), 0) << again;
    // Only a part, as a frame that draws a changed area does.
    const CGRect part = CGRectMake(std::floor(c.rect.origin.x * c.scale) + 7, 0, 23, height);
    EXPECT_EQ(differing(drawn(c, red, &part), first, &part), 0);
    // Another tint, and the same image one pixel further on, are drawn anew.
    const auto other = drawn(c, blue, nullptr);
    EXPECT_GT(differing(other, first, nullptr), 0);
    EXPECT_EQ(differing(drawn(c, blue, nullptr), other, nullptr), 0);
    Case moved = c;
    moved.rect.origin.x += 1 / c.scale;
    const auto shifted = drawn(moved, red, nullptr);
    EXPECT_EQ(differing(drawn(moved, red, nullptr), shifted, nullptr), 0);
    EXPECT_GT(differing(shifted, first, nullptr), 0);
  }
}

TEST(ViewDrawing, RoundedCornerClipsItsSubviewsAndLeavesTheCornerTransparent) {
  auto view = UIView::create(CGRectMake(0, 0, 40, 40));
  view->setBackgroundColor(UIColor(0, 0, 1, 1));
  view->layer().setCornerRadius(12);
  view->setClipsToBounds(true);
  auto child = UIView::create(CGRectMake(0, 0, 40, 40));
  child->setBackgroundColor(UIColor(0, 1, 0, 1));
  view->addSubview(child);
  auto image = draw(*view);
  EXPECT_NEAR(at(*image, 0.5, 0.5).a, 0, 0.02) << "corner";
  EXPECT_NEAR(at(*image, 39.5, 39.5).a, 0, 0.02) << "opposite corner";
  Rgba middle = at(*image, 20, 20);
  EXPECT_NEAR(middle.g, 1, 0.02);
  EXPECT_NEAR(middle.a, 1, 0.02);
  // Without clipping the child's square corner shows.
  view->setClipsToBounds(false);
  EXPECT_NEAR(at(*draw(*view), 0.5, 0.5).a, 1, 0.02);
}

TEST(ViewDrawing, AlphaAndHiddenComposeOverTheSubtree) {
  auto view = UIView::create(CGRectMake(0, 0, 10, 10));
  view->setBackgroundColor(UIColor(0, 0, 0, 1));
  struct Case { double alpha; bool hidden; double expected; } cases[] = {
      {1, false, 1}, {0.5, false, 0.5}, {1, true, 0}, {0.005, false, 0}};
  for (const auto& c : cases) {
    view->setAlpha(c.alpha);
    view->setHidden(c.hidden);
    auto parent = UIView::create(CGRectMake(0, 0, 10, 10));
    parent->addSubview(view);
    EXPECT_NEAR(at(*draw(*parent), 5, 5).a, c.expected, 0.02) << c.alpha << (c.hidden ? " hidden" : "");
  }
}

// The dimmed look of a disabled button: its title drawn at about a third of its opacity.
double darkestTitleAlpha(UIButton& button) {
  auto image = draw(button);
  double most = 0;
  for (double y = 0; y < 44; y += 0.5)
    for (double x = 0; x < 120; x += 0.5) most = std::max(most, at(*image, x, y).a);
  return most;
}

TEST(ViewDrawing, DisabledButtonIsDimmed) {
  auto button = UIButton::buttonWithType(UIButtonTypeSystem);
  button->setFrame(CGRectMake(0, 0, 120, 44));
  button->setTitle("Record", UIControlStateNormal);
  button->setTitleColor(UIColor::blackColor(), UIControlStateDisabled);
  button->setTitleColor(UIColor::blackColor(), UIControlStateNormal);
  button->layoutIfNeeded();
  double enabled = darkestTitleAlpha(*button);
  button->setEnabled(false);
  double disabled = darkestTitleAlpha(*button);
  EXPECT_GT(enabled, 0.9);
  EXPECT_NEAR(disabled, 0.35, 0.05);
}

// A label's ink: the rightmost column with any opaque pixel.
double inkRight(const UIImage& image, double width, double height) {
  for (double x = width - 0.5; x >= 0; x -= 0.5)
    for (double y = 0; y < height; y += 0.5)
      if (at(image, x, y).a > 0.3) return x;
  return -1;
}

TEST(ViewDrawing, LabelTruncatesWithAnEllipsisAtItsWidth) {
  ViewRenderer::installDesktopServices();
  auto label = UILabel::create(CGRectMake(0, 0, 80, 24));
  label->setText("A recording with a long name");
  auto cut = draw(*label);
  double right = inkRight(*cut, 80, 24);
  EXPECT_GT(right, 60) << "the text runs up to the width";
  EXPECT_LT(right, 80);
  // The ellipsis is three dots on the baseline: its last columns are ink only near the baseline,
  // where a letter's stem would reach higher.
  double top = 24;
  for (double y = 0; y < 24; y += 0.5)
    if (at(*cut, right - 0.5, y).a > 0.3) top = std::min(top, y);
  EXPECT_GT(top, 12) << "the last thing drawn is a dot, not a letter";
  // A text that fits is not cut.
  label->setText("Short");
  double shortRight = inkRight(*draw(*label), 80, 24);
  EXPECT_LT(shortRight, 50);
  TextMeasurer::setCurrent(nullptr);
}

// A date picker shorter than its five rows shows fewer, whole: nothing of a row is cut at its edges,
// and the neighbours that fit are drawn.
TEST(ViewDrawing, ADatePickerDrawsOnlyWholeRows) {
  ViewRenderer::installDesktopServices();
  const struct {
    double height;
    double inkFrom, inkTo;  // where the drawn rows' text may lie: the whole rows, centred
  } cases[] = {{216, 0, 216}, {156, 24, 132}, {120, 6, 114}, {50, 7, 43}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    auto picker = std::make_shared<UIDatePicker>(CGRectMake(0, 0, 320, c.height));
    picker->setDatePickerMode(UIDatePickerMode::DateAndTime);
    picker->setDate(NSDate(1767284400.0));
    auto image = draw(*picker);
    double top = c.height, bottom = -1;
    for (double y = 0; y < c.height; y += 0.5)
      for (double x = 20; x < 300; x += 0.5)
        if (at(*image, x, y).a > 0.05 && (y < c.height / 2 - 18 || y > c.height / 2 + 18)) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    if (c.height < 3 * UIDatePicker::kRowHeight) {
      EXPECT_LT(bottom, 0) << "only the chosen row fits";
      continue;
    }
    EXPECT_GE(top, c.inkFrom) << "no row cut at the top";
    EXPECT_LE(bottom, c.inkTo) << "no row cut at the bottom";
    EXPECT_LT(top, c.height / 2 - 18 - 8) << "a neighbour above is drawn";
    EXPECT_GT(bottom, c.height / 2 + 18 + 8) << "a neighbour below is drawn";
  }
  TextMeasurer::setCurrent(nullptr);
}

// Names with emoji: Pango falls back to the colour emoji font, so the face is drawn in its own
// colours, not as an empty box in the text colour.
TEST(ViewDrawing, EmojiInATextAreDrawnInColour) {
  ViewRenderer::installDesktopServices();
  auto label = UILabel::create(CGRectMake(0, 0, 60, 40));
  label->setFont(UIFont::systemFontOfSize(28));
  label->setTextColor(UIColor::blackColor());
  label->setText("\xF0\x9F\x98\x80");  // grinning face
  auto image = draw(*label);
  int yellow = 0;
  for (double y = 0; y < 40; y += 0.5)
    for (double x = 0; x < 60; x += 0.5) {
      const Rgba p = at(*image, x, y);
      if (p.a > 0.9 && p.r > 0.8 && p.g > 0.6 && p.b < 0.4) ++yellow;
    }
  EXPECT_GT(yellow, 100) << "no colour glyph: is fonts-noto-color-emoji installed?";
  TextMeasurer::setCurrent(nullptr);
}

// Names in Chinese, Japanese or Korean: the UI fonts have none of their characters, so Pango takes
// them from the fallback font installed for them instead of drawing boxes.
TEST(ViewDrawing, ChineseJapaneseAndKoreanInATextAreDrawnWithGlyphsNotBoxes) {
  for (const char* text : {"\u4f1a\u8bae\u5f55\u97f3", "\u65e5\u672c\u8a9e\u306e\u30e1\u30e2", "\ud55c\uad6d\uc5b4 \uba54\ubaa8"}) {
    PangoLayout* layout = TextLayout::create(text, UIFont::systemFontOfSize(17), 0, 1, NSLineBreakMode::ByTruncatingTail);
    ASSERT_TRUE(layout);
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0)
        << text << ": drawn as boxes; is fonts-wqy-microhei installed?";
    g_object_unref(layout);
  }
}

TEST(ViewDrawing, SnapshotWritesAPngOfTheWindowSize) {
  testsupport::TempDir dir;
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 64, 48));
  window->setBackgroundColor(UIColor(0, 0, 1, 1));
  std::string path = (dir.path() / "shot.png").string();
  ASSERT_TRUE(ViewRenderer::writeSnapshot(*window, path, 2));
  auto image = UIImage::imageWithContentsOfFile(path);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->CGImage()->width(), 128);
  EXPECT_EQ(image->CGImage()->height(), 96);
  EXPECT_NEAR(at(*image, 10, 10).b, 1, 0.02);
  EXPECT_FALSE(ViewRenderer::writeSnapshot(*window, (dir.path() / "missing" / "shot.png").string(), 1));
}

TEST(RedrawFlag, RaisedByChangesAndClearedByDrawing) {
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 50, 50));
  auto label = UILabel::create(CGRectMake(0, 0, 50, 20));
  window->addSubview(label);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 50, 50);
  cairo_t* cr = cairo_create(s);
  ViewRenderer::renderWindow(cr, *window, 1);
  EXPECT_FALSE(ViewRenderer::needsRedraw()) << "drawing leaves nothing to redraw";
  ViewRenderer::renderWindow(cr, *window, 1);
  EXPECT_FALSE(ViewRenderer::needsRedraw()) << "an unchanged tree stays clean";
  std::function<void()> changes[] = {
      [&] { label->setText("x"); },
      [&] { label->setHidden(true); },
      [&] { label->setAlpha(0.5); },
      [&] { label->setFrame(CGRectMake(1, 1, 10, 10)); },
      [&] { label->layer().setCornerRadius(3); },
      [&] { label->setBackgroundColor(UIColor::redColor()); },
      [&] { window->setTintColor(UIColor::greenColor()); },
      [&] { label->removeFromSuperview(); },
  };
  int i = 0;
  for (auto& change : changes) {
    ViewRenderer::clearNeedsRedraw();
    change();
    EXPECT_TRUE(ViewRenderer::needsRedraw()) << "change " << i++;
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

// Changes that no drawing collects (the headless host has no window; a hidden window draws
// rarely): past a bound, the next frame is drawn whole instead of area by area, and the reports
// are not kept.
TEST(RedrawFlag, AFloodOfChangesThatNoFrameCollectsIsDrawnWhole) {
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 50, 50));
  auto progress = UIProgressView::create();
  progress->setFrame(CGRectMake(0, 0, 50, 4));
  window->addSubview(progress);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 50, 50);
  cairo_t* cr = cairo_create(s);
  ViewRenderer::renderWindow(cr, *window, 1);
  // A few parts changed: the frame draws those parts only.
  DisplayDamage::reportViewPart(progress, CGRectMake(0, 0, 5, 4));
  DisplayDamage::Damage few = DisplayDamage::take();
  EXPECT_FALSE(few.whole);
  EXPECT_EQ(few.parts.size(), 1u);
  for (int i = 0; i < 100000; ++i) DisplayDamage::reportViewPart(progress, CGRectMake(i % 50, 0, 1, 4));
  DisplayDamage::Damage flood = DisplayDamage::take();
  EXPECT_TRUE(flood.whole);
  EXPECT_LT(flood.parts.size() + flood.areas.size() + flood.views.size() + flood.layers.size(), 10000u);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

// Each kind of change flooded while no frame is drawn (the headless host never draws): many views
// whose look changed, one view whose part changed over and over, many layers whose look changed.
// All of them lie in the window's top left corner, so a frame that drew the changed areas one by
// one would draw that corner only; past the bound on the kept reports the next frame draws the
// whole window instead, and no report is kept. A few changes of the same kind draw the corner only.
TEST(RedrawFlag, EveryKindOfChangeFloodedWithoutAFrameIsDrawnWholeAndNotKept) {
  constexpr int kSide = 200, kFlood = 6000;
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, kSide, kSide));
  window->setBackgroundColor(UIColor::whiteColor());
  auto corner = UIView::create(CGRectMake(0, 0, 20, 20));
  window->addSubview(corner);
  std::vector<std::shared_ptr<UILabel>> labels;
  std::vector<std::shared_ptr<CALayer>> layers;
  for (int i = 0; i < kFlood; ++i) {
    labels.push_back(UILabel::create(CGRectMake(i % 20, 0, 1, 1)));
    corner->addSubview(labels.back());
    layers.push_back(CALayer::layer());
    layers.back()->setFrame(CGRectMake(i % 20, 10, 1, 1));
    corner->layer().addSublayer(layers.back());
  }
  // Every change sets a value the view or layer did not have yet.
  int serial = 0;
  const struct {
    const char* what;
    std::function<void(int)> change;  // a change of the i-th view, part or layer
  } floods[] = {
      {"views", [&](int i) { labels[size_t(i)]->setText(std::to_string(++serial)); }},
      {"parts of a view", [&](int i) { corner->setNeedsDisplayInRect(CGRectMake(i % 20, 0, 1, 1)); }},
      {"layers", [&](int i) { layers[size_t(i)]->setBackgroundColor(UIColor(0, 0, (++serial % 256) / 255.0, 1)); }},
  };
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
  auto frame = [&] {
    cairo_t* cr = cairo_create(s);
    auto drawn = ViewRenderer::renderWindowChanges(cr, *window, 1, false);
    cairo_destroy(cr);
    CGRect all = CGRectZero;
    for (const auto& r : drawn) all = CGRectUnion(all, r);
    return all;
  };
  for (const auto& flood : floods) {
    SCOPED_TRACE(flood.what);
    cairo_t* cr = cairo_create(s);
    ViewRenderer::renderWindowChanges(cr, *window, 1, true);
    cairo_destroy(cr);
    for (int i = 0; i < 10; ++i) flood.change(i);
    const CGRect few = frame();
    EXPECT_FALSE(CGRectIsEmpty(few)) << "the changes drew nothing";
    EXPECT_LE(CGRectGetMaxX(few), 40) << "a few changes draw their corner, not the window";
    EXPECT_LE(CGRectGetMaxY(few), 40);
    for (int i = 0; i < kFlood; ++i) flood.change(i);
    const CGRect many = frame();
    EXPECT_TRUE(CGRectContainsRect(many, CGRectMake(0, 0, kSide, kSide))) << "the flood drew only part of the window";
    // Of a second flood fewer reports are kept than changes were made: they do not pile up.
    for (int i = 0; i < kFlood; ++i) flood.change(i);
    DisplayDamage::Damage kept = DisplayDamage::take();
    EXPECT_TRUE(kept.whole);
    EXPECT_LT(kept.areas.size() + kept.views.size() + kept.layers.size() + kept.parts.size(), size_t(kFlood));
  }
  cairo_surface_destroy(s);
}

TEST(InterfaceImages, EverySymbolDrawsAGlyphAndTakesTheTint) {
  for (const auto& name : InterfaceImages::symbolNames()) {
    auto image = InterfaceImages::imageNamed(name);
    ASSERT_NE(image, nullptr) << name;
    EXPECT_EQ(image->renderingMode(), UIImageRenderingMode::AlwaysTemplate) << name;
    CGSize s = image->size();
    int inked = 0;
    for (double y = 0; y < s.height; y += 1)
      for (double x = 0; x < s.width; x += 1) inked += at(*image, x, y).a > 0.2;
    // A missing glyph draws nothing, or a box: real icons cover part of their square.
    EXPECT_GT(inked, s.width * s.height * 0.04) << name;
    EXPECT_LT(inked, s.width * s.height * 0.9) << name;
  }
  EXPECT_EQ(InterfaceImages::imageNamed("no_such_image"), nullptr);
}

TEST(InterfaceImages, NamedImagesComeFromTheTableOnceInstalled) {
  UIImage::clearNamedCacheForTesting();
  InterfaceImages::install();
  auto folder = UIImage::imageNamed("folder");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->name(), "folder");
  auto cover = UIImage::imageNamed("video_cover");
  ASSERT_NE(cover, nullptr);
  EXPECT_EQ(cover->size().width, 1920);
  EXPECT_EQ(cover->renderingMode(), UIImageRenderingMode::Automatic) << "pictures keep their colours";
  EXPECT_GT(at(*cover, 960, 540).a, 0.9);
  UIImage::setNamedImageSource(nullptr);
}

TEST(InterfaceImages, VectorImagesStaySharpWhenDrawnLarger) {
  // Drawn 8× its size, a symbol's edge goes from clear to ink within a few device pixels; a
  // scaled bitmap would smear it over many.
  auto image = InterfaceImages::imageNamed("large_stop");
  auto view = UIImageView::create(image);
  view->setFrame(CGRectMake(0, 0, 64, 64));
  auto big = ViewRenderer::imageOfView(*view, 8);
  int y = 32 * 8, edgeStart = -1, edgeEnd = -1;
  for (int x = 0; x < 64 * 8; ++x) {
    double a = ((big->CGImage()->pixel(x, y) >> 24) & 0xff) / 255.0;
    if (edgeStart < 0 && a > 0.05) edgeStart = x;
    if (edgeEnd < 0 && a > 0.95) { edgeEnd = x; break; }
  }
  ASSERT_GE(edgeStart, 0);
  EXPECT_LE(edgeEnd - edgeStart, 3);
}

}  // namespace

namespace {

TEST(InterfaceImages, LogoIconIsARoundedOpaqueSquare) {
  auto png = InterfaceImages::logoPng(64);
  auto image = UIImage::imageWithData(png);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->CGImage()->width(), 64);
  EXPECT_NEAR(at(*image, 0, 0).a, 0, 0.02) << "rounded corner";
  EXPECT_NEAR(at(*image, 32, 4).a, 1, 0.02) << "opaque inside";
  EXPECT_TRUE(InterfaceImages::logoPng(0).empty());
}

}  // namespace

namespace {

TEST(InterfaceImages, PicturesAndShapesHaveTheirLooks) {
  for (const auto& name : InterfaceImages::pictureNames()) EXPECT_NE(InterfaceImages::imageNamed(name), nullptr) << name;
  struct Case { const char* name; bool tinted; bool resizable; double centreAlpha; } cases[] = {
      {"slider_track", true, true, 1},  {"large_bg", true, false, 1},   {"slider_button", false, false, 1},
      {"transparent_bar", false, false, 0}, {"default_cover", false, false, 1}, {"trim_slider_outer", true, false, 0.5},
  };
  for (const auto& c : cases) {
    auto image = InterfaceImages::imageNamed(c.name);
    ASSERT_NE(image, nullptr) << c.name;
    EXPECT_EQ(image->renderingMode() == UIImageRenderingMode::AlwaysTemplate, c.tinted) << c.name;
    EXPECT_EQ(image->capInsets() != UIEdgeInsetsZero, c.resizable) << c.name;
    CGSize s = image->size();
    EXPECT_NEAR(at(*image, s.width / 2, s.height / 2).a, c.centreAlpha, 0.03) << c.name;
  }
}

}  // namespace
