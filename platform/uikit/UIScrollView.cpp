/*
 * Implements offset limits, offset changes with delegate calls, dragging in one step or in
 * host-driven steps, and the timer that hides the scroll indicators. Every offset change goes
 * through setContentOffset, which moves the bounds origin and then tells the delegate. Methods
 * that call the delegate first take a shared_ptr to this view, so a delegate that releases it
 * cannot destroy it mid-call.
 */
#include "platform/uikit/UIScrollView.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/DisplayInvalidation.h"

CGPoint UIScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

// Each axis is at least the minimum, so content shorter than the view gives max equal to min. E.g.
// content 1000 high, a view 667 high and no bottom inset give a max y of 333.
CGPoint UIScrollView::maximumContentOffset() const {
  CGPoint min = minimumContentOffset();
  return {std::max(min.x, contentSize_.width + contentInset_.right - bounds().size.width),
          std::max(min.y, contentSize_.height + contentInset_.bottom - bounds().size.height)};
}

void UIScrollView::setContentOffset(CGPoint offset, bool animated) {
  CGRect b = bounds();
  // An unchanged offset returns here, so the delegate hears neither a scroll nor an animation end.
  if (b.origin == offset) return;
  auto protector = shared_from_this();
  setBounds({offset, b.size});
  if (auto d = scrollDelegate_.lock()) {
    d->scrollViewDidScroll(*this);
    if (animated) d->scrollViewDidEndScrollingAnimation(*this);
  }
}

void UIScrollView::scrollRectToVisible(CGRect rect, bool animated) {
  CGRect visible = bounds();
  CGPoint offset = visible.origin;
  // On each axis, a rect above or left of the visible area aligns its start edge and one beyond it
  // aligns its end edge. The result is then clamped to the resting range.
  if (CGRectGetMinY(rect) < CGRectGetMinY(visible))
    offset.y = CGRectGetMinY(rect);
  else if (CGRectGetMaxY(rect) > CGRectGetMaxY(visible))
    offset.y = CGRectGetMaxY(rect) - visible.size.height;
  if (CGRectGetMinX(rect) < CGRectGetMinX(visible))
    offset.x = CGRectGetMinX(rect);
  else if (CGRectGetMaxX(rect) > CGRectGetMaxX(visible))
    offset.x = CGRectGetMaxX(rect) - visible.size.width;
  CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
  offset.x = std::clamp(offset.x, lo.x, hi.x);
  offset.y = std::clamp(offset.y, lo.y, hi.y);
  setContentOffset(offset, animated);
}

void UIScrollView::dragBy(CGPoint delta) {
  if (!scrollEnabled_) return;
  auto protector = shared_from_this();
  dragging_ = true;
  auto d = scrollDelegate_.lock();
  if (d) d->scrollViewWillBeginDragging(*this);
  CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
  CGPoint target{contentOffset().x + delta.x, contentOffset().y + delta.y};
  if (!bounces_) {
    target.x = std::clamp(target.x, lo.x, hi.x);
    target.y = std::clamp(target.y, lo.y, hi.y);
  }
  // While bouncing, this offset may pass the ends. After didEndDragging the offset is clamped back
  // into range, so the delegate hears both changes.
  setContentOffset(target, false);
  dragging_ = false;
  if (d) d->scrollViewDidEndDragging(*this, false);
  setContentOffset({std::clamp(contentOffset().x, lo.x, hi.x), std::clamp(contentOffset().y, lo.y, hi.y)}, false);
}

void UIScrollView::beginDragging() {
  // Repeated calls are ignored, so the delegate hears willBegin once per drag.
  if (dragging_) return;
  auto protector = shared_from_this();
  dragging_ = true;
  if (auto d = scrollDelegate_.lock()) d->scrollViewWillBeginDragging(*this);
}

void UIScrollView::endDragging(bool willDecelerate) {
  // Without an active drag, the delegate is not told of an end.
  if (!dragging_) return;
  auto protector = shared_from_this();
  dragging_ = false;
  if (auto d = scrollDelegate_.lock()) d->scrollViewDidEndDragging(*this, willDecelerate);
}

bool UIScrollView::isShowingScrollIndicators() const { return RunLoop::main().now() < indicatorsUntil_; }

void UIScrollView::showIndicators() {
  indicatorsUntil_ = RunLoop::main().now() + kIndicatorLinger;
  // While a timer is pending, a call only pushes indicatorsUntil_ later.
  if (indicatorTimerPending_) return;
  // One timer at a time: when it fires while the offset still changes, it waits out the rest.
  indicatorTimerPending_ = true;
  expireIndicatorsAfter(kIndicatorLinger);
}

void UIScrollView::expireIndicatorsAfter(double seconds) {
  // The weak pointer lets a destroyed view's timer do nothing.
  std::weak_ptr<UIScrollView> weak = std::static_pointer_cast<UIScrollView>(shared_from_this());
  RunLoop::main().schedule(seconds, 0, [weak] {
    auto self = weak.lock();
    if (!self) return;
    double left = self->indicatorsUntil_ - RunLoop::main().now();
    // If the deadline was extended after scheduling, wait out the remainder instead of hiding
    // early.
    if (left > 0) {
      self->expireIndicatorsAfter(left);
      return;
    }
    self->indicatorTimerPending_ = false;
    // Asks for a redraw so the indicators disappear.
    DisplayInvalidation::invalidate();
  });
}
