#pragma once
// A registration for previews (peek and pop) over a source view. A long press on the source view
// (its recognizer, or peek() from the test driver) asks the delegate for a controller to preview
// at the touch; commit() ("pop") hands that controller back to the delegate to show for real.
//
// Ownership: the registering controller keeps the context; the delegate is held weakly, the
// source view weakly (it owns the recognizer).
// Main thread only.
#include <memory>

#include "platform/uikit/CGGeometry.h"

class UIView;
class UIViewController;
class UIGestureRecognizer;
class UIViewControllerPreviewing;

class UIViewControllerPreviewingDelegate {
 public:
  virtual ~UIViewControllerPreviewingDelegate() = default;
  // The controller to preview for a press at `location` (source view coordinates), or null.
  virtual std::shared_ptr<UIViewController> viewControllerForLocation(
      const std::shared_ptr<UIViewControllerPreviewing>& previewingContext, CGPoint location) = 0;
  virtual void commitViewController(const std::shared_ptr<UIViewControllerPreviewing>& previewingContext,
                                    const std::shared_ptr<UIViewController>& viewControllerToCommit) = 0;
};

class UIViewControllerPreviewing : public std::enable_shared_from_this<UIViewControllerPreviewing> {
 public:
  UIViewControllerPreviewing(std::weak_ptr<UIViewControllerPreviewingDelegate> delegate,
                             std::weak_ptr<UIView> sourceView)
      : delegate_(std::move(delegate)), sourceView_(std::move(sourceView)) {}
  ~UIViewControllerPreviewing();

  std::shared_ptr<UIViewControllerPreviewingDelegate> delegate() const { return delegate_.lock(); }
  std::shared_ptr<UIView> sourceView() const { return sourceView_.lock(); }
  // The rectangle the preview grows from; the delegate sets it for the pressed content.
  CGRect sourceRect() const { return sourceRect_; }
  void setSourceRect(CGRect rect) { sourceRect_ = rect; }
  // The long-press recognizer that starts a preview; other recognizers may wait for it to fail.
  const std::shared_ptr<UIGestureRecognizer>& previewingGestureRecognizerForFailureRelationship() const {
    return recognizer_;
  }

  // Attaches the recognizer to the source view / detaches it (the registering controller calls these).
  void install();
  void uninstall();

  // A press at `location`: asks the delegate; the returned controller (null: no preview) becomes
  // the shown preview.
  std::shared_ptr<UIViewController> peek(CGPoint location);
  const std::shared_ptr<UIViewController>& previewedViewController() const { return previewed_; }
  // Pops the shown preview: the delegate commits it. Returns whether there was one.
  bool commit();
  // Lets go without popping: the preview goes away.
  void cancel() { previewed_.reset(); }

 private:
  std::weak_ptr<UIViewControllerPreviewingDelegate> delegate_;
  std::weak_ptr<UIView> sourceView_;
  CGRect sourceRect_;
  std::shared_ptr<UIGestureRecognizer> recognizer_;
  std::shared_ptr<UIViewController> previewed_;
};
