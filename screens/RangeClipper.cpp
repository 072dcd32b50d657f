/*
 * Implements the range control's views, layout and gestures. setUp builds the outer and inner
 * tracks, the draggable band, three thumbs and four time bubbles, and wires one pan recognizer per
 * part into handlePan. Positions are stored as percentages in leftValue_, rightValue_ and value_.
 * The setters and steps in seconds convert through percent(), while drags convert finger travel.
 * All of them keep the ends apart and the current position between them, and layoutSubviews then
 * turns the percentages into thumb frames.
 */
#include "screens/RangeClipper.h"

#include <cmath>

#include "library/Helper.h"
#include "library/UIAppearance.h"
#include "platform/foundation/StringFormat.h"
#include "shell/ThemeObserver.h"

namespace {

constexpr double kThumbWidth = 22;
constexpr double kThumbHeight = 28;
// An end closer than this to the other is put kMinimumGap from it.
constexpr double kTooClose = 6;
constexpr double kMinimumGap = 5;

std::shared_ptr<UIImageView> thumb(const std::string& image, UIViewContentMode mode) {
  auto view = std::make_shared<UIImageView>(UIImage::imageNamed(image));
  view->setContentMode(mode);
  view->setClipsToBounds(true);
  // UIImageView ignores touches by default; without this, the pan recognizers on the thumbs would
  // receive none.
  view->setUserInteractionEnabled(true);
  return view;
}

}  // namespace

std::shared_ptr<RangeClipper> RangeClipper::create() {
  auto control = std::make_shared<RangeClipper>();
  control->setUp();
  return control;
}

void RangeClipper::setUp() {
  auto self = std::static_pointer_cast<RangeClipper>(shared_from_this());
  std::weak_ptr<RangeClipper> weak = self;
  // Each recognizer captures only a weak reference and its part, so handlePan learns which piece
  // was dragged and the recognizers don't keep the control alive.
  auto pan = [&](Part part) {
    auto r = std::make_shared<UIPanGestureRecognizer>();
    r->addTarget(weak, [weak, part](UIGestureRecognizer& g) {
      if (auto s = weak.lock()) s->handlePan(g, part);
    });
    return r;
  };
  threshold_ = 22;
  auto caps = [](const std::string& name) {
    auto image = UIImage::imageNamed(name);
    // The 5-point left cap keeps the image's ends in shape while its middle stretches to fill the
    // frame.
    return image ? image->stretchableImageWithLeftCapWidth(5, 0) : nullptr;
  };
  outerView_ = std::make_shared<UIImageView>(caps("trim_slider_outer"));
  addSubview(outerView_);
  sliderMiddleView_ = std::make_shared<UIControl>();
  middlePan_ = pan(Part::Middle);
  sliderMiddleView_->addGestureRecognizer(middlePan_);
  addSubview(sliderMiddleView_);
  maxValue_ = 100;
  minValue_ = 0;
  value_ = 0;
  leftValue_ = 0;
  rightValue_ = 100;
  leftThumbView_ = thumb("trim_slider", UIViewContentMode::Left);
  leftPan_ = pan(Part::Left);
  leftThumbView_->addGestureRecognizer(leftPan_);
  addSubview(leftThumbView_);
  currentThumbView_ = thumb("trim_slider_current.png", UIViewContentMode::Left);
  currentThumbView_->setBackgroundColor(UIColor::clearColor());
  currentPan_ = pan(Part::Current);
  currentThumbView_->addGestureRecognizer(currentPan_);
  addSubview(currentThumbView_);
  rightThumbView_ = thumb("trim_slider", UIViewContentMode::Right);
  rightPan_ = pan(Part::Right);
  rightThumbView_->addGestureRecognizer(rightPan_);
  addSubview(rightThumbView_);
  innerView_ = std::make_shared<UIImageView>(caps("trim_slider_inner"));
  addSubview(innerView_);
  bool rtl = UIAppearance::shared().isDirectionRightToLeft();
  for (auto* bubble : {&leftPopover_, &longPopover_, &currentPopover_, &rightPopover_}) {
    // All bubbles sit 32 points above the control and start invisible; the long one is wider
    // because it shows both ends.
    double width = bubble == &longPopover_ ? 126 : 60;
    *bubble = ClipperBubble::create(CGRectMake(0, -32, width, 32));
    (*bubble)->setAlpha(0);
    // Mirrored twice in a right-to-left interface: the text reads normally.
    if (rtl) (*bubble)->setTransform(CGAffineTransformMakeScale(-1, 1));
    addSubview(*bubble);
  }
  // The view brought forward last ends up on top: the right end, then the left end, then the
  // current thumb. So an end thumb takes the touch where thumbs overlap.
  bringSubviewToFront(currentThumbView_);
  bringSubviewToFront(leftThumbView_);
  bringSubviewToFront(rightThumbView_);
  // The whole control is mirrored in a right-to-left interface, which puts the start of the
  // recording on the right.
  if (rtl) setTransform(CGAffineTransformMakeScale(-1, 1));
  themeObserver_ = observeThemeChanges(self, &RangeClipper::themeDidChange);
  themeDidChange();
}

void RangeClipper::themeDidChange() {
  const auto& theme = UIAppearance::shared();
  outerView_->setTintColor(theme.disabledTintColor());
  sliderMiddleView_->setTintColor(theme.barBackgroundColor());
  if (auto pattern = theme.imageWithTintColor(theme.barBackgroundColor(), UIImage::imageNamed("trim_slider_middle")))
    sliderMiddleView_->setBackgroundColor(UIColor::colorWithPatternImage(pattern));
  for (const auto& end : {leftThumbView_, rightThumbView_}) {
    end->setTintColor(theme.barBackgroundColor());
    end->setBackgroundColor(theme.backgroundColor());
  }
  currentThumbView_->setTintColor(theme.tintColor());
  innerView_->setTintColor(theme.backgroundColor());
  for (const auto& bubble : {leftPopover_, longPopover_, currentPopover_, rightPopover_}) bubble->setNeedsDisplay();
}

// --- Layout ---

double RangeClipper::thumbCentreX(double p) const {
  // For example, a width of 322 gives a 300-point track; p = 50 then gives x = 150 and a centre of
  // 161.
  double track = bounds().size.width - kThumbWidth;
  float x = static_cast<float>(track * (p - minValue_) / (maxValue_ - minValue_));
  // A NaN result puts the thumb at the start.
  if (std::isnan(x)) return kThumbWidth / 2;
  return std::floor(x) + kThumbWidth / 2;
}

void RangeClipper::layoutSubviews() {
  CGSize size = bounds().size;
  auto place = [&](const std::shared_ptr<UIImageView>& v, double p) {
    v->setFrame(CGRectMake(thumbCentreX(p) - kThumbWidth / 2, 0, kThumbWidth, kThumbHeight));
  };
  place(leftThumbView_, leftValue_);
  place(currentThumbView_, value_);
  place(rightThumbView_, rightValue_);
  CGRect l = leftThumbView_->frame(), r = rightThumbView_->frame();
  // The band fills exactly the gap between the left thumb's right edge and the right thumb's left
  // edge, so it overlaps neither thumb.
  sliderMiddleView_->setFrame(CGRectMake(l.origin.x + kThumbWidth, 0, r.origin.x - l.origin.x - kThumbWidth, kThumbHeight));
  double t = static_cast<double>(threshold_);
  // The inner track is inset threshold_ points from the outer edges of the two end thumbs; with
  // the default of 22, that is exactly one thumb width.
  innerView_->setFrame(CGRectMake(l.origin.x + t, 10, (r.origin.x + r.size.width - t) - (l.origin.x + t), 9));
  double outerHeight = outerView_->image() ? outerView_->image()->size().height : 0;
  outerView_->setFrame(CGRectMake(t, size.height / 2 - 4, size.width - 1 - 2 * t, outerHeight));
}

// --- Values in seconds ---

void RangeClipper::setLength(double s) {
  // NaN, infinite, zero and negative lengths all become 0, which makes the setters and steps do
  // nothing.
  length_ = std::isfinite(s) && s > 0 ? s : 0;
  maxValue_ = 100;
  minValue_ = 0;
  value_ = 0;
  leftValue_ = 0;
  rightValue_ = 100;
  setNeedsLayout();
  layoutIfNeeded();
}

void RangeClipper::setLeftValue(double s) {
  if (length_ <= 0) return;
  leftValue_ = percent(s);
  // An example of the gap rule: with the right end at 50, a left end set to 47 is only 3 apart,
  // under 6, so it becomes 45.
  if (leftValue_ <= 0) leftValue_ = 0;
  if (rightValue_ - leftValue_ < kTooClose) leftValue_ = rightValue_ - kMinimumGap;
  // The current position is pushed along with the end rather than left outside the range.
  if (leftValue_ > value_) value_ = leftValue_;
  setNeedsLayout();
}

void RangeClipper::setRightValue(double s) {
  if (length_ <= 0) return;
  rightValue_ = percent(s);
  if (rightValue_ > 100) rightValue_ = 100;
  if (rightValue_ - leftValue_ < kTooClose) rightValue_ = leftValue_ + kMinimumGap;
  if (rightValue_ < value_) value_ = rightValue_;
  setNeedsLayout();
}

void RangeClipper::setValue(double s) {
  if (length_ <= 0) return;
  value_ = percent(s);
  if (value_ > rightValue_) value_ = rightValue_;
  if (value_ < leftValue_) value_ = leftValue_;
  setNeedsLayout();
}

void RangeClipper::leftMinusSec(double s) {
  if (length_ <= 0) return;
  // Moving the left end earlier can neither crowd the right end nor pass the current position, so
  // only the floor at 0 is checked.
  leftValue_ -= percent(s);
  if (leftValue_ <= 0) leftValue_ = 0;
  setNeedsLayout();
  // Unlike the setters, the steps lay out immediately, so the thumb frames are current when they
  // return.
  layoutIfNeeded();
}

void RangeClipper::leftPlusSec(double s) {
  if (length_ <= 0) return;
  leftValue_ += percent(s);
  if (rightValue_ - leftValue_ < kTooClose) leftValue_ = rightValue_ - kMinimumGap;
  if (value_ < leftValue_) value_ = leftValue_;
  setNeedsLayout();
  layoutIfNeeded();
}

void RangeClipper::rightMinusSec(double s) {
  if (length_ <= 0) return;
  rightValue_ -= percent(s);
  if (rightValue_ - leftValue_ < kTooClose) rightValue_ = leftValue_ + kMinimumGap;
  if (value_ > rightValue_) value_ = rightValue_;
  setNeedsLayout();
  layoutIfNeeded();
}

void RangeClipper::rightPlusSec(double s) {
  if (length_ <= 0) return;
  rightValue_ += percent(s);
  if (rightValue_ > 100) rightValue_ = 100;
  setNeedsLayout();
  layoutIfNeeded();
}

// --- Drags ---

void RangeClipper::showBubble(const std::shared_ptr<ClipperBubble>& bubble, double x, double secs) {
  bubble->setAlpha(1);
  CGRect f = bubble->frame();
  f.origin.x = x;
  bubble->setFrame(f);
  bubble->timeLabel()->setText(Helper::shared().displayTime(secs));
}

void RangeClipper::moveLeft(double d) {
  // This follows the same rules as setLeftValue, but d is already a percentage taken from a drag.
  leftValue_ += d;
  if (leftValue_ <= 0) leftValue_ = 0;
  if (rightValue_ - leftValue_ < kTooClose) leftValue_ = rightValue_ - kMinimumGap;
  if (leftValue_ > value_) value_ = leftValue_;
}

void RangeClipper::moveRight(double d) {
  rightValue_ += d;
  if (rightValue_ > 100) rightValue_ = 100;
  if (rightValue_ - leftValue_ < kTooClose) rightValue_ = leftValue_ + kMinimumGap;
  if (rightValue_ < value_) value_ = rightValue_;
}

void RangeClipper::updateLongPopover() {
  // A band drag moves both ends, so the current position is brought back inside the range before
  // the times are shown.
  if (value_ < leftValue_) value_ = leftValue_;
  if (value_ > rightValue_) value_ = rightValue_;
  longPopover_->setAlpha(1);
  CGRect f = longPopover_->frame();
  double lx = leftThumbView_->frame().origin.x, rx = rightThumbView_->frame().origin.x;
  // This places the bubble roughly midway between the end thumbs: its left edge starts 54 points
  // before the left thumb, plus half the distance between the thumbs, and the bubble is 126 points
  // wide.
  f.origin.x = lx - 54 + std::floor((rx - lx) / 2);
  longPopover_->setFrame(f);
  std::string left = Helper::shared().displayTime(leftValue()), right = Helper::shared().displayTime(rightValue());
  bool rtl = UIAppearance::shared().isDirectionRightToLeft();
  // The bubble's text reads normally inside the mirrored control, so in right-to-left the two
  // times are swapped to sit on the side where each thumb appears.
  longPopover_->timeLabel()->setText(stringWithFormat("%@ - %@", rtl ? right : left, rtl ? left : right));
}

void RangeClipper::handlePan(UIGestureRecognizer& recognizer, Part part) {
  auto& pan = static_cast<UIPanGestureRecognizer&>(recognizer);
  auto state = pan.state();
  auto d = delegate();
  // This keeps the control alive while the delegate calls run during the gesture.
  auto protector = shared_from_this();
  if (state == UIGestureRecognizerState::Began && d) d->trimControlWillChangeValue(*this);
  if (state == UIGestureRecognizerState::Began || state == UIGestureRecognizerState::Changed) {
    double travel = bounds().size.width - kThumbWidth;
    // Finger travel becomes a percentage of the track: 30 points on a 300-point track is 100 × 30
    // ÷ 300 = 10 %. An empty track gives 0.
    double delta = travel > 0 ? (maxValue_ - minValue_) * pan.translationInView(this).x / travel : 0;
    switch (part) {
      case Part::Left:
        moveLeft(delta);
        break;
      case Part::Right:
        moveRight(delta);
        break;
      case Part::Current:
        value_ += delta;
        if (value_ < leftValue_) value_ = leftValue_;
        if (value_ > rightValue_) value_ = rightValue_;
        break;
      case Part::Middle: {
        // The band keeps its width when it hits an edge: ends at 10 and 40 with a delta of −15
        // become 0 and 30.
        double w = rightValue_ - leftValue_;
        bool pinned = false;
        if (leftValue_ + delta < 0) {
          leftValue_ = 0;
          rightValue_ = w;
          pinned = true;
        } else if (rightValue_ + delta > 100) {
          leftValue_ = 100 - w;
          rightValue_ = 100;
          pinned = true;
        }
        if (pinned) {
          // The finger's movement keeps adding up while the range is pinned at an edge.
          updateLongPopover();
          setNeedsLayout();
          // On a pinned step the delegate is not told of the change.
          return;
        }
        leftValue_ += delta;
        rightValue_ += delta;
        break;
      }
    }
    // The delta has already been added to the stored values, so the translation is reset and the
    // next event carries only new movement.
    pan.setTranslation({0, 0}, this);
    setNeedsLayout();
    switch (part) {
      case Part::Left:
        showBubble(leftPopover_, leftThumbView_->frame().origin.x - 9, leftValue());
        break;
      case Part::Right:
        showBubble(rightPopover_, rightThumbView_->frame().origin.x - 29, rightValue());
        break;
      case Part::Current:
        showBubble(currentPopover_, currentThumbView_->frame().origin.x - 20, value());
        break;
      case Part::Middle:
        updateLongPopover();
        break;
    }
    // This is sent on every step with both ends in seconds, whichever part moved.
    if (d) d->didChangeLeftValue(*this, leftValue(), rightValue());
    return;
  }
  if (state != UIGestureRecognizerState::Ended) return;
  // These flags tell the delegate which end to play from: the left for a left-thumb or band drag,
  // the right for a right-thumb drag, and neither for the current thumb.
  bool playLeft = part == Part::Left || part == Part::Middle, playRight = part == Part::Right;
  const auto& bubble = part == Part::Left ? leftPopover_ : part == Part::Right ? rightPopover_
                       : part == Part::Current ? currentPopover_ : longPopover_;
  // Only at Ended is the part's bubble hidden and the delegate told that the drag finished.
  bubble->setAlpha(0);
  if (d) d->trimControlDidChangeValue(*this, playLeft, playRight);
}
