/*
 * Implements the split view controller. A container view reruns the column layout on each
 * layoutSubviews, and bookkeeping turns a list of controllers into shown child screens.
 * setViewControllers, collapse and expand all end in apply. apply compares the old and new shown
 * lists, adopts newcomers, sends appearance transitions around the view swap, and releases leavers
 * that are not kept aside. collapsed_, setAside_ and keptPrimary_ carry state from a collapse to
 * the next expand, and changes of the horizontal size class drive both.
 */
#include "platform/uikit/UISplitViewController.h"

#include <algorithm>

#include "platform/uikit/UIView.h"

namespace {
constexpr CGFloat kDefaultPrimaryWidth = 320;
constexpr CGFloat kDividerWidth = 0.5;

// A plain view whose layoutSubviews calls back into its owner, so the split view lays out its
// columns whenever its own view is laid out.
class SplitContainerView : public UIView {
 public:
  SplitContainerView(CGRect frame, std::function<void()> layout) : UIView(frame), layout_(std::move(layout)) {}
  void layoutSubviews() override {
    if (layout_) layout_();
  }

 private:
  std::function<void()> layout_;
};
}  // namespace

void UISplitViewController::loadView() {
  std::weak_ptr<UIViewController> weak = weak_from_this();
  // The callback holds the controller weakly because the controller owns this view, so a strong
  // capture would keep the controller alive through its own view; the 1024 by 768 frame holds
  // until a host resizes it.
  setView(std::make_shared<SplitContainerView>(CGRectMake(0, 0, 1024, 768), [weak] {
    if (auto self = std::static_pointer_cast<UISplitViewController>(weak.lock())) self->layoutColumns();
  }));
  // Controllers set before the view was loaded get their views added here.
  for (const auto& c : shown_) view()->addSubview(c->view());
}

void UISplitViewController::setViewControllers(std::vector<ControllerPtr> controllers) {
  // Null entries are dropped so shown_ never holds null; the held secondary is forgotten and the
  // state restarts expanded, then collapses at once if the width is already compact.
  std::erase(controllers, nullptr);
  setAside_.reset();
  collapsed_ = false;
  apply(std::move(controllers));
  if (horizontalSizeClass() == UIUserInterfaceSizeClass::Compact) collapse();
}

// Shows exactly `shown`: newcomers become children, screens no longer shown disappear (they stay
// children when the split view keeps them aside).
void UISplitViewController::apply(std::vector<ControllerPtr> shown) {
  // Held both to compare parents and to keep the split view alive while children run their
  // callbacks.
  auto self = shared_from_this();
  // Appearance transitions are sent only while this controller is on screen.
  const bool onScreen = appearance() == Appearance::Appeared;
  std::vector<ControllerPtr> leaving, arriving;
  for (const auto& c : shown_)
    if (std::find(shown.begin(), shown.end(), c) == shown.end()) leaving.push_back(c);
  for (const auto& c : shown)
    if (std::find(shown_.begin(), shown_.end(), c) == shown_.end()) arriving.push_back(c);
  // A screen coming back from being kept aside is still a child and is not added a second time.
  for (const auto& c : arriving)
    if (c->parentViewController() != self) {
      addChildViewController(c);
      c->didMoveToParentViewController(self);
    }
  if (onScreen) {
    for (const auto& c : leaving) c->beginAppearanceTransition(false, false);
    for (const auto& c : arriving) c->beginAppearanceTransition(true, false);
  }
  // shown_ changes before the views move, so the layout callback triggered below already sees the
  // new list.
  shown_ = std::move(shown);
  if (auto root = viewIfLoaded()) {
    for (const auto& c : leaving)
      if (auto v = c->viewIfLoaded(); v && v->superview() == root) v->removeFromSuperview();
    for (const auto& c : shown_) root->addSubview(c->view());
    root->setNeedsLayout();
    // Laying out at once gives the new screens their frames before their appearance transitions
    // end.
    root->layoutIfNeeded();
  }
  if (onScreen) {
    for (const auto& c : leaving) c->endAppearanceTransition();
    for (const auto& c : arriving) c->endAppearanceTransition();
  }
  // Screens neither shown nor kept aside leave the container.
  for (const auto& c : leaving) {
    // A screen held as setAside_ or keptPrimary_ stays a child so the next expand can show it
    // again.
    bool kept = c == setAside_ || c == keptPrimary_ || std::find(shown_.begin(), shown_.end(), c) != shown_.end();
    if (!kept && c->parentViewController() == self) {
      c->willMoveToParentViewController(nullptr);
      c->removeFromParentViewController();
    }
  }
}

// Appearance callbacks go only to the shown screens, not to those kept aside.
std::vector<UIViewController::ControllerPtr> UISplitViewController::childViewControllersForAppearance() const {
  return shown_;
}

void UISplitViewController::setPreferredDisplayMode(UISplitViewControllerDisplayMode mode) {
  preferredDisplayMode_ = mode;
  if (auto root = viewIfLoaded()) {
    root->setNeedsLayout();
    root->layoutIfNeeded();
  }
}

UISplitViewControllerDisplayMode UISplitViewController::displayMode() const {
  // Example: a collapsed split view, or one with a single shown screen, reports PrimaryHidden
  // whatever the preferred mode.
  if (collapsed_ || shown_.size() < 2) return UISplitViewControllerDisplayMode::PrimaryHidden;
  if (preferredDisplayMode_ == UISplitViewControllerDisplayMode::Automatic)
    return UISplitViewControllerDisplayMode::AllVisible;
  return preferredDisplayMode_;
}

void UISplitViewController::setMinimumPrimaryColumnWidth(CGFloat width) {
  minimumPrimaryColumnWidth_ = width;
  if (auto root = viewIfLoaded()) root->setNeedsLayout();
}

void UISplitViewController::setMaximumPrimaryColumnWidth(CGFloat width) {
  maximumPrimaryColumnWidth_ = width;
  if (auto root = viewIfLoaded()) root->setNeedsLayout();
}

void UISplitViewController::setPreferredPrimaryColumnWidthFraction(CGFloat fraction) {
  fraction_ = fraction;
  if (auto root = viewIfLoaded()) root->setNeedsLayout();
}

CGFloat UISplitViewController::primaryColumnWidth() const {
  auto mode = displayMode();
  if (mode != UISplitViewControllerDisplayMode::AllVisible && mode != UISplitViewControllerDisplayMode::PrimaryOverlay)
    return 0;
  // Without a loaded view the width is taken as 1024, the container's starting width.
  CGFloat total = viewIfLoaded() ? viewIfLoaded()->bounds().size.width : 1024;
  // Example: a 1024-wide view with fraction 0.4 gives 409.6; a minimum of 320 leaves it, a maximum
  // of 400 lowers it to 400, and it never exceeds the whole width.
  CGFloat width = fraction_ >= 0 ? total * fraction_ : kDefaultPrimaryWidth;
  if (minimumPrimaryColumnWidth_ >= 0) width = std::max(width, minimumPrimaryColumnWidth_);
  if (maximumPrimaryColumnWidth_ >= 0) width = std::min(width, maximumPrimaryColumnWidth_);
  return std::min(width, total);
}

void UISplitViewController::layoutColumns() {
  auto root = viewIfLoaded();
  if (!root || shown_.empty()) return;
  const CGRect b = root->bounds();
  auto mode = displayMode();
  auto primaryView = shown_[0]->view();
  // A single screen fills the whole view whatever the display mode.
  if (shown_.size() == 1) {
    primaryView->setHidden(false);
    primaryView->setFrame({{0, 0}, b.size});
    return;
  }
  auto secondaryView = shown_[1]->view();
  CGFloat primaryWidth = primaryColumnWidth();
  if (mode == UISplitViewControllerDisplayMode::AllVisible) {
    primaryView->setHidden(false);
    primaryView->setFrame(CGRectMake(0, 0, primaryWidth, b.size.height));
    // The secondary starts after a half-point divider gap; a 320-wide primary in a 1024-wide view
    // puts it at x 320.5 with width 703.5.
    CGFloat x = primaryWidth + kDividerWidth;
    secondaryView->setFrame(CGRectMake(x, 0, std::max<CGFloat>(0, b.size.width - x), b.size.height));
  } else {
    // Overlay floats the primary over a full-width secondary; hidden keeps it off screen.
    secondaryView->setFrame({{0, 0}, b.size});
    primaryView->setHidden(mode == UISplitViewControllerDisplayMode::PrimaryHidden);
    // primaryColumnWidth answers 0 when the primary is hidden, so a hidden primary still gets the
    // 320 default width.
    primaryView->setFrame(CGRectMake(0, 0, primaryWidth > 0 ? primaryWidth : kDefaultPrimaryWidth, b.size.height));
    root->bringSubviewToFront(primaryView);
  }
}

void UISplitViewController::collapse() {
  if (collapsed_ || shown_.empty()) return;
  // Delegate calls may drop the last outside reference to this controller.
  auto protector = shared_from_this();
  collapsed_ = true;
  ControllerPtr primary = shown_[0];
  ControllerPtr secondary = shown_.size() > 1 ? shown_[1] : nullptr;
  auto d = delegate_.lock();
  // Unless the delegate reports that it handled the secondary, the secondary is held in setAside_
  // for the next expand.
  if (secondary && !(d && d->collapseSecondaryViewController(*this, secondary, primary))) setAside_ = secondary;
  ControllerPtr newPrimary = d ? d->primaryViewControllerForCollapsingSplitViewController(*this) : nullptr;
  if (!newPrimary) newPrimary = primary;
  // The screens not shown any more are kept aside for the next expansion.
  keptPrimary_ = newPrimary != primary ? primary : nullptr;
  apply({newPrimary});
}

void UISplitViewController::expand() {
  if (!collapsed_ || shown_.empty()) return;
  auto protector = shared_from_this();
  collapsed_ = false;
  ControllerPtr primary = shown_[0];
  auto d = delegate_.lock();
  ControllerPtr secondary = d ? d->separateSecondaryViewControllerFromPrimaryViewController(*this, primary) : nullptr;
  // If the delegate gives no secondary, the one held since the collapse is used.
  if (!secondary) secondary = setAside_;
  ControllerPtr newPrimary = d ? d->primaryViewControllerForExpandingSplitViewController(*this) : nullptr;
  if (!newPrimary) newPrimary = keptPrimary_ ? keptPrimary_ : primary;
  setAside_.reset();
  keptPrimary_.reset();
  std::vector<ControllerPtr> shown{newPrimary};
  // A secondary that is the same controller as the primary is not shown twice.
  if (secondary && secondary != newPrimary) shown.push_back(secondary);
  apply(std::move(shown));
}

void UISplitViewController::setHorizontalSizeClass(UIUserInterfaceSizeClass sizeClass) {
  UITraitCollection traits = traitCollection();
  traits.horizontalSizeClass = sizeClass;
  setOwnTraitCollection(traits);
}

void UISplitViewController::traitCollectionDidChange(const UITraitCollection& previous) {
  UIViewController::traitCollectionDidChange(previous);
  // Only a change of the horizontal size class collapses or expands; other trait changes stop
  // here.
  if (previous.horizontalSizeClass == horizontalSizeClass()) return;
  if (horizontalSizeClass() == UIUserInterfaceSizeClass::Compact)
    collapse();
  else
    expand();
}

unsigned UISplitViewController::supportedInterfaceOrientations() const {
  // The delegate takes a non-const reference, hence the const_cast in this const method.
  if (auto d = delegate_.lock())
    if (auto mask = d->splitViewControllerSupportedInterfaceOrientations(const_cast<UISplitViewController&>(*this)))
      return *mask;
  return UIViewController::supportedInterfaceOrientations();
}
