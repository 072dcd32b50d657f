#pragma once
// Where the drawn parts of overlays are, so that the window host can map a click to what it hit
// and the painters draw them there: an alert's card and its action buttons, an action sheet's
// rows, the edit menu's items. All rectangles are in the overlay view's (or the window's) points.
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/CGGeometry.h"

class UIAlertController;
class UIMenuController;

struct AlertGeometry {
  CGRect card;                            // the alert (or the sheet's group of actions)
  CGRect cancelCard = CGRectZero;         // an action sheet's separate Cancel
  CGRect titleRect, messageRect;
  std::vector<CGRect> fieldRects;         // one per text field
  std::vector<CGRect> actionRects;        // one per action, in the controller's order
  bool actionsSideBySide = false;         // two actions of an alert share one row
};

class OverlayGeometry {
 public:
  // The layout of an alert or action sheet over `bounds` (the window's rectangle, or the popover's
  // for an action sheet shown as a popover; in the alert view's coordinates for drawing, in the
  // window's for hit testing).
  static AlertGeometry alert(UIAlertController& alert, CGRect bounds);
  // Whether `alert` is an action sheet shown as a popover (its rows inside the popover's view).
  static bool isPopoverSheet(UIAlertController& alert);
  // The layout of a presented alert in its window's points.
  static AlertGeometry alertInWindow(UIAlertController& alert);
  // The edit menu's frame and its items' frames (window points); empty when not visible or when
  // the view it points at left the window.
  static CGRect editMenuFrame(UIMenuController& menu, std::vector<CGRect>* itemRects);
  // The action of an alert at a point of its view (of the window, with alertInWindow's bounds), or -1.
  static int alertActionAtPoint(UIAlertController& alert, CGRect bounds, CGPoint point);
};
