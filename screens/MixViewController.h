#pragma once
// The mix screen: a 320 × 360 popover navigation around its one page (MixRootViewController),
// kept a popover also in a compact width. When the page's mix button is tapped the popover
// closes and, once it has gone, the delegate is told the alignment and the reference index.
//
// Main thread only.
#include <memory>

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "screens/MixRootViewController.h"
#include "screens/MixViewControllerDelegate.h"

class MixViewController : public UINavigationController, public UIPopoverPresentationControllerDelegate {
 public:
  MixViewController();
  static std::shared_ptr<MixViewController> init();

  std::shared_ptr<MixViewControllerDelegate> mixDelegate() const { return mixDelegate_.lock(); }
  // Held weakly: the list that opened the screen.
  void setMixDelegate(std::weak_ptr<MixViewControllerDelegate> delegate) { mixDelegate_ = std::move(delegate); }
  std::shared_ptr<MixRootViewController> mixRootViewController() const;

  MixRootViewController::Items items() const;
  // The caller's array itself: picked files are appended to it.
  void setItems(MixRootViewController::Items items);
  MixRootViewController::Params params() const;

  std::optional<UIModalPresentationStyle> adaptivePresentationStyleForPresentationController(
      UIPopoverPresentationController& controller) override;
  bool prefersStatusBarHidden() const override { return false; }
  UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyle::LightContent; }

 private:
  std::weak_ptr<MixViewControllerDelegate> mixDelegate_;
};
