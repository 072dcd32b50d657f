/*
 * Implements the screen controller: a root view loaded on first access, parent/child containment,
 * modal presentation and dismissal, appearance callbacks, trait inheritance and preview
 * registration. Presentation sets the presented_/presenting_ links, frames the presented view
 * against hostBounds and adds it to the presenter's window, with begin/end appearance transitions
 * around it on the covered screen and on the new one. Dismissal walks the same links back.
 * Appearance calls travel down children_ through childViewControllersForAppearance, and
 * transitionChildren_ records which children were reached so each begin is paired with an end.
 * Traits resolve upward through own traits, a parent's per-child overrides, the parent, the
 * presenter and the current collection, and notifyTraitChange pushes changes back down the same
 * paths.
 */
#include "platform/uikit/UIViewController.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISplitViewController.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewControllerPreviewing.h"
#include "platform/uikit/UIWindow.h"

namespace {
// The size a root view gets before anyone places it: the main screen's.
CGRect defaultViewFrame() { return UIScreen::mainScreen().bounds(); }

// Completions never run inline: they are queued on the main queue, so present and dismiss have
// returned before one runs. An empty function is dropped.
void runLater(UIViewController::Completion completion) {
  if (completion) dispatch_async_main(std::move(completion));
}

// The dynamic type name from typeid, used only in log messages; its spelling is
// implementation-defined.
std::string nameOf(const UIViewController* c) { return typeid(*c).name(); }

// Only these two styles hide what lies behind them, so only they make the presenter's screen
// disappear. Sheets, popovers and the Over styles leave it shown.
bool covers(UIModalPresentationStyle style) {
  return style == UIModalPresentationStyle::FullScreen || style == UIModalPresentationStyle::CurrentContext;
}
}  // namespace

// Releases the view's back link only if it still names this controller, since the view may outlive
// it or already belong to another controller. Preview contexts detach their recognizers.
UIViewController::~UIViewController() {
  if (view_ && view_->owningResponder() == this) view_->setOwningResponder(nullptr);
  for (auto& context : previewing_) context->uninstall();
}

// --- View ---

std::shared_ptr<UIView> UIViewController::view() {
  // loadingView_ blocks re-entry: a call to view() from inside loadView returns the still-null
  // view instead of recursing. If an override of loadView sets no view, a view the size of the
  // main screen is made, so view() is never null afterwards. The flag is cleared before
  // viewDidLoad so that view() works there.
  if (!view_ && !loadingView_) {
    loadingView_ = true;
    loadView();
    if (!view_) setView(UIView::create(defaultViewFrame()));
    loadingView_ = false;
    viewDidLoad();
  }
  return view_;
}

void UIViewController::setView(std::shared_ptr<UIView> view) {
  // Only a view still owned by this controller is released; the new view is told that this
  // controller owns it.
  if (view_ && view_->owningResponder() == this) view_->setOwningResponder(nullptr);
  view_ = std::move(view);
  if (view_) view_->setOwningResponder(this);
}

void UIViewController::loadView() { setView(UIView::create(defaultViewFrame())); }

// --- Appearance ---

std::vector<UIViewController::ControllerPtr> UIViewController::childViewControllersForAppearance() const {
  // Uses viewIfLoaded so asking never loads a view. Children whose view is unloaded, or not inside
  // ours, are left out of the transition.
  std::vector<ControllerPtr> result;
  if (!view_) return result;
  for (const auto& child : children_) {
    auto childView = child->viewIfLoaded();
    if (childView && childView->isDescendantOfView(view_.get())) result.push_back(child);
  }
  return result;
}

void UIViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
  // Appearing when already Appearing or Appeared, or disappearing when already Disappearing or
  // Disappeared, returns at once, so repeated calls never send a second will call. The protector
  // keeps this alive if a callback drops the last outside owner.
  if (isAppearing ? isShown() : !isShown()) return;
  auto protector = shared_from_this();
  if (isAppearing) loadViewIfNeeded();
  appearance_ = isAppearing ? Appearance::Appearing : Appearance::Disappearing;
  inTransition_ = true;
  transitionAppearing_ = isAppearing;
  if (isAppearing)
    viewWillAppear(animated);
  else
    viewWillDisappear(animated);
  // The reached children are remembered weakly so endAppearanceTransition finishes exactly these,
  // even if children_ changes between begin and end.
  transitionChildren_.clear();
  for (const auto& child : childViewControllersForAppearance()) {
    transitionChildren_.push_back(child);
    child->beginAppearanceTransition(isAppearing, animated);
  }
}

// Does nothing unless a begin came first. The did calls always pass false for animated.
void UIViewController::endAppearanceTransition() {
  if (!inTransition_) return;
  auto protector = shared_from_this();
  inTransition_ = false;
  appearance_ = transitionAppearing_ ? Appearance::Appeared : Appearance::Disappeared;
  if (transitionAppearing_)
    viewDidAppear(false);
  else
    viewDidDisappear(false);
  // The list is moved out before the children run, so a child callback that begins a new
  // transition here starts from an empty list. appearanceTransitionDidEnd runs last, after every
  // child has finished.
  auto children = std::move(transitionChildren_);
  transitionChildren_.clear();
  for (const auto& weak : children)
    if (auto child = weak.lock()) child->endAppearanceTransition();
  appearanceTransitionDidEnd(appearance_ == Appearance::Appeared);
}

void UIViewController::rootViewMovedToWindow(bool inWindow) {
  // Acts only for a child of an appeared parent, outside any transition, whose shown state differs
  // from inWindow. It then runs a whole unanimated begin/end pair at once.
  if (inTransition_) return;
  auto parent = parent_.lock();
  if (!parent || parent->appearance() != Appearance::Appeared) return;
  if (inWindow == isShown()) return;
  beginAppearanceTransition(inWindow, false);
  endAppearanceTransition();
}

// --- Title and items ---

void UIViewController::setTitle(const std::string& title) {
  title_ = title;
  // Creates the navigation item if needed, so both titles stay equal.
  navigationItem()->setTitle(title);
}

const std::shared_ptr<UINavigationItem>& UIViewController::navigationItem() {
  // Made on first use, taking the title set so far.
  if (!navigationItem_) navigationItem_ = std::make_shared<UINavigationItem>(title_);
  return navigationItem_;
}

void UIViewController::setToolbarItems(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool animated) {
  toolbarItems_ = std::move(items);
  // The navigation controller is told only when this controller is its top one.
  if (auto nav = navigationController(); nav && nav->topViewController().get() == this)
    nav->toolbarItemsDidChange(animated);
}

// --- Containment ---

void UIViewController::addChildViewController(const ControllerPtr& child) {
  // Null, self, and a child already here are ignored. A child with another parent is first
  // detached with will/did calls for a null parent, then gets willMove for this one. didMove is
  // left to the caller after it places the view.
  if (!child || child.get() == this) return;
  auto self = shared_from_this();
  if (child->parent_.lock() == self) return;
  if (child->parent_.lock()) {
    child->willMoveToParentViewController(nullptr);
    child->removeFromParentViewController();
  }
  child->willMoveToParentViewController(self);
  children_.push_back(child);
  child->parent_ = self;
}

void UIViewController::removeFromParentViewController() {
  auto parent = parent_.lock();
  if (!parent) return;
  auto self = shared_from_this();
  // self holds a reference while the parent's children_ entry, possibly the last owner, is erased.
  // Any trait override for this child is dropped with it.
  std::erase(parent->children_, self);
  std::erase_if(parent->traitOverrides_, [&](const auto& entry) { return entry.first.lock() == self; });
  parent_.reset();
  didMoveToParentViewController(nullptr);
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
  // Walks parent links upward starting at the parent and returns the first match, or null.
  for (auto c = parent_.lock(); c; c = c->parent_.lock())
    if (auto nav = std::dynamic_pointer_cast<UINavigationController>(c)) return nav;
  return nullptr;
}

std::shared_ptr<UISplitViewController> UIViewController::splitViewController() const {
  for (auto c = parent_.lock(); c; c = c->parent_.lock())
    if (auto split = std::dynamic_pointer_cast<UISplitViewController>(c)) return split;
  return nullptr;
}

// --- Presentation ---

void UIViewController::setModalPresentationStyle(UIModalPresentationStyle style) {
  modalPresentationStyle_ = style;
  // effectiveStyle_ follows the chosen style only while not presented, so a running presentation
  // keeps its adapted style. The popover controller is made once and kept if the style later
  // changes.
  if (!presenting_.lock()) effectiveStyle_ = style;
  if (style == UIModalPresentationStyle::Popover && !popover_)
    popover_ = std::make_shared<UIPopoverPresentationController>(this);
}

void UIViewController::setPreferredContentSize(CGSize size) { preferredContentSize_ = size; }

UIViewController::ControllerPtr UIViewController::presentingViewController() const {
  // Walks up from this controller, so a child inside a presented container returns the controller
  // that presented that container.
  for (const UIViewController* c = this; c;) {
    if (auto presenter = c->presenting_.lock()) return presenter;
    auto parent = c->parent_.lock();
    c = parent.get();
  }
  return nullptr;
}

// The outermost container reached through parent links, or this controller if it has no parent.
UIViewController* UIViewController::coveredRoot() {
  UIViewController* root = this;
  while (auto parent = root->parent_.lock()) root = parent.get();
  return root;
}

// Example: a root view of 320×480 that is not in a window gives {0, 0, 320, 480}. No loaded root
// view, or an empty one without a window, gives the main screen's bounds.
CGRect UIViewController::hostBounds() const {
  const UIViewController* root = this;
  while (auto parent = root->parent_.lock()) root = parent.get();
  if (auto v = root->viewIfLoaded()) {
    if (auto window = v->window()) return window->bounds();
    if (!CGRectIsEmpty(v->bounds())) return {{0, 0}, v->bounds().size};
  }
  return defaultViewFrame();
}

void UIViewController::presentViewController(const ControllerPtr& controller, bool animated, Completion completion) {
  if (!controller) return;
  // Refusals log and return before any state changes, and the completion is dropped.
  if (presented_) {
    NSLog("Attempt to present %@ on %@ which is already presenting %@", nameOf(controller.get()), nameOf(this),
          nameOf(presented_.get()));
    return;
  }
  if (controller.get() == this || controller->presenting_.lock() || controller->parent_.lock()) {
    NSLog("Attempt to present %@ which is already shown", nameOf(controller.get()));
    return;
  }
  auto self = shared_from_this();

  UIModalPresentationStyle style = controller->modalPresentationStyle_;
  // In a compact width popovers adapt (as their delegate says) and sheets fill the screen.
  if (traitCollection().horizontalSizeClass == UIUserInterfaceSizeClass::Compact) {
    if (style == UIModalPresentationStyle::Popover && controller->popover_)
      style = controller->popover_->adaptiveStyle();
    else if (style == UIModalPresentationStyle::FormSheet || style == UIModalPresentationStyle::PageSheet)
      style = UIModalPresentationStyle::FullScreen;
  }
  // The adapted style is recorded before the links, so presentationStyleInEffect reports it during
  // the appearance calls.
  controller->effectiveStyle_ = style;
  presented_ = controller;
  controller->presenting_ = self;

  CGRect host = hostBounds();
  // Loads the presented view (loadView, viewDidLoad) before its frame is set.
  auto presentedView = controller->view();
  CGRect frame = {{0, 0}, host.size};
  if (style == UIModalPresentationStyle::Popover) {
    frame = controller->popover_->place(host);
  } else if (style == UIModalPresentationStyle::FormSheet || style == UIModalPresentationStyle::PageSheet) {
    // 540 × 620 unless the sheet asks for its own size; never larger than the window.
    CGSize wanted = controller->preferredContentSize();
    // Example: a 1024×768 host with no preferred size gives 540×620 at (242, 74). A 700×600 host
    // clamps the sheet to 540×600 at (80, 0).
    if (wanted.width <= 0) wanted.width = 540;
    if (wanted.height <= 0) wanted.height = 620;
    CGSize size{std::min<CGFloat>(wanted.width, host.size.width), std::min<CGFloat>(wanted.height, host.size.height)};
    frame = {{std::round((host.size.width - size.width) / 2), std::round((host.size.height - size.height) / 2)}, size};
    // What lies behind a sheet is dimmed and takes no touches until the sheet goes.
    controller->dimming_ = UIView::create(CGRect{{0, 0}, host.size});
    // Black at 40% alpha. The flexible mask keeps it covering the window when the window resizes.
    controller->dimming_->setBackgroundColor(UIColor(0, 0, 0, 0.4));
    controller->dimming_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  }
  presentedView->setFrame(frame);

  ControllerPtr covered;
  // Only a full-screen or current-context presentation hides anything, and only the presenter's
  // outermost container, and only if that container is currently shown.
  if (covers(style)) {
    covered = coveredRoot()->shared_from_this();
    if (!covered->isShown()) covered = nullptr;
  }
  controller->covered_ = covered;
  // Order: covered will-disappear, presented will-appear, views inserted, covered did-disappear,
  // presented did-appear. If the presenter's root view is not in a window the views are not added,
  // yet the links and appearance states still change.
  if (covered) covered->beginAppearanceTransition(false, animated);
  controller->beginAppearanceTransition(true, animated);
  // The presented view lives in the presenter's window so that it is drawn above the screens.
  if (auto v = coveredRoot()->viewIfLoaded())
    if (auto window = v->window()) {
      if (controller->dimming_) window->addSubview(controller->dimming_);
      window->addSubview(presentedView);
    }
  if (covered) covered->endAppearanceTransition();
  controller->endAppearanceTransition();
  runLater(std::move(completion));
}

void UIViewController::tearDownPresentationChain(bool animated) {
  std::vector<ControllerPtr> chain;
  // Collects the presented chain upward from this controller. chain also keeps each controller
  // alive after its presenter link is reset below. Example: A presents B full screen and B
  // presents C full screen; the chain is collected as [B, C] and reversed to [C, B].
  for (auto c = presented_; c; c = c->presented_) chain.push_back(c);
  std::reverse(chain.begin(), chain.end());  // topmost first
  auto self = shared_from_this();
  for (const auto& c : chain) {
    c->beginAppearanceTransition(false, animated);
    auto covered = c->covered_.lock();
    c->covered_.reset();
    // A covered screen that is itself going away stays hidden.
    bool coveredLeaves = std::any_of(chain.begin(), chain.end(),
                                     [&](const ControllerPtr& other) { return other == covered; });
    // In that example, when B has no parent, C's covered screen is B, which is leaving, so B gets
    // no appear calls. B's covered screen, A's root, reappears.
    if (covered && !coveredLeaves) covered->beginAppearanceTransition(true, animated);
    if (auto v = c->viewIfLoaded()) v->removeFromSuperview();
    if (c->dimming_) c->dimming_->removeFromSuperview();
    c->dimming_.reset();
    c->endAppearanceTransition();
    if (covered && !coveredLeaves) covered->endAppearanceTransition();
    // Breaking the presenter link drops the owning reference to c; chain still holds c until the
    // loop ends.
    if (auto presenter = c->presenting_.lock()) presenter->presented_.reset();
    c->presenting_.reset();
  }
}

void UIViewController::dismissViewControllerAnimated(bool animated, Completion completion) {
  auto self = shared_from_this();
  ControllerPtr presenter;
  // Chooses where to tear down from. If this controller presents, teardown starts here. Otherwise
  // it starts at the controller that presented this one, which removes this one and all above it.
  // Otherwise the parent handles it, so a child inside a presented container dismisses that
  // container. With none of these the completion is dropped.
  if (presented_) {
    presenter = self;
  } else if (auto p = presenting_.lock()) {
    presenter = p;
  } else if (auto parent = parent_.lock()) {
    parent->dismissViewControllerAnimated(animated, std::move(completion));
    return;
  } else {
    return;
  }
  presenter->tearDownPresentationChain(animated);
  runLater(std::move(completion));
}

void UIViewController::showViewController(const ControllerPtr& controller, const std::shared_ptr<void>&) {
  // The sender is unused. With a navigation ancestor the controller is pushed animated; otherwise
  // it is presented animated.
  if (auto nav = navigationController())
    nav->pushViewController(controller, true);
  else
    presentViewController(controller, true);
}

// Only the flag is stored; animated is ignored.
void UIViewController::setEditing(bool editing, bool) { editing_ = editing; }

// --- Traits ---

UITraitCollection UIViewController::traitCollection() const {
  // Own traits win over everything inherited. A parent's override is found by matching this
  // controller in the parent's list, and a presented root inherits from its presenter.
  if (ownTraits_) return *ownTraits_;
  if (auto parent = parent_.lock()) {
    for (const auto& [child, traits] : parent->traitOverrides_)
      if (child.lock().get() == this) return traits;
    return parent->traitCollection();
  }
  if (auto presenter = presenting_.lock()) return presenter->traitCollection();
  return UITraitCollection::current();
}

void UIViewController::setOverrideTraitCollection(const std::optional<UITraitCollection>& traits,
                                                  const ControllerPtr& child) {
  // Only direct children are accepted. Erasing before adding keeps at most one entry per child,
  // and nullopt just erases. The subtree is told only when the effective traits actually changed.
  if (!child || child->parent_.lock().get() != this) return;
  UITraitCollection previous = child->traitCollection();
  std::erase_if(traitOverrides_, [&](const auto& entry) { return entry.first.lock() == child; });
  if (traits) traitOverrides_.emplace_back(child, *traits);
  if (child->traitCollection() != previous) child->notifyTraitChange(previous);
}

void UIViewController::setOwnTraitCollection(const std::optional<UITraitCollection>& traits) {
  // Compares effective traits before and after, so setting traits equal to the inherited ones
  // notifies nobody.
  UITraitCollection previous = traitCollection();
  ownTraits_ = traits;
  if (traitCollection() != previous) notifyTraitChange(previous);
}

void UIViewController::rootTraitCollectionDidChange(const UITraitCollection& previous) {
  // A root with own traits sees no change here, so it and its subtree are not told.
  if (traitCollection() != previous) notifyTraitChange(previous);
}

void UIViewController::notifyTraitChange(const UITraitCollection& previous) {
  // Children are iterated over a copy since callbacks may add or remove children. A child with an
  // override keeps its traits and is skipped together with its subtree. The presented controller,
  // if any, is told. Every level receives the same previous collection.
  auto protector = shared_from_this();
  traitCollectionDidChange(previous);
  for (const auto& child : std::vector<ControllerPtr>(children_)) {
    bool overridden = std::any_of(traitOverrides_.begin(), traitOverrides_.end(),
                                  [&](const auto& entry) { return entry.first.lock() == child; });
    if (!overridden) child->notifyTraitChange(previous);
  }
  if (presented_) presented_->notifyTraitChange(previous);
}

// --- Preview ---

std::shared_ptr<UIViewControllerPreviewing> UIViewController::registerForPreviewingWithDelegate(
    const std::shared_ptr<UIViewControllerPreviewingDelegate>& delegate, const std::shared_ptr<UIView>& sourceView) {
  // A null delegate or source view registers nothing and returns null.
  if (!delegate || !sourceView) return nullptr;
  auto context = std::make_shared<UIViewControllerPreviewing>(delegate, sourceView);
  // The context stays here until it is unregistered or this controller is destroyed; either one
  // uninstalls it.
  context->install();
  previewing_.push_back(context);
  return context;
}

void UIViewController::unregisterForPreviewingWithContext(const std::shared_ptr<UIViewControllerPreviewing>& context) {
  if (!context) return;
  // Only contexts registered here are uninstalled; others are ignored.
  auto it = std::find(previewing_.begin(), previewing_.end(), context);
  if (it == previewing_.end()) return;
  context->uninstall();
  previewing_.erase(it);
}

UIResponder* UIViewController::nextResponder() const {
  // Responder order: the root view's superview, then the parent, then the presenter; otherwise
  // null.
  if (view_)
    if (auto superview = view_->superview()) return superview.get();
  if (auto parent = parent_.lock()) return parent.get();
  if (auto presenter = presenting_.lock()) return presenter.get();
  return nullptr;
}
