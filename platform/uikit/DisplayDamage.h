#pragma once
// Where the picture changed, beside DisplayInvalidation's "something changed". A change is either
// the whole window (DisplayInvalidation::invalidate), one view or one sublayer: then only the area
// the view (ViewMarks::drawnArea) or layer tree (CALayer::DrawnMarks) covered when last drawn and
// the area it covers now are drawn again.
//
// Main thread only.
#include <memory>
#include <vector>

#include "platform/uikit/CGGeometry.h"

class CALayer;
class UIView;

class DisplayDamage {
 public:
  // The look or place of `view` (and what it contains) changed; `drawnArea` is the area, in window
  // points, it covered when last drawn (empty when it was not drawn). An empty `view` reports the
  // area only.
  static void reportView(const std::weak_ptr<UIView>& view, CGRect drawnArea);
  // The look or place of the sublayer tree of `layer` changed; `alive` expires with the layer.
  static void reportLayer(const CALayer& layer, std::weak_ptr<char> alive, CGRect drawnArea);

  struct ChangedLayer {
    const CALayer* layer;        // valid only while `alive` has not expired
    std::weak_ptr<char> alive;
  };

  struct Damage {
    bool whole = false;
    std::vector<CGRect> areas;                 // window points, when not whole
    std::vector<std::weak_ptr<UIView>> views;  // changed views: their new areas count too
    std::vector<ChangedLayer> layers;          // changed layers: their new areas count too
  };
  // What was reported since the last take (or DisplayInvalidation::clear), which it clears.
  static Damage take();
  // Counts takes and clears: a view reports itself once per frame.
  static unsigned long frame();
};
