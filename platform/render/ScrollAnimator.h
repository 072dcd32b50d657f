#pragma once
// Moves one scroll view the way a finger or a wheel would: a drag follows the pointer, rubber-banding
// past the ends while the view bounces; a release with speed coasts to a stop (exponential
// deceleration); wheel steps glide to their target and a burst of them counts as one drag, so
// scrolling past the top reads as a pull-down to the delegate. Whatever ends past the ends springs
// back. Animation steps are timers on the main loop, running only while something moves.
//
// Ownership: the input mapper keeps one per scroll view it scrolled; the scroll view is held weakly.
// Main thread only.
#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/CGGeometry.h"

class UIScrollView;

class ScrollAnimator : public std::enable_shared_from_this<ScrollAnimator> {
 public:
  // Seconds without a wheel event that end a wheel burst.
  static constexpr double kWheelBurstEnd = 0.15;
  // Time constants of the glides (seconds): a wheel step, coasting after a fling, springing back.
  static constexpr double kWheelGlide = 0.08;
  static constexpr double kCoast = 0.5;
  static constexpr double kSpringBack = 0.12;
  // Slower releases (points per second) just stop.
  static constexpr double kMinimumFlingSpeed = 60;

  explicit ScrollAnimator(std::weak_ptr<UIScrollView> scrollView) : scrollView_(std::move(scrollView)) {}
  ~ScrollAnimator();
  ScrollAnimator(const ScrollAnimator&) = delete;
  ScrollAnimator& operator=(const ScrollAnimator&) = delete;

  std::shared_ptr<UIScrollView> scrollView() const { return scrollView_.lock(); }

  // A pointer drag: `delta` is how far the content offset should move (the opposite of the finger).
  void beginDrag();
  void dragBy(CGPoint delta);
  // `velocity`: points per second of the offset at release.
  void endDrag(CGPoint velocity);

  // One wheel or touchpad step moving the offset by `delta` points.
  void wheel(CGPoint delta);

  // Stops any glide where it is (a new press on the content).
  void stop();
  bool isAnimating() const { return timer_ != 0; }

  // The offset shown for an unconstrained offset `raw`: inside the range as is, past an end with
  // growing resistance (never more than the view's size beyond it) when the view bounces.
  static CGPoint rubberBand(const UIScrollView& view, CGPoint raw);

 private:
  void glideTo(CGPoint target, double timeConstant);
  void step();
  void stopTimer(RunLoop::TimerId& timer);
  void endWheelBurst();
  CGPoint clampToRange(CGPoint p) const;

  std::weak_ptr<UIScrollView> scrollView_;
  CGPoint raw_;  // the offset the input asks for, before rubber-banding
  bool dragging_ = false;
  bool wheelBurst_ = false;
  CGPoint target_;
  double timeConstant_ = kWheelGlide;
  double lastStep_ = 0;
  RunLoop::TimerId timer_ = 0;
  RunLoop::TimerId burstTimer_ = 0;
};
