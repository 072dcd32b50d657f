#pragma once
// The merge screen: a 320 × 308 popover navigation around its one page (MergeRootViewController),
// kept a popover also in a compact width. When the page's merge button is tapped the popover
// closes and, once it has gone, the delegate is told; it reads `items` for the order.
//
// Main thread only.
#include <memory>

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "screens/MergeRootViewController.h"
#include "screens/MergeViewControllerDelegate.h"

class MergeViewController : public UINavigationController, public UIPopoverPresentationControllerDelegate {
 public:
  MergeViewController();
  static std::shared_ptr<MergeViewController> init();

  std::shared_ptr<MergeViewControllerDelegate> mergeDelegate() const { return mergeDelegate_.lock(); }
  // Held weakly: the list that opened the screen.
  void setMergeDelegate(std::weak_ptr<MergeViewControllerDelegate> delegate) { mergeDelegate_ = std::move(delegate); }
  std::shared_ptr<MergeRootViewController> mergeRootViewController() const;

  MergeRootViewController::Items items() const;
  // The caller's array itself: rows are moved in it and picked files appended to it.
  void setItems(MergeRootViewController::Items items);

  std::optional<UIModalPresentationStyle> adaptivePresentationStyleForPresentationController(
      UIPopoverPresentationController& controller) override;
  bool prefersStatusBarHidden() const override { return false; }
  UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyle::LightContent; }

 private:
  std::weak_ptr<MergeViewControllerDelegate> mergeDelegate_;
};
