#include "platform/render/ScrollAnimator.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/UIScrollView.h"

namespace {
constexpr double kFrame = 1.0 / 60;
constexpr CGFloat kSettled = 0.5;  // points from the target at which a glide snaps and ends

// How far past an end the content shows for `over` points asked past it, in a view `size` long.
CGFloat band(CGFloat over, CGFloat size) {
  if (size <= 0) return 0;
  return (1 - 1 / (over * 0.55 / size + 1)) * size;
}

CGFloat bandAxis(CGFloat raw, CGFloat lo, CGFloat hi, CGFloat size, bool bounces) {
  if (raw < lo) return bounces ? lo - band(lo - raw, size) : lo;
  if (raw > hi) return bounces ? hi + band(raw - hi, size) : hi;
  return raw;
}
}  // namespace

ScrollAnimator::~ScrollAnimator() {
  stopTimer(timer_);
  stopTimer(burstTimer_);
}

CGPoint ScrollAnimator::rubberBand(const UIScrollView& view, CGPoint raw) {
  CGPoint lo = view.minimumContentOffset(), hi = view.maximumContentOffset();
  CGSize size = view.bounds().size;
  // Sideways only where the content is wider than the view; vertically whenever the view bounces,
  // so that even a short list can be pulled down.
  bool bouncesX = view.bounces() && view.contentSize().width > size.width;
  return {bandAxis(raw.x, lo.x, hi.x, size.width, bouncesX), bandAxis(raw.y, lo.y, hi.y, size.height, view.bounces())};
}

CGPoint ScrollAnimator::clampToRange(CGPoint p) const {
  auto view = scrollView_.lock();
  if (!view) return p;
  CGPoint lo = view->minimumContentOffset(), hi = view->maximumContentOffset();
  return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

void ScrollAnimator::stopTimer(RunLoop::TimerId& timer) {
  if (timer) RunLoop::main().cancel(timer);
  timer = 0;
}

void ScrollAnimator::stop() {
  stopTimer(timer_);
  if (auto view = scrollView_.lock()) view->setDecelerating(false);
}

void ScrollAnimator::beginDrag() {
  auto view = scrollView_.lock();
  if (!view || !view->isScrollEnabled()) return;
  stop();
  if (wheelBurst_) endWheelBurst();
  dragging_ = true;
  raw_ = view->contentOffset();
  view->beginDragging();
}

void ScrollAnimator::dragBy(CGPoint delta) {
  auto view = scrollView_.lock();
  if (!view || !dragging_) return;
  raw_ = {raw_.x + delta.x, raw_.y + delta.y};
  view->setContentOffset(rubberBand(*view, raw_), false);
  view->flashScrollIndicators();  // the overlay indicators show while the user scrolls
}

void ScrollAnimator::endDrag(CGPoint velocity) {
  auto view = scrollView_.lock();
  if (!view || !dragging_) return;
  dragging_ = false;
  CGPoint offset = view->contentOffset();
  bool inside = clampToRange(offset) == offset;
  bool fling = inside && std::hypot(velocity.x, velocity.y) >= kMinimumFlingSpeed;
  bool moves = fling || !inside;
  view->endDragging(moves);
  if (fling)
    // An exponential glide with time constant τ starting at speed v covers v·τ.
    glideTo(clampToRange({offset.x + velocity.x * kCoast, offset.y + velocity.y * kCoast}), kCoast);
  else if (!inside)
    glideTo(clampToRange(offset), kSpringBack);
}

void ScrollAnimator::wheel(CGPoint delta) {
  auto view = scrollView_.lock();
  if (!view || !view->isScrollEnabled() || dragging_) return;
  if (!wheelBurst_) {
    wheelBurst_ = true;
    // A burst starting during a glide continues from where the glide was heading.
    raw_ = isAnimating() ? target_ : view->contentOffset();
    view->beginDragging();
  }
  raw_ = {raw_.x + delta.x, raw_.y + delta.y};
  // Never ask for more than one view size past an end, so a long burst does not wind up.
  CGPoint lo = view->minimumContentOffset(), hi = view->maximumContentOffset();
  CGSize size = view->bounds().size;
  raw_.x = std::clamp(raw_.x, lo.x - size.width, hi.x + size.width);
  raw_.y = std::clamp(raw_.y, lo.y - size.height, hi.y + size.height);
  glideTo(rubberBand(*view, raw_), kWheelGlide);
  stopTimer(burstTimer_);
  std::weak_ptr<ScrollAnimator> weak = weak_from_this();
  burstTimer_ = RunLoop::main().schedule(kWheelBurstEnd, 0, [weak] {
    if (auto self = weak.lock()) {
      self->burstTimer_ = 0;
      self->endWheelBurst();
    }
  });
}

void ScrollAnimator::endWheelBurst() {
  stopTimer(burstTimer_);
  wheelBurst_ = false;
  auto view = scrollView_.lock();
  if (!view) return;
  CGPoint settled = clampToRange(target_);
  bool springs = settled != target_;
  view->endDragging(springs || isAnimating());
  if (springs) glideTo(settled, kSpringBack);
}

void ScrollAnimator::glideTo(CGPoint target, double timeConstant) {
  auto view = scrollView_.lock();
  if (!view) return;
  target_ = target;
  timeConstant_ = timeConstant;
  if (timer_) return;
  view->setDecelerating(!dragging_ && !wheelBurst_);
  lastStep_ = RunLoop::main().now();
  std::weak_ptr<ScrollAnimator> weak = weak_from_this();
  timer_ = RunLoop::main().schedule(kFrame, kFrame, [weak] {
    if (auto self = weak.lock()) self->step();
  });
}

void ScrollAnimator::step() {
  auto view = scrollView_.lock();
  if (!view) {
    stopTimer(timer_);
    return;
  }
  double now = RunLoop::main().now();
  double k = 1 - std::exp(-(now - lastStep_) / timeConstant_);
  lastStep_ = now;
  CGPoint offset = view->contentOffset();
  CGPoint next{offset.x + (target_.x - offset.x) * k, offset.y + (target_.y - offset.y) * k};
  bool settled = std::fabs(target_.x - next.x) < kSettled && std::fabs(target_.y - next.y) < kSettled;
  if (settled) next = target_;
  auto protector = shared_from_this();
  view->setContentOffset(next, false);
  view->flashScrollIndicators();
  if (settled) {
    stopTimer(timer_);
    view->setDecelerating(false);
  }
}
