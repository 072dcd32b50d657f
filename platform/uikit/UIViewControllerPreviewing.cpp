/*
 * Runs one preview registration: install puts a long-press recognizer on the source view, and the
 * recognizer's Began state calls peek. peek asks the delegate for a controller and keeps it as the
 * current preview, which commit or cancel then consume.
 */
#include "platform/uikit/UIViewControllerPreviewing.h"

#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

UIViewControllerPreviewing::~UIViewControllerPreviewing() { uninstall(); }

void UIViewControllerPreviewing::install() {
  auto view = sourceView_.lock();
  // Does nothing when the source view is gone or a recognizer is already attached.
  if (!view || recognizer_) return;
  recognizer_ = std::make_shared<UILongPressGestureRecognizer>();
  // Captured weakly so the recognizer, owned by the view, does not keep this context alive.
  std::weak_ptr<UIViewControllerPreviewing> weak = weak_from_this();
  recognizer_->addTarget(std::weak_ptr<void>(), [weak](UIGestureRecognizer& r) {
    auto self = weak.lock();
    if (!self) return;
    if (r.state() == UIGestureRecognizerState::Began) self->peek(r.locationInView(self->sourceView()));
  });
  view->addGestureRecognizer(recognizer_);
}

void UIViewControllerPreviewing::uninstall() {
  if (!recognizer_) return;
  if (auto view = sourceView_.lock()) view->removeGestureRecognizer(recognizer_);
  recognizer_.reset();
}

std::shared_ptr<UIViewController> UIViewControllerPreviewing::peek(CGPoint location) {
  // The old preview is cleared first, so a missing delegate leaves none.
  previewed_.reset();
  auto delegate = delegate_.lock();
  if (!delegate) return nullptr;
  auto protector = shared_from_this();
  previewed_ = delegate->viewControllerForLocation(protector, location);
  return previewed_;
}

bool UIViewControllerPreviewing::commit() {
  // The preview is consumed even when the delegate is gone, in which case false is returned.
  auto previewed = std::move(previewed_);
  previewed_.reset();
  auto delegate = delegate_.lock();
  if (!previewed || !delegate) return false;
  delegate->commitViewController(shared_from_this(), previewed);
  return true;
}
