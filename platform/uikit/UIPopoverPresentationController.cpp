/*
 * Chooses the compact-width style and places a popover in window coordinates. place takes its
 * anchor from the bar button item's view, or else from sourceRect in sourceView. It tries the
 * permitted arrow directions in the order Up, Down, Left, Right for one where the whole content
 * fits. If none fits, it takes the permitted side with the most room and shrinks the content along
 * that axis. The chosen direction is kept for arrowDirection. dismissByTappingOutside acts only
 * while the presented controller is still shown as a popover.
 */
#include "platform/uikit/UIPopoverPresentationController.h"

#include <algorithm>

#include "platform/foundation/NSLog.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIView.h"

namespace {
// Room taken by the arrow between the anchor and the popover.
constexpr CGFloat kArrow = 13;
// The room a popover leaves between itself and the window's sides.
constexpr CGFloat kEdgeMargin = 10;
// Used when preferredContentSize has a zero or negative side.
constexpr CGSize kDefaultContent{320, 480};
}  // namespace

// A delegate answer of None becomes Popover. With no delegate, or a nullopt answer, the presented
// controller's adaptivePopoverStyle decides.
UIModalPresentationStyle UIPopoverPresentationController::adaptiveStyle() {
  if (auto d = delegate_.lock())
    if (auto style = d->adaptivePresentationStyleForPresentationController(*this))
      return *style == UIModalPresentationStyle::None ? UIModalPresentationStyle::Popover : *style;
  return presented_->adaptivePopoverStyle();
}

CGRect UIPopoverPresentationController::place(CGRect host) {
  CGSize size = presented_->preferredContentSize();
  if (size.width <= 0 || size.height <= 0) size = kDefaultContent;

  std::optional<CGRect> anchor;
  // The bar button item wins over the source view while its view is alive. Converting to a null
  // view gives window coordinates.
  if (auto item = barButtonItem_.lock()) {
    if (auto v = item->view()) anchor = v->convertRectToView(v->bounds(), nullptr);
  }
  if (!anchor) {
    if (auto v = sourceView_.lock()) anchor = v->convertRectToView(sourceRect_, nullptr);
  }
  // Without an anchor the popover has no arrow and is centred in the host size, each side capped
  // to the host's.
  if (!anchor) {
    NSLog("A popover was presented without a source view or bar button item");
    arrow_ = UIPopoverArrowDirectionUnknown;
    size.width = std::min(size.width, host.size.width);
    size.height = std::min(size.height, host.size.height);
    return {{(host.size.width - size.width) / 2, (host.size.height - size.height) / 2}, size};
  }
  const CGRect a = *anchor;
  struct Option {
    UIPopoverArrowDirection direction;
    CGFloat room;   // along the axis the popover extends
    CGFloat needed;
  };
  // Room is measured from the anchor to the host edge, minus the arrow. E.g. host height 667 and
  // anchor maxY 100 give Up room 667 - 100 - 13 = 554, enough for a 480-high content.
  const Option options[] = {
      {UIPopoverArrowDirectionUp, CGRectGetMaxY(host) - CGRectGetMaxY(a) - kArrow, size.height},
      {UIPopoverArrowDirectionDown, CGRectGetMinY(a) - CGRectGetMinY(host) - kArrow, size.height},
      {UIPopoverArrowDirectionLeft, CGRectGetMaxX(host) - CGRectGetMaxX(a) - kArrow, size.width},
      {UIPopoverArrowDirectionRight, CGRectGetMinX(a) - CGRectGetMinX(host) - kArrow, size.width},
  };
  const Option* chosen = nullptr;
  for (const auto& o : options)
    if ((permitted_ & o.direction) && o.room >= o.needed) {
      chosen = &o;
      break;
    }
  if (!chosen)  // nothing fits whole: the permitted side with the most room, shrunk to fit
    for (const auto& o : options)
      if ((permitted_ & o.direction) && (!chosen || o.room > chosen->room)) chosen = &o;
  // Reached only when no direction bit is permitted; Up is then used.
  if (!chosen) chosen = &options[0];
  arrow_ = chosen->direction;

  // Room is negative when the anchor reaches past the host edge; clamping to 0 keeps the shrunk
  // size from going negative.
  CGFloat room = std::max<CGFloat>(0, chosen->room);
  CGRect frame;
  // Along the edge it lies on, the popover keeps kEdgeMargin from the window's sides where it fits.
  auto clampAlong = [](CGFloat v, CGFloat low, CGFloat high, CGFloat extent) {
    // The margin is half the slack, capped at kEdgeMargin. E.g. a host 375 wide with content 320
    // has slack 55, so the margin is 10 and x lies in 10...45. Content wider than the host gets
    // margin 0, and the max pins it to the low edge.
    const CGFloat margin = std::clamp((high - low - extent) / 2, CGFloat(0), kEdgeMargin);
    return std::clamp(v, low + margin, std::max(low + margin, high - margin - extent));
  };
  auto clampX = [&](CGFloat x) { return clampAlong(x, CGRectGetMinX(host), CGRectGetMaxX(host), size.width); };
  auto clampY = [&](CGFloat y) { return clampAlong(y, CGRectGetMinY(host), CGRectGetMaxY(host), size.height); };
  // The arrow points toward the anchor, so Up places the popover below the anchor and Right places
  // it to the left. Only the extending axis shrinks.
  switch (arrow_) {
    case UIPopoverArrowDirectionUp:
      size.height = std::min(size.height, room);
      frame = {{clampX(CGRectGetMidX(a) - size.width / 2), CGRectGetMaxY(a) + kArrow}, size};
      break;
    case UIPopoverArrowDirectionDown:
      size.height = std::min(size.height, room);
      frame = {{clampX(CGRectGetMidX(a) - size.width / 2), CGRectGetMinY(a) - kArrow - size.height}, size};
      break;
    case UIPopoverArrowDirectionLeft:
      size.width = std::min(size.width, room);
      frame = {{CGRectGetMaxX(a) + kArrow, clampY(CGRectGetMidY(a) - size.height / 2)}, size};
      break;
    default:
      size.width = std::min(size.width, room);
      frame = {{CGRectGetMinX(a) - kArrow - size.width, clampY(CGRectGetMidY(a) - size.height / 2)}, size};
      break;
  }
  return frame;
}

bool UIPopoverPresentationController::dismissByTappingOutside() {
  // Holds the presented controller, which owns this object, so it stays alive through the handler
  // or the dismissal.
  auto presented = presented_->shared_from_this();
  if (!presented->presentingViewController() ||
      presented->presentationStyleInEffect() != UIModalPresentationStyle::Popover)
    return false;
  if (tapOutside_) {
    // Runs a copy, so the call survives if the handler replaces tapOutside_.
    auto handler = tapOutside_;
    handler();
  } else {
    presented->dismissViewControllerAnimated(true);
  }
  return true;
}
