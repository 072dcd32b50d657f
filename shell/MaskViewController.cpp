#include "shell/MaskViewController.h"

#include "platform/uikit/UIView.h"
#include "shell/ControllerFactory.h"
#include "shell/MainViewController.h"

void MaskViewController::loadView() {
  auto view = UIView::create();
  view->setHidden(true);
  view->setUserInteractionEnabled(false);
  setView(view);
}

void MaskViewController::show() {
  if (!view()->isHidden()) return;
  ControllerFactory::mainViewController()->showDisableView();
  view()->setHidden(false);
  applyTouchRule();
}

void MaskViewController::dismiss() {
  if (view()->isHidden()) return;
  view()->setHidden(true);
  ControllerFactory::mainViewController()->hideDisableView();
  applyTouchRule();
}

bool MaskViewController::playMix() { return false; }

void MaskViewController::applyTouchRule() { view()->setUserInteractionEnabled(!view()->isHidden() && urlMixPrepared_); }
