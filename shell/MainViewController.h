#pragma once
// The main container: the navigation area (library home at its root) on top and a bottom area that
// shows the recording panel, the playback panel or nothing; over them a dimming view that blocks the
// navigation area while recording, and the recording mask topmost.
//
// The bottom area is always bottomHeight (the playback panel's height) tall; how much of it shows
// is the constant of constraintBottomAdjust: recordAdjust (the recording panel), playAdjust (the
// playback panel), bottomHeight (nothing), or bottomHeight minus a keyboard's height.
//
// Main thread only.
#include <memory>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UINavigationController.h"

class MaskViewController;
class MainNavigationController;
class RecordViewController;
class PlayViewController;

class MainViewController : public UIViewController, public UINavigationControllerDelegate {
 public:
  static std::shared_ptr<MainViewController> create();

  CGFloat bottomHeight() const;
  CGFloat recordAdjust() const;
  CGFloat playAdjust() const;

  void showBottomView(bool animated);
  void hideBottomView(bool animated);
  void showPlayView(bool animated);
  void hidePlayView(bool animated);
  void showDisableView();
  void hideDisableView();
  void updatePlayingStatus();
  // A keyboard of `height` points (0: none) moves the bottom area's top onto it.
  void updateViewConstraintsForKeyboardHeight(CGFloat height, double animationDuration);
  // The keyboard's notifications: its end frame (window coordinates) and animation duration.
  void keyboardWillShow(const NSNotification& notification);
  void keyboardWillHide(const NSNotification& notification);

  std::vector<ControllerPtr> viewControllers() const;
  std::vector<ControllerPtr> popToRootViewControllerAnimated(bool animated);

  void didShowViewController(UINavigationController& navigationController, const ControllerPtr& viewController,
                             bool animated) override;
  void themeDidChange();
  // Space plays or pauses while the playback panel shows and nothing is presented over it.
  bool handleKeyInput(UIKeyInput key) override;

  const std::shared_ptr<MainNavigationController>& mainNavigationController() const { return mainNavigationController_; }
  const std::shared_ptr<UIView>& disableView() const { return disableView_; }
  const std::shared_ptr<UIView>& bottomView() const { return bottomView_; }
  const std::shared_ptr<NSLayoutConstraint>& constraintBottomAdjust() const { return constraintBottomAdjust_; }

 private:
  void init();
  void apply(CGFloat constant, bool animated, std::function<void()> completion = {});
  void mainNavigationControllerLayoutIfNeeded();
  std::shared_ptr<RecordViewController> recordPanel() const { return recordViewController_.lock(); }
  std::shared_ptr<PlayViewController> playPanel() const { return playViewController_.lock(); }

  std::weak_ptr<MaskViewController> maskViewController_;
  std::shared_ptr<MainNavigationController> mainNavigationController_;
  std::shared_ptr<NSLayoutConstraint> constraintNavigationBottom_;
  std::shared_ptr<UIView> disableView_;
  std::shared_ptr<UIView> bottomView_;
  std::shared_ptr<NSLayoutConstraint> constraintBottomAdjust_;
  std::weak_ptr<RecordViewController> recordViewController_;
  std::weak_ptr<PlayViewController> playViewController_;
  std::shared_ptr<NSNotificationCenter::Token> themeObserver_;
  std::shared_ptr<NSNotificationCenter::Token> keyboardShowObserver_;
  std::shared_ptr<NSNotificationCenter::Token> keyboardHideObserver_;
};
