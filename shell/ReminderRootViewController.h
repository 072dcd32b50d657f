/*
 * Declares the table page of the reminder editor, which holds the editing state for one reminder:
 * a Reminder value built at construction, weak links to its delegate and to the record item, and
 * the cells and Done button it exposes through read-only accessors. As a table view controller it
 * supplies sections, rows, heights and cells, and decides which rows may be highlighted or
 * selected. As a SwitchCellDelegate it receives the repeat switch turning on and off, each
 * answered with a bool. syncReminderInfo and doneAction are public, so code outside the page can
 * call them.
 */
#pragma once
// The page of the reminder editor: name, date and time, a repeat switch and, while it repeats, the
// four repeat modes. Save fills the reminder and hands it to the delegate; nothing is stored here.
//
// Main thread only.
#include <memory>
#include <vector>

#include "library/RecordItem.h"
#include "library/Reminder.h"
#include "library/SettingDetailItem.h"
#include "platform/uikit/UITableViewController.h"
#include "shell/DatePikerCell.h"
#include "shell/InputCell.h"
#include "shell/ReminderRootViewControllerDelegate.h"
#include "shell/SwitchCell.h"

class UIBarButtonItem;

class ReminderRootViewController : public UITableViewController, public SwitchCellDelegate {
 public:
  // The table is plain, and reminder_ starts from Reminder::init(), so reminder() returns a usable
  // value before any item has been set.
  ReminderRootViewController() : UITableViewController(UITableViewStyle::Plain), reminder_(Reminder::init()) {}
  static std::shared_ptr<ReminderRootViewController> create();

  std::shared_ptr<ReminderRootViewControllerDelegate> delegate() const { return delegate_.lock(); }
  // Held weakly: the container.
  void setDelegate(std::weak_ptr<ReminderRootViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  // Returns null once the item has been released by its owner, so callers must check the result.
  RecordItem::Ptr item() const { return item_.lock(); }
  // Held weakly: the library tree owns its items.
  void setItem(const RecordItem::Ptr& item);
  const Reminder& reminder() const { return reminder_; }
  // Returned by const reference, so the vector can only be changed through the page's own members.
  const std::vector<SettingDetailItem::Ptr>& repeatsItems() const { return repeatsItems_; }
  const std::shared_ptr<InputCell>& inputCell() const { return inputCell_; }
  const std::shared_ptr<DatePikerCell>& datePikerCell() const { return datePikerCell_; }
  const std::shared_ptr<SwitchCell>& switchCell() const { return switchCell_; }
  const std::shared_ptr<UIBarButtonItem>& doneButtonItem() const { return doneButtonItem_; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool shouldHighlightRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  std::optional<NSIndexPath> willSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  bool switchCellOn(SwitchCell& cell) override;
  bool switchCellOff(SwitchCell& cell) override;
  void doneAction();
  void syncReminderInfo();

 private:
  std::weak_ptr<ReminderRootViewControllerDelegate> delegate_;
  // Kept weak, so holding the page never extends the record item's lifetime.
  std::weak_ptr<RecordItem> item_;
  // Held by value: reminder() hands out a reference to this copy, and the page's own members write
  // into it.
  Reminder reminder_;
  std::vector<SettingDetailItem::Ptr> repeatsItems_;
  std::shared_ptr<InputCell> inputCell_;
  std::shared_ptr<DatePikerCell> datePikerCell_;
  std::shared_ptr<SwitchCell> switchCell_;
  std::shared_ptr<UIBarButtonItem> doneButtonItem_;
};
