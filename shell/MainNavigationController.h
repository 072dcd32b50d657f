#pragma once
// The navigation area of the main container, its root the library home. Until the version is
// reviewed, and only where a review address is configured, it carries a floating Rate button with a
// badge at its bottom-right corner (above where a toolbar shows), hidden until the user once
// answered "Later" to the review prompt; a successful review removes it for good.
//
// Main thread only.
#include <memory>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"

class MainNavigationController : public UINavigationController {
 public:
  using UINavigationController::UINavigationController;
  static std::shared_ptr<MainNavigationController> create();

  void showRateButton();
  void removeRateButton();
  void rateAction();
  void themeDidChange();

  const std::shared_ptr<UIButton>& rateButton() const { return rateButton_; }
  const std::shared_ptr<UILabel>& tipLabel() const { return tipLabel_; }

 private:
  void init();
  void layoutRateButton();

  std::shared_ptr<UILabel> tipLabel_;
  std::shared_ptr<UIButton> rateButton_;
  std::vector<std::shared_ptr<NSNotificationCenter::Token>> observers_;
};
