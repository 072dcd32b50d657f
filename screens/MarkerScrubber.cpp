/*
 * Implements the marker slider: set-up builds the bubble, the two end buttons and the theme,
 * text-field and app-activity observers, each holding the slider weakly. Each value change moves
 * the bubble's colour to the value's fraction of the range and tints the minimum track with it;
 * layout places the bubble and the end buttons, and moves the marker images only when the width
 * changed. Tracking shows and hides the bubble unless it is always on, and a touch that ends on a
 * marker image opens that marker's menu. Menu actions find their marker again through menuIndex,
 * change the shared list in place and then tell the delegate.
 */
#include "screens/MarkerScrubber.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "shell/ThemeObserver.h"

namespace {

// Width of each marker image's frame, centred on the thumb's position for that marker's time.
constexpr double kMarkerWidth = 24;
// A negative inset grows each end image's rect by 8 on every side, so a 20×20 image rect gives a
// 36×36 button.
constexpr double kEndButtonInset = -8;

// The six ASCII whitespace characters, the same set std::isspace accepts in the C locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Spaces and tabs cut from both ends; line ends are kept (the marker drops them itself).
std::string trimmedOfWhiteSpace(const std::string& s) {
  // Example: "  A b\n " becomes "A b\n": the trailing space goes, the line end stops the trimming.
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// True for an empty string as well, since all_of over no characters is true; so an empty field
// keeps OK disabled.
bool blankText(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return isBlank(c); });
}

// Markers match by time and name only; of several equal markers, menuIndex picks the one at the
// menu's index, else the first.
bool sameMarker(const MarkerItem& a, const MarkerItem& b) { return a.time() == b.time() && a.name() == b.name(); }

// The image redrawn once at the screen's scale: a long track of markers then copies pixels one to
// one instead of filtering a larger bitmap down for every marker on every frame.
std::shared_ptr<UIImage> atScreenScale(const std::shared_ptr<UIImage>& image) {
  if (!image) return nullptr;
  // Not opaque, so transparency survives; the size stays in points and only the pixel density
  // follows the screen.
  UIGraphicsBeginImageContextWithOptions(image->size(), false, UIScreen::mainScreen().scale());
  image->drawInRect({{0, 0}, image->size()});
  auto result = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  // When drawing yields no image, the unscaled image is used as it is.
  return result ? result : image;
}

}  // namespace

std::shared_ptr<MarkerScrubber> MarkerScrubber::create(CGRect frame) {
  // make_shared comes first because setUp calls shared_from_this, which needs an owning pointer to
  // exist already.
  auto slider = std::make_shared<MarkerScrubber>(frame);
  slider->setUp();
  return slider;
}

void MarkerScrubber::setUp() {
  auto self = std::static_pointer_cast<MarkerScrubber>(shared_from_this());
  std::weak_ptr<MarkerScrubber> weak = self;
  autoAdjustTrackColor_ = true;
  // Starts valueRange_ from the base slider's current minimum and maximum, before anything asks
  // for an offset.
  refreshValueRange();
  popUpViewAlwaysOn_ = false;
  numberFormatter_ = std::make_shared<NSNumberFormatter>();
  numberFormatter_->setNumberStyle(NSNumberFormatterStyle::Decimal);
  numberFormatter_->setMaximumFractionDigits(2);
  numberFormatter_->setMinimumFractionDigits(2);
  popUpView_ = ScrubberBubble::create();
  // The bubble starts invisible; showPopUp shows it when tracking begins or when it is made always
  // on.
  popUpView_->pathLayer()->setOpacity(0);
  // The bubble asks the slider for currentValueOffset and reports colours back through
  // colorDidUpdate.
  popUpView_->setDelegate(std::weak_ptr<ScrubberBubbleDelegate>(self));
  addSubview(popUpView_);
  setTextColor(UIColor::whiteColor());
  setFont(UIFont::fontWithName(UIAppearance::shared().timeFontName(), 16));
  setThumbImage(UIImage::imageNamed("slider_button"), UIControlStateNormal);
  setMinimumTrackImage(UIImage::imageNamed("slider_track"), UIControlStateNormal);
  setMaximumTrackImage(UIImage::imageNamed("slider_track"), UIControlStateNormal);
  minButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  // The targets capture a weak pointer, so the buttons, held by the slider, do not keep it alive.
  minButton_->addTarget(weak, [weak](UIControl&) { if (auto s = weak.lock()) s->minAction(); }, UIControlEventTouchUpInside);
  addSubview(minButton_);
  maxButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  maxButton_->addTarget(weak, [weak](UIControl&) { if (auto s = weak.lock()) s->maxAction(); }, UIControlEventTouchUpInside);
  addSubview(maxButton_);
  themeObserver_ = observeThemeChanges(self, &MarkerScrubber::themeDidChange);
  // Fires for every text field in the app; textFieldTextDidChange ignores all but the rename
  // alert's field.
  textObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
      UITextFieldTextDidChangeNotification, [weak](const NSNotification& note) {
        if (auto s = weak.lock()) s->textFieldTextDidChange(note);
      });
  // Applies the current theme now instead of waiting for the first change.
  themeDidChange();
}

// --- Values and colours ---

void MarkerScrubber::refreshValueRange() {
  // Held as double; with minimum 0 and maximum 120 it is 120, and it is 0 or less when the range
  // is empty or inverted.
  valueRange_ = static_cast<double>(maximumValue()) - static_cast<double>(minimumValue());
}

void MarkerScrubber::setMinimumValue(float v) {
  // An unchanged bound skips the range refresh and the colour move.
  if (v == minimumValue()) return;
  UISlider::setMinimumValue(v);
  refreshValueRange();
  // The same value sits at a new fraction: value 30 is 0.5 of 0…60 but 0.25 of 0…120, so the
  // colour moves.
  moveColorToCurrentOffset();
}

void MarkerScrubber::setMaximumValue(float v) {
  if (v == maximumValue()) return;
  UISlider::setMaximumValue(v);
  refreshValueRange();
  moveColorToCurrentOffset();
}

double MarkerScrubber::currentValueOffset() const {
  // A range of zero or less gives offset 0 instead of a division by zero; otherwise value 45 in
  // 0…180 gives 0.25.
  if (valueRange_ <= 0) return 0;
  return (static_cast<double>(value()) - minimumValue()) / valueRange_;
}

void MarkerScrubber::setValue(float v) {
  const float before = value();
  UISlider::setValue(v);
  moveColorToCurrentOffset();
  // A value on the thumb's pixel asks for no layout, where the bubble is placed: a bubble on
  // screen takes the new value's text at once, or it would show the time of an earlier one.
  if (popUpShown_ && value() != before) placePopUpView();
}

void MarkerScrubber::setValue(float v, bool animated) {
  if (!animated) {
    UISlider::setValue(v, false);
    return;
  }
  // The bubble hands the block a duration, so the thumb, the track colour and the layout animate
  // together.
  popUpView_->animateBlock([this, v](double duration) {
    UIView::animateWithDuration(duration, [this, v] {
      UISlider::setValue(v, true);
      moveColorToCurrentOffset();
      // Laying out inside the animation moves the bubble, placed in layoutSubviews, along with the
      // thumb.
      layoutIfNeeded();
    });
  });
}

void MarkerScrubber::moveColorToCurrentOffset() {
  // The bubble maps the offset onto its colour animation and reports the colour there; the base
  // class setter is used so automatic track colouring stays on.
  popUpView_->setAnimationOffset(currentValueOffset(), [this](const UIColor& c) { UISlider::setMinimumTrackTintColor(c); });
}

void MarkerScrubber::colorDidUpdate(const UIColor& color) { UISlider::setMinimumTrackTintColor(color); }

void MarkerScrubber::setMinimumTrackTintColor(std::optional<UIColor> c) {
  // Only a tint set from outside the class turns automatic colouring off; internal updates call
  // the base setter directly.
  autoAdjustTrackColor_ = false;
  UISlider::setMinimumTrackTintColor(std::move(c));
}

void MarkerScrubber::setAutoAdjustTrackColor(bool a) {
  if (a == autoAdjustTrackColor_) return;
  autoAdjustTrackColor_ = a;
  // Turning it off clears the tint back to the slider's default.
  UISlider::setMinimumTrackTintColor(a ? popUpView_->opaqueColor() : std::nullopt);
}

void MarkerScrubber::setPopUpViewColor(const UIColor& color) {
  popUpViewColor_ = color;
  // A single colour replaces any animated colours.
  popUpViewAnimatedColors_.clear();
  popUpView_->setColor(color);
  if (autoAdjustTrackColor_) UISlider::setMinimumTrackTintColor(popUpView_->opaqueColor());
}

std::optional<UIColor> MarkerScrubber::popUpViewColor() const {
  // The bubble's own colour wins; the stored single colour is the fallback when the bubble reports
  // none.
  if (auto c = popUpView_->color()) return c;
  return popUpViewColor_;
}

void MarkerScrubber::setPopUpViewAnimatedColors(const std::vector<UIColor>& colors) {
  setPopUpViewAnimatedColors(colors, {});
}

void MarkerScrubber::setPopUpViewAnimatedColors(const std::vector<UIColor>& colors, const std::vector<float>& positions) {
  popUpViewAnimatedColors_ = colors;
  keyTimes_.clear();
  if (!positions.empty()) {
    std::vector<float> sorted = positions;
    std::sort(sorted.begin(), sorted.end());
    // Slider values become fractions of the range: with 0…10, positions 5, 0, 10 sort to 0, 5, 10
    // and give 0, 0.5, 1; an empty range gives all 0.
    for (float p : sorted) keyTimes_.push_back(valueRange_ > 0 ? (p - minimumValue()) / valueRange_ : 0);
  }
  // Fewer than two colours make no animation: one colour becomes the single colour, none falls
  // back to the last single colour, if any.
  if (colors.size() < 2) {
    std::optional<UIColor> c = colors.empty() ? popUpViewColor_ : std::optional<UIColor>(colors.back());
    if (c) setPopUpViewColor(*c);
    return;
  }
  popUpView_->setAnimatedColors(colors, keyTimes_);
}

void MarkerScrubber::didMoveToWindow() {
  if (!window()) {
    // Off screen the slider stops listening for the app becoming active.
    activeObserver_.reset();
    return;
  }
  std::weak_ptr<MarkerScrubber> weak = std::static_pointer_cast<MarkerScrubber>(shared_from_this());
  // Restarts the bubble's colour animation, when there are two or more colours, on entering a
  // window and each time the app becomes active.
  auto reapply = [weak] {
    auto s = weak.lock();
    if (s && s->popUpViewAnimatedColors_.size() >= 2) s->popUpView_->setAnimatedColors(s->popUpViewAnimatedColors_, s->keyTimes_);
  };
  reapply();
  // Assigning replaces the previous token, so one activity observer at most is kept.
  activeObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
      UIApplicationDidBecomeActiveNotification, [reapply](const NSNotification&) { reapply(); });
}

void MarkerScrubber::setMaxFractionDigitsDisplayed(unsigned digits) {
  // With 1 digit, 0.5 shows as "0.5"; with 2, as "0.50".
  numberFormatter_->setMaximumFractionDigits(static_cast<int>(digits));
  numberFormatter_->setMinimumFractionDigits(static_cast<int>(digits));
}

void MarkerScrubber::setNumberFormatter(std::shared_ptr<NSNumberFormatter> f) {
  // A null formatter is ignored, so formatted() always has one to use.
  if (f) numberFormatter_ = std::move(f);
}

void MarkerScrubber::setTextColor(const UIColor& c) {
  textColor_ = c;
  popUpView_->setTextColor(c);
}

void MarkerScrubber::setFont(const UIFont& f) {
  font_ = f;
  popUpView_->setFont(f);
}

// With the default two fixed fraction digits, 3.14159 shows as "3.14".
std::string MarkerScrubber::formatted(float v) const { return numberFormatter_->stringFromNumber(v); }

// --- Bubble ---

void MarkerScrubber::placePopUpView() {
  std::optional<std::string> text;
  // The data source's text for the value wins; without a source, or with empty text, the formatted
  // value is shown.
  if (auto source = dataSource()) text = source->stringForValue(*this, value());
  CGSize size;
  if (text && !text->empty()) {
    size = popUpView_->popUpSizeForString(*text);
  } else {
    // Sized for the wider of the end values' texts (0 → "0.00", 120 → "120.00"), so the width does
    // not jump as the digits change while dragging.
    CGSize low = popUpView_->popUpSizeForString(formatted(minimumValue()));
    CGSize high = popUpView_->popUpSizeForString(formatted(maximumValue()));
    size = high.width > low.width ? high : low;
    text = formatted(value());
  }
  // The thumb's rect at the current value, the anchor for both placements.
  CGRect thumb = thumbRectForBounds(bounds(), trackRectForBounds(bounds()), value());
  if (popUpViewBesideThumb()) {
    // On the thumb's right while it fits there, else on its left; centred on the thumb's height.
    constexpr CGFloat kGap = 2;
    // Example: bounds 300 wide, thumb ending at 250, bubble 60 wide: 250 + 2 + 60 = 312 > 300, so
    // it goes left at x = thumb.x − 62.
    const bool right = CGRectGetMaxX(thumb) + kGap + size.width <= bounds().size.width;
    popUpView_->setArrow(right ? ScrubberBubble::Arrow::Left : ScrubberBubble::Arrow::Right);  // the same size either way
    const CGFloat x = right ? CGRectGetMaxX(thumb) + kGap : thumb.origin.x - kGap - size.width;
    // No arrow offset: the bubble is centred on the thumb's height, so its arrow already points at
    // the thumb.
    popUpView_->setFrameArrowOffsetText(CGRectMake(x, CGRectGetMidY(thumb) - size.height / 2, size.width, size.height), 0,
                                        *text);
    return;
  }
  // Centred above the thumb, its bottom on the thumb's top.
  CGRect rect = CGRectMake(CGRectGetMidX(thumb) - size.width / 2, thumb.origin.y - size.height, size.width, size.height);
  double offset = 0;
  // How far the rect sticks out: a 60-wide bubble centred at x = 10 starts at −20, so offset −20;
  // past the right edge the overshoot is positive.
  if (CGRectGetMinX(rect) < 0) offset = CGRectGetMinX(rect);
  else if (CGRectGetMaxX(rect) - bounds().size.width > 0) offset = CGRectGetMaxX(rect) - bounds().size.width;
  // Shifting by the overshoot keeps the bubble inside the bounds; the bubble gets the offset too
  // so its arrow still points at the thumb.
  rect.origin.x -= offset;
  popUpView_->setFrameArrowOffsetText(rect, offset, *text);
}

void MarkerScrubber::setPopUpViewBesideThumb(bool beside) {
  // The arrow holds the choice; Left is only a start, placePopUpView picks the side with room at
  // the next layout.
  popUpView_->setArrow(beside ? ScrubberBubble::Arrow::Left : ScrubberBubble::Arrow::Down);
  // The next layoutSubviews re-places the bubble in its new mode.
  setNeedsLayout();
}

void MarkerScrubber::showPopUp(bool animated) {
  if (auto d = delegate()) d->sliderWillDisplayPopUpView(*this);
  // Set before placing, so later setValue calls keep the bubble's text and place in step.
  popUpShown_ = true;
  placePopUpView();  // the value may have moved since the last layout without moving the thumb
  popUpView_->showAnimated(animated);
}

void MarkerScrubber::hidePopUp(bool animated) {
  if (auto d = delegate()) d->sliderWillHidePopUpView(*this);
  popUpShown_ = false;
  std::weak_ptr<MarkerScrubber> weak = std::static_pointer_cast<MarkerScrubber>(shared_from_this());
  // Reports the finished hide after the animation; the slider may be gone by then, hence the weak
  // pointer.
  popUpView_->hideAnimated(animated, [weak] {
    auto s = weak.lock();
    if (!s) return;
    if (auto d = s->delegate()) d->sliderDidHidePopUpView(*s);
  });
}

void MarkerScrubber::showPopUpViewAnimated(bool animated) {
  // While always on, tracking neither shows nor hides the bubble.
  popUpViewAlwaysOn_ = true;
  showPopUp(animated);
}

void MarkerScrubber::hidePopUpViewAnimated(bool animated) {
  popUpViewAlwaysOn_ = false;
  hidePopUp(animated);
}

// --- Tracking ---

bool MarkerScrubber::beginTrackingWithTouch(const UITouch& touch, UIEvent* event) {
  bool begin = UISlider::beginTrackingWithTouch(touch, event);
  // Only when the base slider accepts the touch.
  if (begin && !popUpViewAlwaysOn_) showPopUp(true);
  return begin;
}

bool MarkerScrubber::continueTrackingWithTouch(const UITouch& touch, UIEvent* event) {
  bool go = UISlider::continueTrackingWithTouch(touch, event);
  // A drag moves the track colour; the bubble itself follows through setValue and layout.
  if (go) moveColorToCurrentOffset();
  return go;
}

void MarkerScrubber::endTrackingWithTouch(const UITouch* touch, UIEvent* event) {
  // The touch can be null. If a marker image and a split image both lie under the finger, the
  // split menu, opened second, is the one left.
  if (touch) {
    CGPoint p = touch->locationInView(this);
    for (size_t i = 0; i < markerImageViews_.size(); ++i) {
      if (CGRectContainsPoint(markerImageViews_[i]->frame(), p)) {
        showMenu(MenuKind::Marker, i);
        break;
      }
    }
    for (size_t i = 0; i < splitMarkerImageViews_.size(); ++i) {
      if (CGRectContainsPoint(splitMarkerImageViews_[i]->frame(), p)) {
        showMenu(MenuKind::Split, i);
        break;
      }
    }
  }
  // Base tracking ends after the menu lookup, which used this touch's position.
  UISlider::endTrackingWithTouch(touch, event);
  if (!popUpViewAlwaysOn_) hidePopUp(true);
}

void MarkerScrubber::cancelTrackingWithEvent(UIEvent* event) {
  UISlider::cancelTrackingWithEvent(event);
  if (!popUpViewAlwaysOn_) hidePopUp(true);
}

// --- End buttons ---

void MarkerScrubber::applyEndImage(const std::shared_ptr<UIButton>& button, bool minimumEnd, const std::string& name,
                                   const UIColor& color) {
  // One tinted image serves both as the slider's end image, which reserves room at that end, and
  // as the button's image.
  auto image = UIAppearance::shared().imageWithTintColor(color, UIImage::imageNamed(name));
  if (minimumEnd) setMinimumValueImage(image);
  else setMaximumValueImage(image);
  button->setImage(image, UIControlStateNormal);
  button->setTintColor(color);
  // Centred rather than scaled, so the enlarged button frame does not stretch the image.
  button->imageView()->setContentMode(UIViewContentMode::Center);
}

void MarkerScrubber::setIsShowAbRepeatButton(bool show) {
  isShowAbRepeatButton_ = show;
  // Showing draws the A-B image in the current theme's colours through themeDidChange.
  if (show) themeDidChange();
}

void MarkerScrubber::setIsShowMarkersButton(bool show) {
  isShowMarkersButton_ = show;
  // Hiding also clears the slider's maximum end image, giving that space back to the track.
  maxButton_->setHidden(!show);
  if (show) {
    applyEndImage(maxButton_, false, "tag", UIAppearance::shared().lightBarBackgroundColor());
  } else {
    setMaximumValueImage(nullptr);
  }
}

void MarkerScrubber::setIsShowSplitButton(bool show) {
  isShowSplitButton_ = show;
  if (show) {
    // In split mode the left button is invisible and disabled but keeps its frame; the right one
    // shows the split image in the tint colour.
    minButton_->setAlpha(0);
    minButton_->setEnabled(false);
    maxButton_->setHidden(false);
    applyEndImage(maxButton_, false, "split", UIAppearance::shared().tintColor());
  } else {
    minButton_->setAlpha(1);
    minButton_->setEnabled(true);
    // Leaving split mode restores the right button as the markers setting says: hidden with no end
    // image when markers are off.
    setIsShowMarkersButton(isShowMarkersButton_);
  }
}

void MarkerScrubber::minAction() {
  if (auto d = delegate()) d->sliderMinButtonDidTouch(*this);
}

void MarkerScrubber::maxAction() {
  if (auto d = delegate()) d->sliderMaxButtonDidTouch(*this);
}

void MarkerScrubber::themeDidChange() {
  const auto& theme = UIAppearance::shared();
  // Going through this class's setter turns automatic track colouring off on each theme change.
  setMinimumTrackTintColor(theme.disabledTintColor());
  setMaximumTrackTintColor(theme.disabledTintColor());
  setTintColor(theme.tintColor());
  if (isShowAbRepeatButton_) applyEndImage(minButton_, true, "ab", theme.lightBarBackgroundColor());
  // In split mode the right button keeps its split image, so the tag image is not drawn over it.
  if (isShowMarkersButton_ && !isShowSplitButton_) applyEndImage(maxButton_, false, "tag", theme.lightBarBackgroundColor());
}

// --- Layout ---

void MarkerScrubber::layoutSubviews() {
  UISlider::layoutSubviews();
  placePopUpView();
  // The end buttons stay in front of the markers. Reordering them when they are there already
  // would redraw the whole slider at every pixel the thumb moves.
  const auto& views = subviews();
  const bool inFront = views.size() >= 2 && views[views.size() - 2] == minButton_ && views.back() == maxButton_;
  if (!inFront) {
    bringSubviewToFront(minButton_);
    bringSubviewToFront(maxButton_);
  }
  // Buttons cover the end image rects grown by 8 on each side, matching whatever end images are
  // set.
  minButton_->setFrame(CGRectInset(minimumValueImageRectForBounds(bounds()), kEndButtonInset, kEndButtonInset));
  maxButton_->setFrame(CGRectInset(maximumValueImageRectForBounds(bounds()), kEndButtonInset, kEndButtonInset));
  // Marker images move only with the width; value changes leave them where they are.
  relayoutMarkersIfWidthChanged();
}

void MarkerScrubber::layoutMarkerView(UIView& view, double time) const {
  // Marker times are slider values: the marker takes the thumb's rect at that value. A thumb 31
  // wide at x = 100 gives x = 100 + 3.5.
  CGRect thumb = thumbRectForBounds(bounds(), trackRectForBounds(bounds()), static_cast<float>(time));
  view.setFrame(CGRectMake(thumb.origin.x + (thumb.size.width - kMarkerWidth) / 2, thumb.origin.y, kMarkerWidth,
                           thumb.size.height));
}

void MarkerScrubber::relayoutMarkersIfWidthChanged() {
  double width = bounds().size.width;
  // Same width within DBL_EPSILON: nothing to move; rebuildViews already lays out new images at
  // creation.
  if (std::fabs(width - markerLayoutWidth_) < DBL_EPSILON) return;
  markerLayoutWidth_ = width;
  if (markers_)
    for (size_t i = 0; i < markerImageViews_.size() && i < markers_->size(); ++i) {
      layoutMarkerView(*markerImageViews_[i], (*markers_)[i].time());
      // Keeps each marker behind the slider's other subviews, such as the thumb and the end
      // buttons.
      sendSubviewToBack(markerImageViews_[i]);
    }
  if (splitMarkers_)
    for (size_t i = 0; i < splitMarkerImageViews_.size() && i < splitMarkers_->size(); ++i) {
      layoutMarkerView(*splitMarkerImageViews_[i], (*splitMarkers_)[i].time());
      sendSubviewToBack(splitMarkerImageViews_[i]);
    }
}

void MarkerScrubber::rebuildViews(const MarkerList& list, std::vector<std::shared_ptr<MarkerImageView>>& views, bool split) {
  // Old images go first; a null list leaves none.
  for (auto& v : views) v->removeFromSuperview();
  views.clear();
  if (!list) return;
  const auto& theme = UIAppearance::shared();
  // One tinted, screen-scale image is shared by every image of the list: split markers in the tint
  // colour, markers in the disabled tint.
  auto image = atScreenScale(theme.imageWithTintColor(split ? theme.tintColor() : theme.disabledTintColor(),
                                                      UIImage::imageNamed(split ? "split_button" : "tag_button")));
  for (const auto& marker : *list) {
    auto view = std::make_shared<MarkerImageView>(image);
    view->setMultipleTouchEnabled(false);
    // Index 0 puts the image behind all other subviews.
    insertSubview(view, 0);
    // Laid out now at the current bounds, since relayout only happens on a width change.
    layoutMarkerView(*view, marker.time());
    views.push_back(view);
  }
}

void MarkerScrubber::setMarkers(MarkerList markers) {
  // The list is shared with the caller, not copied, so menu edits reach the caller's list.
  markers_ = std::move(markers);
  rebuildViews(markers_, markerImageViews_, false);
}

void MarkerScrubber::setSplitMarkers(MarkerList markers) {
  splitMarkers_ = std::move(markers);
  rebuildViews(splitMarkers_, splitMarkerImageViews_, true);
}

// --- Menus ---

void MarkerScrubber::showMenu(MenuKind kind, size_t index) {
  const MarkerList& list = kind == MenuKind::Split ? splitMarkers_ : markers_;
  auto& views = kind == MenuKind::Split ? splitMarkerImageViews_ : markerImageViews_;
  // A stale index, from a list changed without being handed in again, opens no menu.
  if (!list || index >= list->size() || index >= views.size()) return;
  // The index, kind and a copy of the marker let menuIndex find the same marker later even if the
  // list changed.
  currentIndex_ = static_cast<int64_t>(index);
  menuKind_ = kind;
  menuMarker_ = (*list)[index];
  auto view = views[index];
  // The menu needs a first responder, which MarkerImageView can become.
  view->becomeFirstResponder();
  auto menu = UIMenuController::sharedMenuController();
  menu->setTargetRect(view->bounds(), view);
  menu->setArrowDirection(UIMenuControllerArrowDirection::Default);
  std::weak_ptr<MarkerScrubber> weak = std::static_pointer_cast<MarkerScrubber>(shared_from_this());
  // Each item calls a member function through a weak pointer, so an open menu does not keep the
  // slider alive.
  auto item = [weak](const std::string& title, void (MarkerScrubber::*action)()) {
    return UIMenuItem::itemWithTitle(title, [weak, action] {
      if (auto s = weak.lock()) ((*s).*action)();
    });
  };
  if (kind == MenuKind::Marker) {
    const auto& name = menuMarker_.name();
    // The marker's name, when set, is the first item's title; otherwise it reads "Name".
    menu->setMenuItems({item(name && !name->empty() ? *name : NSLocalizedString("Name"), &MarkerScrubber::nameAction),
                        item(NSLocalizedString("Play"), &MarkerScrubber::playAction),
                        item(NSLocalizedString("Delete"), &MarkerScrubber::deleteAction)});
    menu->setMenuVisible(true, true);
  } else {
    menu->setMenuItems({item(NSLocalizedString("Delete"), &MarkerScrubber::deleteSplitAction)});
    // Shown only when not visible already, as when a marker menu opened in the same touch end.
    if (!menu->isMenuVisible()) menu->setMenuVisible(true, true);
  }
}

std::optional<size_t> MarkerScrubber::menuIndex(MenuKind kind) const {
  // After a delete the kind is None, so a second action from the same menu does nothing.
  if (menuKind_ != kind) return std::nullopt;
  const MarkerList& list = kind == MenuKind::Split ? splitMarkers_ : markers_;
  if (!list) return std::nullopt;
  // The marker at the menu's index, else the same marker wherever the list now holds it.
  if (currentIndex_ >= 0 && static_cast<size_t>(currentIndex_) < list->size() &&
      sameMarker((*list)[static_cast<size_t>(currentIndex_)], menuMarker_))
    return static_cast<size_t>(currentIndex_);
  // Otherwise the first equal marker anywhere in the list.
  for (size_t i = 0; i < list->size(); ++i)
    if (sameMarker((*list)[i], menuMarker_)) return i;
  return std::nullopt;
}

void MarkerScrubber::playAction() {
  auto i = menuIndex(MenuKind::Marker);
  if (!i) return;
  // The index comes from menuIndex, so it is valid for markers_.
  if (auto d = delegate()) d->sliderNeedPlayAtTime((*markers_)[*i].time());
}

void MarkerScrubber::deleteAction() {
  auto i = menuIndex(MenuKind::Marker);
  // Checks the image list too, so the image and marker at the same index go together.
  if (!i || *i >= markerImageViews_.size()) return;
  markerImageViews_[*i]->removeFromSuperview();
  markerImageViews_.erase(markerImageViews_.begin() + static_cast<long>(*i));
  markers_->erase(markers_->begin() + static_cast<long>(*i));
  // Closes the menu's claim on the marker, so stale actions do nothing.
  menuKind_ = MenuKind::None;
  // The list is already changed in place; the delegate writes it out.
  if (auto d = delegate()) d->sliderNeedNeedUpdateTags(*this);
}

void MarkerScrubber::deleteSplitAction() {
  auto i = menuIndex(MenuKind::Split);
  if (!i || *i >= splitMarkerImageViews_.size()) return;
  splitMarkerImageViews_[*i]->removeFromSuperview();
  splitMarkerImageViews_.erase(splitMarkerImageViews_.begin() + static_cast<long>(*i));
  splitMarkers_->erase(splitMarkers_->begin() + static_cast<long>(*i));
  menuKind_ = MenuKind::None;
  if (auto d = delegate()) d->sliderNeedNeedUpdateSplit(*this);
}

void MarkerScrubber::nameAction() {
  if (!menuIndex(MenuKind::Marker)) return;
  auto win = window();
  auto root = win ? win->rootViewController() : nullptr;
  // Presenting needs the window's root view controller; off screen the rename does nothing.
  if (!root) return;
  auto alert = UIAlertController::alertControllerWithTitle(NSLocalizedString("Rename"), "", UIAlertControllerStyle::Alert);
  // Prefilled with the name of the copy the menu was opened for.
  std::string current = menuMarker_.name().value_or("");
  alert->addTextFieldWithConfigurationHandler([current](UITextField& field) {
    field.setText(current);
    field.setPlaceholder(NSLocalizedString("Name"));
    field.setReturnKeyType(UIReturnKeyType::Done);
    field.setClearButtonMode(UITextFieldViewMode::WhileEditing);
    field.setEnablesReturnKeyAutomatically(true);
  });
  // Kept so OK can read it and the text observer can tell its notifications apart.
  textField_ = alert->textFields().back();
  std::weak_ptr<MarkerScrubber> weak = std::static_pointer_cast<MarkerScrubber>(shared_from_this());
  doneAction_ = UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Default, [weak](UIAlertAction&) {
    auto s = weak.lock();
    if (!s || !s->textField_) return;
    std::string name = trimmedOfWhiteSpace(s->textField_->text());
    // Looked up again at OK time, since the lists may change while the alert is up; a vanished
    // marker drops the new name.
    auto i = s->menuIndex(MenuKind::Marker);
    // The alert's field and action are released before the delegate is told.
    s->textField_.reset();
    s->doneAction_.reset();
    if (!i) return;
    (*s->markers_)[*i].setName(name);
    // The copy is refreshed, so a later lookup matches the renamed marker.
    s->menuMarker_ = (*s->markers_)[*i];
    if (auto d = s->delegate()) d->sliderNeedNeedUpdateTags(*s);
  });
  // OK starts disabled and is enabled by the first edit that leaves non-blank text.
  doneAction_->setEnabled(false);
  alert->addAction(doneAction_);
  alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel, [weak](UIAlertAction&) {
    if (auto s = weak.lock()) {
      s->textField_.reset();
      s->doneAction_.reset();
    }
  }));
  std::weak_ptr<UITextField> field = textField_;
  // Selecting all once presented lets typing replace the old name.
  root->presentViewController(alert, true, [field] {
    if (auto f = field.lock()) f->selectAll();
  });
}

void MarkerScrubber::textFieldTextDidChange(const NSNotification& note) {
  // Notifications from any other text field, or with no alert up, are ignored.
  if (!textField_ || !doneAction_ || note.object.get() != static_cast<void*>(textField_.get())) return;
  // Text of only whitespace, such as "   ", keeps OK disabled.
  doneAction_->setEnabled(!blankText(textField_->text()));
}
