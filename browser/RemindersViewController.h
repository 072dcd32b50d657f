#pragma once
// The library home's reminders segment: the recordings of the reminders folder in two sections,
// "Scheduled" then "Completed" (one-off reminders whose time has passed), with a Clear button in
// the edit toolbar that selects every completed reminder and offers to move them to the trash.
// New items never reach it and the recording panel hides under it.
//
// FIXME: derives from the list template directly; the folder list it is a kind of is not in the
// tree yet, and its edit behaviour is the template's until then.
//
// Made by create(). Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/ContentTableViewController.h"

class RemindersViewController : public ContentTableViewController {
 public:
  static std::shared_ptr<RemindersViewController> create();
  void init() override;

  const std::vector<std::string>& groundArray() const { return groundArray_; }
  const std::shared_ptr<UIBarButtonItem>& clearBarButtonItem() const { return clearBarButtonItem_; }

  bool canInsert() const override { return false; }
  bool canRecording() const override { return false; }
  bool canMove() const override { return false; }
  RecordItem::Ptr parentItem() override;
  void insertItem(const RecordItem::Ptr&, size_t, bool) override {}
  std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems() const override;
  void enabledBarButtonItems(bool enabled) override;
  void willMoveToParentViewController(const ControllerPtr& parent) override;
  void loadData();
  void searchWithKey(const std::optional<std::string>& key) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void updateGroupCell(const std::shared_ptr<UIView>& header, NSInteger section) override;
  void beginEdit() override;
  void endEdit() override;

  void clearCompleted();
  void confirmMoveToTrash(const Items& items);

 private:
  RemindersViewController() = default;
  std::vector<std::string> groundArray_;
  std::shared_ptr<UIBarButtonItem> clearBarButtonItem_;
  bool loaded_ = false;
};
