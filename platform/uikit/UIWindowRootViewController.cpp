// The window's root view controller, kept apart from UIWindow.cpp because it needs the
// controller's appearance calls.
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
  if (controller == rootViewController_) return;
  auto old = rootViewController_;
  if (old) {
    old->beginAppearanceTransition(false, false);
    if (rootView_) rootView_->removeFromSuperview();
    old->endAppearanceTransition();
  }
  rootViewController_ = std::move(controller);
  rootView_.reset();
  if (!rootViewController_) return;
  rootView_ = rootViewController_->view();
  rootView_->setFrame(bounds());
  rootViewController_->beginAppearanceTransition(true, false);
  insertSubview(rootView_, 0);
  rootViewController_->endAppearanceTransition();
}

