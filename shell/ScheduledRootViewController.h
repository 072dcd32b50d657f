#pragma once
// A page of the scheduled-recording editor: one date-and-time picker limited to the day after a
// reference date. The start page's "Select" pushes the end page; the end page's "Record" reports both.
//
// Main thread only.
#include <memory>

#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UIViewController.h"
#include "shell/ScheduledRootViewControllerDelegate.h"

class UIBarButtonItem;

class ScheduledRootViewController : public UIViewController {
 public:
  static std::shared_ptr<ScheduledRootViewController> create();

  std::shared_ptr<ScheduledRootViewControllerDelegate> delegate() const { return delegate_.lock(); }
  // Held weakly: the container.
  void setDelegate(std::weak_ptr<ScheduledRootViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<UIDatePicker>& datePiker() const { return datePiker_; }
  const std::shared_ptr<UIBarButtonItem>& buttonItem() const { return buttonItem_; }
  bool isEnds() const { return isEnds_; }

  void setIsEnds(bool isEnds, const NSDate& date);
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void selectAction();
  void recordAction();

 private:
  std::weak_ptr<ScheduledRootViewControllerDelegate> delegate_;
  std::shared_ptr<UIDatePicker> datePiker_;
  std::shared_ptr<UIBarButtonItem> buttonItem_;
  bool isEnds_ = false;
};
