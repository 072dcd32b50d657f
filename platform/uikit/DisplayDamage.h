#pragma once
// Where the picture changed, beside DisplayInvalidation's "something changed". A change is either
// the whole window (DisplayInvalidation::invalidate) or one view: then only the area the view
// covered when last drawn (ViewMarks::drawnArea) and the area it covers now are drawn again.
//
// Main thread only.
#include <memory>
#include <vector>

#include "platform/uikit/CGGeometry.h"

class UIView;

class DisplayDamage {
 public:
  // The look or place of `view` (and what it contains) changed; `drawnArea` is the area, in window
  // points, it covered when last drawn (empty when it was not drawn). An empty `view` reports the
  // area only.
  static void reportView(const std::weak_ptr<UIView>& view, CGRect drawnArea);

  struct Damage {
    bool whole = false;
    std::vector<CGRect> areas;                 // window points, when not whole
    std::vector<std::weak_ptr<UIView>> views;  // changed views: their new areas count too
  };
  // What was reported since the last take (or DisplayInvalidation::clear), which it clears.
  static Damage take();
  // Counts takes and clears: a view reports itself once per frame.
  static unsigned long frame();
};
