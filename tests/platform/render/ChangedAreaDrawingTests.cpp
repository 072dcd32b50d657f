// A frame that draws only what changed: after each kind of change the picture must equal the one a
// whole drawing gives, while only the changed part of the window was drawn.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/render/InterfaceImages.h"
#include "platform/render/ViewRenderer.h"
#include "platform/uikit/CAShapeLayer.h"
#include "platform/uikit/CATextLayer.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr double kScale = 2;
constexpr int kWidth = 300, kHeight = 200;

// A window with a panel whose child sticks out of it, a label, and a clipping container holding
// three tiles.
struct Scene {
  std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, kWidth, kHeight));
  std::shared_ptr<UIView> panel = UIView::create(CGRectMake(10, 10, 140, 80));
  std::shared_ptr<UIView> stickingOut = UIView::create(CGRectMake(120, 60, 40, 40));
  std::shared_ptr<UILabel> label = UILabel::create(CGRectMake(10, 120, 120, 24));
  std::shared_ptr<UIView> container = UIView::create(CGRectMake(170, 10, 110, 170));
  std::shared_ptr<UIView> tiles[3] = {UIView::create(CGRectMake(5, 5, 100, 40)), UIView::create(CGRectMake(5, 55, 100, 40)),
                                      UIView::create(CGRectMake(5, 105, 100, 40))};

  Scene() {
    window->setBackgroundColor(UIColor::whiteColor());
    panel->setBackgroundColor(UIColor(0.2, 0.4, 0.9, 1));
    stickingOut->setBackgroundColor(UIColor(0.9, 0.5, 0.1, 1));
    panel->addSubview(stickingOut);
    window->addSubview(panel);
    label->setText("Hello");
    window->addSubview(label);
    container->setClipsToBounds(true);
    container->setBackgroundColor(UIColor(0.9, 0.9, 0.9, 1));
    const double shades[3] = {0.2, 0.5, 0.8};
    for (int i = 0; i < 3; ++i) {
      tiles[i]->setBackgroundColor(UIColor(shades[i], 0.7, 0.3, 1));
      container->addSubview(tiles[i]);
    }
    window->addSubview(container);
  }
};

struct Surface {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kWidth * kScale), int(kHeight * kScale));
  ~Surface() { cairo_surface_destroy(surface); }

  std::vector<CGRect> draw(UIWindow& window, bool whole) {
    cairo_t* cr = cairo_create(surface);
    auto drawn = ViewRenderer::renderWindowChanges(cr, window, kScale, whole);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return drawn;
  }
  uint32_t pixel(int x, int y) const {
    auto* data = cairo_image_surface_get_data(surface);
    return *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface) + x * 4);
  }
};

// The pixels where two pictures differ by more than rounding, as "x,y" of the first few.
std::string differences(const Surface& a, const Surface& b) {
  std::string out;
  int count = 0;
  for (int y = 0; y < kHeight * kScale; ++y)
    for (int x = 0; x < kWidth * kScale; ++x) {
      uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
      for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff)) > 2) {
          if (count++ < 5) out += std::to_string(x) + "," + std::to_string(y) + " ";
          break;
        }
    }
  return count ? std::to_string(count) + " pixels differ, first at " + out : "";
}

double drawnShare(const std::vector<CGRect>& drawn) {
  double area = 0;
  for (const CGRect& r : drawn) area += r.size.width * r.size.height;
  return area / (kWidth * kScale * kHeight * kScale);
}

// Makes a change to a window `partial` holds a drawing of, draws it in part, and checks that at most
// `maxShare` of the window was drawn again and that the picture equals the window drawn whole.
template <class S>
void expectDrawnInPart(S& scene, Surface& partial, const std::function<void(S&)>& change, double maxShare) {
  change(scene);
  auto drawn = partial.draw(*scene.window, false);
  ASSERT_FALSE(drawn.empty());
  EXPECT_LT(drawnShare(drawn), maxShare);
  Surface whole;
  whole.draw(*scene.window, true);
  EXPECT_EQ(differences(partial, whole), "");
}

TEST(ChangedAreaDrawing, EachChangeRedrawsItsAreaOnlyAndTheResultEqualsAWholeDrawing) {
  struct Case {
    const char* change;
    std::function<void(Scene&)> apply;
    double maxShare;  // of the window drawn again
  };
  const Case cases[] = {
      {"a label's text", [](Scene& s) { s.label->setText("Hello, world"); }, 0.15},
      {"a panel moved: its old place is cleared", [](Scene& s) { s.panel->setFrame(CGRectMake(20, 100, 140, 80)); }, 0.75},
      {"a child outside its parent moved", [](Scene& s) { s.stickingOut->setFrame(CGRectMake(100, 85, 40, 40)); }, 0.15},
      {"a label hidden", [](Scene& s) { s.label->setHidden(true); }, 0.15},
      {"a tile removed", [](Scene& s) { s.tiles[1]->removeFromSuperview(); }, 0.15},
      {"a tile added", [](Scene& s) {
         auto tile = UIView::create(CGRectMake(30, 20, 50, 50));
         tile->setBackgroundColor(UIColor::redColor());
         s.container->addSubview(tile);
       }, 0.15},
      {"a tile's colour", [](Scene& s) { s.tiles[2]->setBackgroundColor(UIColor::greenColor()); }, 0.15},
      {"a tile moved out of the clipping container", [](Scene& s) { s.tiles[0]->setFrame(CGRectMake(80, 5, 100, 40)); }, 0.4},
      {"the container scrolled", [](Scene& s) { s.container->setBounds(CGRectMake(0, 30, 110, 170)); }, 0.5},
      {"a panel rotated", [](Scene& s) { s.panel->setTransform(CGAffineTransformMakeRotation(0.3)); }, 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Scene scene;
    Surface partial;
    partial.draw(*scene.window, true);
    EXPECT_TRUE(partial.draw(*scene.window, false).empty()) << "an unchanged window draws nothing";
    expectDrawnInPart(scene, partial, c.apply, c.maxShare);
  }
}

// Sublayers drawn on the window's own layer (so that redrawing their view would redraw the whole
// window): a small dot, a caption, a hidden square, and a see-through bubble holding text, as a
// slider keeps its value bubble while nobody drags it.
struct LayerScene : Scene {
  std::shared_ptr<CAShapeLayer> dot = CAShapeLayer::layer();
  std::shared_ptr<CATextLayer> caption = CATextLayer::layer();
  std::shared_ptr<CALayer> hiddenSquare = CALayer::layer();
  std::shared_ptr<CAShapeLayer> bubble = CAShapeLayer::layer();
  std::shared_ptr<CATextLayer> bubbleText = CATextLayer::layer();
  std::shared_ptr<UIView> hiddenView = UIView::create(CGRectMake(20, 160, 100, 30));
  std::shared_ptr<CALayer> inHiddenView = CALayer::layer();
  std::shared_ptr<UIView> offWindow = UIView::create(CGRectMake(0, 0, 300, 200));
  std::shared_ptr<CALayer> offWindowLayer = CALayer::layer();

  static CGPathRef square(CGRect r) {
    auto path = CGPathCreateMutable();
    CGPathAddRect(path, nullptr, r);
    return path;
  }

  LayerScene() {
    dot->setFrame(CGRectMake(40, 170, 12, 12));
    dot->setPath(square(CGRectMake(0, 0, 12, 12)));
    dot->setFillColor(UIColor(0.8, 0.1, 0.1, 1));
    window->layer().addSublayer(dot);
    caption->setFrame(CGRectMake(150, 160, 100, 24));
    caption->setString("0:01");
    caption->setFontSize(14);
    caption->setForegroundColor(UIColor::blackColor());
    window->layer().addSublayer(caption);
    hiddenSquare->setFrame(CGRectMake(60, 150, 20, 20));
    hiddenSquare->setBackgroundColor(UIColor::blueColor());
    hiddenSquare->setHidden(true);
    window->layer().addSublayer(hiddenSquare);
    bubble->setAnchorPoint({0.5, 1});
    bubble->setFrame(CGRectMake(100, 140, 40, 30));
    bubble->setPath(square(CGRectMake(0, 0, 40, 30)));
    bubble->setOpacity(0);
    bubbleText->setFrame(CGRectMake(0, 5, 40, 20));
    bubbleText->setString("0.00");
    bubbleText->setFontSize(12);
    bubble->addSublayer(bubbleText);
    window->layer().addSublayer(bubble);
    hiddenView->setHidden(true);
    inHiddenView->setFrame(CGRectMake(0, 0, 50, 20));
    inHiddenView->setBackgroundColor(UIColor::greenColor());
    hiddenView->layer().addSublayer(inHiddenView);
    window->addSubview(hiddenView);
    offWindowLayer->setFrame(CGRectMake(0, 0, 50, 20));
    offWindowLayer->setBackgroundColor(UIColor::greenColor());
    offWindow->layer().addSublayer(offWindowLayer);
  }
};

TEST(ChangedAreaDrawing, ALayerChangeRedrawsWhatTheLayerCoveredAndCoversOnly) {
  struct Case {
    const char* change;
    std::function<void(LayerScene&)> apply;
    double maxShare;
  };
  const Case cases[] = {
      {"a small layer moved", [](LayerScene& s) { s.dot->setPosition({80, 120}); }, 0.05},
      {"a small layer's colour", [](LayerScene& s) { s.dot->setFillColor(UIColor::greenColor()); }, 0.03},
      {"a path reaching past the layer's bounds",
       [](LayerScene& s) { s.dot->setPath(LayerScene::square(CGRectMake(-20, -10, 40, 30))); }, 0.06},
      {"a small layer hidden", [](LayerScene& s) { s.dot->setHidden(true); }, 0.03},
      {"a small layer removed", [](LayerScene& s) { s.dot->removeFromSuperlayer(); }, 0.03},
      {"a text layer's text", [](LayerScene& s) { s.caption->setString("12:34:56"); }, 0.1},
      {"a hidden layer shown", [](LayerScene& s) { s.hiddenSquare->setHidden(false); }, 0.05},
      {"a see-through layer made opaque", [](LayerScene& s) { s.bubble->setOpacity(1); }, 0.1},
      {"a layer added", [](LayerScene& s) {
         auto added = CALayer::layer();
         added->setFrame(CGRectMake(250, 20, 10, 10));
         added->setBackgroundColor(UIColor::redColor());
         s.window->layer().addSublayer(added);
       }, 0.03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    LayerScene scene;
    Surface partial;
    partial.draw(*scene.window, true);
    expectDrawnInPart(scene, partial, c.apply, c.maxShare);
  }
}

TEST(ChangedAreaDrawing, ALayerThatIsNotShownOrDidNotChangeRedrawsNothing) {
  struct Case {
    const char* change;
    std::function<void(LayerScene&)> apply;
    std::function<void(LayerScene&)> before = nullptr;  // drawn in a frame of its own before `apply`
  };
  const Case cases[] = {
      {"a see-through layer moved, resized and given text", [](LayerScene& s) {
         s.bubble->setPosition({200, 100});
         s.bubble->setBounds(CGRectMake(0, 0, 60, 40));
         s.bubble->setPath(LayerScene::square(CGRectMake(0, 0, 60, 40)));
         s.bubbleText->setFrame(CGRectMake(0, 10, 60, 20));
         s.bubbleText->setString("1.50");
       }},
      {"a hidden layer moved", [](LayerScene& s) { s.hiddenSquare->setFrame(CGRectMake(10, 10, 30, 30)); }},
      {"a layer made see-through in an earlier frame, then moved and recoloured",
       [](LayerScene& s) {
         s.dot->setPosition({150, 60});
         s.dot->setFillColor(UIColor::greenColor());
       },
       [](LayerScene& s) { s.dot->setOpacity(0); }},
      {"a layer of a hidden view", [](LayerScene& s) { s.inHiddenView->setBackgroundColor(UIColor::redColor()); }},
      {"a layer of a view in no window", [](LayerScene& s) { s.offWindowLayer->setPosition({100, 100}); }},
      {"a layer given the values it has", [](LayerScene& s) {
         s.dot->setFrame(s.dot->frame());
         s.dot->setBounds(s.dot->bounds());
         s.dot->setPosition(s.dot->position());
         s.dot->setFillColor(s.dot->fillColor());
         s.caption->setString(s.caption->string());
       }},
      {"a label given its own text", [](LayerScene& s) { s.label->setText(s.label->text()); }},
      {"a slider and a bar given the values they have",
       [](LayerScene& s) {
         const auto& views = s.window->subviews();
         std::dynamic_pointer_cast<UISlider>(views[views.size() - 2])->setValue(0.5f);
         std::dynamic_pointer_cast<UIProgressView>(views.back())->setProgress(0.5f);
       },
       [](LayerScene& s) {
         auto slider = UISlider::create(CGRectMake(20, 100, 200, 31));
         auto bar = UIProgressView::create();
         slider->setValue(0.5f);
         bar->setProgress(0.5f);
         s.window->addSubview(slider);
         s.window->addSubview(bar);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    LayerScene scene;
    Surface partial;
    partial.draw(*scene.window, true);
    if (c.before) {
      c.before(scene);
      EXPECT_FALSE(partial.draw(*scene.window, false).empty());
    }
    c.apply(scene);
    EXPECT_FALSE(ViewRenderer::needsRedraw()) << "no frame is asked for";
    EXPECT_TRUE(partial.draw(*scene.window, false).empty());
  }
}

// Sliders with distinct track tints (so that the split between the tracks shows): one on the
// window, one in a scrolled, stretched container and one in a turned container; and two progress
// bars.
struct SliderScene {
  std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, kWidth, kHeight));
  std::shared_ptr<UISlider> slider = UISlider::create(CGRectMake(20, 20, 260, 31));
  std::shared_ptr<UIView> stretched = UIView::create(CGRectMake(30, 70, 200, 50));
  std::shared_ptr<UISlider> inStretched = UISlider::create(CGRectMake(10, 20, 150, 31));
  std::shared_ptr<UIView> turned = UIView::create(CGRectMake(40, 135, 220, 50));
  std::shared_ptr<UISlider> inTurned = UISlider::create(CGRectMake(10, 10, 200, 31));
  // Progress bars across the window: one with tints, one 1 point high with images whose stretched
  // fill changes everywhere with its width (a gradient), and one 1 point high with the tinted
  // capsule a level meter uses, whose stretched middle is alike everywhere.
  std::shared_ptr<UIProgressView> bar = UIProgressView::create();
  std::shared_ptr<UIProgressView> imageBar = UIProgressView::create();
  std::shared_ptr<UIProgressView> capsuleBar = UIProgressView::create();

  SliderScene() {
    window->setBackgroundColor(UIColor::whiteColor());
    for (const auto& s : {slider, inStretched, inTurned}) {
      s->setMinimumTrackTintColor(UIColor(0.9, 0.1, 0.1, 1));
      s->setMaximumTrackTintColor(UIColor(0.1, 0.2, 0.9, 1));
      s->setValue(0.3f);
    }
    window->addSubview(slider);
    stretched->setBackgroundColor(UIColor(0.8, 0.9, 0.8, 1));
    stretched->setBounds(CGRectMake(0, 12, 200, 50));
    stretched->setTransform(CGAffineTransformMakeScale(1.25, 0.8));
    stretched->addSubview(inStretched);
    window->addSubview(stretched);
    turned->setBackgroundColor(UIColor(0.9, 0.9, 0.8, 1));
    turned->setTransform(CGAffineTransformMakeRotation(0.1));
    turned->addSubview(inTurned);
    window->addSubview(turned);
    bar->setFrame(CGRectMake(10, 192, 280, 4));
    bar->setProgressTintColor(UIColor(0.1, 0.6, 0.2, 1));
    bar->setProgress(0.2f);
    window->addSubview(bar);
    auto gradient = UIImage::imageWithVectorDrawer({12, 4}, [](cairo_t* cr, CGSize size) {
      cairo_pattern_t* ramp = cairo_pattern_create_linear(0, 0, size.width, 0);
      cairo_pattern_add_color_stop_rgb(ramp, 0, 0.9, 0.2, 0.1);
      cairo_pattern_add_color_stop_rgb(ramp, 1, 0.1, 0.2, 0.9);
      cairo_set_source(cr, ramp);
      cairo_paint(cr);
      cairo_pattern_destroy(ramp);
    });
    imageBar->setFrame(CGRectMake(10, 64, 280, 1));
    imageBar->setProgressImage(gradient);
    imageBar->setTrackImage(gradient->resizableImageWithCapInsets({0, 5, 0, 5}));
    imageBar->setProgress(0.2f);
    window->addSubview(imageBar);
    auto capsule = InterfaceImages::imageNamed("slider_track");
    capsuleBar->setFrame(CGRectMake(10, 8, 280, 1));
    capsuleBar->setProgressImage(capsule);
    capsuleBar->setTrackImage(capsule);
    capsuleBar->setProgressTintColor(UIColor(0.9, 0.3, 0.1, 1));
    capsuleBar->setTrackTintColor(UIColor(0.6, 0.6, 0.7, 1));
    capsuleBar->setProgress(0.5f);
    window->addSubview(capsuleBar);
  }
};

TEST(ChangedAreaDrawing, AMovedThumbOrProgressRedrawsOnlyThePartOfItsControlThatChanged) {
  // A whole slider with the reach of its look is about a quarter of the window, a whole bar a tenth.
  struct Step {
    const char* change;
    std::function<void(SliderScene&)> apply;
    double maxShare;
  };
  const Step steps[] = {
      {"a step of a few pixels", [](SliderScene& s) { s.slider->setValue(0.33f); }, 0.08},
      {"another few pixels", [](SliderScene& s) { s.slider->setValue(0.36f); }, 0.08},
      {"a jump to the far end", [](SliderScene& s) { s.slider->setValue(1.0f); }, 0.3},
      {"back to the start", [](SliderScene& s) { s.slider->setValue(0.0f); }, 0.3},
      {"a step in the scrolled, stretched container", [](SliderScene& s) { s.inStretched->setValue(0.36f); }, 0.08},
      {"both step", [](SliderScene& s) {
         s.slider->setValue(0.04f);
         s.inStretched->setValue(0.42f);
       }, 0.16},
      // Drawn whole (see renderWindowChanges), still equal to a whole drawing.
      {"a step in the turned container", [](SliderScene& s) { s.inTurned->setValue(0.35f); }, 0.4},
      // A bar draws again from its start to the farther of its old and new ends.
      {"a bar's progress up", [](SliderScene& s) { s.bar->setProgress(0.3f); }, 0.045},
      {"a bar's progress down", [](SliderScene& s) { s.bar->setProgress(0.1f); }, 0.045},
      {"a bar with images, up and down", [](SliderScene& s) { s.imageBar->setProgress(0.35f); }, 0.045},
      {"and down", [](SliderScene& s) { s.imageBar->setProgress(0.05f); }, 0.045},
      {"a bar filled", [](SliderScene& s) { s.bar->setProgress(1.0f); }, 0.12},
      // A plain or capsule fill draws again only the strip from its end cap before the nearer end to
      // the farther one (a fifth of the bar above); shorter than its two caps, from its start.
      {"a plain bar's progress a little down", [](SliderScene& s) { s.bar->setProgress(0.95f); }, 0.004},
      {"a capsule bar's level a little up", [](SliderScene& s) { s.capsuleBar->setProgress(0.55f); }, 0.004},
      {"and a little down", [](SliderScene& s) { s.capsuleBar->setProgress(0.45f); }, 0.004},
      {"shorter than its caps", [](SliderScene& s) { s.capsuleBar->setProgress(0.02f); }, 0.045},
      {"and long again", [](SliderScene& s) { s.capsuleBar->setProgress(0.6f); }, 0.045},
  };
  SliderScene scene;
  Surface partial;
  partial.draw(*scene.window, true);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    expectDrawnInPart(scene, partial, step.apply, step.maxShare);
  }
  // A thumb moved while its container is hidden draws nothing; shown again, it stands where it is.
  scene.stretched->setHidden(true);
  partial.draw(*scene.window, false);
  scene.inStretched->setValue(0.8f);
  EXPECT_TRUE(partial.draw(*scene.window, false).empty());
  scene.stretched->setHidden(false);
  partial.draw(*scene.window, false);
  Surface whole;
  whole.draw(*scene.window, true);
  EXPECT_EQ(differences(partial, whole), "");
}

}  // namespace

// Frames drawn in part one after another: each measures again only the views on the way to what
// changed (and those a change moved), keeps the measure of the rest, and still draws what a whole
// drawing of the same window gives. A twin scene, given the same changes, is drawn whole.
TEST(ChangedAreaDrawing, EachFrameMeasuresOnlyTheBranchesThatChangedOrMoved) {
  struct Step {
    const char* change;
    std::function<void(LayerScene&)> apply;
    unsigned long measured;  // views measured by the frame
  };
  auto tileDot = [](LayerScene& s) { return s.tiles[2]->layer().sublayers().front(); };
  const Step steps[] = {
      {"nothing", [](LayerScene&) {}, 0},
      {"a tile's colour: the window, the container and the tile",
       [](LayerScene& s) { s.tiles[2]->setBackgroundColor(UIColor::greenColor()); }, 3},
      {"a label's text: the window and the label", [](LayerScene& s) { s.label->setText("Hello, world"); }, 2},
      {"a sublayer of the tile moved", [&](LayerScene& s) { tileDot(s)->setPosition({70, 25}); }, 3},
      {"the container scrolled: its tiles moved", [](LayerScene& s) { s.container->setBounds(CGRectMake(0, 30, 110, 170)); }, 5},
      {"a tile hidden", [](LayerScene& s) { s.tiles[0]->setHidden(true); }, 2},
      {"the tile shown", [](LayerScene& s) { s.tiles[0]->setHidden(false); }, 3},
      {"a sublayer of the window moved: the window only", [](LayerScene& s) { s.dot->setPosition({80, 120}); }, 1},
      {"the panel moved, with its child", [](LayerScene& s) { s.panel->setFrame(CGRectMake(20, 100, 140, 80)); }, 3},
      {"the label's text again", [](LayerScene& s) { s.label->setText("Bye"); }, 2},
      {"the tile's sublayer moved back", [&](LayerScene& s) { tileDot(s)->setPosition({20, 20}); }, 3},
  };
  LayerScene scene, twin;
  for (LayerScene* s : {&scene, &twin}) {
    auto dot = CALayer::layer();
    dot->setFrame(CGRectMake(10, 10, 20, 20));
    dot->setBackgroundColor(UIColor::blackColor());
    s->tiles[2]->layer().addSublayer(dot);
  }
  Surface partial, whole;
  partial.draw(*scene.window, true);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    step.apply(scene);
    partial.draw(*scene.window, false);
    EXPECT_EQ(ViewRenderer::viewsMeasuredInLastFrame(), step.measured);
    step.apply(twin);
    whole.draw(*twin.window, true);
    EXPECT_EQ(differences(partial, whole), "");
  }
}
