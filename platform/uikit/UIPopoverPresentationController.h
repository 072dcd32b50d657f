#pragma once
// How a controller presented with the popover style is placed: next to a source rectangle in a
// source view (or next to a bar button item), with the arrow in one of the permitted directions.
// In a compact width the popover adapts to the style the delegate names (None keeps the popover),
// else to full screen.
//
// Tapping outside the popover (window host or test driver: dismissByTappingOutside) dismisses it
// and tells the delegate nothing: the owner of the popover only learns of the dismissal through
// its own appearance calls.
//
// Ownership: owned by the presented controller; sourceView, barButtonItem and delegate are weak.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIViewController.h"

class UIView;
class UIBarButtonItem;
class UIPopoverPresentationController;

enum UIPopoverArrowDirection : unsigned {
  UIPopoverArrowDirectionUp = 1 << 0,
  UIPopoverArrowDirectionDown = 1 << 1,
  UIPopoverArrowDirectionLeft = 1 << 2,
  UIPopoverArrowDirectionRight = 1 << 3,
  UIPopoverArrowDirectionAny = 0xF,
  UIPopoverArrowDirectionUnknown = ~0u,
};

class UIAdaptivePresentationControllerDelegate {
 public:
  virtual ~UIAdaptivePresentationControllerDelegate() = default;
  // nullopt (not provided): the presented screen's own adaptive style; None keeps the popover.
  virtual std::optional<UIModalPresentationStyle> adaptivePresentationStyleForPresentationController(
      UIPopoverPresentationController& /*controller*/) {
    return std::nullopt;
  }
};

class UIPopoverPresentationControllerDelegate : public UIAdaptivePresentationControllerDelegate {};

class UIPopoverPresentationController {
 public:
  // `presented` owns this object.
  explicit UIPopoverPresentationController(UIViewController* presented) : presented_(presented) {}

  UIViewController* presentedViewController() const { return presented_; }
  std::shared_ptr<UIViewController> presentingViewController() const { return presented_->presentingViewController(); }

  std::shared_ptr<UIPopoverPresentationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UIPopoverPresentationControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  std::shared_ptr<UIView> sourceView() const { return sourceView_.lock(); }
  void setSourceView(const std::shared_ptr<UIView>& view) { sourceView_ = view; }
  CGRect sourceRect() const { return sourceRect_; }
  void setSourceRect(CGRect rect) { sourceRect_ = rect; }
  std::shared_ptr<UIBarButtonItem> barButtonItem() const { return barButtonItem_.lock(); }
  void setBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item) { barButtonItem_ = item; }
  unsigned permittedArrowDirections() const { return permitted_; }
  void setPermittedArrowDirections(unsigned directions) { permitted_ = directions; }
  // The direction chosen at presentation (Unknown before, or when the popover adapted).
  UIPopoverArrowDirection arrowDirection() const { return arrow_; }
  const std::optional<UIColor>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<UIColor> color) { backgroundColor_ = std::move(color); }
  const std::vector<std::weak_ptr<UIView>>& passthroughViews() const { return passthrough_; }
  void setPassthroughViews(std::vector<std::weak_ptr<UIView>> views) { passthrough_ = std::move(views); }

  // The style the presentation takes in a compact width.
  UIModalPresentationStyle adaptiveStyle();
  // Places the presented view beside the anchor inside `hostBounds` (window coordinates) and
  // chooses the arrow; returns the frame.
  CGRect place(CGRect hostBounds);

  // A tap outside the popover while it is shown: dismisses it (animated). The delegate is not told.
  // Returns whether a popover was dismissed.
  bool dismissByTappingOutside();
  // Run instead of the plain dismissal on a tap outside (an action sheet runs its cancel action).
  void setTapOutsideHandler(std::function<void()> handler) { tapOutside_ = std::move(handler); }

 private:
  UIViewController* presented_;
  std::weak_ptr<UIPopoverPresentationControllerDelegate> delegate_;
  std::weak_ptr<UIView> sourceView_;
  CGRect sourceRect_;
  std::weak_ptr<UIBarButtonItem> barButtonItem_;
  unsigned permitted_ = UIPopoverArrowDirectionAny;
  UIPopoverArrowDirection arrow_ = UIPopoverArrowDirectionUnknown;
  std::optional<UIColor> backgroundColor_;
  std::vector<std::weak_ptr<UIView>> passthrough_;
  std::function<void()> tapOutside_;
};
