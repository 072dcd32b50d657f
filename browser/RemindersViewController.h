#pragma once
// The library home's reminders segment: the recordings of the reminders folder in two sections,
// "Scheduled" then "Completed" (one-off reminders whose time has passed), with a Clear button in
// the edit toolbar that selects every completed reminder and offers to move them to the trash.
// A folder list of the reminders root that never receives new items, offers no move and no new
// folder, and hides the recording panel under it.
//
// Made by create(). Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/RecordsViewController.h"

class RemindersViewController : public RecordsViewController {
 public:
  static std::shared_ptr<RemindersViewController> create();
  void init() override;

  const std::vector<std::string>& groundArray() const { return groundArray_; }
  const std::shared_ptr<UIBarButtonItem>& clearBarButtonItem() const { return clearBarButtonItem_; }

  bool canInsert() const override { return false; }
  bool canRecording() const override { return false; }
  bool canMove() const override { return false; }
  void insertItem(const RecordItem::Ptr&, size_t, bool) override {}
  std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems() const override;
  void enabledBarButtonItems(bool enabled) override;
  // The root's recordings (no folders), once; later calls keep the data.
  void loadData() override;
  void searchWithKey(const std::optional<std::string>& key) override;
  void updateGroupCell(const std::shared_ptr<UIView>& header, NSInteger section) override;

  void clearCompleted();
  void confirmMoveToTrash(const Items& items);

 protected:
  std::string listTitle() override;

 private:
  RemindersViewController() = default;
  std::vector<std::string> groundArray_;
  std::shared_ptr<UIBarButtonItem> clearBarButtonItem_;
};
