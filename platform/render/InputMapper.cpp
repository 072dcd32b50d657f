#include "platform/render/InputMapper.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/foundation/UnicodeText.h"
#include "platform/render/OverlayGeometry.h"
#include "platform/render/RowActionLayout.h"
#include "platform/render/ScrollAnimator.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UITableViewRowAction.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIToolbar.h"
#include "platform/uikit/UIPreviewAction.h"
#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIViewControllerPreviewing.h"
#include "platform/uikit/UIWindow.h"

namespace {
using ViewChain = std::vector<std::shared_ptr<UIView>>;

// The hit view and its ancestors up to the window, innermost first.
ViewChain chainFrom(std::shared_ptr<UIView> view) {
  ViewChain chain;
  for (; view; view = view->superview()) chain.push_back(view);
  return chain;
}

// The bar button item that `view` shows in a toolbar or navigation bar. A bar makes a plain view
// for an item without a custom view; that view has no touch handling of its own.
std::shared_ptr<UIBarButtonItem> barItemShownBy(const std::shared_ptr<UIView>& view) {
  auto bar = view->superview();
  std::vector<std::shared_ptr<UIBarButtonItem>> items;
  if (auto toolbar = std::dynamic_pointer_cast<UIToolbar>(bar)) {
    items = toolbar->items();
  } else if (auto navigation = std::dynamic_pointer_cast<UINavigationBar>(bar)) {
    if (auto top = navigation->topItem()) {
      items = top->leftBarButtonItems();
      items.insert(items.end(), top->rightBarButtonItems().begin(), top->rightBarButtonItems().end());
    }
    if (auto back = navigation->backButtonItem()) items.push_back(back);
  }
  for (const auto& item : items)
    if (item && !item->customView() && item->view() == view) return item;
  return nullptr;
}

template <class Recognizer>
std::pair<std::shared_ptr<Recognizer>, size_t> closestRecognizer(const ViewChain& chain) {
  for (size_t depth = 0; depth < chain.size(); ++depth)
    for (const auto& r : chain[depth]->gestureRecognizers())
      if (auto match = std::dynamic_pointer_cast<Recognizer>(r); match && match->isEnabled()) return {match, depth};
  return {nullptr, chain.size()};
}

CGPoint local(const std::shared_ptr<UIView>& view, CGPoint windowPoint) {
  return view->convertPointFromView(windowPoint, nullptr);
}

bool isVisibleInWindow(const UIView& view) {
  for (const UIView* v = &view; v;) {
    if (!v->takesClicks()) return false;
    auto parent = v->superview();
    v = parent.get();
  }
  return true;
}

bool scrollsVertically(const UIScrollView& view) {
  return view.isScrollEnabled() && view.maximumContentOffset().y > view.minimumContentOffset().y;
}

void collectScrollViews(const std::shared_ptr<UIView>& view, bool scrollingOnly,
                        std::vector<std::shared_ptr<UIScrollView>>& out) {
  if (view->isHidden() || view->alpha() < 0.01) return;
  if (auto scroll = std::dynamic_pointer_cast<UIScrollView>(view); scroll && (!scrollingOnly || scrollsVertically(*scroll)))
    out.push_back(scroll);
  for (const auto& sub : view->subviews()) collectScrollViews(sub, scrollingOnly, out);
}

void collectTextFields(const std::shared_ptr<UIView>& view, std::vector<std::shared_ptr<UITextField>>& out) {
  if (auto field = std::dynamic_pointer_cast<UITextField>(view); field && field->isEnabled() && isVisibleInWindow(*field))
    out.push_back(field);
  for (const auto& sub : view->subviews()) collectTextFields(sub, out);
}

// The preview registration whose source view contains the pressed view, searched along the
// responder chain (the controllers that own the views hold the registrations).
std::shared_ptr<UIViewControllerPreviewing> previewingFor(const std::shared_ptr<UIView>& hit) {
  if (!hit) return nullptr;
  for (UIResponder* r = hit.get(); r; r = r->nextResponder()) {
    auto* controller = dynamic_cast<UIViewController*>(r);
    if (!controller) continue;
    for (const auto& context : controller->previewingContexts()) {
      auto source = context->sourceView();
      if (source && hit->isDescendantOfView(source)) return context;
    }
  }
  return nullptr;
}

// UTF-16 units taken by the code point that ends before / starts at `index`.
size_t unitsBefore(const std::u16string& text, size_t index) {
  if (index == 0) return 0;
  if (index >= 2 && (text[index - 1] & 0xFC00) == 0xDC00 && (text[index - 2] & 0xFC00) == 0xD800) return 2;
  return 1;
}
size_t unitsAfter(const std::u16string& text, size_t index) {
  if (index >= text.size()) return 0;
  if (index + 1 < text.size() && (text[index] & 0xFC00) == 0xD800 && (text[index + 1] & 0xFC00) == 0xDC00) return 2;
  return 1;
}
}  // namespace

struct InputMapper::Press {
  Button button;
  CGPoint start;
  CGPoint last;
  double lastTime = 0;
  CGPoint velocity;  // of the pointer, points per second
  ViewChain chain;
  bool moved = false;
  std::shared_ptr<UIControl> control;  // tracking the touch
  std::shared_ptr<UILongPressGestureRecognizer> longPress;
  RunLoop::TimerId longTimer = 0;
  bool longBegan = false;
  std::shared_ptr<UIViewControllerPreviewing> previewing;  // right press on preview content
  std::shared_ptr<UIPanGestureRecognizer> pan;
  bool panning = false;
  std::shared_ptr<ScrollAnimator> scroller;
  bool scrolling = false;
  bool prefersPan = false;  // the pan recognizer is closer to the pressed view than the scroll view
  bool swiping = false;     // a sideways drag across a table row
  // A press on a drawn overlay: the alert and its action, or the edit menu's item; the release
  // over the same one chooses it.
  std::shared_ptr<UIAlertController> alert;
  int alertAction = -1;
  int menuItem = -1;
  // In a table's edit mode: a press on a row's editing control (tapped on release over it), or a
  // drag of its reorder grip (`grab` is the pointer's height in the row when it was pressed).
  std::shared_ptr<UITableView> editTable;
  NSIndexPath editRow;
  bool editControl = false;
  bool reorder = false;
  CGFloat grab = 0;
  RunLoop::TimerId edgeTimer = 0;
};

namespace {
// The row a dragged row is let go on: the row under `at` (content points), else the nearest first
// or last row of a section.
std::optional<NSIndexPath> dropRow(UITableView& table, CGPoint at) {
  if (auto row = table.indexPathForRowAtPoint({CGRectGetMidX(table.bounds()), at.y})) return row;
  std::optional<NSIndexPath> last;
  for (NSInteger s = 0; s < table.numberOfSections(); ++s) {
    const NSInteger rows = table.numberOfRowsInSection(s);
    if (rows == 0) continue;
    if (at.y < CGRectGetMinY(table.rectForRowAtIndexPath({s, 0}))) return NSIndexPath{s, 0};
    last = NSIndexPath{s, rows - 1};
  }
  return last;
}

// A click on one of the open swipe actions of `table` runs it.
bool tapOpenRowAction(UITableView& table, CGPoint point) {
  auto row = table.swipedRow();
  if (!row) return false;
  const auto& actions = table.shownRowActions();
  auto rects = RowActionLayout::actionRects(table.rectForRowAtIndexPath(*row), actions.size());
  for (size_t i = 0; i < rects.size(); ++i)
    if (CGRectContainsPoint(rects[i], point)) return table.tapRowActionAtIndex(i);
  return false;
}
}  // namespace

InputMapper::InputMapper(std::shared_ptr<UIWindow> window) : window_(std::move(window)) {}

InputMapper::~InputMapper() {
  if (press_ && press_->longTimer) RunLoop::main().cancel(press_->longTimer);
  if (press_ && press_->edgeTimer) RunLoop::main().cancel(press_->edgeTimer);
  closePreview();
}

void InputMapper::setClipboard(std::function<std::string()> read, std::function<void(const std::string&)> write) {
  readClipboard_ = std::move(read);
  writeClipboard_ = std::move(write);
}

// Presented views are added to the window above the root's, in the order they were presented, by
// whichever screen presented them (a child screen's alert too): the last one is on top.
std::shared_ptr<UIViewController> InputMapper::topmostViewController() const {
  const auto subviews = window_->subviews();
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
    auto* controller = dynamic_cast<UIViewController*>((*it)->owningResponder());
    if (controller && controller->isBeingPresented()) return controller->shared_from_this();
  }
  return window_->rootViewController();
}

UITextField* InputMapper::editedTextField() {
  auto* field = dynamic_cast<UITextField*>(UIResponder::currentFirstResponder());
  return field && field->isEditing() ? field : nullptr;
}

// The edited field when it is one of the alert's own: a field left editing under the alert (a
// rename the alert refused) hears nothing while the alert is up.
UITextField* InputMapper::editedFieldOf(const UIAlertController& alert) {
  auto* field = editedTextField();
  for (const auto& own : alert.textFields())
    if (field && own.get() == field) return field;
  return nullptr;
}

std::shared_ptr<ScrollAnimator> InputMapper::animatorFor(const std::shared_ptr<UIScrollView>& view) {
  std::erase_if(animators_, [](const auto& entry) { return !entry.second->scrollView(); });
  auto& animator = animators_[view.get()];
  if (!animator || animator->scrollView() != view) animator = std::make_shared<ScrollAnimator>(view);
  return animator;
}

// --- Pointer ---

void InputMapper::pointerDown(Button button, CGPoint point) {
  if (press_) {
    if (press_->button != button) return;  // one press at a time; the other button waits for it to end
    cancelPress();                          // the release of the earlier press was lost
  }
  // A preview left open for its menu: a click on the preview opens it for real, a click outside the
  // menu closes it; either goes no further.
  if (previewed_ && openPreviewing_) {
    bool inMenu = previewMenu_ && CGRectContainsPoint(previewMenu_->bounds(), local(previewMenu_, point));
    auto previewView = previewed_->view();
    if (button == Button::Left && CGRectContainsPoint(previewView->bounds(), local(previewView, point))) {
      popPreview();
      return;
    }
    if (!inMenu || button != Button::Left) {
      closePreview();
      return;
    }
  }
  auto newPress = [&] {
    press_ = std::make_unique<Press>();
    press_->button = button;
    press_->start = press_->last = point;
    press_->lastTime = RunLoop::main().now();
    return press_.get();
  };
  // The edit menu is drawn above everything: a press on an item waits for its release; a press
  // elsewhere closes the menu and goes on to what it pressed (a tooltip must not cost a click).
  if (auto menu = UIMenuController::sharedMenuController(); menu->isMenuVisible()) {
    std::vector<CGRect> items;
    OverlayGeometry::editMenuFrame(*menu, &items);
    for (size_t i = 0; i < items.size(); ++i)
      if (button == Button::Left && CGRectContainsPoint(items[i], point)) {
        newPress()->menuItem = static_cast<int>(i);
        return;
      }
    menu->setMenuVisible(false, true);
  }
  auto top = topmostViewController();
  const bool presented = top && top != window_->rootViewController() && top->isViewLoaded();
  // An alert takes every press: on an action it waits for the release, outside an action sheet's
  // popover it is a tap outside; its text fields take theirs below.
  if (auto alert = presented ? std::dynamic_pointer_cast<UIAlertController>(top) : nullptr) {
    AlertGeometry g = OverlayGeometry::alertInWindow(*alert);
    for (size_t i = 0; i < g.actionRects.size(); ++i)
      if (CGRectContainsPoint(g.actionRects[i], point)) {
        if (button != Button::Left) return;
        Press* p = newPress();
        p->alert = alert;
        p->alertAction = static_cast<int>(i);
        return;
      }
    auto alertView = alert->view();
    if (!CGRectContainsPoint(alertView->bounds(), local(alertView, point))) {
      if (OverlayGeometry::isPopoverSheet(*alert)) alert->popoverPresentationController()->dismissByTappingOutside();
      return;
    }
  } else if (presented && top->presentationStyleInEffect() == UIModalPresentationStyle::Popover) {
    // A press outside a shown popover closes it and goes no further.
    auto popoverView = top->view();
    auto popover = top->popoverPresentationController();
    if (popover && !CGRectContainsPoint(popoverView->bounds(), local(popoverView, point)) &&
        popover->dismissByTappingOutside())
      return;
  }
  Press& p = *newPress();
  auto hit = window_->hitTest(point);
  p.chain = chainFrom(hit);
  if (button == Button::Left) endEditingOutside(p.chain);
  for (const auto& v : p.chain)
    if (auto scroll = std::dynamic_pointer_cast<UIScrollView>(v)) {
      pressedScrollView_ = scroll;
      break;
    }
  if (!hit) return;

  // A press on moving content stops it where it is.
  for (const auto& v : p.chain)
    if (auto scroll = std::dynamic_pointer_cast<UIScrollView>(v)) {
      auto it = animators_.find(scroll.get());
      if (it != animators_.end() && it->second->scrollView() == scroll) it->second->stop();
    }

  p.longPress = closestRecognizer<UILongPressGestureRecognizer>(p.chain).first;
  if (button == Button::Right) {
    if ((p.previewing = previewingFor(hit))) {
      auto source = p.previewing->sourceView();
      if (auto preview = p.previewing->peek(local(source, point))) showPreview(preview);
    } else if (p.longPress) {
      p.longBegan = true;
      p.longPress->handle(UIGestureRecognizerState::Began, local(p.longPress->view()->shared_from_this(), point));
    }
    return;
  }

  if (beginRowEditPress(p, point)) return;
  for (const auto& v : p.chain)
    if (auto control = std::dynamic_pointer_cast<UIControl>(v)) {
      if (control->isEnabled()) p.control = control;
      break;
    }
  auto [pan, panDepth] = closestRecognizer<UIPanGestureRecognizer>(p.chain);
  size_t scrollDepth = p.chain.size();
  for (size_t depth = 0; depth < p.chain.size(); ++depth)
    if (auto scroll = std::dynamic_pointer_cast<UIScrollView>(p.chain[depth]); scroll && scroll->isScrollEnabled()) {
      p.scroller = animatorFor(scroll);
      scrollDepth = depth;
      break;
    }
  p.pan = pan;
  p.prefersPan = pan && panDepth <= scrollDepth;
  if (p.pan) p.pan->beginTouch(local(p.pan->view()->shared_from_this(), point));
  if (p.control) p.control->touchDown(local(p.control, point));
  if (p.longPress) {
    p.longTimer = RunLoop::main().schedule(p.longPress->minimumPressDuration(), 0, [this] {
      if (press_) {
        press_->longTimer = 0;
        beginLongPress();
      }
    });
  }
}

bool InputMapper::beginRowEditPress(Press& p, CGPoint point) {
  std::shared_ptr<UITableView> table;
  for (const auto& v : p.chain)
    if ((table = std::dynamic_pointer_cast<UITableView>(v))) break;
  if (!table || !table->isInEditMode()) return false;
  auto row = table->indexPathForRowAtPoint(local(table, point));
  auto cell = row ? table->cellForRowAtIndexPath(*row) : nullptr;
  if (!cell) return false;
  const CGPoint at = local(cell, point);
  if (cell->editingStyle() != UITableViewCellEditingStyle::None &&
      at.x < cell->groupedInset() + UITableViewCell::kEditingControlWidth) {
    p.editControl = true;
  } else if (cell->showsReorderControl() && !table->swipedRow() &&
             at.x >= cell->bounds().size.width - cell->groupedInset() - UITableViewCell::kReorderControlWidth) {
    // The grip takes the press: no tap, long press or scrolling under it.
    p.reorder = true;
    p.grab = at.y;
    table->bringSubviewToFront(cell);
  } else {
    return false;
  }
  p.editTable = table;
  p.editRow = *row;
  return true;
}

void InputMapper::dragRow() {
  Press& p = *press_;
  auto table = p.editTable;
  if (auto cell = table->cellForRowAtIndexPath(p.editRow)) {
    CGRect frame = cell->frame();
    frame.origin.y = local(table, p.last).y - p.grab;
    cell->setFrame(frame);
    table->bringSubviewToFront(cell);
  }
  if (!p.edgeTimer) {
    constexpr double kStep = 1.0 / 60;
    p.edgeTimer = RunLoop::main().schedule(kStep, kStep, [this] {
      if (press_ && press_->reorder) scrollRowDragAtEdge(kStep);
    });
  }
}

void InputMapper::scrollRowDragAtEdge(double seconds) {
  Press& p = *press_;
  auto table = p.editTable;
  const CGRect b = table->bounds();
  const UIEdgeInsets inset = table->contentInset();
  const CGFloat y = local(table, p.last).y;
  const CGFloat top = b.origin.y + inset.top, bottom = CGRectGetMaxY(b) - inset.bottom;
  CGFloat speed = 0;
  if (y < top + kEdgeZone)
    speed = -kEdgeScrollSpeed * std::min<CGFloat>(1, (top + kEdgeZone - y) / kEdgeZone);
  else if (y > bottom - kEdgeZone)
    speed = kEdgeScrollSpeed * std::min<CGFloat>(1, (y - (bottom - kEdgeZone)) / kEdgeZone);
  if (speed == 0) return;
  const CGPoint lo = table->minimumContentOffset(), hi = table->maximumContentOffset();
  CGPoint offset = table->contentOffset();
  const CGFloat moved = std::clamp(offset.y + speed * CGFloat(seconds), lo.y, hi.y);
  if (moved == offset.y) return;
  offset.y = moved;
  table->setContentOffset(offset, false);
  table->layoutIfNeeded();
  dragRow();
}

void InputMapper::endRowDrag(Press& p, bool drop) {
  if (p.edgeTimer) RunLoop::main().cancel(p.edgeTimer);
  p.edgeTimer = 0;
  auto table = p.editTable;
  if (drop)
    if (auto to = dropRow(*table, local(table, p.last)); to && table->moveRowByUser(p.editRow, *to)) return;
  // Not moved: the row goes back to its place.
  table->setNeedsLayout();
  table->layoutIfNeeded();
}

void InputMapper::beginLongPress() {
  Press& p = *press_;
  p.longBegan = true;
  // The long press takes the touch: a button under it does not fire.
  if (p.control) p.control->touchCancel();
  p.control.reset();
  auto view = p.longPress->view()->shared_from_this();
  p.longPress->handle(UIGestureRecognizerState::Began, local(view, p.last));
}

void InputMapper::pointerMoved(CGPoint point) {
  if (!press_) return;  // hovering does nothing
  Press& p = *press_;
  double now = RunLoop::main().now();
  double dt = now - p.lastTime;
  CGPoint delta{point.x - p.last.x, point.y - p.last.y};
  if (dt > 0) {
    CGPoint v{delta.x / dt, delta.y / dt};
    p.velocity = {0.8 * v.x + 0.2 * p.velocity.x, 0.8 * v.y + 0.2 * p.velocity.y};
  }
  p.last = point;
  p.lastTime = now;
  if (p.reorder) {
    p.moved = true;
    dragRow();
    return;
  }
  if (!p.moved) {
    CGFloat slop = p.longPress ? std::max(kTapSlop, p.longPress->allowableMovement()) : kTapSlop;
    if (std::hypot(point.x - p.start.x, point.y - p.start.y) <= slop) return;
    p.moved = true;
    if (p.longTimer) RunLoop::main().cancel(p.longTimer);
    p.longTimer = 0;
  }
  if (p.button == Button::Right || p.alert || p.menuItem >= 0) return;
  if (p.longBegan) {
    p.longPress->handle(UIGestureRecognizerState::Changed, local(p.longPress->view()->shared_from_this(), point));
    return;
  }
  // A slider follows the pointer; elsewhere a drag belongs to the pan recognizer or the scroll view
  // and takes the touch away from the control.
  bool controlKeeps = p.control && (std::dynamic_pointer_cast<UISlider>(p.control) ||
                                    std::dynamic_pointer_cast<UIDatePicker>(p.control) || (!p.pan && !p.scroller));
  if (controlKeeps) {
    p.control->touchMoved(local(p.control, point));
    return;
  }
  if (p.control) p.control->touchCancel();
  p.control.reset();
  // Sideways towards the leading side across a table row, before any scrolling: a swipe.
  if (!p.scrolling && !p.panning && p.scroller && std::dynamic_pointer_cast<UITableView>(p.scroller->scrollView())) {
    CGFloat dx = point.x - p.start.x, dy = point.y - p.start.y;
    if (p.swiping || (dx < 0 && std::fabs(dx) > 2 * std::fabs(dy))) {
      p.swiping = true;
      return;
    }
  }
  if (p.pan && (p.prefersPan || !p.scroller)) {
    p.panning = true;
    p.pan->moveTouch(local(p.pan->view()->shared_from_this(), point), dt);
  } else if (p.scroller) {
    if (!p.scrolling) {
      p.scrolling = true;
      p.scroller->beginDrag();
      // The first step covers the way from the press, so the content stays under the pointer.
      delta = {point.x - p.start.x, point.y - p.start.y};
    }
    p.scroller->dragBy({-delta.x, -delta.y});
  }
}

void InputMapper::pointerUp(Button button, CGPoint point) {
  if (!press_ || press_->button != button) return;
  std::unique_ptr<Press> released = std::move(press_);
  Press& p = *released;
  if (p.longTimer) RunLoop::main().cancel(p.longTimer);
  if (p.menuItem >= 0) {
    auto menu = UIMenuController::sharedMenuController();
    std::vector<CGRect> items;
    OverlayGeometry::editMenuFrame(*menu, &items);
    if (static_cast<size_t>(p.menuItem) < items.size() && CGRectContainsPoint(items[static_cast<size_t>(p.menuItem)], point))
      menu->chooseItemAtIndex(static_cast<size_t>(p.menuItem));
    return;
  }
  if (p.alert) {
    AlertGeometry g = OverlayGeometry::alertInWindow(*p.alert);
    auto i = static_cast<size_t>(p.alertAction);
    if (i < g.actionRects.size() && i < p.alert->actions().size() && CGRectContainsPoint(g.actionRects[i], point))
      p.alert->chooseAction(p.alert->actions()[i]);
    return;
  }
  if (button == Button::Right) {
    if (p.previewing) {
      auto source = p.previewing->sourceView();
      const bool overSource = source && CGRectContainsPoint(source->bounds(), local(source, point));
      if (previewed_ && previewMenu_) {
        openPreviewing_ = p.previewing;
        // Let go on one of the menu's actions: that action; over the source: the menu waits for
        // a click; anywhere else: the preview goes.
        for (const auto& item : previewMenu_->subviews())
          if (auto button = std::dynamic_pointer_cast<UIButton>(item);
              button && CGRectContainsPoint(button->bounds(), local(button, point))) {
            button->sendActionsForControlEvents(UIControlEventTouchUpInside);
            return;
          }
        if (!overSource) closePreview();
        return;
      }
      hidePreview();
      if (overSource)
        p.previewing->commit();
      else
        p.previewing->cancel();
    } else if (p.longBegan) {
      p.longPress->handle(UIGestureRecognizerState::Ended, local(p.longPress->view()->shared_from_this(), point));
    }
    return;
  }
  if (p.reorder) {
    p.last = point;
    endRowDrag(p, true);
  } else if (p.editControl) {
    auto table = p.editTable;
    auto row = table->indexPathForRowAtPoint(local(table, point));
    auto cell = row == p.editRow ? table->cellForRowAtIndexPath(*row) : nullptr;
    if (cell && local(cell, point).x < cell->groupedInset() + UITableViewCell::kEditingControlWidth)
      table->tapEditingControlAtIndexPath(p.editRow);
  } else if (p.longBegan) {
    p.longPress->handle(UIGestureRecognizerState::Ended, local(p.longPress->view()->shared_from_this(), point));
  } else if (p.control) {
    p.control->touchUp(local(p.control, point));
  } else if (p.panning) {
    p.pan->endTouch();
  } else if (p.swiping) {
    auto table = std::static_pointer_cast<UITableView>(p.scroller->scrollView());
    if (p.start.x - point.x >= kSwipeDistance)
      if (auto row = table->indexPathForRowAtPoint(local(table, p.start))) table->swipeRowAtIndexPath(*row);
  } else if (p.scrolling) {
    // A pointer that rested before the release has no speed left.
    bool rested = RunLoop::main().now() - p.lastTime > 0.1;
    CGPoint v = rested ? CGPointZero : p.velocity;
    p.scroller->endDrag({-v.x, -v.y});
  } else if (!p.moved) {
    if (p.pan) p.pan->endTouch();
    for (const auto& view : p.chain)
      if (auto item = barItemShownBy(view)) {
        item->tap();
        return;
      }
    for (const auto& view : p.chain) {
      for (const auto& r : view->gestureRecognizers()) {
        auto tap = std::dynamic_pointer_cast<UITapGestureRecognizer>(r);
        if (tap && tap->isEnabled() && tap->numberOfTapsRequired() == 1 && tap->tap(local(view, point))) return;
      }
      if (auto table = std::dynamic_pointer_cast<UITableView>(view)) {
        if (tapOpenRowAction(*table, local(table, point))) return;
        if (auto row = table->indexPathForRowAtPoint(local(table, point))) table->tapRowAtIndexPath(*row);
        return;
      }
    }
  }
}

// The peeked controller, presented over the dimmed window at most of its size, with a menu of its
// preview actions under it. Its view leaves the window when it is dismissed, so whoever opens it
// for real can take it.
void InputMapper::showPreview(const std::shared_ptr<UIViewController>& controller) {
  closePreview();
  auto presenter = topmostViewController();
  if (!presenter) return;
  controller->setModalPresentationStyle(UIModalPresentationStyle::OverFullScreen);
  presenter->presentViewController(controller, false);
  if (controller->presentingViewController() != presenter) return;  // refused (logged)
  previewed_ = controller;
  const auto actions = controller->previewActionItems();
  constexpr CGFloat kRow = 44, kGap = 8;
  const CGFloat menuHeight = actions.empty() ? 0 : kRow * CGFloat(actions.size()) + kGap;
  CGRect bounds = window_->bounds();
  CGRect area = CGRectInset(bounds, bounds.size.width * 0.08, bounds.size.height * 0.08);
  area.size.height = std::max<CGFloat>(area.size.height - menuHeight, area.size.height / 2);
  auto view = controller->view();
  previewBackdrop_ = UIView::create(bounds);
  previewBackdrop_->setBackgroundColor(UIColor::colorWithWhite(0, 0.35));
  previewBackdrop_->setUserInteractionEnabled(false);
  window_->insertSubviewBelowSubview(previewBackdrop_, view);
  view->setFrame(area);
  view->layer().setCornerRadius(14);
  view->setClipsToBounds(true);
  if (actions.empty()) return;
  previewMenu_ = UIView::create(CGRectMake(area.origin.x, CGRectGetMaxY(area) + kGap, area.size.width,
                                           kRow * CGFloat(actions.size())));
  previewMenu_->setBackgroundColor(UIColor::colorWithWhite(0.97, 1));
  previewMenu_->layer().setCornerRadius(14);
  previewMenu_->setClipsToBounds(true);
  std::weak_ptr<UIViewController> weak = controller;
  for (size_t i = 0; i < actions.size(); ++i) {
    auto button = UIButton::buttonWithType(UIButtonTypeSystem);
    button->setFrame(CGRectMake(0, kRow * CGFloat(i), area.size.width, kRow));
    button->setTitle(actions[i]->title(), UIControlStateNormal);
    if (actions[i]->style() == UIPreviewActionStyle::Destructive)
      button->setTitleColor(UIColor(1, 0.23, 0.19, 1), UIControlStateNormal);
    auto action = actions[i];
    button->addTarget(std::weak_ptr<void>(), [this, weak, action](UIControl&) {
      auto previewed = weak.lock();
      closePreview();
      if (previewed) action->perform(previewed);
    }, UIControlEventTouchUpInside);
    previewMenu_->addSubview(button);
  }
  window_->addSubview(previewMenu_);
}

void InputMapper::hidePreview() {
  if (!previewed_) return;
  auto controller = std::move(previewed_);
  previewed_.reset();
  if (previewMenu_) previewMenu_->removeFromSuperview();
  previewMenu_.reset();
  if (previewBackdrop_) previewBackdrop_->removeFromSuperview();
  previewBackdrop_.reset();
  controller->view()->layer().setCornerRadius(0);
  controller->view()->setClipsToBounds(false);
  controller->dismissViewControllerAnimated(true);
}

void InputMapper::closePreview() {
  auto previewing = std::move(openPreviewing_);
  openPreviewing_.reset();
  hidePreview();
  if (previewing) previewing->cancel();
}

void InputMapper::popPreview() {
  auto previewing = std::move(openPreviewing_);
  openPreviewing_.reset();
  hidePreview();
  if (previewing) previewing->commit();
}

void InputMapper::cancelPress() {
  if (!press_) return;
  std::unique_ptr<Press> cancelled = std::move(press_);
  Press& p = *cancelled;
  if (p.longTimer) RunLoop::main().cancel(p.longTimer);
  if (p.previewing) {
    hidePreview();
    p.previewing->cancel();
  }
  if (p.longBegan)
    p.longPress->handle(UIGestureRecognizerState::Cancelled, local(p.longPress->view()->shared_from_this(), p.last));
  if (p.control) p.control->touchCancel();
  if (p.panning) p.pan->endTouch(true);
  if (p.scrolling) p.scroller->endDrag(CGPointZero);
  if (p.reorder) endRowDrag(p, false);
}

// --- Wheel ---

void InputMapper::wheel(CGPoint delta, CGPoint point) {
  for (const auto& view : chainFrom(window_->hitTest(point))) {
    if (auto picker = std::dynamic_pointer_cast<UIDatePicker>(view); picker && picker->isEnabled()) {
      picker->scrollBy(delta.y);
      return;
    }
    auto scroll = std::dynamic_pointer_cast<UIScrollView>(view);
    if (!scroll || !scroll->isScrollEnabled()) continue;
    // A view that cannot move along the wheel's direction passes it to the one around it.
    CGPoint lo = scroll->minimumContentOffset(), hi = scroll->maximumContentOffset();
    bool vertical = delta.y != 0 && (hi.y > lo.y || scroll->bounces());
    bool horizontal = delta.x != 0 && hi.x > lo.x;
    if (!vertical && !horizontal) continue;
    animatorFor(scroll)->wheel({horizontal ? delta.x : 0, vertical ? delta.y : 0});
    return;
  }
}

// --- Keyboard ---

void InputMapper::textInput(const std::string& text) {
  if (text.empty()) return;
  if (auto* field = editedTextField()) field->typeText(text);
}

bool InputMapper::keyDown(Key key, bool shift) {
  auto top = topmostViewController();
  bool presented = top && top != window_->rootViewController();
  if (auto menu = UIMenuController::sharedMenuController(); key == Key::Escape && menu->isMenuVisible()) {
    menu->setMenuVisible(false, true);
    return true;
  }
  if (auto alert = presented ? std::dynamic_pointer_cast<UIAlertController>(top) : nullptr)
    return alertKey(*alert, key, shift);
  switch (key) {
    case Key::Return:
      if (auto* field = editedTextField()) {
        field->pressReturn();
        return true;
      }
      return offerToList(UIKeyInput::Return) || offerToScreen(top, UIKeyInput::Return);
    case Key::Escape:
      if (presented && top->presentationStyleInEffect() == UIModalPresentationStyle::Popover &&
          top->popoverPresentationController())
        return top->popoverPresentationController()->dismissByTappingOutside();
      if (auto* field = editedTextField()) return escapeField(*field);
      return offerToScreen(top, UIKeyInput::Escape);
    case Key::Tab:
      return moveFocus(shift);
    case Key::Find: {
      // The list the keyboard works on is asked first (through its controller), then the other
      // shown lists, largest first (a click in a column without search, such as the settings
      // beside the library, leaves the key to the list that searches), then the screen.
      auto list = keyboardScrollView(false);
      if (list && list->handleKeyInput(UIKeyInput::Find)) return true;
      std::shared_ptr<UIView> scope = window_;
      if (top && top != window_->rootViewController() && top->isViewLoaded()) scope = top->view();
      std::vector<std::shared_ptr<UIScrollView>> others;
      collectScrollViews(scope, false, others);
      auto area = [](const std::shared_ptr<UIScrollView>& v) { return v->bounds().size.width * v->bounds().size.height; };
      std::stable_sort(others.begin(), others.end(), [&](const auto& a, const auto& b) { return area(a) > area(b); });
      for (const auto& other : others)
        if (other != list && isVisibleInWindow(*other) && other->handleKeyInput(UIKeyInput::Find)) return true;
      return offerToScreen(top, UIKeyInput::Find);
    }
    default:
      if (auto* field = editedTextField()) return editField(*field, key);
      // A clicked date picker keeps the arrow keys.
      if (auto* picker = dynamic_cast<UIDatePicker*>(UIResponder::currentFirstResponder());
          picker && (key == Key::Up || key == Key::Down))
        return picker->handleKeyInput(key == Key::Up ? UIKeyInput::UpArrow : UIKeyInput::DownArrow);
      switch (key) {
        case Key::Up: return offerToList(UIKeyInput::UpArrow) || offerToScreen(top, UIKeyInput::UpArrow) || scrollByKey(key);
        case Key::Down:
          return offerToList(UIKeyInput::DownArrow) || offerToScreen(top, UIKeyInput::DownArrow) || scrollByKey(key);
        case Key::Left: return offerToScreen(top, UIKeyInput::LeftArrow);
        case Key::Right: return offerToScreen(top, UIKeyInput::RightArrow);
        case Key::Backspace: return offerToScreen(top, UIKeyInput::Backspace);
        case Key::Space: return offerToList(UIKeyInput::Space) || offerToScreen(top, UIKeyInput::Space);
        case Key::Delete: return offerToList(UIKeyInput::Delete) || offerToScreen(top, UIKeyInput::Delete);
        case Key::Home:
        case Key::End:
        case Key::PageUp:
        case Key::PageDown: return scrollByKey(key);
        default: return false;
      }
  }
}

bool InputMapper::alertKey(UIAlertController& alert, Key key, bool shift) {
  auto* field = editedFieldOf(alert);
  const auto& actions = alert.actions();
  auto focused = [&]() -> std::shared_ptr<UIAlertAction> {
    int i = alert.focusedActionIndex();
    return i >= 0 && static_cast<size_t>(i) < actions.size() ? actions[static_cast<size_t>(i)] : nullptr;
  };
  switch (key) {
    case Key::Return: {
      if (auto action = focused(); action && !field) return alert.chooseAction(action);
      // The edited field's delegate hears of Return first and may keep the alert up.
      if (field && !field->pressReturn()) return true;
      auto preferred = alert.preferredAction();
      return (preferred && alert.chooseAction(preferred)) || field;
    }
    case Key::Space:
      if (auto action = focused(); action && !field) return alert.chooseAction(action);
      return false;
    case Key::Escape:
      for (const auto& action : actions)
        if (action->style() == UIAlertActionStyle::Cancel) return alert.chooseAction(action);
      if (OverlayGeometry::isPopoverSheet(alert)) return alert.popoverPresentationController()->dismissByTappingOutside();
      return false;
    case Key::Tab:
      return moveAlertFocus(alert, shift, true);
    case Key::Up:
    case Key::Down:
    case Key::Left:
    case Key::Right:
      if (field) return editField(*field, key);
      return moveAlertFocus(alert, key == Key::Up || key == Key::Left, false);
    default:
      return field && editField(*field, key);
  }
}

// Tab walks the alert's fields, then its enabled actions in the order they are drawn, and wraps;
// the arrow keys walk the actions only. A focused action takes the keyboard from the fields.
bool InputMapper::moveAlertFocus(UIAlertController& alert, bool backwards, bool withFields) {
  struct Stop {
    std::shared_ptr<UITextField> field;
    int action = -1;
  };
  std::vector<Stop> stops;
  if (withFields)
    for (const auto& field : alert.textFields())
      if (field->isEnabled() && isVisibleInWindow(*field)) stops.push_back({field, -1});
  for (size_t i : alert.actionsInDrawnOrder())
    if (alert.actions()[i]->isEnabled()) stops.push_back({nullptr, static_cast<int>(i)});
  if (stops.empty()) return false;
  const UIResponder* current = UIResponder::currentFirstResponder();
  std::optional<size_t> at;
  for (size_t i = 0; i < stops.size(); ++i)
    if ((stops[i].field && stops[i].field.get() == current) ||
        (!stops[i].field && stops[i].action == alert.focusedActionIndex() && !editedFieldOf(alert)))
      at = i;
  const size_t n = stops.size();
  size_t next = !at ? (backwards ? n - 1 : 0) : backwards ? (*at + n - 1) % n : (*at + 1) % n;
  const Stop& stop = stops[next];
  if (stop.field) {
    alert.setFocusedActionIndex(-1);
    return stop.field->becomeFirstResponder();
  }
  if (auto* editing = editedFieldOf(alert)) editing->resignFirstResponder();
  alert.setFocusedActionIndex(stop.action);
  return true;
}

bool InputMapper::escapeField(UITextField& field) {
  auto protector = field.shared_from_this();
  if (auto bar = std::dynamic_pointer_cast<UISearchBar>(field.superview())) bar->clickCancelButton();
  if (field.isFirstResponder()) field.resignFirstResponder();
  return true;
}

void InputMapper::endEditingOutside(const ViewChain& chain) {
  auto* field = editedTextField();
  if (!field) return;
  auto bar = std::dynamic_pointer_cast<UISearchBar>(field->superview());
  for (const auto& v : chain)
    if (v.get() == field || (bar && v == bar)) return;
  // A press on something presented over the field (an alert saying why a name was refused) leaves
  // it editing; an alert's own fields belong to the alert, whose buttons read them.
  auto top = topmostViewController();
  if (top && top != window_->rootViewController() && top->isViewLoaded() && !field->isDescendantOfView(top->view()))
    return;
  for (UIResponder* r = field->nextResponder(); r; r = r->nextResponder())
    if (auto* controller = dynamic_cast<UIViewController*>(r)) {
      if (dynamic_cast<UIAlertController*>(controller)) return;
      break;
    }
  auto protector = field->shared_from_this();
  field->resignFirstResponder();
}

std::shared_ptr<UIScrollView> InputMapper::keyboardScrollView(bool scrollingOnly) const {
  auto top = topmostViewController();
  std::shared_ptr<UIView> scope = window_;
  if (top && top != window_->rootViewController() && top->isViewLoaded()) scope = top->view();
  if (auto last = pressedScrollView_.lock(); last && last->isDescendantOfView(scope) && isVisibleInWindow(*last) &&
                                              (!scrollingOnly || scrollsVertically(*last)))
    return last;
  std::vector<std::shared_ptr<UIScrollView>> views;
  collectScrollViews(scope, scrollingOnly, views);
  std::shared_ptr<UIScrollView> largest;
  CGFloat area = 0;
  for (const auto& v : views) {
    CGFloat a = v->bounds().size.width * v->bounds().size.height;
    if (a > area) {
      area = a;
      largest = v;
    }
  }
  return largest;
}

bool InputMapper::scrollByKey(Key key) {
  auto scroll = keyboardScrollView(true);
  if (!scroll) return false;
  if (auto it = animators_.find(scroll.get()); it != animators_.end() && it->second->scrollView() == scroll)
    it->second->stop();
  const CGPoint lo = scroll->minimumContentOffset(), hi = scroll->maximumContentOffset();
  const UIEdgeInsets inset = scroll->contentInset();
  const CGFloat page = std::max(kLineStep, scroll->bounds().size.height - inset.top - inset.bottom - kLineStep);
  CGPoint offset = scroll->contentOffset();
  switch (key) {
    case Key::Up: offset.y -= kLineStep; break;
    case Key::Down: offset.y += kLineStep; break;
    case Key::PageUp: offset.y -= page; break;
    case Key::PageDown: offset.y += page; break;
    case Key::Home: offset.y = lo.y; break;
    case Key::End: offset.y = hi.y; break;
    default: return false;
  }
  offset.y = std::clamp(offset.y, lo.y, hi.y);
  scroll->setContentOffset(offset, false);
  scroll->flashScrollIndicators();
  return true;
}

// A key nothing else took goes to the topmost screen's innermost shown child (a navigation's top
// screen), and from there up the responder chain.
bool InputMapper::offerToList(UIKeyInput key) {
  auto list = keyboardScrollView(false);
  return list && list->handleKeyInput(key);
}

bool InputMapper::offerToScreen(const std::shared_ptr<UIViewController>& top, UIKeyInput key) {
  if (!top) return false;
  // A modal panel over the screen on top (it swallows the clicks meant for the screen) hears first.
  if (auto panel = top->isViewLoaded() ? ProgressHUD::HUDForView(top->view()) : nullptr; panel && panel->handleKeyInput(key))
    return true;
  std::shared_ptr<UIViewController> screen = top;
  while (!screen->childViewControllers().empty()) screen = screen->childViewControllers().back();
  return screen->handleKeyInput(key);
}

bool InputMapper::moveFocus(bool backwards) {
  auto top = topmostViewController();
  std::shared_ptr<UIView> scope = window_;
  if (top && top != window_->rootViewController() && top->isViewLoaded()) scope = top->view();
  std::vector<std::shared_ptr<UITextField>> fields;
  collectTextFields(scope, fields);
  if (fields.empty()) return false;
  UIResponder* current = UIResponder::currentFirstResponder();
  size_t n = fields.size();
  size_t next = backwards ? n - 1 : 0;
  for (size_t i = 0; i < n; ++i)
    if (fields[i].get() == current) next = backwards ? (i + n - 1) % n : (i + 1) % n;
  return fields[next]->becomeFirstResponder();
}

bool InputMapper::editField(UITextField& field, Key key) {
  std::u16string text = toUtf16(field.text());
  NSRange selection = field.selectedRange();
  size_t start = selection.location == NSNotFound ? text.size() : static_cast<size_t>(selection.location);
  size_t end = std::min(text.size(), start + static_cast<size_t>(std::max<NSInteger>(0, selection.length)));
  auto caretAt = [&](size_t at) {
    field.setSelectedRange({static_cast<NSInteger>(at), 0});
    return true;
  };
  // Nothing leaves a secure field.
  auto copySelection = [&] {
    if (field.isSecureTextEntry() || end <= start || !writeClipboard_) return false;
    writeClipboard_(fromUtf16(text.substr(start, end - start)));
    return true;
  };
  switch (key) {
    case Key::Backspace:
      return field.deleteBackward();
    case Key::Delete:
      if (end == start) {
        size_t units = unitsAfter(text, start);
        if (units == 0) return false;
        field.setSelectedRange({static_cast<NSInteger>(start), static_cast<NSInteger>(units)});
      }
      return field.deleteBackward();
    case Key::Left:
      return caretAt(end > start ? start : start - unitsBefore(text, start));
    case Key::Right:
      return caretAt(end > start ? end : end + unitsAfter(text, end));
    case Key::Home:
      return caretAt(0);
    case Key::End:
      return caretAt(text.size());
    case Key::SelectAll:
      field.selectAll();
      return true;
    case Key::Copy:
      return copySelection();
    case Key::Cut:
      return copySelection() && field.deleteBackward();
    case Key::Paste: {
      std::string pasted = readClipboard_ ? readClipboard_() : std::string();
      return !pasted.empty() && field.typeText(pasted);
    }
    default:
      return false;
  }
}

bool InputMapper::isScrolling() const {
  for (const auto& [view, animator] : animators_)
    if (animator->isAnimating()) return true;
  return false;
}
