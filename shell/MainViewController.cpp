/*
 * Builds the main container and controls what the bottom area shows by changing the constant of a
 * single constraint. init stacks the following, each later view lying over the earlier ones: the
 * bottom area holding the playback and recording panels, the navigation area ending at the bottom
 * area's top, the dimming view over the navigation area, and finally the mask. The show and hide
 * methods and the keyboard handlers all set constraintBottomAdjust_, either at once or animated
 * with a layout pass. Playback changes are passed to the screens on the navigation stack through
 * updatePlayingStatus, and navigation callbacks go to the screen just shown.
 */
#include "shell/MainViewController.h"

#include <algorithm>
#include <any>

#include "audio/PlayingCenter.h"
#include "library/UIAppearance.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIToolbar.h"
#include "platform/uikit/UIView.h"
#include "shell/ControllerFactory.h"
#include "browser/ContentViewProtocol.h"
#include "browser/GroupViewController.h"
#include "shell/MainNavigationController.h"
#include "shell/MaskViewController.h"
#include "screens/PlayViewController.h"
#include "screens/RecordViewController.h"

namespace {
// Searches depth-first: a view that is first responder is resigned and its subviews are skipped,
// but the search still goes on through sibling branches.
void resignFirstResponderIn(const std::shared_ptr<UIView>& view) {
  if (view->isFirstResponder()) {
    view->resignFirstResponder();
    return;
  }
  for (const auto& sub : view->subviews()) resignFirstResponderIn(sub);
}

// Follows the containment order (add the child, then its view, then notify it). Autoresizing is
// turned off because every caller pins the child's view with constraints.
void addChild(UIViewController& parent, const std::shared_ptr<UIViewController>& child,
              const std::shared_ptr<UIView>& into) {
  parent.addChildViewController(child);
  child->view()->setTranslatesAutoresizingMaskIntoConstraints(false);
  into->addSubview(child->view());
  child->didMoveToParentViewController(parent.shared_from_this());
}
}  // namespace

std::shared_ptr<MainViewController> MainViewController::create() {
  auto main = std::make_shared<MainViewController>();
  main->init();
  return main;
}

// bottomHeight equals the playback panel's height, so playAdjust is always 0. With a panel height
// of 120 and a recording height of 80, recordAdjust is 40: the area sits 40 points below the
// bottom edge and only its top 80 points, the recording panel, show.
CGFloat MainViewController::bottomHeight() const { return UIAppearance::shared().playViewHeight(); }
CGFloat MainViewController::recordAdjust() const { return bottomHeight() - UIAppearance::shared().recordViewHeight(); }
CGFloat MainViewController::playAdjust() const { return bottomHeight() - UIAppearance::shared().playViewHeight(); }

void MainViewController::init() {
  auto v = view();
  v->setBackgroundColor(UIAppearance::shared().backgroundColor());

  bottomView_ = UIView::create();
  bottomView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  v->addSubview(bottomView_);
  // The area starts in the recording position. This constraint is kept as a member because every
  // later move only changes its constant.
  constraintBottomAdjust_ = bottomView_->bottomAnchor().constraintEqualToAnchor(v->bottomAnchor(), recordAdjust());
  NSLayoutConstraint::activateConstraints({
      bottomView_->leadingAnchor().constraintEqualToAnchor(v->leadingAnchor()),
      bottomView_->trailingAnchor().constraintEqualToAnchor(v->trailingAnchor()),
      bottomView_->heightAnchor().constraintEqualToConstant(bottomHeight()),
      constraintBottomAdjust_,
  });

  auto play = ControllerFactory::playViewController();
  playViewController_ = play;
  // The playback panel starts hidden, and the recording panel shows.
  play->view()->setHidden(true);
  addChild(*this, play, bottomView_);
  NSLayoutConstraint::activateConstraints({
      play->view()->leadingAnchor().constraintEqualToAnchor(bottomView_->leadingAnchor()),
      play->view()->trailingAnchor().constraintEqualToAnchor(bottomView_->trailingAnchor()),
      play->view()->topAnchor().constraintEqualToAnchor(bottomView_->topAnchor()),
      play->view()->bottomAnchor().constraintEqualToAnchor(bottomView_->bottomAnchor()),
  });

  auto record = ControllerFactory::recordViewController();
  recordViewController_ = record;
  // The recording panel is added after the playback panel, so it lies over it. It is pinned only
  // to the top and given its own height.
  addChild(*this, record, bottomView_);
  NSLayoutConstraint::activateConstraints({
      record->view()->leadingAnchor().constraintEqualToAnchor(bottomView_->leadingAnchor()),
      record->view()->trailingAnchor().constraintEqualToAnchor(bottomView_->trailingAnchor()),
      record->view()->topAnchor().constraintEqualToAnchor(bottomView_->topAnchor()),
      record->view()->heightAnchor().constraintEqualToConstant(UIAppearance::shared().recordViewHeight()),
  });

  mainNavigationController_ = MainNavigationController::create();
  mainNavigationController_->setDelegate(
      std::static_pointer_cast<MainViewController>(shared_from_this()));
  addChild(*this, mainNavigationController_, v);
  auto nav = mainNavigationController_->view();
  // Ties the navigation area's bottom to the bottom area's top, so the navigation area grows as
  // the bottom area slides down.
  constraintNavigationBottom_ = nav->bottomAnchor().constraintEqualToAnchor(bottomView_->topAnchor());
  NSLayoutConstraint::activateConstraints({
      nav->leadingAnchor().constraintEqualToAnchor(v->leadingAnchor()),
      nav->trailingAnchor().constraintEqualToAnchor(v->trailingAnchor()),
      nav->topAnchor().constraintEqualToAnchor(v->topAnchor()),
      constraintNavigationBottom_,
  });

  // The dimming view exactly covers the navigation area and stays hidden until showDisableView is
  // called.
  disableView_ = UIView::create();
  disableView_->setHidden(true);
  disableView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  v->addSubview(disableView_);
  NSLayoutConstraint::activateConstraints({
      disableView_->leadingAnchor().constraintEqualToAnchor(nav->leadingAnchor()),
      disableView_->trailingAnchor().constraintEqualToAnchor(nav->trailingAnchor()),
      disableView_->topAnchor().constraintEqualToAnchor(nav->topAnchor()),
      disableView_->bottomAnchor().constraintEqualToAnchor(nav->bottomAnchor()),
  });

  // The mask is added last and so lies topmost; its bottom stops recordViewHeight above the
  // container's bottom, leaving that strip uncovered.
  auto mask = ControllerFactory::maskViewController();
  maskViewController_ = mask;
  addChild(*this, mask, v);
  NSLayoutConstraint::activateConstraints({
      mask->view()->leadingAnchor().constraintEqualToAnchor(v->leadingAnchor()),
      mask->view()->trailingAnchor().constraintEqualToAnchor(v->trailingAnchor()),
      mask->view()->topAnchor().constraintEqualToAnchor(v->topAnchor()),
      mask->view()->bottomAnchor().constraintEqualToAnchor(v->bottomAnchor(),
                                                           -UIAppearance::shared().recordViewHeight()),
  });

  std::weak_ptr<MainViewController> weak = std::static_pointer_cast<MainViewController>(shared_from_this());
  // The captures are weak so the observers do not keep the controller alive; the tokens are kept
  // in members.
  themeObserver_ = NSNotificationCenter::defaultCenter().addObserverForName("SettingsThemeDidChange", [weak](auto&) {
    if (auto main = weak.lock()) main->themeDidChange();
  });
  keyboardShowObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
      UIKeyboardWillShowNotification, [weak](const NSNotification& n) {
        if (auto main = weak.lock()) main->keyboardWillShow(n);
      });
  keyboardHideObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
      UIKeyboardWillHideNotification, [weak](const NSNotification& n) {
        if (auto main = weak.lock()) main->keyboardWillHide(n);
      });
  // Applies the current theme now, since the notification reports only later changes.
  themeDidChange();
}

namespace {
// A missing key or a value that is not a double gives 0, which makes the animation immediate.
double keyboardDuration(const NSNotification& notification) {
  auto it = notification.userInfo.find(UIKeyboardAnimationDurationUserInfoKey);
  const double* seconds = it == notification.userInfo.end() ? nullptr : std::any_cast<double>(&it->second);
  return seconds ? *seconds : 0;
}
}  // namespace

void MainViewController::keyboardWillShow(const NSNotification& notification) {
  auto it = notification.userInfo.find(UIKeyboardFrameEndUserInfoKey);
  // The pointer form of any_cast returns null on a type mismatch instead of throwing, so a missing
  // or mistyped frame is simply ignored.
  const CGRect* end = it == notification.userInfo.end() ? nullptr : std::any_cast<CGRect>(&it->second);
  if (!end) return;
  auto v = view();
  // nullptr converts from window coordinates. With a container 800 points tall and a keyboard top
  // at y 500, the height is 300; a keyboard lying wholly below the container gives a negative
  // value, clamped to 0.
  const CGRect frame = v->convertRectFromView(*end, nullptr);
  const CGFloat height = std::max<CGFloat>(0, v->bounds().size.height - frame.origin.y);
  updateViewConstraintsForKeyboardHeight(height, keyboardDuration(notification));
}

void MainViewController::keyboardWillHide(const NSNotification& notification) {
  updateViewConstraintsForKeyboardHeight(0, keyboardDuration(notification));
}

void MainViewController::themeDidChange() {
  // The dimming view uses the bar background colour at 30 percent opacity.
  disableView_->setBackgroundColor(UIAppearance::shared().barBackgroundColor().colorWithAlphaComponent(0.3));
}

void MainViewController::mainNavigationControllerLayoutIfNeeded() {
  mainNavigationController_->navigationBar()->layoutIfNeeded();
  // Screens whose views are not loaded are skipped, so this never forces a view to load.
  for (const auto& c : mainNavigationController_->viewControllers())
    if (c->isViewLoaded()) c->view()->layoutIfNeeded();
}

// Without animation, only the constant changes and completion runs at once, leaving layout to the
// next pass. With animation, pending layout in the navigation area is done first, the container
// lays out inside the bar's hide or show duration, and completion runs when the animation ends
// whether or not it finished.
void MainViewController::apply(CGFloat constant, bool animated, std::function<void()> completion) {
  constraintBottomAdjust_->setConstant(constant);
  if (!animated) {
    if (completion) completion();
    return;
  }
  mainNavigationControllerLayoutIfNeeded();
  auto v = view();
  UIView::animateWithDuration(
      UINavigationControllerHideShowBarDuration, [v] { v->layoutIfNeeded(); },
      [completion](bool) {
        if (completion) completion();
      });
}

void MainViewController::showBottomView(bool animated) {
  // Playback stops and the rows refresh before the area switches to the recording panel.
  PlayingCenter::shared()->stop();
  updatePlayingStatus();
  if (auto play = playPanel()) play->view()->setHidden(true);
  if (auto record = recordPanel()) record->view()->setHidden(false);
  apply(recordAdjust(), animated);
}

void MainViewController::hideBottomView(bool animated) {
  PlayingCenter::shared()->stop();
  // Weak pointers keep the delayed completion from holding the panels. The panels are hidden only
  // once the slide ends, so they stay visible while moving out.
  std::weak_ptr<PlayViewController> play = playViewController_;
  std::weak_ptr<RecordViewController> record = recordViewController_;
  apply(bottomHeight(), animated, [play, record] {
    if (auto p = play.lock()) p->view()->setHidden(true);
    if (auto r = record.lock()) r->view()->setHidden(true);
  });
}

void MainViewController::showPlayView(bool animated) {
  // Any text input loses focus first. Trimming, A-B repeat and split are turned off each time the
  // panel is shown.
  resignFirstResponderIn(view());
  if (auto play = playPanel()) {
    play->setIsTrimming(false);
    play->setIsAbRepeat(false);
    play->setIsSplit(false);
    play->view()->setHidden(false);
  }
  if (auto record = recordPanel()) record->view()->setHidden(true);
  apply(playAdjust(), animated);
}

void MainViewController::hidePlayView(bool animated) {
  auto center = PlayingCenter::shared();
  center->stop();
  updatePlayingStatus();
  // The play list and current item are cleared only after the stop and the row refresh.
  center->setItems(nullptr);
  center->setCurrentItem(nullptr);
  if (auto play = playPanel()) {
    play->view()->setHidden(true);
    play->setIsTrimming(false);
    play->setIsSplit(false);
  }
  // The home screen's canRecording decides whether the recording panel comes back or the whole
  // area slides away.
  const bool canRecord = ControllerFactory::groupViewController()->canRecording();
  if (auto record = recordPanel()) record->view()->setHidden(!canRecord);
  apply(canRecord ? recordAdjust() : bottomHeight(), animated);
}

bool MainViewController::handleKeyInput(UIKeyInput key) {
  auto play = playPanel();
  // Space is taken only while the playback panel is loaded and visible and nothing is presented by
  // this controller or by any of its ancestors. Every other case goes to the base handler.
  if (key == UIKeyInput::Space && play && play->isViewLoaded() && !play->view()->isHidden() && !presentedViewController()) {
    bool covered = false;
    for (ControllerPtr c = parentViewController(); c; c = c->parentViewController()) covered = covered || c->presentedViewController();
    if (!covered) {
      play->playOrPauseAction();
      return true;
    }
  }
  return UIViewController::handleKeyInput(key);
}

void MainViewController::showDisableView() { disableView_->setHidden(false); }
void MainViewController::hideDisableView() { disableView_->setHidden(true); }

void MainViewController::updatePlayingStatus() {
  // Every list on the stack refreshes its rows; the library home stands for its embedded screen.
  for (auto screen : viewControllers()) {
    // A home screen is replaced by its embedded screen before the protocol check; screens that are
    // neither are skipped.
    if (auto group = std::dynamic_pointer_cast<GroupViewController>(screen)) screen = group->contentViewController();
    if (auto content = std::dynamic_pointer_cast<ContentViewProtocol>(screen)) content->updatePlayingStatus();
  }
}

void MainViewController::updateViewConstraintsForKeyboardHeight(CGFloat height, double animationDuration) {
  CGFloat constant;
  // A keyboard takes priority, then a visible recording panel, then the playback panel. With
  // bottomHeight 120 and a 300-point keyboard, the constant is -180, so the area's bottom lies 180
  // points up and its top sits 300 points up, on the keyboard.
  if (height > 0)
    constant = bottomHeight() - height;
  else if (auto record = recordPanel(); record && !record->view()->isHidden())
    constant = recordAdjust();
  else if (auto play = playPanel(); play && !play->view()->isHidden())
    constant = playAdjust();
  else
    constant = bottomHeight();
  constraintBottomAdjust_->setConstant(constant);
  mainNavigationControllerLayoutIfNeeded();
  auto v = view();
  // This always animates, with the keyboard's own duration.
  UIView::animateWithDuration(animationDuration, [v] { v->layoutIfNeeded(); });
}

std::vector<UIViewController::ControllerPtr> MainViewController::viewControllers() const {
  // Both this method and the next one pass straight through to the navigation area.
  return mainNavigationController_->viewControllers();
}

std::vector<UIViewController::ControllerPtr> MainViewController::popToRootViewControllerAnimated(bool animated) {
  return mainNavigationController_->popToRootViewControllerAnimated(animated);
}

void MainViewController::didShowViewController(UINavigationController&, const ControllerPtr& viewController,
                                               bool animated) {
  // GroupViewController is tested first, so it gets the callback even if it also meets
  // ContentViewProtocol; all other screens are ignored.
  if (auto group = std::dynamic_pointer_cast<GroupViewController>(viewController))
    group->didShowViewController(animated);
  else if (auto content = std::dynamic_pointer_cast<ContentViewProtocol>(viewController))
    content->didShowViewController(animated);
}
