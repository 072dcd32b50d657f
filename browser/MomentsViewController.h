#pragma once
// The library's timeline: every recording of the device, cloud and reminders trees, newest first,
// grouped by day under headers with the day's count and size. Conditions narrow it (the calendar
// shows one day or one month in an embedded one); the library home shows an unconditioned one and
// reveals or plays a recording by its library key through it. New recordings and edit results go to
// today's group; cloud changes reported while the list exists are merged in.
//
// Groups are told apart by the start of their day, never by their localized title. A day is
// [midnight, next midnight).
//
// Made by create(). Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/ContentTableViewController.h"
#include "browser/MomentsViewControllerDelegate.h"
#include "browser/SearchItem.h"
#include "library/RecordsManager.h"
#include "platform/foundation/NSTimer.h"

class MomentsViewController : public ContentTableViewController {
 public:
  static std::shared_ptr<MomentsViewController> create();
  void init() override;

  bool didMoveToParent() const { return didMoveToParent_; }
  std::shared_ptr<MomentsViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<MomentsViewControllerDelegate>& delegate) { delegate_ = delegate; }
  const std::optional<std::vector<SearchItem>>& conditions() const { return conditions_; }
  void setConditions(std::optional<std::vector<SearchItem>> conditions);
  // [start of the day, start of the next day).
  void setDay(NSDate day);
  // [first of the month at midnight, first of the next month).
  void setMonth(NSDate month);
  // The title of each group, parallel to recordsGroupArray ("" for the placeholder group).
  const std::vector<std::string>& groupArrary() const { return groupArrary_; }
  // The start of each group's day, parallel to recordsGroupArray (nullopt for the placeholder).
  const std::vector<std::optional<NSDate>>& groupDays() const { return groupDays_; }

  // --- Template answers ---
  bool canInsert() const override { return true; }
  bool canMove() const override { return false; }
  void willMoveToParentViewController(const ControllerPtr& parent) override;
  void viewWillAppear(bool animated) override;
  void loadData();
  void searchWithKey(const std::optional<std::string>& key) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void updateGroupCell(const std::shared_ptr<UIView>& header, NSInteger section) override;
  void insertItem(const RecordItem::Ptr& item, size_t index, bool selected) override;
  void beginEdit() override;
  void endEdit() override;
  void moveToTrash(const Items& items) override;

  // --- Own operations ---
  Items generateRecordsSearchRef() const;
  struct Grouping {
    std::vector<std::string> titles;
    std::vector<std::optional<NSDate>> days;
    Groups groups;
  };
  Grouping resultsWithKey(const std::string& key) const;
  // Reveals the row of the item with library key `key` once the list is in place (at most
  // kSelectWaitSeconds later; then the request is dropped). A later request replaces an earlier one.
  void selectItemWithKey(const std::string& key);
  void playOrPauseItemWithKey(const std::string& key);
  static constexpr double kSelectWaitSeconds = 5.0;

  // The cloud merge, on the main queue's next turn after the report.
  void updateItemsOnManThread(const std::shared_ptr<RecordsManager::ItemsUpdate>& update);

 private:
  MomentsViewController() = default;
  std::optional<NSIndexPath> indexPathForKey(const std::string& key) const;
  void selectAndTap(const NSIndexPath& indexPath);
  void selectItemWithKeyOnMainThread(const std::string& key);
  void flashIndicatorsSoon();
  void refreshHeaders();

  bool didMoveToParent_ = false;
  std::weak_ptr<MomentsViewControllerDelegate> delegate_;
  std::optional<std::vector<SearchItem>> conditions_;
  std::vector<std::string> groupArrary_;
  std::vector<std::optional<NSDate>> groupDays_;
  std::optional<std::string> pendingKey_;
  std::shared_ptr<NSTimer> pendingTimeout_;
  std::shared_ptr<NSNotificationCenter::Token> itemsObserver_;
};
