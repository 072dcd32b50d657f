/*
 * Computes where the parts of alerts, action sheets and the edit menu sit, from the controller's
 * state and text measured by the current TextMeasurer. `alert` does all alert and sheet layout in
 * one of three branches: popover sheet, centred alert, or bottom sheet. `alertInWindow` and
 * `alertActionAtPoint` only choose bounds and call it again, so drawing and hit testing agree as
 * long as they pass the same bounds. `editMenuFrame` lays the menu's items out left to right in a
 * single row beside the target.
 */
#include "platform/render/OverlayGeometry.h"

#include <algorithm>

#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

namespace {
constexpr CGFloat kAlertWidth = 270;
constexpr CGFloat kButtonHeight = 44;
// Taken from UIAlertController so that these rows match the height the controller uses for its own
// sheet sizing.
constexpr CGFloat kSheetRowHeight = UIAlertController::kSheetRowHeight;
constexpr CGFloat kSheetMargin = 8;
constexpr CGFloat kFieldHeight = 30;
constexpr CGFloat kMenuHeight = 36;
constexpr CGFloat kMenuItemPadding = 12;
}  // namespace

AlertGeometry OverlayGeometry::alert(UIAlertController& alert, CGRect bounds) {
  AlertGeometry g;
  auto& measurer = TextMeasurer::current();
  const auto& actions = alert.actions();
  bool sheet = alert.preferredStyle() == UIAlertControllerStyle::ActionSheet;
  const std::string& title = alert.title();
  const std::string& message = alert.message();
  // The card fills the popover's bounds. Rows start at the controller's `sheetHeaderHeight`, not
  // below the measured text, so the header's height comes from the controller.
  if (sheet && isPopoverSheet(alert)) {
    // Inside the popover: the header, then one row per action, Cancel last.
    CGFloat width = bounds.size.width, textWidth = width - 32;
    g.card = bounds;
    CGFloat ty = bounds.origin.y + 14;
    if (!title.empty()) {
      CGFloat h = std::ceil(measurer.sizeOfText(title, UIFont::systemFontOfSize(13, UIFontWeight::Semibold), textWidth).height);
      g.titleRect = CGRectMake(bounds.origin.x + 16, ty, textWidth, h);
      ty += h + 4;
    }
    if (!message.empty()) {
      CGFloat h = std::ceil(measurer.sizeOfText(message, UIFont::systemFontOfSize(13), textWidth).height);
      g.messageRect = CGRectMake(bounds.origin.x + 16, ty, textWidth, h);
    }
    CGFloat y = bounds.origin.y + alert.sheetHeaderHeight(width);
    // Rects are indexed in the controller's order, while `actionsInDrawnOrder` supplies the
    // vertical order; any index it does not yield keeps CGRectZero and can never be hit.
    g.actionRects.assign(actions.size(), CGRectZero);
    for (size_t i : alert.actionsInDrawnOrder()) {
      g.actionRects[i] = CGRectMake(bounds.origin.x, y, width, kSheetRowHeight);
      y += kSheetRowHeight;
    }
    return g;
  }
  // The alert is laid out at origin 0,0 and moved onto the centred card afterwards. Example: a
  // 22-point title spans y 20–42, and the message starts at 46.
  if (!sheet) {
    CGFloat textWidth = kAlertWidth - 32;
    CGFloat y = 20;
    if (!title.empty()) {
      CGFloat h = std::ceil(measurer.sizeOfText(title, UIFont::systemFontOfSize(17, UIFontWeight::Semibold), textWidth).height);
      g.titleRect = CGRectMake(16, y, textWidth, h);
      y += h + 4;
    }
    if (!message.empty()) {
      CGFloat h = std::ceil(measurer.sizeOfText(message, UIFont::systemFontOfSize(13), textWidth).height);
      g.messageRect = CGRectMake(16, y, textWidth, h);
      y += h;
    }
    y += 16;
    for (size_t i = 0; i < alert.textFields().size(); ++i) {
      g.fieldRects.push_back(CGRectMake(16, y, kAlertWidth - 32, kFieldHeight));
      // Fields are stacked with no gap, and 16 points follow only the last one: two fields at y
      // and y+30 leave y at y+76.
      y += kFieldHeight + (i + 1 < alert.textFields().size() ? 0 : 16);
    }
    g.actionsSideBySide = alert.actionsSideBySide();
    // Two halves of 135 points each, for indices 0 and 1.
    if (g.actionsSideBySide) {
      g.actionRects.push_back(CGRectMake(0, y, kAlertWidth / 2, kButtonHeight));
      g.actionRects.push_back(CGRectMake(kAlertWidth / 2, y, kAlertWidth / 2, kButtonHeight));
      y += kButtonHeight;
    } else {
      // The cancel action goes last when the actions are stacked.
      g.actionRects.assign(actions.size(), CGRectZero);
      for (size_t i : alert.actionsInDrawnOrder()) {
        g.actionRects[i] = CGRectMake(0, y, kAlertWidth, kButtonHeight);
        y += kButtonHeight;
      }
    }
    CGFloat height = y;
    // Centred and rounded to whole points: in bounds 375 wide, x = round(52.5) = 53.
    CGPoint origin{bounds.origin.x + std::round((bounds.size.width - kAlertWidth) / 2),
                   bounds.origin.y + std::round((bounds.size.height - height) / 2)};
    g.card = CGRectMake(origin.x, origin.y, kAlertWidth, height);
    // Title and message rects are only moved when they have a width, so a part that was never set
    // stays at zero.
    auto move = [&](CGRect& r) { if (!CGRectIsEmpty(r) || r.size.width > 0) r = CGRectOffset(r, origin.x, origin.y); };
    move(g.titleRect);
    move(g.messageRect);
    for (auto& r : g.fieldRects) r = CGRectOffset(r, origin.x, origin.y);
    for (auto& r : g.actionRects) r = CGRectOffset(r, origin.x, origin.y);
    return g;
  }
  // Action sheet: a group of rows at the bottom, Cancel in its own card below.
  CGFloat width = std::min<CGFloat>(bounds.size.width - 2 * kSheetMargin, 400);
  CGFloat x = bounds.origin.x + std::round((bounds.size.width - width) / 2);
  CGFloat textWidth = width - 32;
  CGFloat header = alert.sheetHeaderHeight(width);
  size_t rows = 0;
  bool hasCancel = false;
  // Cancel actions take no row in the group; they set `hasCancel` instead.
  for (const auto& a : actions) {
    if (a->style() == UIAlertActionStyle::Cancel) hasCancel = true;
    else ++rows;
  }
  // Built from the bottom up. With bounds 667 high, the Cancel card ends at 659, and the group
  // ends 8 points above that card's top.
  CGFloat bottom = CGRectGetMaxY(bounds) - kSheetMargin;
  g.actionRects.assign(actions.size(), CGRectZero);
  if (hasCancel) {
    g.cancelCard = CGRectMake(x, bottom - kSheetRowHeight, width, kSheetRowHeight);
    bottom -= kSheetRowHeight + kSheetMargin;
  }
  CGFloat groupHeight = header + kSheetRowHeight * CGFloat(rows);
  g.card = CGRectMake(x, bottom - groupHeight, width, groupHeight);
  CGFloat ty = g.card.origin.y + 14;
  if (!title.empty()) {
    CGFloat h = std::ceil(measurer.sizeOfText(title, UIFont::systemFontOfSize(13, UIFontWeight::Semibold), textWidth).height);
    g.titleRect = CGRectMake(x + 16, ty, textWidth, h);
    ty += h + 4;
  }
  if (!message.empty()) {
    CGFloat h = std::ceil(measurer.sizeOfText(message, UIFont::systemFontOfSize(13), textWidth).height);
    g.messageRect = CGRectMake(x + 16, ty, textWidth, h);
  }
  // Rows follow the header in the controller's order. Every Cancel action is given the same
  // `cancelCard` rect.
  CGFloat y = g.card.origin.y + header;
  for (size_t i = 0; i < actions.size(); ++i) {
    if (actions[i]->style() == UIAlertActionStyle::Cancel) {
      g.actionRects[i] = g.cancelCard;
    } else {
      g.actionRects[i] = CGRectMake(x, y, width, kSheetRowHeight);
      y += kSheetRowHeight;
    }
  }
  return g;
}

// A popover sheet also needs a presenting view controller; without one it takes the bottom-sheet
// layout.
bool OverlayGeometry::isPopoverSheet(UIAlertController& alert) {
  return alert.preferredStyle() == UIAlertControllerStyle::ActionSheet &&
         alert.presentationStyleInEffect() == UIModalPresentationStyle::Popover && alert.presentingViewController();
}

AlertGeometry OverlayGeometry::alertInWindow(UIAlertController& alert) {
  auto view = alert.viewIfLoaded();
  auto window = view ? view->window() : nullptr;
  if (!window) return {};
  // For a popover, the view's bounds are converted to window points (a null target view means the
  // window); otherwise the whole window is used.
  CGRect area = isPopoverSheet(alert) ? view->convertRectToView(view->bounds(), nullptr) : window->bounds();
  return OverlayGeometry::alert(alert, area);
}

int OverlayGeometry::alertActionAtPoint(UIAlertController& alert, CGRect bounds, CGPoint point) {
  // The layout is recomputed on every call. The first match in the controller's order wins, so
  // when a sheet has several Cancel actions sharing one card, the lowest index is returned.
  AlertGeometry g = OverlayGeometry::alert(alert, bounds);
  for (size_t i = 0; i < g.actionRects.size(); ++i)
    if (CGRectContainsPoint(g.actionRects[i], point)) return static_cast<int>(i);
  return -1;
}

CGRect OverlayGeometry::editMenuFrame(UIMenuController& menu, std::vector<CGRect>* itemRects) {
  // Cleared first, so that callers see no items after any early return.
  if (itemRects) itemRects->clear();
  const auto offered = menu.visibleMenuItems();
  if (!menu.isMenuVisible() || offered.empty()) return CGRectZero;
  auto targetView = menu.targetView();
  if (!targetView || !targetView->window()) return CGRectZero;
  CGRect target = menu.menuFrame();
  auto& measurer = TextMeasurer::current();
  std::vector<CGFloat> widths;
  CGFloat total = 0;
  for (const auto& item : offered) {
    // Each item is its title's width rounded up plus 12 points on each side: 30.4 gives 31 + 24 =
    // 55.
    CGFloat w = std::ceil(measurer.sizeOfText(item->title(), UIFont::systemFontOfSize(14)).width) + 2 * kMenuItemPadding;
    widths.push_back(w);
    total += w;
  }
  // Above the target, centred on it; below when there is no room above.
  CGFloat x = std::max<CGFloat>(8, CGRectGetMidX(target) - total / 2);
  // Placed 10 points above the target. A target at y 30 gives -16, which is below 8, so the menu
  // goes 10 points under the target instead. Only the left edge is clamped, to 8.
  CGFloat y = target.origin.y - kMenuHeight - 10;
  if (y < 8) y = CGRectGetMaxY(target) + 10;
  CGRect frame = CGRectMake(x, y, total, kMenuHeight);
  if (itemRects) {
    CGFloat ix = x;
    for (CGFloat w : widths) {
      itemRects->push_back(CGRectMake(ix, y, w, kMenuHeight));
      ix += w;
    }
  }
  return frame;
}
