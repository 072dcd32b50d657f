#pragma once
// A view whose bounds origin is the scrolled position (contentOffset) over a content area of
// contentSize, with insets. Scrolling ends at once; the delegate hears every change of the offset.
// Dragging is driven by the window host or the test driver (dragBy).
//
// Main thread only.
#include <memory>

#include "platform/uikit/UIView.h"

class UIScrollView;

class UIScrollViewDelegate {
 public:
  virtual ~UIScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(UIScrollView& /*scrollView*/) {}
  virtual void scrollViewWillBeginDragging(UIScrollView& /*scrollView*/) {}
  virtual void scrollViewDidEndDragging(UIScrollView& /*scrollView*/, bool /*willDecelerate*/) {}
  virtual void scrollViewDidEndScrollingAnimation(UIScrollView& /*scrollView*/) {}
};

enum class UIScrollViewKeyboardDismissMode { None, OnDrag, Interactive };

class UIScrollView : public UIView {
 public:
  // Clips its content to its bounds, so scrolled content never covers what lies around it.
  explicit UIScrollView(CGRect frame = CGRectZero) : UIView(frame) { setClipsToBounds(true); }

  CGPoint contentOffset() const { return bounds().origin; }
  void setContentOffset(CGPoint offset) { setContentOffset(offset, false); }
  // Tells the delegate when the offset changed (and, animated, that the animation ended).
  virtual void setContentOffset(CGPoint offset, bool animated);
  CGSize contentSize() const { return contentSize_; }
  void setContentSize(CGSize size) { contentSize_ = size; }
  UIEdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(UIEdgeInsets insets) { contentInset_ = insets; }
  UIEdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
  void setScrollIndicatorInsets(UIEdgeInsets insets) { indicatorInsets_ = insets; }

  // The offsets a resting scroll view can take: from -inset to the end of the content.
  CGPoint minimumContentOffset() const;
  CGPoint maximumContentOffset() const;
  // Scrolls as little as possible so that `rect` (content coordinates) is visible.
  void scrollRectToVisible(CGRect rect, bool animated);

  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool s) { showsVertical_ = s; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool s) { showsHorizontal_ = s; }
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool s) { scrollsToTop_ = s; }
  UIScrollViewKeyboardDismissMode keyboardDismissMode() const { return keyboardDismissMode_; }
  void setKeyboardDismissMode(UIScrollViewKeyboardDismissMode m) { keyboardDismissMode_ = m; }
  // Counts the requests to flash the indicators (drawing shows them briefly).
  void flashScrollIndicators() {
    ++indicatorFlashes_;
    showIndicators();
  }
  unsigned indicatorFlashes() const { return indicatorFlashes_; }
  // The overlay indicators show while the offset changes and for kIndicatorLinger seconds after
  // (main loop time); the view asks for a redraw when they go.
  static constexpr double kIndicatorLinger = 0.8;
  bool isShowingScrollIndicators() const;
  bool isDragging() const { return dragging_; }
  bool isTracking() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }

  std::shared_ptr<UIScrollViewDelegate> scrollViewDelegate() const { return scrollDelegate_.lock(); }
  void setScrollViewDelegate(std::weak_ptr<UIScrollViewDelegate> delegate) { scrollDelegate_ = std::move(delegate); }

  // A finger drag by `delta` points (positive y moves the content up, i.e. scrolls down); the
  // offset may go past the ends while dragging when the view bounces, and settles back into range
  // when the finger lifts.
  void dragBy(CGPoint delta);

  // --- A live drag or wheel scroll (window host), in steps ---
  // isDragging becomes true and the delegate hears scrollViewWillBeginDragging; the host then moves
  // the offset itself (past the ends while bouncing) and ends with endDragging.
  void beginDragging();
  // isDragging becomes false and the delegate hears scrollViewDidEndDragging.
  void endDragging(bool willDecelerate);
  // Set while the host lets the content coast or spring back after a drag.
  void setDecelerating(bool decelerating) { decelerating_ = decelerating; }

 private:
  CGSize contentSize_;
  UIEdgeInsets contentInset_;
  UIEdgeInsets indicatorInsets_;
  bool scrollEnabled_ = true;
  bool bounces_ = true;
  bool alwaysBounceVertical_ = false;
  bool showsVertical_ = true;
  bool showsHorizontal_ = true;
  bool scrollsToTop_ = true;
  bool dragging_ = false;
  bool decelerating_ = false;
  UIScrollViewKeyboardDismissMode keyboardDismissMode_ = UIScrollViewKeyboardDismissMode::None;
  unsigned indicatorFlashes_ = 0;
  void showIndicators();
  void expireIndicatorsAfter(double seconds);
  double indicatorsUntil_ = -1;
  bool indicatorTimerPending_ = false;
  std::weak_ptr<UIScrollViewDelegate> scrollDelegate_;
};
