#pragma once
// Where the picture changed, beside DisplayInvalidation's "something changed". A change is either
// the whole window (DisplayInvalidation::invalidate), one view or one sublayer: then only the area
// the view (ViewMarks::drawnArea) or layer tree (CALayer::DrawnMarks) covered when last drawn and
// the area it covers now are drawn again; or a part of one view's look (a slider's thumb that
// moved): then only that part.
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
  // Only `rect` of the look of `view` changed, in the coordinates its look is drawn in (its bounds'
  // size at the origin); the view itself stays where it is.
  static void reportViewPart(const std::weak_ptr<UIView>& view, CGRect rect);
  // The look or place of the sublayer tree of `layer` changed; `alive` expires with the layer.
  static void reportLayer(const CALayer& layer, std::weak_ptr<char> alive, CGRect drawnArea);

  struct ChangedLayer {
    const CALayer* layer;        // valid only while `alive` has not expired
    std::weak_ptr<char> alive;
  };

  struct ChangedPart {
    std::weak_ptr<UIView> view;
    CGRect rect;  // in the coordinates the view's look is drawn in
  };

  struct Damage {
    bool whole = false;
    std::vector<CGRect> areas;                 // window points, when not whole
    std::vector<std::weak_ptr<UIView>> views;  // changed views: their new areas count too
    std::vector<ChangedLayer> layers;          // changed layers: their new areas count too
    std::vector<ChangedPart> parts;            // parts of views' looks that changed
  };
  // What was reported since the last take (or DisplayInvalidation::clear), which it clears.
  static Damage take();
  // Counts takes and clears: a view reports itself once per frame.
  static unsigned long frame();
};
