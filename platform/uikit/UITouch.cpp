/*
 * Maps a touch's stored points, kept in its start view's coordinates, into another view's; with no
 * start view they come back unchanged.
 */
#include "platform/uikit/UITouch.h"

#include "platform/uikit/UIView.h"

CGPoint UITouch::locationInView(const UIView* view) const {
  if (!view_) return location_;
  return view_->convertPointToView(location_, view);
}

CGPoint UITouch::previousLocationInView(const UIView* view) const {
  if (!view_) return previous_;
  return view_->convertPointToView(previous_, view);
}
