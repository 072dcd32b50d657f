#pragma once
// One level of the move-to-folder chooser: the subfolders of one folder (or, at the top with a
// cloud root, the library roots), a button for a new folder there and "Move to this location".
// The folders being moved are neither listed nor enterable; the move is offered only where it
// changes something (the level's folder is none of the items' parents).
//
// Main thread only.
#include <memory>
#include <vector>

#include "library/RecordItem.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UITableViewController.h"

class SaveViewController;

class SaveRootViewController : public UITableViewController {
 public:
  using Items = std::vector<RecordItem::Ptr>;
  static std::shared_ptr<SaveRootViewController> create(const std::weak_ptr<SaveViewController>& chooser);

  RecordItem::Ptr parentItem() const { return parentItem_.lock(); }
  void setParentItem(const RecordItem::Ptr& item);
  const Items& folders();
  // The chooser's arrays (held by the chooser; the level keeps them weakly).
  void setExcludedFolders(const std::weak_ptr<Items>& excluded);
  void setOriginalParents(const std::weak_ptr<Items>& parents);
  void reloadData();
  // Selects the row of `folder` (no animation) and scrolls it into view; false when it has no row.
  bool selectFolder(const RecordItem::Ptr& folder);
  void refreshStatus();
  const std::shared_ptr<UIBarButtonItem>& addFolderButtonItem() const { return addFolderButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& saveButtonItem() const { return saveButtonItem_; }

  void willMoveToParentViewController(const ControllerPtr& parent) override;
  void viewWillAppear(bool animated) override;
  std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems() const override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  std::optional<std::shared_ptr<UIView>> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  void updateGroupCell(const std::shared_ptr<UIView>& header, NSInteger section);
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void addFolderAction();
  void saveAction();

 private:
  SaveRootViewController() = default;
  void init();
  void rebuildFolders();
  bool topLevelHoldsRoots();

  std::weak_ptr<SaveViewController> chooser_;
  std::weak_ptr<RecordItem> parentItem_;
  bool foldersBuilt_ = false;
  Items folders_;
  std::weak_ptr<Items> excludedFolders_;
  std::weak_ptr<Items> originalParents_;
  std::shared_ptr<UIBarButtonItem> addFolderButtonItem_;
  std::shared_ptr<UIBarButtonItem> saveButtonItem_;
};
