#pragma once
// What the layout solver and the drawing layer note about each view, kept beside the view (made
// on first use, dropped when the view goes).
//
// Main thread only.
#include "platform/uikit/CGGeometry.h"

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
  // The area the view and its subviews covered in the window when last drawn, in window points
  // (empty when not drawn).
  CGRect drawnArea;
  // The frame (DisplayDamage::frame) in which the view last reported a change.
  unsigned long reportedFrame = ~0ul;

  static ViewMarks& of(const UIView& view);
  // Null when nothing was noted yet.
  static const ViewMarks* find(const UIView& view);
};
