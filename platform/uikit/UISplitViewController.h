#pragma once
// Two screens side by side (primary column and secondary) in a regular width, one in a compact
// width. The horizontal size class is settable (the window host follows the window width; tests set
// it); changing it collapses or expands the split view with the delegate's say:
//  collapse: collapseSecondaryViewController (true: the delegate took care of the secondary), then
//            primaryViewControllerForCollapsingSplitViewController (null: the primary stays);
//  expand:   separateSecondaryViewControllerFromPrimaryViewController (null: the secondary held
//            since the collapse), then primaryViewControllerForExpandingSplitViewController.
// Controllers set aside by a collapse stay children (kept alive) but are not shown.
//
// Main thread only.
#include <memory>
#include <optional>
#include <vector>

#include "platform/uikit/UIViewController.h"

class UISplitViewController;

enum class UISplitViewControllerDisplayMode { Automatic = 0, PrimaryHidden = 1, AllVisible = 2, PrimaryOverlay = 3 };

inline constexpr CGFloat UISplitViewControllerAutomaticDimension = -1;

class UISplitViewControllerDelegate {
 public:
  using ControllerPtr = std::shared_ptr<UIViewController>;
  virtual ~UISplitViewControllerDelegate() = default;
  virtual bool collapseSecondaryViewController(UISplitViewController& /*splitViewController*/,
                                               const ControllerPtr& /*secondaryViewController*/,
                                               const ControllerPtr& /*ontoPrimaryViewController*/) {
    return false;
  }
  virtual ControllerPtr primaryViewControllerForCollapsingSplitViewController(UISplitViewController& /*split*/) {
    return nullptr;
  }
  virtual ControllerPtr primaryViewControllerForExpandingSplitViewController(UISplitViewController& /*split*/) {
    return nullptr;
  }
  virtual ControllerPtr separateSecondaryViewControllerFromPrimaryViewController(
      UISplitViewController& /*splitViewController*/, const ControllerPtr& /*primaryViewController*/) {
    return nullptr;
  }
  // nullopt (not provided): the split view's own orientations.
  virtual std::optional<unsigned> splitViewControllerSupportedInterfaceOrientations(UISplitViewController& /*split*/) {
    return std::nullopt;
  }
};

class UISplitViewController : public UIViewController {
 public:
  UISplitViewController() = default;

  // The shown screens: [primary, secondary] when expanded, [primary] when collapsed.
  const std::vector<ControllerPtr>& viewControllers() const { return shown_; }
  void setViewControllers(std::vector<ControllerPtr> controllers);

  std::shared_ptr<UISplitViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UISplitViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  UISplitViewControllerDisplayMode preferredDisplayMode() const { return preferredDisplayMode_; }
  void setPreferredDisplayMode(UISplitViewControllerDisplayMode mode);
  // The mode in effect: the preferred one, Automatic resolving to AllVisible while expanded with
  // two screens and to PrimaryHidden otherwise.
  UISplitViewControllerDisplayMode displayMode() const;

  CGFloat minimumPrimaryColumnWidth() const { return minimumPrimaryColumnWidth_; }
  void setMinimumPrimaryColumnWidth(CGFloat width);
  CGFloat maximumPrimaryColumnWidth() const { return maximumPrimaryColumnWidth_; }
  void setMaximumPrimaryColumnWidth(CGFloat width);
  CGFloat preferredPrimaryColumnWidthFraction() const { return fraction_; }
  void setPreferredPrimaryColumnWidthFraction(CGFloat fraction);
  // The primary column's width in the current bounds (0 when it is not shown).
  CGFloat primaryColumnWidth() const;

  bool isCollapsed() const { return collapsed_; }
  UIUserInterfaceSizeClass horizontalSizeClass() const { return traitCollection().horizontalSizeClass; }
  // Sets this split view's own horizontal size class (its children see it too), collapsing or
  // expanding when it changes between Compact and Regular.
  void setHorizontalSizeClass(UIUserInterfaceSizeClass sizeClass);

  unsigned supportedInterfaceOrientations() const override;
  void loadView() override;
  void traitCollectionDidChange(const UITraitCollection& previous) override;

 protected:
  std::vector<ControllerPtr> childViewControllersForAppearance() const override;

 private:
  void apply(std::vector<ControllerPtr> shown);
  void layoutColumns();
  void collapse();
  void expand();

  std::vector<ControllerPtr> shown_;
  ControllerPtr setAside_;     // the secondary kept while collapsed
  ControllerPtr keptPrimary_;  // the primary replaced by the delegate's choice while collapsed
  std::weak_ptr<UISplitViewControllerDelegate> delegate_;
  UISplitViewControllerDisplayMode preferredDisplayMode_ = UISplitViewControllerDisplayMode::Automatic;
  CGFloat minimumPrimaryColumnWidth_ = UISplitViewControllerAutomaticDimension;
  CGFloat maximumPrimaryColumnWidth_ = UISplitViewControllerAutomaticDimension;
  CGFloat fraction_ = UISplitViewControllerAutomaticDimension;
  std::optional<UIUserInterfaceSizeClass> ownSizeClass_;
  bool collapsed_ = false;
};
