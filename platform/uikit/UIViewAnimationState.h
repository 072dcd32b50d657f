#pragma once
// What an animation block does to the picture. The model still changes at once inside the block
// (code and tests read final values immediately, and completions run from the main queue as
// before); the drawing layer shows each animated property moving from its old value to the new
// one over the block's duration on the main loop's clock (ease-in-out), so the virtual clock of
// tests steps it.
//
// Main thread only.
#include <memory>
#include <optional>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIColor.h"

class UIView;

struct UIViewPresentation {
  std::optional<CGFloat> alpha;
  std::optional<CGPoint> center;
  std::optional<CGSize> size;
  std::optional<CGAffineTransform> transform;
  std::optional<UIColor> backgroundColor;
};

class UIViewAnimationState {
 public:
  enum class Property { Alpha, Center, Size, Transform, BackgroundColor };

  // Brackets the animations block of UIView::animateWithDuration (blocks nest).
  static void begin(double duration, double delay);
  static void commit();
  // Suspends recording for performWithoutAnimation.
  static void suspend();
  static void resume();
  static bool isRecording();
  // Notes the value a property had before the block changed it (the first change counts).
  static void recordAlpha(UIView& view, CGFloat from);
  static void recordCenter(UIView& view, CGPoint from);
  static void recordSize(UIView& view, CGSize from);
  static void recordTransform(UIView& view, CGAffineTransform from);
  static void recordBackgroundColor(UIView& view, const std::optional<UIColor>& from);

  // The in-between values to draw for `view` now; nothing while none of its properties moves.
  static std::optional<UIViewPresentation> presentation(const UIView& view);
  // Properties still moving at the main loop's current time (ended ones are dropped).
  static size_t runningCount();
  static void resetForTesting();
};
