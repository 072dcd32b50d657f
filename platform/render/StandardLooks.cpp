/*
 * Paints the standard look of built-in views and controls onto a cairo context in the view's local
 * coordinates. drawLookBelow picks one painter by the view's owning controller (a presented alert
 * or popover) or else by its dynamic type, and returns false only when no look applies.
 * drawLookAbove adds a second layer: split-view dividers, cell accessories and separators, swiped
 * row actions, a pinned section header, the section index, a text field's caret and scroll
 * indicators. paintsOwnBackground, pinnedOffset and lookAlpha answer the caller's questions about
 * a view's background, shift and opacity. layoutOverlays places alert text fields before drawing.
 * The caret's blink flag and its last device rectangle are file-level state, reached through
 * setCaretShown, caretShown and caretPixels.
 */
#include "platform/render/StandardLooks.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/render/OverlayGeometry.h"
#include "platform/render/RenderSupport.h"
#include "platform/render/RowActionLayout.h"
#include "platform/render/TextLayout.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UISplitViewController.h"
#include "platform/uikit/UIStepper.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewHeaderFooterView.h"
#include "platform/uikit/UITableViewRowAction.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIToolbar.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace render {
namespace {

// The bounds' size at the origin, whatever origin the bounds carry, so every painter below draws
// from (0, 0).
CGRect boundsOf(UIView& v) { return {{0, 0}, v.bounds().size}; }

// Only Natural is resolved, to Right in a right-to-left view and Left otherwise, so the text
// layout always gets an explicit side.
NSTextAlignment resolved(NSTextAlignment a, const UIView& v) {
  if (a == NSTextAlignment::Natural) return v.isRightToLeft() ? NSTextAlignment::Right : NSTextAlignment::Left;
  return a;
}

// --- Labels and images ---

// A grouped table's section header shows its text in capitals.
bool isGroupedHeaderText(UILabel& label) {
  // The label must be the textLabel of a header view that is its superview's superview, which is
  // where the header puts its content view.
  auto content = label.superview();
  auto header = content ? std::dynamic_pointer_cast<UITableViewHeaderFooterView>(content->superview()) : nullptr;
  if (!header || header->textLabel().get() != &label) return false;
  auto table = std::dynamic_pointer_cast<UITableView>(header->superview());
  if (!table || table->style() != UITableViewStyle::Grouped) return false;
  // A header view counts only when its frame is exactly one section's header rectangle, so a view
  // of the same class standing at a footer keeps its text as given.
  CGRect f = header->frame();
  for (NSInteger s = 0; s < table->numberOfSections(); ++s)
    if (CGRectEqualToRect(f, table->rectForHeaderInSection(s))) return true;
  return false;
}

void drawLabel(cairo_t* cr, UILabel& label) {
  // Empty text draws nothing, not even an empty layout.
  if (label.text().empty()) return;
  TextStyle style;
  style.font = label.displayedFont();
  // The highlighted colour is used only while highlighted and only when one was set; otherwise the
  // normal text colour stays.
  style.color = label.isHighlighted() && label.highlightedTextColor() ? *label.highlightedTextColor() : label.textColor();
  // A disabled label keeps 35% of its colour's alpha: an alpha of 0.6 becomes 0.21.
  if (!label.isEnabled()) style.color = style.color.colorWithAlphaComponent(style.color.alpha() * 0.35);
  style.alignment = resolved(label.textAlignment(), label);
  style.lineBreakMode = label.lineBreakMode();
  style.numberOfLines = static_cast<int>(label.numberOfLines());
  if (isGroupedHeaderText(label)) {
    // Capitals are wider than the text the label was sized for: they may use the header's width.
    CGRect r = boundsOf(label);
    // Widened to the content view's width less the label's x on both sides: a 375-point content
    // with the label at x 20 and 100 wide gives 335.
    if (auto content = label.superview())
      r.size.width = std::max(r.size.width, content->bounds().size.width - 2 * label.frame().origin.x);
    TextLayout::draw(cr, uppercaseString(label.text()), style, r);
    return;
  }
  TextLayout::draw(cr, label.text(), style, boundsOf(label));
}

// Where an image of `size` goes in `bounds` under a content mode.
CGRect placeImage(CGSize size, CGRect bounds, UIViewContentMode mode) {
  CGFloat w = bounds.size.width, h = bounds.size.height;
  // An image with no area cannot be scaled (the ratios below would divide by zero), so it takes
  // the whole box.
  if (size.width <= 0 || size.height <= 0) return bounds;
  switch (mode) {
    case UIViewContentMode::ScaleToFill:
    case UIViewContentMode::Redraw: return bounds;
    case UIViewContentMode::ScaleAspectFit:
    case UIViewContentMode::ScaleAspectFill: {
      // A 100×50 image in a 40×40 box: fit takes k = min(0.4, 0.8) = 0.4, giving 40×20 at y 10;
      // fill takes k = 0.8, giving 80×40 at x −20.
      double k = mode == UIViewContentMode::ScaleAspectFit ? std::min(w / size.width, h / size.height)
                                                            : std::max(w / size.width, h / size.height);
      CGSize s{size.width * k, size.height * k};
      return {{bounds.origin.x + (w - s.width) / 2, bounds.origin.y + (h - s.height) / 2}, s};
    }
    default: break;
  }
  // Every other mode keeps the image's own size, starting centred on both axes; the switch then
  // pins the edges the mode names. Center and unknown modes stay centred.
  CGFloat x = (w - size.width) / 2, y = (h - size.height) / 2;
  switch (mode) {
    case UIViewContentMode::Top: y = 0; break;
    case UIViewContentMode::Bottom: y = h - size.height; break;
    case UIViewContentMode::Left: x = 0; break;
    case UIViewContentMode::Right: x = w - size.width; break;
    case UIViewContentMode::TopLeft: x = 0; y = 0; break;
    case UIViewContentMode::TopRight: x = w - size.width; y = 0; break;
    case UIViewContentMode::BottomLeft: x = 0; y = h - size.height; break;
    case UIViewContentMode::BottomRight: x = w - size.width; y = h - size.height; break;
    default: break;
  }
  // In the box's place: the box need not start at the origin (a segment, a slider's thumb).
  return {{bounds.origin.x + x, bounds.origin.y + y}, size};
}

void drawImageView(cairo_t* cr, UIImageView& view) {
  auto image = view.displayedImage();
  if (!image) return;
  CGRect b = boundsOf(view);
  // A resizable image fills the view whatever the content mode: its caps say how.
  CGRect r = image->capInsets() == UIEdgeInsetsZero ? placeImage(image->size(), b, view.contentMode()) : b;
  // A copy, because drawImage takes the tint by pointer.
  UIColor tint = view.tintColor();
  cairo_save(cr);
  // The clip keeps aspect-fill and oversized images inside the view.
  cairo_rectangle(cr, 0, 0, b.size.width, b.size.height);
  cairo_clip(cr);
  drawImage(cr, *image, r, view.drawsAsTemplate() ? &tint : nullptr);
  cairo_restore(cr);
}

// --- Controls ---

void knob(cairo_t* cr, CGRect r, const UIColor& fill, double scale) {
  shadow(cr, r, r.size.height / 2, 6, {0, 2}, UIColor(0, 0, 0, 0.2), scale);
  shadow(cr, r, r.size.height / 2, 1, {0, 0.5}, UIColor(0, 0, 0, 0.12), scale);
  fillRoundedRect(cr, r, r.size.height / 2, fill);
}

void drawSwitch(cairo_t* cr, UISwitch& s, const DrawState& st) {
  CGRect b = boundsOf(s);
  // The track is always 51×31 centred in the bounds, whatever size the switch was given; 15.5
  // below is half its height.
  CGRect track{{(b.size.width - 51) / 2, (b.size.height - 31) / 2}, {51, 31}};
  UIColor on = s.onTintColor() ? *s.onTintColor() : colors::green();
  fillRoundedRect(cr, track, 15.5, s.isOn() ? on : colors::lightFill());
  // The 27-point knob sits 2 points inside the track: on, its left is the track's right edge less
  // 27 + 2 = 29.
  CGFloat x = s.isOn() ? CGRectGetMaxX(track) - 29 : track.origin.x + 2;
  knob(cr, {{x, track.origin.y + 2}, {27, 27}}, s.thumbTintColor() ? *s.thumbTintColor() : UIColor::whiteColor(), st.scale);
}

void drawSlider(cairo_t* cr, UISlider& s, const DrawState& st) {
  CGRect b = boundsOf(s);
  UIColor tint = s.tintColor();
  // Value images are tinted grey unless marked AlwaysOriginal, so an Automatic image is tinted
  // too, unlike the track images below that need AlwaysTemplate.
  if (auto img = s.minimumValueImage()) {
    UIColor grey = colors::secondaryLabel();
    drawImage(cr, *img, s.minimumValueImageRectForBounds(b), img->renderingMode() != UIImageRenderingMode::AlwaysOriginal ? &grey : nullptr);
  }
  if (auto img = s.maximumValueImage()) {
    UIColor grey = colors::secondaryLabel();
    drawImage(cr, *img, s.maximumValueImageRectForBounds(b), img->renderingMode() != UIImageRenderingMode::AlwaysOriginal ? &grey : nullptr);
  }
  CGRect track = s.trackRectForBounds(b);
  CGRect thumb = s.thumbRectForBounds(b, track, s.value());
  // A 4-point line centred on the track rectangle; the track's own height only places it.
  CGRect line{{track.origin.x, CGRectGetMidY(track) - 2}, {track.size.width, 4}};
  // The filled and unfilled parts meet under the thumb's centre.
  double split = CGRectGetMidX(thumb);
  auto minImage = s.minimumTrackImageForState(s.state());
  auto maxImage = s.maximumTrackImageForState(s.state());
  cairo_save(cr);
  // The left part is clipped at the split; the clip reaches 1 point left of the line and 20 above
  // and below it so that track images taller than the line are not cut.
  cairo_rectangle(cr, line.origin.x - 1, line.origin.y - 20, split - line.origin.x + 1, line.size.height + 40);
  cairo_clip(cr);
  // Template track images take the track tints (the filled part the view's tint by default).
  UIColor minTint = s.minimumTrackTintColor() ? *s.minimumTrackTintColor() : tint;
  UIColor maxTint = s.maximumTrackTintColor() ? *s.maximumTrackTintColor() : colors::lightFill();
  // Returns the address of the colour passed in, so that colour must live until the drawImage call
  // it feeds has returned.
  auto templated = [](const std::shared_ptr<UIImage>& image, const UIColor& c) {
    return image->renderingMode() == UIImageRenderingMode::AlwaysTemplate ? &c : nullptr;
  };
  if (minImage) drawImage(cr, *minImage, {{track.origin.x, CGRectGetMidY(track) - minImage->size().height / 2}, {track.size.width, minImage->size().height}}, templated(minImage, minTint));
  else fillRoundedRect(cr, line, 2, s.minimumTrackTintColor() ? *s.minimumTrackTintColor() : tint);
  cairo_restore(cr);
  cairo_save(cr);
  // The right part starts exactly at the split and reaches 1 point past the line's end.
  cairo_rectangle(cr, split, line.origin.y - 20, CGRectGetMaxX(line) - split + 1, line.size.height + 40);
  cairo_clip(cr);
  if (maxImage) drawImage(cr, *maxImage, {{track.origin.x, CGRectGetMidY(track) - maxImage->size().height / 2}, {track.size.width, maxImage->size().height}}, templated(maxImage, maxTint));
  else fillRoundedRect(cr, line, 2, s.maximumTrackTintColor() ? *s.maximumTrackTintColor() : colors::lightFill());
  cairo_restore(cr);
  if (auto img = s.currentThumbImage()) {
    UIColor t = s.thumbTintColor() ? *s.thumbTintColor() : tint;
    drawImage(cr, *img, placeImage(img->size(), thumb, UIViewContentMode::Center),
              img->renderingMode() == UIImageRenderingMode::AlwaysTemplate ? &t : nullptr);
  } else {
    // The default knob is at most 28 points across and shrinks to a smaller thumb rectangle.
    double d = std::min<double>(28, std::min(thumb.size.width, thumb.size.height));
    CGRect k{{CGRectGetMidX(thumb) - d / 2, CGRectGetMidY(thumb) - d / 2}, {d, d}};
    knob(cr, k, s.thumbTintColor() ? *s.thumbTintColor() : UIColor::whiteColor(), st.scale);
  }
}

void drawProgress(cairo_t* cr, UIProgressView& p) {
  CGRect b = boundsOf(p);
  // The track is 2 to 4 points high, centred: a 10-point-high view gets a 4-point track at y 3.
  double h = std::clamp<double>(b.size.height, 2, 4);
  CGRect track{{0, (b.size.height - h) / 2}, {b.size.width, h}};
  // Template images (a plain shape) take the part's tint, as the fill would.
  auto draw = [cr](const UIImage& image, CGRect rect, const UIColor& tint) {
    drawImage(cr, image, rect, image.renderingMode() == UIImageRenderingMode::AlwaysTemplate ? &tint : nullptr);
  };
  const UIColor trackTint = p.trackTintColor() ? *p.trackTintColor() : colors::lightFill();
  if (p.trackImage()) draw(*p.trackImage(), track, trackTint);
  else fillRoundedRect(cr, track, h / 2, trackTint);
  // Progress is clamped to 0…1; at 0 only the track is drawn.
  double f = std::clamp<double>(p.progress(), 0, 1);
  if (f <= 0) return;
  // The done part grows from the track's left: 25% of a 200-point track is 50 points.
  CGRect done{track.origin, {track.size.width * f, h}};
  const UIColor progressTint = p.progressTintColor() ? *p.progressTintColor() : p.tintColor();
  if (p.progressImage()) draw(*p.progressImage(), done, progressTint);
  else fillRoundedRect(cr, done, h / 2, progressTint);
}

void drawStepper(cairo_t* cr, UIStepper& s) {
  CGRect b = boundsOf(s);
  // Always 94×29 centred in the bounds, each half 47 points wide.
  CGRect r{{(b.size.width - 94) / 2, (b.size.height - 29) / 2}, {94, 29}};
  UIColor tint = s.tintColor();
  cairo_save(cr);
  // Inset by half a point so the 1-point outline covers whole pixels at scale 1.
  roundedRectPath(cr, CGRectInset(r, 0.5, 0.5), 8);
  cairo_set_line_width(cr, 1);
  setColor(cr, tint);
  cairo_stroke(cr);
  // A wrapping stepper can always step both ways, so neither half ever dims.
  bool canDown = s.wraps() || s.value() > s.minimumValue();
  bool canUp = s.wraps() || s.value() < s.maximumValue();
  // The halves' states: a half that cannot step further is disabled.
  auto half = [&](bool can) { return s.isEnabled() && can ? UIControlStateNormal : UIControlStateDisabled; };
  // The divider image is looked up by the two halves' states; without one a 1-point line is drawn
  // 6 points short of the top and bottom.
  if (auto divider = s.dividerImageForLeftSegmentState(half(canDown), half(canUp))) {
    CGSize d = divider->size();
    drawImage(cr, *divider, {{CGRectGetMidX(r) - d.width / 2, CGRectGetMidY(r) - d.height / 2}, d}, nullptr);
  } else {
    cairo_move_to(cr, CGRectGetMidX(r), r.origin.y + 6);
    cairo_line_to(cr, CGRectGetMidX(r), CGRectGetMaxY(r) - 6);
    cairo_stroke(cr);
  }
  cairo_set_line_width(cr, 1.8);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // lx and rx are the centres of the left and right halves.
  double cy = CGRectGetMidY(r), lx = r.origin.x + 47.0 / 2, rx = r.origin.x + 47 + 47.0 / 2;
  // The minus sign dims to 35% when the value cannot go lower, and the plus below when it cannot
  // go higher.
  setColor(cr, tint, canDown ? 1 : 0.35);
  cairo_move_to(cr, lx - 7, cy);
  cairo_line_to(cr, lx + 7, cy);
  cairo_stroke(cr);
  setColor(cr, tint, canUp ? 1 : 0.35);
  cairo_move_to(cr, rx - 7, cy);
  cairo_line_to(cr, rx + 7, cy);
  cairo_move_to(cr, rx, cy - 7);
  cairo_line_to(cr, rx, cy + 7);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void drawSegmented(cairo_t* cr, UISegmentedControl& s, const DrawState& st) {
  CGRect b = boundsOf(s);
  NSInteger n = s.numberOfSegments();
  // The background pill is drawn even with no segments.
  fillRoundedRect(cr, b, 8, colors::lightFill());
  if (n <= 0) return;
  // Segments share the width equally, whatever their titles.
  double w = b.size.width / double(n);
  UIColor tint = s.tintColor();
  for (NSInteger i = 0; i < n; ++i) {
    CGRect seg{{w * double(i), 0}, {w, b.size.height}};
    bool selected = i == s.selectedSegmentIndex();
    // The selected segment is a white raised pill inset 2 points, with its own soft shadow.
    if (selected) {
      CGRect raised = CGRectInset(seg, 2, 2);
      shadow(cr, raised, 7, 4, {0, 1}, UIColor(0, 0, 0, 0.12), st.scale);
      fillRoundedRect(cr, raised, 7, UIColor::whiteColor());
    } else if (i > 0 && i - 1 != s.selectedSegmentIndex()) {
      cairo_save(cr);
      cairo_move_to(cr, seg.origin.x, 8);
      cairo_line_to(cr, seg.origin.x, b.size.height - 8);
      cairo_set_line_width(cr, 1);
      setColor(cr, colors::separator());
      cairo_stroke(cr);
      cairo_restore(cr);
    }
    // A disabled segment keeps 35% of its image's or title's alpha.
    double alpha = s.isEnabledForSegmentAtIndex(i) ? 1 : 0.35;
    if (auto image = s.imageForSegmentAtIndex(i)) {
      // A selected segment's image takes the control's tint, the others the label colour.
      UIColor c = selected ? tint : colors::label();
      c = c.colorWithAlphaComponent(c.alpha() * alpha);
      // An image taller than the segment is scaled down to fit it.
      CGRect box = CGRectInset(seg, 4, 4);
      const bool fits = image->size().width <= box.size.width && image->size().height <= box.size.height;
      CGRect r = placeImage(image->size(), box, fits ? UIViewContentMode::Center : UIViewContentMode::ScaleAspectFit);
      // Images other than AlwaysOriginal are tinted.
      drawImage(cr, *image, r, image->renderingMode() == UIImageRenderingMode::AlwaysOriginal ? nullptr : &c);
    } else {
      TextStyle style;
      style.font = UIFont::systemFontOfSize(13, selected ? UIFontWeight::Semibold : UIFontWeight::Medium);
      style.color = colors::label().colorWithAlphaComponent(alpha);
      style.alignment = NSTextAlignment::Center;
      TextLayout::draw(cr, s.titleForSegmentAtIndex(i), style, CGRectInset(seg, 6, 0));
    }
  }
}

// The text area of a text field inside its bounds; a search bar's field leaves room for its
// magnifier.
CGRect textRect(UITextField& f) {
  CGRect b = boundsOf(f);
  // A search field's text starts 30 points in, past the magnifier drawn at x 16, and keeps 28
  // points on the right for a clear button or 8 without.
  if (std::dynamic_pointer_cast<UISearchBar>(f.superview()))
    return {{30, 0}, {std::max(0.0, b.size.width - 30 - (f.isClearButtonVisible() ? 28 : 8)), b.size.height}};
  // A borderless field has no padding; any other border style gets 8 points on each side.
  double left = f.borderStyle() == UITextBorderStyle::None ? 0 : 8;
  double right = left;
  // A visible left view moves the start to 4 points past its right edge; a visible right view
  // keeps everything from 4 points before its left edge.
  if (f.leftView() && !f.leftView()->isHidden()) left = std::max(left, CGRectGetMaxX(f.leftView()->frame()) + 4);
  // A clear button reserves 28 points, matching the circle drawDrawnField… placed 14 points from
  // the right edge in drawTextField.
  if (f.isClearButtonVisible()) right = 28;
  if (f.rightView() && !f.rightView()->isHidden()) right = std::max(right, b.size.width - f.rightView()->frame().origin.x + 4);
  return {{left, 0}, {std::max(0.0, b.size.width - left - right), b.size.height}};
}

void drawTextField(cairo_t* cr, UITextField& f, const DrawState& st) {
  CGRect b = boundsOf(f);
  switch (f.borderStyle()) {
    case UITextBorderStyle::RoundedRect:
      // The rounded fill is skipped when the field has its own background colour.
      if (!f.backgroundColor()) fillRoundedRect(cr, b, 8, colors::lightFill().colorWithAlphaComponent(0.6));
      break;
    case UITextBorderStyle::Line:
    case UITextBorderStyle::Bezel:
      cairo_save(cr);
      // Half-point inset so the 1-point outline falls on whole pixels.
      cairo_rectangle(cr, 0.5, 0.5, b.size.width - 1, b.size.height - 1);
      cairo_set_line_width(cr, 1);
      setColor(cr, colors::separator());
      cairo_stroke(cr);
      cairo_restore(cr);
      break;
    case UITextBorderStyle::None: break;
  }
  CGRect tr = textRect(f);
  TextStyle style;
  style.font = f.font();
  style.alignment = resolved(f.textAlignment(), f);
  style.lineBreakMode = NSLineBreakMode::ByTruncatingTail;
  std::string shown = f.displayedText();
  bool placeholder = shown.empty();
  if (placeholder) {
    style.color = colors::tertiaryLabel();
    TextLayout::draw(cr, f.placeholder(), style, tr);
  } else {
    style.color = f.textColor();
    if (f.isSecureTextEntry()) {
      // Dots are drawn, never the text.
      size_t n = 0;
      // Counts every byte that is not a UTF-8 continuation byte, one dot per character: "héllo" is
      // 6 bytes and 5 dots.
      for (unsigned char ch : shown) n += (ch & 0xC0) != 0x80;
      double d = 7, gap = 4;
      double x = tr.origin.x, cy = CGRectGetMidY(tr);
      setColor(cr, style.color);
      // Dots are 7 points wide and 11 apart; drawing stops at the first dot that would cross the
      // text area's right edge.
      for (size_t i = 0; i < n && x + d <= CGRectGetMaxX(tr); ++i, x += d + gap) {
        cairo_arc(cr, x + d / 2, cy, d / 2, 0, 2 * M_PI);
        cairo_fill(cr);
      }
    } else {
      TextLayout::draw(cr, shown, style, tr);
    }
  }
  if (f.isClearButtonVisible()) {
    // A 16-point circle centred 14 points from the right edge, inside the 28 points textRect
    // reserves.
    double cx = b.size.width - 14, cy = b.size.height / 2;
    cairo_arc(cr, cx, cy, 8, 0, 2 * M_PI);
    setColor(cr, colors::tertiaryLabel());
    cairo_fill(cr);
    cairo_set_line_width(cr, 1.6);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, cx - 3.2, cy - 3.2);
    cairo_line_to(cr, cx + 3.2, cy + 3.2);
    cairo_move_to(cr, cx + 3.2, cy - 3.2);
    cairo_line_to(cr, cx - 3.2, cy + 3.2);
    cairo_stroke(cr);
  }
  (void)st;
}

// The blink phase; while false drawTextFieldCaret still records where the caret is but paints
// nothing.
bool gCaretShown = true;
// The caret's last recorded device rectangle; it stays as it is until another caret is recorded.
CGRect gCaretPixels;

// Keeps where the caret is drawn (with a pixel of anti-aliasing around it), so that its blink
// redraws that much only.
void noteCaret(cairo_t* cr, CGRect r) {
  // Both corners go to device space; standardising puts them in order should the transform flip an
  // axis, and the −1 inset adds one pixel on every side.
  double x0 = r.origin.x, y0 = r.origin.y, x1 = CGRectGetMaxX(r), y1 = CGRectGetMaxY(r);
  cairo_user_to_device(cr, &x0, &y0);
  cairo_user_to_device(cr, &x1, &y1);
  // At scale 2, a caret at (10, 5) sized 2×20 becomes device (20, 10)–(24, 50), recorded as (19,
  // 9) sized 6×42.
  gCaretPixels = CGRectInset(CGRectStandardize({{x0, y0}, {x1 - x0, y1 - y0}}), -1, -1);
}

// Selection and caret go above the text.
void drawTextFieldCaret(cairo_t* cr, UITextField& f) {
  // Nothing is drawn unless the field is editing.
  if (!f.isEditing()) return;
  CGRect tr = textRect(f);
  std::string shown = f.displayedText();
  NSRange sel = f.selectedRange();
  auto& m = TextMeasurer::current();
  // Offsets are UTF-16 units; the prefix is cut at the same unit count.
  auto prefix = [&](size_t units) {
    size_t bytes = 0, count = 0;
    while (bytes < shown.size() && count < units) {
      unsigned char c = shown[bytes];
      size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      count += len == 4 ? 2 : 1;
      bytes += len;
    }
    return shown.substr(0, bytes);
  };
  // Where the drawn text starts: the field's alignment places a text that fits (a search field's
  // text is always leading).
  double start = tr.origin.x;
  // Secure and search fields always start at the text area's left, as their painters draw them.
  if (!f.isSecureTextEntry() && !std::dynamic_pointer_cast<UISearchBar>(f.superview())) {
    double width = m.sizeOfText(shown, f.font()).width;
    NSTextAlignment alignment = resolved(f.textAlignment(), f);
    // Only text narrower than the area moves: 80 points of centred text in a 200-point area start
    // 60 points in.
    if (width < tr.size.width && alignment == NSTextAlignment::Center) start += (tr.size.width - width) / 2;
    if (width < tr.size.width && alignment == NSTextAlignment::Right) start += tr.size.width - width;
  }
  auto xAt = [&](size_t units) {
    // A secure field steps 11 points per character, the dot pitch drawTextField uses, counting at
    // most 1000 characters.
    if (f.isSecureTextEntry()) return start + double(std::min<size_t>(units, 1000)) * 11;
    return start + m.sizeOfText(prefix(units), f.font()).width;
  };
  double lineH = f.font().lineHeight();
  // The selection band and caret are one line high, centred on the text area's middle.
  double top = CGRectGetMidY(tr) - lineH / 2;
  UIColor tint = f.tintColor();
  // A selection is a band of the tint at 25% from its start to its end; the caret is not drawn
  // with it.
  if (sel.length > 0) {
    double x0 = xAt(sel.location), x1 = xAt(sel.location + sel.length);
    cairo_rectangle(cr, x0, top, x1 - x0, lineH);
    setColor(cr, tint, 0.25);
    cairo_fill(cr);
  } else {
    // The caret is 2 points wide and never placed past the text area's right edge.
    double x = std::min(xAt(sel.location), CGRectGetMaxX(tr));
    // Recorded before the blink test, so the hidden phase still knows which pixels to redraw.
    noteCaret(cr, {{x, top}, {2, lineH}});
    if (!gCaretShown) return;
    cairo_rectangle(cr, x, top, 2, lineH);
    setColor(cr, tint);
    cairo_fill(cr);
  }
}

void drawSearchBar(cairo_t* cr, UISearchBar& s) {
  CGRect b = boundsOf(s);
  // A Minimal search bar paints no background at all.
  if (s.searchBarStyle() != UISearchBarStyle::Minimal) {
    setColor(cr, s.barTintColor() ? *s.barTintColor() : colors::barBackground());
    cairo_rectangle(cr, 0, 0, b.size.width, b.size.height);
    cairo_fill(cr);
  }
}

// The search field inside a search bar gets the rounded look and a magnifier.
bool drawSearchField(cairo_t* cr, UITextField& f) {
  // False when the field is not directly inside a search bar, which sends drawLookBelow to
  // drawTextField.
  auto bar = std::dynamic_pointer_cast<UISearchBar>(f.superview());
  if (!bar) return false;
  CGRect b = boundsOf(f);
  fillRoundedRect(cr, b, 10, colors::lightFill().colorWithAlphaComponent(0.8));
  // A magnifier ring of radius 5 at x 16, with its handle running diagonally down and right.
  double cx = 16, cy = b.size.height / 2 - 1;
  cairo_save(cr);
  cairo_set_line_width(cr, 1.6);
  setColor(cr, colors::secondaryLabel());
  cairo_arc(cr, cx, cy, 5, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_move_to(cr, cx + 3.6, cy + 3.6);
  cairo_line_to(cr, cx + 7.5, cy + 7.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
  cairo_restore(cr);
  CGRect tr = textRect(f);
  TextStyle style;
  style.font = f.font();
  std::string shown = f.displayedText();
  // An empty field shows its placeholder in the secondary label colour.
  style.color = shown.empty() ? colors::secondaryLabel() : f.textColor();
  TextLayout::draw(cr, shown.empty() ? f.placeholder() : shown, style, tr);
  return true;
}

void drawActivityIndicator(cairo_t* cr, UIActivityIndicatorView& a) {
  // A stopped indicator that hides when stopped draws nothing; a stopped one that does not hide
  // shows the same spokes.
  if (!a.isAnimating() && a.hidesWhenStopped()) return;
  CGRect b = boundsOf(a);
  auto style = a.activityIndicatorViewStyle();
  bool large = style == UIActivityIndicatorViewStyle::WhiteLarge || style == UIActivityIndicatorViewStyle::Large;
  // The wheel's diameter; spokes run from 28% to 48% of it, 5.6 to 9.6 points out for the small
  // style.
  double d = large ? 37 : 20;
  UIColor c = a.color() ? *a.color()
              : (style == UIActivityIndicatorViewStyle::White || style == UIActivityIndicatorViewStyle::WhiteLarge)
                  ? UIColor::whiteColor()
                  : UIColor(0.45, 0.45, 0.48, 1);
  double cx = b.size.width / 2, cy = b.size.height / 2;
  const int spokes = large ? 12 : 8;
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, large ? 3.2 : 2.2);
  for (int i = 0; i < spokes; ++i) {
    // Spoke 0 points straight up and the rest follow clockwise, since y grows downwards.
    double angle = -M_PI / 2 + 2 * M_PI * i / spokes;
    // Opacity falls from 1 on spoke 0 to 0.25 + 0.75 / spokes on the last: with 8 spokes from 1
    // down to about 0.34.
    setColor(cr, c, 0.25 + 0.75 * double(spokes - i) / spokes);
    cairo_move_to(cr, cx + std::cos(angle) * d * 0.28, cy + std::sin(angle) * d * 0.28);
    cairo_line_to(cr, cx + std::cos(angle) * d * 0.48, cy + std::sin(angle) * d * 0.48);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

void drawDatePicker(cairo_t* cr, UIDatePicker& p) {
  CGRect b = boundsOf(p);
  const double rowH = UIDatePicker::kRowHeight;
  double cy = b.size.height / 2;
  // The selection band spans the width less 8 points each side, one row high, centred vertically.
  fillRoundedRect(cr, {{8, cy - rowH / 2}, {b.size.width - 16, rowH}}, 8, colors::lightFill().colorWithAlphaComponent(0.7));
  // Up to five rows: the chosen value in the band, neighbours fading above and below.
  const int rows = p.neighbourRows();
  // Row i is drawn i rows from the band: the centre row at 21 points full strength, its neighbours
  // at 19 points and 45% alpha, farther rows at 20%.
  for (int i = -rows; i <= rows; ++i) {
    TextStyle style;
    style.font = UIFont::systemFontOfSize(i == 0 ? 21 : 19);
    style.color = colors::label().colorWithAlphaComponent(i == 0 ? 1 : (std::abs(i) == 1 ? 0.45 : 0.2));
    style.alignment = NSTextAlignment::Center;
    TextLayout::draw(cr, p.titleForRow(i), style, {{0, cy - rowH / 2 + i * rowH}, {b.size.width, rowH}});
  }
  if (p.isFirstResponder()) {
    // The keyboard's focus: a ring around the band.
    roundedRectPath(cr, {{8.5, cy - rowH / 2 + 0.5}, {b.size.width - 17, rowH - 1}}, 8);
    cairo_set_line_width(cr, 2);
    setColor(cr, p.tintColor().colorWithAlphaComponent(0.6));
    cairo_stroke(cr);
  }
}

// --- Bars ---

// An opaque bar composites its background image over the bar tint, so a transparent image leaves
// the tint showing; a translucent bar shows the image alone.
void barBackground(cairo_t* cr, UIView& bar, const std::optional<UIColor>& barTint, const std::shared_ptr<UIImage>& image,
                   bool hairlineAtTop, const DrawState& st, bool opaque) {
  CGRect b = boundsOf(bar);
  if (image) {
    // The tint goes under the image only when the bar is opaque, has a tint and has no background
    // colour of its own.
    if (opaque && barTint && !bar.backgroundColor()) {
      setColor(cr, *barTint);
      cairo_rectangle(cr, 0, 0, b.size.width, b.size.height);
      cairo_fill(cr);
    }
    drawImage(cr, *image, b, nullptr);
  } else if (!bar.backgroundColor()) {
    setColor(cr, barTint ? *barTint : colors::barBackground());
    cairo_rectangle(cr, 0, 0, b.size.width, b.size.height);
    cairo_fill(cr);
  }
  // The toolbar's caller asks for the hairline at the top edge; the navigation bar's for the
  // bottom edge.
  double y = hairlineAtTop ? 0 : b.size.height;
  hairline(cr, {0, y}, {b.size.width, y}, UIColor(0, 0, 0, 0.18), st.scale);
}

// A bar item's look inside the plain view the bar made for it.
void drawBarItem(cairo_t* cr, UIView& view, UIBarButtonItem& item, UIColor tint, bool bold) {
  CGRect b = boundsOf(view);
  // The item's own tint wins over the one passed in.
  if (item.tintColor()) tint = *item.tintColor();
  if (auto image = item.image()) {
    CGSize s = image->size();
    // An image larger than 28 points either way becomes a square of its smaller side, at most 28:
    // a 40×20 image is drawn 20×20, centred.
    double side = std::min({s.width, s.height, 28.0});
    if (s.width > 28 || s.height > 28) s = {side, side};
    drawImage(cr, *image, placeImage(s, b, UIViewContentMode::Center),
              image->renderingMode() == UIImageRenderingMode::AlwaysOriginal ? nullptr : &tint);
    return;
  }
  // A handful of system items are stroked or filled at 2 points; any other system item falls
  // through to its title.
  if (item.systemItem()) {
    auto sys = *item.systemItem();
    CGPoint c{b.size.width / 2, b.size.height / 2};
    cairo_save(cr);
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setColor(cr, tint);
    bool drawn = true;
    switch (sys) {
      case UIBarButtonSystemItem::Add:
        cairo_move_to(cr, c.x - 9, c.y); cairo_line_to(cr, c.x + 9, c.y);
        cairo_move_to(cr, c.x, c.y - 9); cairo_line_to(cr, c.x, c.y + 9);
        cairo_stroke(cr);
        break;
      case UIBarButtonSystemItem::Trash:
        cairo_rectangle(cr, c.x - 6, c.y - 5, 12, 14);
        cairo_move_to(cr, c.x - 9, c.y - 6); cairo_line_to(cr, c.x + 9, c.y - 6);
        cairo_move_to(cr, c.x - 3, c.y - 9); cairo_line_to(cr, c.x + 3, c.y - 9);
        cairo_stroke(cr);
        break;
      case UIBarButtonSystemItem::Action:
        cairo_move_to(cr, c.x - 4, c.y - 3); cairo_line_to(cr, c.x - 8, c.y - 3); cairo_line_to(cr, c.x - 8, c.y + 10);
        cairo_line_to(cr, c.x + 8, c.y + 10); cairo_line_to(cr, c.x + 8, c.y - 3); cairo_line_to(cr, c.x + 4, c.y - 3);
        cairo_move_to(cr, c.x, c.y + 3); cairo_line_to(cr, c.x, c.y - 11);
        cairo_move_to(cr, c.x - 4, c.y - 7); cairo_line_to(cr, c.x, c.y - 11); cairo_line_to(cr, c.x + 4, c.y - 7);
        cairo_stroke(cr);
        break;
      case UIBarButtonSystemItem::Play:
        cairo_move_to(cr, c.x - 6, c.y - 8); cairo_line_to(cr, c.x + 8, c.y); cairo_line_to(cr, c.x - 6, c.y + 8);
        cairo_close_path(cr); cairo_fill(cr);
        break;
      case UIBarButtonSystemItem::Pause:
        cairo_rectangle(cr, c.x - 6, c.y - 8, 4, 16); cairo_rectangle(cr, c.x + 2, c.y - 8, 4, 16); cairo_fill(cr);
        break;
      case UIBarButtonSystemItem::Stop:
        cairo_rectangle(cr, c.x - 7, c.y - 7, 14, 14); cairo_fill(cr);
        break;
      case UIBarButtonSystemItem::Search:
        cairo_arc(cr, c.x - 2, c.y - 2, 6.5, 0, 2 * M_PI);
        cairo_move_to(cr, c.x + 3, c.y + 3); cairo_line_to(cr, c.x + 8, c.y + 8);
        cairo_stroke(cr);
        break;
      case UIBarButtonSystemItem::Refresh:
        cairo_arc(cr, c.x, c.y, 8, -M_PI / 3, 1.6 * M_PI);
        cairo_stroke(cr);
        cairo_move_to(cr, c.x + 4, c.y - 11); cairo_line_to(cr, c.x + 5, c.y - 6.5); cairo_line_to(cr, c.x + 0.5, c.y - 5.5);
        cairo_stroke(cr);
        break;
      case UIBarButtonSystemItem::Compose:
        cairo_rectangle(cr, c.x - 9, c.y - 6, 14, 15);
        cairo_move_to(cr, c.x - 2, c.y + 2); cairo_line_to(cr, c.x + 9, c.y - 9);
        cairo_stroke(cr);
        break;
      default: drawn = false; break;
    }
    cairo_restore(cr);
    if (drawn) return;
  }
  TextStyle style;
  style.font = UIFont::systemFontOfSize(17, bold || item.style() == UIBarButtonItemStyle::Done ? UIFontWeight::Semibold : UIFontWeight::Regular);
  style.color = tint;
  // The title attributes are looked up for the normal state (0) or the disabled state (1 << 1),
  // and a colour or font given there replaces the defaults.
  if (auto attributes = item.titleTextAttributesForState(item.isEnabled() ? 0u : 1u << 1)) {
    if (attributes->foregroundColor) style.color = *attributes->foregroundColor;
    if (attributes->font) style.font = *attributes->font;
  }
  style.alignment = NSTextAlignment::Center;
  TextLayout::draw(cr, item.displayTitle(), style, b);
}

// Items with a custom view are skipped: only an item whose plain view is this very view matches.
std::shared_ptr<UIBarButtonItem> itemForView(const std::vector<std::shared_ptr<UIBarButtonItem>>& items, UIView& view) {
  for (const auto& item : items)
    if (item && !item->customView() && item->view().get() == &view) return item;
  return nullptr;
}

// False when the view is no item's plain view in a navigation or tool bar it sits in directly.
bool drawBarItemView(cairo_t* cr, UIView& view) {
  auto parent = view.superview();
  if (!parent) return false;
  if (auto bar = std::dynamic_pointer_cast<UINavigationBar>(parent)) {
    auto top = bar->topItem();
    if (!top) return false;
    // The top item's left items are searched first, then its right items, then the back button.
    auto item = itemForView(top->leftBarButtonItems(), view);
    if (!item) item = itemForView(top->rightBarButtonItems(), view);
    bool back = false;
    if (!item && bar->backButtonItem() && bar->backButtonItem()->view().get() == &view) {
      item = bar->backButtonItem();
      back = true;
    }
    if (!item) return false;
    UIColor tint = view.tintColor();
    if (back) {
      CGRect b = boundsOf(view);
      // The back button is a left-pointing chevron centred 9 points in, with its title starting
      // after kBackChevronWidth.
      chevron(cr, {9, b.size.height / 2}, 7, 14, tint, 2.6, false);
      TextStyle style;
      style.font = UIFont::systemFontOfSize(17);
      style.color = tint;
      const double inset = UINavigationBar::kBackChevronWidth;
      TextLayout::draw(cr, item->displayTitle(), style, {{inset, 0}, {std::max(0.0, b.size.width - inset), b.size.height}});
      return true;
    }
    drawBarItem(cr, view, *item, tint, false);
    return true;
  }
  if (auto bar = std::dynamic_pointer_cast<UIToolbar>(parent)) {
    auto item = itemForView(bar->items(), view);
    if (!item) return false;
    drawBarItem(cr, view, *item, view.tintColor(), false);
    return true;
  }
  return false;
}

void drawNavigationBar(cairo_t* cr, UINavigationBar& bar, const DrawState& st) {
  barBackground(cr, bar, bar.barTintColor(), bar.backgroundImageForBarPosition(UIBarPosition::Any, UIBarMetrics::Default),
                false, st, !bar.isTranslucent());
  auto top = bar.topItem();
  // No title is drawn for an item with a title view or an empty title.
  if (!top || top->titleView() || top->title().empty()) return;
  CGRect b = boundsOf(bar);
  // The title is centred in the bar when it fits there clear of the bar items on both sides;
  // otherwise it moves towards the side with more room, and is cut short only when it is wider
  // than the space between the items.
  double leftEnd = 0, rightStart = b.size.width;
  // Each visible subview whose middle lies left of the bar's centre pushes the left limit to its
  // right edge; every other one pulls the right limit in to its left edge.
  for (const auto& sub : bar.subviews()) {
    CGRect f = sub->frame();
    if (sub->isHidden()) continue;
    if (CGRectGetMidX(f) < b.size.width / 2) leftEnd = std::max(leftEnd, CGRectGetMaxX(f));
    else rightStart = std::min(rightStart, f.origin.x);
  }
  TextStyle style;
  const auto& attrs = bar.titleTextAttributes();
  style.font = attrs.font ? *attrs.font : UIFont::systemFontOfSize(17, UIFontWeight::Semibold);
  style.color = attrs.foregroundColor ? *attrs.foregroundColor : colors::label();
  style.alignment = NSTextAlignment::Center;
  constexpr double kGap = 8;
  // Bar 375 wide, title 150: items ending at 60 and starting at 300 leave 68…292 and x = 111.5,
  // centred; a left item ending at 150 makes it 158…292, the width 134 and x 158.
  const double low = leftEnd + kGap, high = std::max(low, rightStart - kGap);
  // Two points more than the measured text width, and never wider than the gap between the items.
  const double width = std::min(high - low, double(TextMeasurer::current().sizeOfText(top->title(), style.font).width) + 2);
  const double x = std::clamp((b.size.width - width) / 2, low, high - width);
  TextLayout::draw(cr, top->title(), style, {{x, 0}, {std::max(0.0, width), b.size.height}});
}

// --- Tables ---

struct CellPlace {
  // Borrowed from the cell's superview; the struct does not keep the table alive.
  UITableView* table = nullptr;
  // Empty when the table has no index path for the cell; rows then stays 0 and the cell is treated
  // as neither first nor last.
  std::optional<NSIndexPath> indexPath;
  NSInteger rows = 0;
};

CellPlace placeOf(UITableViewCell& cell) {
  CellPlace p;
  // Only a cell whose superview is the table itself has a place.
  auto table = std::dynamic_pointer_cast<UITableView>(cell.superview());
  if (!table) return p;
  p.table = table.get();
  p.indexPath = table->indexPathForCell(&cell);
  if (p.indexPath) p.rows = table->numberOfRowsInSection(p.indexPath->section);
  return p;
}

// The rounded card of a grouped section: the first and last rows round their outer corners.
void groupedCellPath(cairo_t* cr, CGRect r, bool first, bool last) {
  const double radius = 10;
  double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
  cairo_new_sub_path(cr);
  if (first) {
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 1.5 * M_PI);
    cairo_arc(cr, x + w - radius, y + radius, radius, 1.5 * M_PI, 2 * M_PI);
  } else {
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + w, y);
  }
  if (last) {
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, 0.5 * M_PI);
    cairo_arc(cr, x + radius, y + h - radius, radius, 0.5 * M_PI, M_PI);
  } else {
    cairo_line_to(cr, x + w, y + h);
    cairo_line_to(cr, x, y + h);
  }
  cairo_close_path(cr);
}

bool showsSelection(UITableViewCell& cell) {
  return (cell.isSelected() || cell.isHighlighted()) && cell.selectionStyle() != UITableViewCellSelectionStyle::None;
}

void drawCellBelow(cairo_t* cr, UITableViewCell& cell, const DrawState&) {
  CGRect b = boundsOf(cell);
  CellPlace place = placeOf(cell);
  bool grouped = place.table && place.table->style() == UITableViewStyle::Grouped;
  bool first = place.indexPath && place.indexPath->row == 0;
  // With no index path, `last` compares against rows 0 and is false.
  bool last = place.indexPath && place.indexPath->row == place.rows - 1;
  bool showSelected = showsSelection(cell);
  UIColor fill = showSelected ? colors::selectedRow() : (cell.backgroundColor() ? *cell.backgroundColor() : UIColor::whiteColor());
  // A row chosen among several while editing is marked in a light shade of the tint.
  if (showSelected && cell.isEditing() && place.table && place.table->allowsMultipleSelectionDuringEditing())
    fill = lighter(cell.tintColor(), 0.85);
  // A grouped cell always paints its card inset from both sides, white when it has no colour; a
  // plain cell paints only a selection and only without a selected background view.
  if (grouped) {
    double inset = cell.groupedInset();
    groupedCellPath(cr, CGRectInset(b, inset, 0), first, last);
    setColor(cr, fill);
    cairo_fill(cr);
  } else if (showSelected && !cell.selectedBackgroundView()) {
    setColor(cr, fill);
    cairo_rectangle(cr, 0, 0, b.size.width, b.size.height);
    cairo_fill(cr);
  }
  // The editing control sits in the indent the cell leaves for it.
  if (cell.isEditing() && cell.editingStyle() != UITableViewCellEditingStyle::None) {
    // The editing control is centred 22 points from the left.
    double cx = 22, cy = b.size.height / 2;
    if (place.table && place.table->allowsMultipleSelectionDuringEditing()) {
      // A table that selects several rows while editing shows selection circles: an empty ring,
      // filled in the tint with a white check once the row is selected.
      cairo_new_path(cr);
      // Selected: a tinted circle of radius 11 with a white check; unselected: a 1.5-point ring of
      // radius 10.5.
      if (cell.isSelected()) {
        cairo_arc(cr, cx, cy, 11, 0, 2 * M_PI);
        setColor(cr, cell.tintColor());
        cairo_fill(cr);
        checkmark(cr, {{cx - 5.5, cy - 4.5}, {11, 9}}, UIColor::whiteColor(), 2);
      } else {
        cairo_arc(cr, cx, cy, 10.5, 0, 2 * M_PI);
        setColor(cr, colors::tertiaryLabel());
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
      }
      // A table that selects several rows while editing shows only these circles, never the delete
      // or insert badge.
      return;
    }
    // Delete draws a red badge with a minus; any other editing style a green badge with a plus.
    bool del = cell.editingStyle() == UITableViewCellEditingStyle::Delete;
    cairo_arc(cr, cx, cy, 11, 0, 2 * M_PI);
    setColor(cr, del ? colors::red() : colors::green());
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2.4);
    cairo_move_to(cr, cx - 5.5, cy);
    cairo_line_to(cr, cx + 5.5, cy);
    if (!del) {
      cairo_move_to(cr, cx, cy - 5.5);
      cairo_line_to(cr, cx, cy + 5.5);
    }
    cairo_stroke(cr);
  }
}

void drawCellAbove(cairo_t* cr, UITableViewCell& cell, const DrawState& st) {
  CGRect b = boundsOf(cell);
  // While editing the editing accessory type replaces the normal one.
  auto accessory = cell.isEditing() ? cell.editingAccessoryType() : cell.accessoryType();
  UIColor tint = cell.tintColor();
  if (!cell.accessoryView()) {
    // Accessories line up 16 points inside the card's right edge (the cell's right edge when there
    // is no grouped inset).
    double right = b.size.width - cell.groupedInset() - 16;
    double cy = b.size.height / 2;
    switch (accessory) {
      case UITableViewCellAccessoryType::DisclosureIndicator:
        chevron(cr, {right - 4, cy}, 6, 12, UIColor(60 / 255.0, 60 / 255.0, 67 / 255.0, 0.35), 2.2);
        break;
      case UITableViewCellAccessoryType::Checkmark:
        checkmark(cr, {{right - 14, cy - 5.5}, {14, 11}}, tint, 2.2);
        break;
      case UITableViewCellAccessoryType::DetailButton:
      case UITableViewCellAccessoryType::DetailDisclosureButton: {
        // A lone detail button is centred 11 points from that line; with a chevron it moves to 32
        // points so the chevron fits on its right.
        double cx = accessory == UITableViewCellAccessoryType::DetailButton ? right - 11 : right - 32;
        cairo_save(cr);
        cairo_arc(cr, cx, cy, 10, 0, 2 * M_PI);
        cairo_set_line_width(cr, 1.4);
        setColor(cr, tint);
        cairo_stroke(cr);
        TextStyle style;
        style.font = UIFont::systemFontOfSize(14, UIFontWeight::Semibold);
        style.color = tint;
        style.alignment = NSTextAlignment::Center;
        TextLayout::draw(cr, "i", style, {{cx - 10, cy - 10}, {20, 20}});
        cairo_restore(cr);
        if (accessory == UITableViewCellAccessoryType::DetailDisclosureButton)
          chevron(cr, {right - 4, cy}, 6, 12, UIColor(60 / 255.0, 60 / 255.0, 67 / 255.0, 0.35), 2.2);
        break;
      }
      case UITableViewCellAccessoryType::None: break;
    }
  }
  if (cell.isEditing() && cell.showsReorderControl()) {
    double x = b.size.width - 38, cy = b.size.height / 2;
    for (int i = -1; i <= 1; ++i) hairline(cr, {x, cy + i * 5.0}, {x + 20, cy + i * 5.0}, colors::secondaryLabel(), std::max(st.scale, 1.0) / 2);
  }
  // The separator below every row but a grouped section's last.
  CellPlace place = placeOf(cell);
  if (!place.table || place.table->separatorStyle() == UITableViewCellSeparatorStyle::None) return;
  bool grouped = place.table->style() == UITableViewStyle::Grouped;
  bool last = place.indexPath && place.indexPath->row == place.rows - 1;
  // Separators are drawn for every row except a grouped section's last, and not at all when the
  // table turns them off.
  if (grouped && last) return;
  double card = cell.groupedInset();
  // The separator starts at the cell's left separator inset, or 16 points when it has none,
  // counted from the card's edge.
  double inset = card + (cell.separatorInset().left > 0 ? cell.separatorInset().left : 16);
  // A visible image pushes the start to 15 points past the image's right edge, and the editing
  // control adds 38 more.
  if (cell.imageView() && cell.imageView()->image() && !cell.imageView()->isHidden())
    inset = std::max(inset, CGRectGetMaxX(cell.imageView()->frame()) + 15);
  if (cell.isEditing() && cell.editingStyle() != UITableViewCellEditingStyle::None) inset += 38;
  UIColor color = place.table->separatorColor() ? *place.table->separatorColor() : colors::separator();
  // Half a device pixel above the bottom: at scale 2 a 44-point row gives y 43.75, which hairline
  // keeps on the last device row.
  double y = b.size.height - 0.5 / std::max(st.scale, 1.0);
  hairline(cr, {inset, y}, {b.size.width - card - cell.separatorInset().right, y}, color, st.scale);
}

void drawHeaderFooter(cairo_t* cr, UITableViewHeaderFooterView& v) {
  auto table = std::dynamic_pointer_cast<UITableView>(v.superview());
  // A header or footer with a background view draws nothing here.
  if (!table || v.backgroundView()) return;
  // Only a plain table's header or footer without a colour of its own gets the 96% grouped colour;
  // a grouped one shows the table's background.
  if (table->style() == UITableViewStyle::Plain && !v.backgroundColor()) {
    CGRect b = boundsOf(v);
    setColor(cr, colors::groupedBackground().colorWithAlphaComponent(0.96));
    cairo_rectangle(cr, 0, 0, b.size.width, b.size.height);
    cairo_fill(cr);
  }
}

// The overlay indicators of a scroll view while it scrolls: thin rounded bars over the content at
// the trailing and bottom edges, as long as the shown share of the content and placed as far
// along as the content is scrolled.
void drawScrollIndicators(cairo_t* cr, UIScrollView& view) {
  static constexpr double kThickness = 3, kMargin = 3, kMinimumLength = 36;
  const CGRect b = boundsOf(view);
  const UIEdgeInsets content = view.contentInset(), extra = view.scrollIndicatorInsets();
  const CGPoint offset = view.contentOffset(), lo = view.minimumContentOffset(), hi = view.maximumContentOffset();
  const UIColor color(0, 0, 0, 0.35);
  // One bar: `visible` of `extent` points shown, `along` of the way from `lo` to `hi`, on a track
  // from `start` that is `track` long.
  auto bar = [](double visible, double extent, double along, double track) {
    // The bar's share of the track matches the shown share of the content, but is at least 36
    // points unless the track is shorter: 600 of 2400 points on a 588-point track give 147.
    double length = std::clamp(track * visible / extent, std::min(kMinimumLength, track), track);
    // The offset along the track: half-way scrolled on that track puts the bar at (588 − 147) / 2
    // = 220.5.
    return std::pair{along * (track - length), length};
  };
  // A bar is drawn only when the offset has a range, which also keeps the division by hi − lo away
  // from zero.
  if (view.showsVerticalScrollIndicator() && hi.y > lo.y) {
    double start = content.top + extra.top + kMargin;
    double track = b.size.height - start - content.bottom - extra.bottom - kMargin;
    double extent = view.contentSize().height + content.top + content.bottom;
    if (track > 0) {
      auto [at, length] = bar(b.size.height, extent, std::clamp((offset.y - lo.y) / (hi.y - lo.y), 0.0, 1.0), track);
      fillRoundedRect(cr, {{b.size.width - extra.right - kMargin - kThickness, start + at}, {kThickness, length}},
                      kThickness / 2, color);
    }
  }
  if (view.showsHorizontalScrollIndicator() && hi.x > lo.x) {
    double start = content.left + extra.left + kMargin;
    // The horizontal track stops one thickness and margin early so the two bars do not overlap in
    // the corner.
    double track = b.size.width - start - content.right - extra.right - kMargin - kThickness - kMargin;
    double extent = view.contentSize().width + content.left + content.right;
    if (track > 0) {
      auto [at, length] = bar(b.size.width, extent, std::clamp((offset.x - lo.x) / (hi.x - lo.x), 0.0, 1.0), track);
      fillRoundedRect(cr, {{start + at, b.size.height - extra.bottom - kMargin - kThickness}, {length, kThickness}},
                      kThickness / 2, color);
    }
  }
}

void drawTableAbove(cairo_t* cr, UITableView& table, const DrawState& st) {
  CGRect b = boundsOf(table);
  // Painting here starts at the visible top-left, so content rectangles are moved by the offset.
  CGPoint offset = table.contentOffset();
  // Row actions of a swiped row, revealed at its trailing edge.
  if (auto row = table.swipedRow()) {
    CGRect r = table.rectForRowAtIndexPath(*row);
    r = CGRectOffset(r, -offset.x, -offset.y);
    const auto& actions = table.shownRowActions();
    // Placed as input finds them; an action coloured by a pattern image shows that image tiled
    // from its own corner.
    const auto rects = RowActionLayout::actionRects(r, actions.size());
    // Only as many actions as there are rectangles are drawn.
    for (size_t i = 0; i < actions.size() && i < rects.size(); ++i) {
      const CGRect a = rects[i];
      const UIColor color = actions[i]->backgroundColor();
      cairo_save(cr);
      cairo_rectangle(cr, a.origin.x, a.origin.y, a.size.width, a.size.height);
      cairo_clip(cr);
      // An action coloured by a pattern is painted white first and then tiled with the pattern
      // from its own top-left corner, clipped to the action.
      if (const auto& pattern = color.patternImage()) {
        const CGSize s = pattern->size();
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        if (s.width > 0 && s.height > 0)
          for (double y = a.origin.y; y < CGRectGetMaxY(a); y += s.height)
            for (double x = a.origin.x; x < CGRectGetMaxX(a); x += s.width) drawImage(cr, *pattern, {{x, y}, s}, nullptr);
      } else {
        setColor(cr, color);
        cairo_paint(cr);
      }
      cairo_restore(cr);
      TextStyle style;
      style.font = UIFont::systemFontOfSize(15);
      style.color = UIColor::whiteColor();
      style.alignment = NSTextAlignment::Center;
      TextLayout::draw(cr, actions[i]->title(), style, CGRectInset(a, 4, 0));
    }
  }
  // A plain table keeps the header of the section at its top pinned there. When that header's
  // own view has scrolled out of the table's shown views, its standard look is drawn instead.
  if (table.style() == UITableViewStyle::Plain) {
    // The content y just below the top inset: the line a plain section's header pins to.
    double top = offset.y + table.contentInset().top;
    for (NSInteger s = 0; s < table.numberOfSections(); ++s) {
      CGRect section = table.rectForSection(s);
      CGRect header = table.rectForHeaderInSection(s);
      // Sections without a header, or that do not contain that line, are skipped.
      if (header.size.height <= 0 || top < section.origin.y || top >= CGRectGetMaxY(section)) continue;
      if (header.origin.y >= top) break;  // the header itself is in view
      bool shown = false;
      for (const auto& sub : table.subviews())
        if (CGRectEqualToRect(sub->frame(), header) && !sub->isHidden()) shown = true;
      if (shown) break;
      auto ds = table.dataSource();
      auto title = ds ? ds->titleForHeaderInSection(table, s) : std::nullopt;
      // Without a title from the data source there is nothing to draw, and no later section is
      // tried.
      if (!title) break;
      // The header stays at the pin line until its section's end pushes it up: a section ending at
      // 872 with a 28-point header stops it at 844.
      double y = std::min(top, CGRectGetMaxY(section) - header.size.height) - offset.y;
      setColor(cr, colors::groupedBackground().colorWithAlphaComponent(0.96));
      cairo_rectangle(cr, 0, y, b.size.width, header.size.height);
      cairo_fill(cr);
      TextStyle style;
      style.font = UIFont::systemFontOfSize(13);
      style.color = colors::secondaryLabel();
      TextLayout::draw(cr, *title, style, {{15, y}, {b.size.width - 30, header.size.height}});
      break;
    }
  }
  // Section index: a strip of small letters on the trailing edge.
  const auto& titles = table.sectionIndexTitles();
  if (!titles.empty()) {
    double stripW = 15, lineH = 13;
    double total = lineH * double(titles.size());
    // The index strip is 15 points wide, 13 points per title, centred vertically, and starts at
    // the top when the titles are taller than the view.
    double y = std::max(0.0, (b.size.height - total) / 2);
    if (table.sectionIndexBackgroundColor()) {
      setColor(cr, *table.sectionIndexBackgroundColor());
      cairo_rectangle(cr, b.size.width - stripW, 0, stripW, b.size.height);
      cairo_fill(cr);
    }
    TextStyle style;
    style.font = UIFont::systemFontOfSize(11, UIFontWeight::Semibold);
    style.color = table.sectionIndexColor() ? *table.sectionIndexColor() : table.tintColor();
    style.alignment = NSTextAlignment::Center;
    for (const auto& t : titles) {
      TextLayout::draw(cr, t, style, {{b.size.width - stripW, y}, {stripW, lineH}});
      y += lineH;
    }
  }
  // A scroll indicator while there is more content than fits.
  CGSize content = table.contentSize();
  // This indicator is drawn only while the table is dragged and its content is more than a point
  // taller than the view.
  if (table.showsVerticalScrollIndicator() && content.height > b.size.height + 1 && table.isDragging()) {
    // Length by the shown share, at least 36: a 600-point view over 1200 points of content gives
    // 300.
    double h = std::max(36.0, b.size.height * b.size.height / content.height);
    double y = (b.size.height - h) * std::clamp(offset.y / (content.height - b.size.height), 0.0, 1.0);
    fillRoundedRect(cr, {{b.size.width - 6, y + 2}, {3, h - 4}}, 1.5, UIColor(0, 0, 0, 0.35));
  }
  (void)st;
}

// --- Overlays ---

UIViewController* controllerOf(UIView& view) { return dynamic_cast<UIViewController*>(view.owningResponder()); }

// An alert covers the whole window whatever frame its view was given: the dimming and the
// geometry use the window's rectangle in the view's coordinates.
CGRect overlayArea(UIView& view) {
  auto window = view.window();
  // Without a window the view's own bounds are used.
  return window ? view.convertRectFromView(window->bounds(), nullptr) : boundsOf(view);
}

// Declared ahead because drawAlert draws a popover action sheet's chrome before the definition
// below.
void drawPopoverChrome(cairo_t* cr, UIView& view, UIPopoverPresentationController& popover, const DrawState& st);

// An alert or a sheet over the dimmed window; an action sheet shown as a popover draws its rows
// inside the popover instead.
void drawAlert(cairo_t* cr, UIView& view, UIAlertController& alert, const DrawState& st) {
  // An action sheet drawn as a popover uses the view's own bounds instead of the whole window.
  const bool popover = OverlayGeometry::isPopoverSheet(alert) && alert.popoverPresentationController();
  CGRect b = popover ? boundsOf(view) : overlayArea(view);
  // Every action reads its rectangle by index, so the geometry must hold one rectangle per action.
  AlertGeometry g = OverlayGeometry::alert(alert, b);
  bool sheet = alert.preferredStyle() == UIAlertControllerStyle::ActionSheet;
  UIColor tint = view.tintColor();
  if (popover) {
    drawPopoverChrome(cr, view, *alert.popoverPresentationController(), st);
  } else {
    // The whole overlay area is dimmed with 40% black before the card.
    setColor(cr, UIColor(0, 0, 0, 0.4));
    cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    cairo_fill(cr);
    UIColor cardColor(1, 1, 1, 1);  // opaque: the shadow under it must not show through
    shadow(cr, g.card, 14, 24, {0, 6}, UIColor(0, 0, 0, 0.18), st.scale);
    fillRoundedRect(cr, g.card, 14, cardColor);
    if (sheet && !CGRectIsEmpty(g.cancelCard)) fillRoundedRect(cr, g.cancelCard, 14, UIColor::whiteColor());
  }
  TextStyle style;
  style.alignment = NSTextAlignment::Center;
  style.numberOfLines = 0;
  style.lineBreakMode = NSLineBreakMode::ByWordWrapping;
  // Title and message start at the top of their rectangles instead of being centred in them.
  style.centerVertically = false;
  if (!alert.title().empty()) {
    style.font = UIFont::systemFontOfSize(sheet ? 13 : 17, UIFontWeight::Semibold);
    style.color = sheet ? colors::secondaryLabel() : colors::label();
    TextLayout::draw(cr, alert.title(), style, g.titleRect);
  }
  if (!alert.message().empty()) {
    style.font = UIFont::systemFontOfSize(13);
    style.color = sheet ? colors::secondaryLabel() : colors::label();
    TextLayout::draw(cr, alert.message(), style, g.messageRect);
  }
  const auto& actions = alert.actions();
  for (size_t i = 0; i < actions.size(); ++i) {
    const auto& a = actions[i];
    CGRect r = g.actionRects[i];
    // No separator above a sheet's cancel action, which sits in its own card, nor above a
    // popover's first row, found within half a point of the card's top.
    bool inCancelCard = sheet && !popover && a->style() == UIAlertActionStyle::Cancel;
    bool firstRow = popover && std::fabs(r.origin.y - g.card.origin.y) < 0.5;
    if (!inCancelCard && !firstRow)
      hairline(cr, {r.origin.x, r.origin.y}, {CGRectGetMaxX(r), r.origin.y}, colors::separator(), st.scale);
    // Side by side, the second action gets a vertical hairline on its left.
    if (g.actionsSideBySide && i == 1) hairline(cr, {r.origin.x, r.origin.y}, {r.origin.x, CGRectGetMaxY(r)}, colors::separator(), st.scale);
    if (static_cast<int>(i) == alert.focusedActionIndex()) {
      // The keyboard's focus: a tinted ring inside the button.
      CGRect ring = CGRectInset(r, 5, 5);
      fillRoundedRect(cr, ring, 8, tint.colorWithAlphaComponent(0.12));
      roundedRectPath(cr, ring, 8);
      cairo_set_line_width(cr, 2);
      setColor(cr, tint.colorWithAlphaComponent(0.8));
      cairo_stroke(cr);
    }
    TextStyle t;
    // The preferred action is bold; without one, every Cancel-style action is.
    bool preferred = alert.preferredAction() ? alert.preferredAction() == a : a->style() == UIAlertActionStyle::Cancel;
    t.font = UIFont::systemFontOfSize(sheet ? 20 : 17, preferred ? UIFontWeight::Semibold : UIFontWeight::Regular);
    UIColor c = a->style() == UIAlertActionStyle::Destructive ? colors::red() : tint;
    // A disabled action is grey whatever its style; an enabled destructive one is red, the others
    // take the tint.
    t.color = a->isEnabled() ? c : colors::tertiaryLabel();
    t.alignment = NSTextAlignment::Center;
    TextLayout::draw(cr, a->title(), t, CGRectInset(r, 8, 0));
  }
}

void drawPopoverChrome(cairo_t* cr, UIView& view, UIPopoverPresentationController& popover, const DrawState& st) {
  CGRect b = boundsOf(view);
  // The popover's background colour wins, then the view's, then white.
  UIColor bg = popover.backgroundColor() ? *popover.backgroundColor() : (view.backgroundColor() ? *view.backgroundColor() : UIColor::whiteColor());
  shadow(cr, b, 13, 20, {0, 4}, UIColor(0, 0, 0, 0.2), st.scale);
  // The popover's own background hides what lies under it, however see-through its colour or its
  // content (a translucent bar) is.
  CGFloat alpha = 1;
  // Only alpha is read; the null pointers skip the colour components.
  bg.getRed(nullptr, nullptr, nullptr, &alpha);
  // A see-through colour is laid over white so what lies under the popover never shows.
  if (alpha < 1) fillRoundedRect(cr, b, 13, UIColor::whiteColor());
  fillRoundedRect(cr, b, 13, bg);
  // The arrow points at the source from the side the popover was placed on.
  const double aw = 26, ah = 13;
  auto source = popover.sourceView();
  // Without a source view no arrow is drawn.
  if (!source) return;
  CGRect src = source->convertRectToView(popover.sourceRect(), &view);
  // An empty source rectangle falls back to the source view's whole bounds.
  if (CGRectIsEmpty(src)) src = source->convertRectToView(source->bounds(), &view);
  setColor(cr, bg);
  switch (popover.arrowDirection()) {
    case UIPopoverArrowDirectionUp: {
      // The arrow's centre stays 20 points from either end so its 26-point base (from 7 points in)
      // clears the 13-point corners.
      double x = std::clamp(CGRectGetMidX(src), 20.0, b.size.width - 20);
      // The base sits half a point inside the edge, overlapping the body, and the tip 13 points
      // outside the bounds.
      cairo_move_to(cr, x - aw / 2, 0.5); cairo_line_to(cr, x, -ah); cairo_line_to(cr, x + aw / 2, 0.5);
      break;
    }
    case UIPopoverArrowDirectionDown: {
      double x = std::clamp(CGRectGetMidX(src), 20.0, b.size.width - 20);
      cairo_move_to(cr, x - aw / 2, b.size.height - 0.5); cairo_line_to(cr, x, b.size.height + ah);
      cairo_line_to(cr, x + aw / 2, b.size.height - 0.5);
      break;
    }
    case UIPopoverArrowDirectionLeft: {
      double y = std::clamp(CGRectGetMidY(src), 20.0, b.size.height - 20);
      cairo_move_to(cr, 0.5, y - aw / 2); cairo_line_to(cr, -ah, y); cairo_line_to(cr, 0.5, y + aw / 2);
      break;
    }
    case UIPopoverArrowDirectionRight: {
      double y = std::clamp(CGRectGetMidY(src), 20.0, b.size.height - 20);
      cairo_move_to(cr, b.size.width - 0.5, y - aw / 2); cairo_line_to(cr, b.size.width + ah, y);
      cairo_line_to(cr, b.size.width - 0.5, y + aw / 2);
      break;
    }
    // Any other direction draws no arrow.
    default: return;
  }
  cairo_close_path(cr);
  cairo_fill(cr);
}

}  // namespace

bool paintsOwnBackground(UIView& view) {
  auto* cell = dynamic_cast<UITableViewCell*>(&view);
  // A cell reports true only when it has a grouped inset, the card drawCellBelow paints.
  if (cell) return cell->groupedInset() > 0;
  // A row's content view lets its row's selection show through, whatever colour it was given:
  // the row the keyboard or a click chose is drawn whole, as the list's own highlight.
  auto owner = std::dynamic_pointer_cast<UITableViewCell>(view.superview());
  // The content view of a cell currently showing its selection also reports true.
  return owner && owner->contentView().get() == &view && showsSelection(*owner);
}

// The downward shift that keeps a plain table's header view pinned, or zero for any other view.
CGPoint pinnedOffset(UIView& view) {
  auto table = std::dynamic_pointer_cast<UITableView>(view.superview());
  if (!table || table->style() != UITableViewStyle::Plain) return {0, 0};
  CGRect f = view.frame();
  double top = table->contentOffset().y + table->contentInset().top;
  // A header at or below the pin line is not moved.
  if (f.origin.y >= top) return {0, 0};
  for (NSInteger s = 0; s < table->numberOfSections(); ++s) {
    // Only a view whose frame is exactly a section's header rectangle is a header here.
    if (!CGRectEqualToRect(f, table->rectForHeaderInSection(s))) continue;
    // A header stays at the top while its section scrolls under it, and is pushed up by the end
    // of its section.
    CGRect section = table->rectForSection(s);
    double y = std::min(top, CGRectGetMaxY(section) - f.size.height);
    return {0, std::max(0.0, y - f.origin.y)};
  }
  return {0, 0};
}

// Non-controls are drawn fully opaque; disabled controls at 35%; a highlighted button other than a
// custom one at 70%.
double lookAlpha(UIView& view) {
  auto* control = dynamic_cast<UIControl*>(&view);
  if (!control) return 1;
  if (!control->isEnabled()) return 0.35;
  auto* button = dynamic_cast<UIButton*>(&view);
  if (button && button->isHighlighted() && button->buttonType() != UIButtonTypeCustom) return 0.7;
  return 1;
}

bool drawLookBelow(cairo_t* cr, UIView& view, const DrawState& st) {
  // A presented alert's or popover's root view is drawn as that overlay before its type is
  // checked.
  if (auto* c = controllerOf(view)) {
    if (auto* alert = dynamic_cast<UIAlertController*>(c); alert && alert->presentingViewController()) {
      drawAlert(cr, view, *alert, st);
      return true;
    }
    // The popover chrome is drawn only when the popover style is in effect and the controller is
    // presented.
    if (auto popover = c->popoverPresentationController();
        popover && c->presentationStyleInEffect() == UIModalPresentationStyle::Popover && c->presentingViewController()) {
      drawPopoverChrome(cr, view, *popover, st);
      return true;
    }
  }
  // The first matching type wins, so a type must be tested before any type it derives from.
  if (auto* v = dynamic_cast<UILabel*>(&view)) { drawLabel(cr, *v); return true; }
  if (auto* v = dynamic_cast<UIImageView*>(&view)) { drawImageView(cr, *v); return true; }
  if (auto* v = dynamic_cast<UISwitch*>(&view)) { drawSwitch(cr, *v, st); return true; }
  if (auto* v = dynamic_cast<UISlider*>(&view)) { drawSlider(cr, *v, st); return true; }
  if (auto* v = dynamic_cast<UIProgressView*>(&view)) { drawProgress(cr, *v); return true; }
  if (auto* v = dynamic_cast<UIStepper*>(&view)) { drawStepper(cr, *v); return true; }
  if (auto* v = dynamic_cast<UISegmentedControl*>(&view)) { drawSegmented(cr, *v, st); return true; }
  if (auto* v = dynamic_cast<UITextField*>(&view)) {
    if (!drawSearchField(cr, *v)) drawTextField(cr, *v, st);
    return true;
  }
  if (auto* v = dynamic_cast<UISearchBar*>(&view)) { drawSearchBar(cr, *v); return true; }
  if (auto* v = dynamic_cast<UIActivityIndicatorView*>(&view)) { drawActivityIndicator(cr, *v); return true; }
  if (auto* v = dynamic_cast<UIDatePicker*>(&view)) { drawDatePicker(cr, *v); return true; }
  if (auto* v = dynamic_cast<UINavigationBar*>(&view)) { drawNavigationBar(cr, *v, st); return true; }
  if (auto* v = dynamic_cast<UIToolbar*>(&view)) {
    barBackground(cr, *v, v->barTintColor(), v->backgroundImageForToolbarPosition(UIBarPosition::Any, UIBarMetrics::Default), true, st, !v->isTranslucent());
    return true;
  }
  if (auto* v = dynamic_cast<UITableViewCell*>(&view)) { drawCellBelow(cr, *v, st); return true; }
  if (auto* v = dynamic_cast<UITableView*>(&view)) {
    // The grouped background fills only the visible bounds, so it follows the scroll; a plain
    // table draws nothing here yet still counts as drawn.
    if (v->style() == UITableViewStyle::Grouped && !v->backgroundColor() && !v->backgroundView()) {
      // The grouped background fills the visible area, wherever the table is scrolled.
      CGRect b = boundsOf(*v);
      setColor(cr, colors::groupedBackground());
      cairo_rectangle(cr, 0, 0, b.size.width, b.size.height);
      cairo_fill(cr);
    }
    return true;
  }
  if (auto* v = dynamic_cast<UITableViewHeaderFooterView*>(&view)) { drawHeaderFooter(cr, *v); return true; }
  if (auto* v = dynamic_cast<UIButton*>(&view)) {
    // A button paints only its current background image here; it counts as drawn even without one.
    if (auto bg = v->currentBackgroundImage()) drawImage(cr, *bg, boundsOf(*v), nullptr);
    return true;
  }
  // Anything else is drawn only if it is a bar item's plain view.
  return drawBarItemView(cr, view);
}

void drawLookAbove(cairo_t* cr, UIView& view, const DrawState& st) {
  if (auto* split = dynamic_cast<UISplitViewController*>(controllerOf(view)); split && split->viewControllers().size() > 1) {
    // The line between the two columns.
    auto primary = split->viewControllers().front()->viewIfLoaded();
    // The divider is drawn only when the primary column's view is visible, a direct subview, and
    // ends strictly inside the split view's width.
    if (primary && !primary->isHidden() && primary->superview().get() == &view) {
      double x = CGRectGetMaxX(primary->frame());
      if (x > 0 && x < view.bounds().size.width)
        hairline(cr, {x, 0}, {x, view.bounds().size.height}, UIColor(0, 0, 0, 0.18), st.scale);
    }
  }
  // At most one of these applies; the scroll indicators below are separate and also reach tables.
  if (auto* v = dynamic_cast<UITableViewCell*>(&view)) drawCellAbove(cr, *v, st);
  else if (auto* v = dynamic_cast<UITableView*>(&view)) drawTableAbove(cr, *v, st);
  else if (auto* v = dynamic_cast<UITextField*>(&view)) drawTextFieldCaret(cr, *v);
  // Any scroll view showing its indicators gets them, tables included.
  if (auto* v = dynamic_cast<UIScrollView*>(&view); v && v->isShowingScrollIndicators()) drawScrollIndicators(cr, *v);
}

void layoutOverlays(UIView& root) {
  // An edit menu whose target left the window has nothing to point at: it goes away.
  auto menu = UIMenuController::sharedMenuController();
  if (menu->isMenuVisible()) {
    auto target = menu->targetView();
    // The menu is hidden without animation when its target is gone or no longer in a window.
    if (!target || !target->window()) menu->setMenuVisible(false, false);
  }
  for (const auto& sub : root.subviews()) {
    auto* alert = dynamic_cast<UIAlertController*>(controllerOf(*sub));
    // Only presented alerts of the Alert style have their text fields laid out.
    if (!alert || alert->preferredStyle() != UIAlertControllerStyle::Alert || !alert->presentingViewController()) continue;
    // The same geometry drawAlert uses, so the fields line up with the drawn card.
    AlertGeometry g = OverlayGeometry::alert(*alert, overlayArea(*sub));
    const auto& fields = alert->textFields();
    for (size_t i = 0; i < fields.size() && i < g.fieldRects.size(); ++i) {
      // Each field gets the rounded look and its frame; extra fields or extra rectangles are left
      // alone.
      fields[i]->setBorderStyle(UITextBorderStyle::RoundedRect);
      fields[i]->setFrame(g.fieldRects[i]);
    }
  }
}

void drawEditMenu(cairo_t* cr, const DrawState& st) {
  auto menu = UIMenuController::sharedMenuController();
  std::vector<CGRect> items;
  CGRect frame = OverlayGeometry::editMenuFrame(*menu, &items);
  // An empty frame means no menu is shown, and nothing is drawn.
  if (CGRectIsEmpty(frame)) return;
  shadow(cr, frame, 8, 12, {0, 3}, UIColor(0, 0, 0, 0.25), st.scale);
  fillRoundedRect(cr, frame, 8, UIColor(30 / 255.0, 30 / 255.0, 30 / 255.0, 0.95));
  // The small arrow towards the target.
  CGRect target = menu->menuFrame();
  // The arrow stays at least 14 points from the menu's ends.
  double ax = std::clamp(CGRectGetMidX(target), frame.origin.x + 14, CGRectGetMaxX(frame) - 14);
  // A menu above its target carries the arrow on its bottom edge pointing down; below the target,
  // on its top edge pointing up.
  bool above = frame.origin.y < target.origin.y;
  double ay = above ? CGRectGetMaxY(frame) : frame.origin.y;
  cairo_move_to(cr, ax - 7, ay);
  cairo_line_to(cr, ax, ay + (above ? 7 : -7));
  cairo_line_to(cr, ax + 7, ay);
  cairo_close_path(cr);
  setColor(cr, UIColor(30 / 255.0, 30 / 255.0, 30 / 255.0, 0.95));
  cairo_fill(cr);
  const auto list = menu->visibleMenuItems();
  for (size_t i = 0; i < list.size() && i < items.size(); ++i) {
    // Dividers run between items, 8 points short of top and bottom.
    if (i > 0) hairline(cr, {items[i].origin.x, items[i].origin.y + 8}, {items[i].origin.x, CGRectGetMaxY(items[i]) - 8}, UIColor(1, 1, 1, 0.25), st.scale);
    TextStyle style;
    style.font = UIFont::systemFontOfSize(14);
    style.color = UIColor::whiteColor();
    style.alignment = NSTextAlignment::Center;
    TextLayout::draw(cr, list[i]->title(), style, items[i]);
  }
}

// Changes only the flag, read by the next drawTextFieldCaret; the area that blink redraws is
// caretPixels.
void setCaretShown(bool shown) { gCaretShown = shown; }

bool caretShown() { return gCaretShown; }

// The device rectangle noted when a caret was last drawn, widened by a pixel.
CGRect caretPixels() { return gCaretPixels; }

}  // namespace render
