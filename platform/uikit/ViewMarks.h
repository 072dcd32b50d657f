#pragma once
// What the layout solver and the drawing layer note about each view, kept beside the view (made
// on first use, dropped when the view goes).
//
// Main thread only.
#include <memory>
#include <vector>

#include "platform/uikit/CGGeometry.h"

class CALayer;
class UIView;

struct ViewMarks {
  // Some view below this one needs layout (raised along the superview chain by setNeedsLayout).
  bool descendantNeedsLayout = false;
  // Set by the constraint solver, never cleared: it reads this view's frame (a constrained view,
  // a reference), or its bounds too (a view whose children are constrained in its bounds, or one
  // between a reference and the constrained views); changes of those make it solve again.
  bool solverReadsFrame = false;
  bool solverReadsBounds = false;
  // The solver generation this view's tree was last solved at, as its root.
  unsigned long solvedGeneration = ~0ul;
  // As a constrained view: the natural size the solver read at generation `intrinsicReadGeneration`
  // and, per axis (horizontal, vertical), whether it decided the frame. A new natural size that
  // differs only along an axis it did not decide needs no new solve.
  unsigned long intrinsicReadGeneration = ~0ul;
  CGSize solvedIntrinsicSize;
  bool intrinsicDecides[2] = {false, false};
  // The area the view and its subviews covered in the window when last drawn, in window points
  // (empty when not drawn).
  CGRect drawnArea;
  // The frame (DisplayDamage::frame) in which the view last reported a change.
  unsigned long reportedFrame = ~0ul;
  // The drawing layer's measure of the tree under this view (drawnArea and the areas of its
  // sublayers) holds while nothing in the tree reported a change and the tree is entered with the
  // same device matrix (cairo's xx, yx, xy, yy, x0, y0) and clip as when it was measured.
  bool measureStale = true;
  double measuredMatrix[6] = {};
  CGRect measuredClip;
  // The sublayers measured in the tree, whose marks a frame that keeps the measure brings up to date.
  std::vector<std::weak_ptr<const CALayer>> measuredLayers;

  // The look or place of `view` or of a sublayer it draws changed: its measure and those of its
  // ancestors are stale.
  static void measureChanged(const UIView& view);

  static ViewMarks& of(const UIView& view);
  // Null when nothing was noted yet.
  static const ViewMarks* find(const UIView& view);
};
