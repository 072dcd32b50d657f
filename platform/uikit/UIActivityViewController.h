#pragma once
// The share sheet as a screen model: the items to share (file paths, texts, images, links) and
// the outcome the window host or a test supplies (completeWithActivityType). The outcome
// dismisses the sheet and then runs the completion handler (from the main queue).
// Shown as a popover where there is room; it needs a source view or bar item there.
//
// Main thread only.
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIViewController.h"

inline const std::string UIActivityTypeMail = "com.apple.UIKit.activity.Mail";
inline const std::string UIActivityTypeCopyToPasteboard = "com.apple.UIKit.activity.CopyToPasteboard";
inline const std::string UIActivityTypeAirDrop = "com.apple.UIKit.activity.AirDrop";

class UIActivityViewController : public UIViewController {
 public:
  // activityType (empty when cancelled), whether it completed.
  using CompletionWithItemsHandler = std::function<void(const std::string& activityType, bool completed)>;

  explicit UIActivityViewController(std::vector<std::any> activityItems);

  const std::vector<std::any>& activityItems() const { return items_; }
  const std::vector<std::string>& excludedActivityTypes() const { return excluded_; }
  void setExcludedActivityTypes(std::vector<std::string> types) { excluded_ = std::move(types); }
  void setCompletionWithItemsHandler(CompletionWithItemsHandler handler) { handler_ = std::move(handler); }

  // The user's answer; an excluded type cannot be chosen. False when the sheet is not shown.
  bool completeWithActivityType(const std::string& activityType, bool completed);
  bool cancel() { return completeWithActivityType({}, false); }

 protected:
  UIModalPresentationStyle adaptivePopoverStyle() const override { return UIModalPresentationStyle::OverFullScreen; }

 private:
  std::vector<std::any> items_;
  std::vector<std::string> excluded_;
  CompletionWithItemsHandler handler_;
};
