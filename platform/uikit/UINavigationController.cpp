/*
 * Runs a stack of child controllers and keeps the navigation bar, toolbar and root view in step
 * with it. Each stack change edits stack_, then calls transition with the previous top. transition
 * swaps the top view in the container and rebuilds the bar items from every controller's
 * navigation item and the toolbar from the top's toolbar items. It sends appearance calls and
 * delegate callbacks only while this controller has appeared. Parent-child calls bracket each
 * change: willMove before it, then removeFromParent or didMove after the transition. The bar and
 * toolbar are made lazily through the factories, and the container's layout calls back into
 * layoutContent through a weak pointer.
 */
#include "platform/uikit/UINavigationController.h"

#include <algorithm>

#include "platform/foundation/NSLog.h"

namespace {
// The root view of a navigation controller: lays out bar, content and toolbar.
class NavigationContainerView : public UIView {
 public:
  explicit NavigationContainerView(CGRect frame, std::function<void()> layout)
      : UIView(frame), layout_(std::move(layout)) {}
  void layoutSubviews() override {
    if (layout_) layout_();
  }

 private:
  std::function<void()> layout_;
};
}  // namespace

// A null root gives an empty stack.
std::shared_ptr<UINavigationController> UINavigationController::createWithRootViewController(const ControllerPtr& root) {
  auto nav = std::make_shared<UINavigationController>();
  if (root) nav->pushViewController(root, false);
  return nav;
}

const std::shared_ptr<UINavigationBar>& UINavigationController::navigationBar() {
  if (!navigationBar_) {
    // A factory that returns null falls back to a plain bar.
    navigationBar_ = barClass_ ? barClass_() : nullptr;
    if (!navigationBar_) navigationBar_ = std::make_shared<UINavigationBar>();
    // The bar owns the back action, so it captures the controller weakly; a strong capture would
    // make the controller and its bar own each other.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    navigationBar_->setBackAction([weak] {
      if (auto self = std::static_pointer_cast<UINavigationController>(weak.lock()))
        self->popViewControllerAnimated(true);
    });
  }
  return navigationBar_;
}

const std::shared_ptr<UIToolbar>& UINavigationController::toolbar() {
  if (!toolbar_) {
    toolbar_ = toolbarClass_ ? toolbarClass_() : nullptr;
    if (!toolbar_) toolbar_ = std::make_shared<UIToolbar>();
    toolbar_->setHidden(toolbarHidden_);
  }
  return toolbar_;
}

void UINavigationController::loadView() {
  std::weak_ptr<UIViewController> weak = weak_from_this();
  // The container reaches this controller weakly, because the controller owns the container as its
  // view.
  auto container = std::make_shared<NavigationContainerView>(CGRectMake(0, 0, 375, 667), [weak] {
    if (auto self = std::static_pointer_cast<UINavigationController>(weak.lock())) self->layoutContent();
  });
  setView(container);
  container->addSubview(navigationBar());
  container->addSubview(toolbar());
  // The top view goes in at index 0 so the bar and toolbar are drawn above it.
  if (auto top = topViewController()) container->insertSubview(top->view(), 0);
  refreshBars();
}

void UINavigationController::layoutContent() {
  auto root = viewIfLoaded();
  if (!root) return;
  const CGRect b = root->bounds();
  CGFloat top = 0, bottom = b.size.height;
  // navigationBar_ and toolbar_ are used unchecked: this runs only from the container's layout,
  // and both were made in loadView before the container could lay out.
  navigationBar_->setHidden(navigationBarHidden_);
  if (!navigationBarHidden_) {
    navigationBar_->setFrame(CGRectMake(0, 0, b.size.width, UINavigationBar::kHeight));
    top = UINavigationBar::kHeight;
  }
  toolbar_->setHidden(toolbarHidden_);
  if (!toolbarHidden_) {
    toolbar_->setFrame(CGRectMake(0, b.size.height - UIToolbar::kHeight, b.size.width, UIToolbar::kHeight));
    bottom -= UIToolbar::kHeight;
  }
  // The top view is framed only if it is a subview of the root. With bounds 375×667, the bar shown
  // and the toolbar hidden, it gets (0, 44, 375, 623); max keeps the height at 0 when the bars are
  // taller than the bounds.
  if (auto topController = topViewController())
    if (auto v = topController->viewIfLoaded(); v && v->superview() == root)
      v->setFrame(CGRectMake(0, top, b.size.width, std::max<CGFloat>(0, bottom - top)));
}

void UINavigationController::refreshBars() {
  std::vector<std::shared_ptr<UINavigationItem>> items;
  // There is one navigation item per controller, bottom first, so the bar's back item is that of
  // the controller just below the top.
  for (const auto& c : stack_) items.push_back(c->navigationItem());
  navigationBar()->setItems(std::move(items));
  auto top = topViewController();
  toolbar()->setItems(top ? top->toolbarItems() : UIToolbar::Items{});
}

void UINavigationController::toolbarItemsDidChange(bool) {
  auto top = topViewController();
  toolbar()->setItems(top ? top->toolbarItems() : UIToolbar::Items{});
}

void UINavigationController::navigationItemDidChange() { navigationBar()->refresh(); }

std::vector<UIViewController::ControllerPtr> UINavigationController::childViewControllersForAppearance() const {
  if (auto top = topViewController()) return {top};
  return {};
}

// When this controller finishes appearing, the delegate hears didShow for the top controller, with
// animated false.
void UINavigationController::appearanceTransitionDidEnd(bool appeared) {
  if (!appeared) return;
  if (auto top = topViewController())
    if (auto d = delegate_.lock()) d->didShowViewController(*this, top, false);
}

void UINavigationController::transition(const ControllerPtr& from, bool animated) {
  // The protector keeps this controller alive while delegate and appearance callbacks run.
  auto protector = shared_from_this();
  auto to = topViewController();
  // If the top controller is unchanged, only the bars are refreshed; no appearance or delegate
  // calls are made.
  if (from == to) {
    refreshBars();
    return;
  }
  const bool shown = appearance() == Appearance::Appeared;
  // The arriving screen's view exists before anyone hears of the transition.
  if (to && isViewLoaded()) to->loadViewIfNeeded();
  auto d = delegate_.lock();
  if (d && to && shown) d->willShowViewController(*this, to, animated);
  if (shown && from) from->beginAppearanceTransition(false, animated);
  if (shown && to) to->beginAppearanceTransition(true, animated);
  if (auto root = viewIfLoaded()) {
    if (from)
      if (auto v = from->viewIfLoaded(); v && v->superview() == root) v->removeFromSuperview();
    if (to) root->insertSubview(to->view(), 0);
    refreshBars();
    root->setNeedsLayout();
    root->layoutIfNeeded();
  } else {
    refreshBars();
  }
  // Appearance calls end in the order they began, leaving screen first, and then the delegate
  // hears didShow.
  if (shown && from) from->endAppearanceTransition();
  if (shown && to) to->endAppearanceTransition();
  if (d && to && shown) d->didShowViewController(*this, to, animated);
}

void UINavigationController::pushViewController(const ControllerPtr& controller, bool animated) {
  // A null controller, one that already has a parent, or one already in the stack is logged and
  // ignored.
  if (!controller || controller->parentViewController() ||
      std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
    NSLog("Pushing a controller that is already in a container is not supported");
    return;
  }
  auto self = shared_from_this();
  auto from = topViewController();
  // The child is added before the stack changes, and it hears didMoveToParent only after its
  // appearance transition.
  addChildViewController(controller);
  stack_.push_back(controller);
  transition(from, animated);
  controller->didMoveToParentViewController(self);
}

UIViewController::ControllerPtr UINavigationController::popViewControllerAnimated(bool animated) {
  // With only the root, or an empty stack, nothing is popped.
  if (stack_.size() < 2) return nullptr;
  auto popped = popToViewController(stack_[stack_.size() - 2], animated);
  return popped.empty() ? nullptr : popped.front();
}

std::vector<UIViewController::ControllerPtr> UINavigationController::popToRootViewControllerAnimated(bool animated) {
  if (stack_.empty()) return {};
  return popToViewController(stack_.front(), animated);
}

std::vector<UIViewController::ControllerPtr> UINavigationController::popToViewController(const ControllerPtr& target,
                                                                                         bool animated) {
  auto it = std::find(stack_.begin(), stack_.end(), target);
  // A target that is not in the stack, or that is already the top, pops nothing and makes no
  // calls.
  if (it == stack_.end() || it + 1 == stack_.end()) return {};
  auto protector = shared_from_this();
  auto from = topViewController();
  std::vector<ControllerPtr> popped(it + 1, stack_.end());
  for (const auto& c : popped) c->willMoveToParentViewController(nullptr);
  stack_.erase(it + 1, stack_.end());
  transition(from, animated);
  // Popped controllers leave their parent only after the transition, so the old top gets its
  // disappearance calls while still a child.
  for (const auto& c : popped) c->removeFromParentViewController();
  return popped;
}

void UINavigationController::setViewControllers(std::vector<ControllerPtr> controllers, bool animated) {
  // Null entries are dropped. Controllers in both the old and new lists stay children and get no
  // parent-change calls.
  std::erase(controllers, nullptr);
  auto self = shared_from_this();
  auto from = topViewController();
  std::vector<ControllerPtr> leaving, arriving;
  for (const auto& c : stack_)
    if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) leaving.push_back(c);
  for (const auto& c : controllers)
    if (std::find(stack_.begin(), stack_.end(), c) == stack_.end()) arriving.push_back(c);
  for (const auto& c : leaving) c->willMoveToParentViewController(nullptr);
  for (const auto& c : arriving) addChildViewController(c);
  stack_ = std::move(controllers);
  transition(from, animated);
  // The leaving top was hidden by the transition; now it and the others leave.
  for (const auto& c : leaving) c->removeFromParentViewController();
  for (const auto& c : arriving) c->didMoveToParentViewController(self);
}

UIViewController::ControllerPtr UINavigationController::visibleViewController() const {
  if (auto presented = presentedViewController()) return presented;
  return topViewController();
}

void UINavigationController::setToolbarHidden(bool hidden, bool animated) {
  toolbarHidden_ = hidden;
  if (!hidden) toolbarItemsDidChange(animated);  // the top screen may answer with new items
  toolbar()->setHidden(hidden);
  if (auto root = viewIfLoaded()) {
    root->setNeedsLayout();
    root->layoutIfNeeded();
  }
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool) {
  navigationBarHidden_ = hidden;
  navigationBar()->setHidden(hidden);
  if (auto root = viewIfLoaded()) {
    root->setNeedsLayout();
    root->layoutIfNeeded();
  }
}

// Showing a controller pushes it, always animated.
void UINavigationController::showViewController(const ControllerPtr& controller, const std::shared_ptr<void>&) {
  pushViewController(controller, true);
}
