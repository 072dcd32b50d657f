#pragma once
// The trash: one row per trashed recording or folder (a trashed folder opens into a nested trash
// list of its content). The user listens to a trashed recording as a one-item queue (the playback
// panel is not used), puts items back where they came from, deletes them after a confirmation, or
// empties the whole trash. A top-level list tells the library home when the trash became empty.
//
// While any trash list exists the shared player pauses at the end of an item instead of repeating
// or advancing; the player's previous setting comes back when the last trash list goes away.
//
// Made by create(). Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "browser/ContentTableViewController.h"

class PlayingCenter;
class TrashViewController;

class TrashViewControllerDelegate {
 public:
  virtual ~TrashViewControllerDelegate() = default;
  // The nested `controller` put back or deleted items of `item`, the trashed folder it shows.
  virtual void reloadItem(TrashViewController& controller, const RecordItem::Ptr& item) = 0;
};

class TrashViewController : public ContentTableViewController,
                            public ContentTableViewControllerDataSource,
                            public TrashViewControllerDelegate {
 public:
  static std::shared_ptr<TrashViewController> create();
  ~TrashViewController() override;
  void init() override;

  bool isEmpty() const { return isEmpty_; }
  std::shared_ptr<TrashViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<TrashViewControllerDelegate>& delegate) { delegate_ = delegate; }
  const std::shared_ptr<UIBarButtonItem>& emptyBarButtonItem() const { return emptyBarButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& putBackButtonItem() const { return putBackButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& playOrStopButtonItem() const { return playOrStopButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& deleteButtonItem() const { return deleteButtonItem_; }

  // --- Template answers ---
  bool canInsert() const override { return false; }
  bool canRecording() const override { return false; }
  bool canRename() const override { return false; }
  bool canMove() const override { return false; }
  RecordItem::Ptr parentItem() override { return innerParentItem_.lock(); }
  void setParentItem(const RecordItem::Ptr& item) override { innerParentItem_ = item; }
  void insertItem(const RecordItem::Ptr&, size_t, bool) override {}
  std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems() const override { return normalToolbarItems(); }
  std::vector<std::shared_ptr<UIBarButtonItem>> normalToolbarItems() const;
  std::vector<std::shared_ptr<UIBarButtonItem>> editingToolbarItems() const;

  void willMoveToParentViewController(const ControllerPtr& parent) override;
  void loadData();
  void searchWithKey(const std::optional<std::string>& key) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void updateGroupCell(const std::shared_ptr<UIView>& header, NSInteger section) override;
  std::vector<std::shared_ptr<UITableViewRowAction>> tableViewRowActions(CGFloat rowHeight,
                                                                         const RecordItem::Ptr& item) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void didDeselectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void enabledBarButtonItems(bool enabled) override;
  void beginEdit() override;
  void endEdit() override;
  void actionWithItem(RecordCell& cell, const RecordItem::Ptr& item) override;
  void playerDidPlay(PlayerBase* player) override;
  void playerDidPause(PlayerBase* player) override;
  std::shared_ptr<UIViewController> folderViewControllerWithItem(const RecordItem::Ptr& item) override;
  // A popped nested list is pushed; a popped recording keeps playing here, under this list's toolbar.
  void commitViewController(const std::shared_ptr<UIViewControllerPreviewing>& context,
                            const std::shared_ptr<UIViewController>& viewController) override;
  // A peeked nested list offers what its data source (the list it was peeked from) answers for its folder.
  std::vector<std::shared_ptr<UIPreviewAction>> previewActionItems() const override;
  using ContentTableViewController::batchRemoveActionWithType;
  void batchRemoveActionWithType(int64_t type, const Items& items) override;

  // --- Own operations ---
  void checkBarButtonItems();
  void playOrStop();
  void putBackSelectedIndexPaths();
  void putBackRecords(const Items& items);
  // Asks before deleting every trashed item, the ones a search hides included; the question
  // states how many that are.
  void emptyTrash();
  void confirmDeleteSelectedIndexPaths();
  void confirmDelete(const Items& items);
  // Delete asks as the Delete button does before anything goes.
  void removeByKey(const Items& items) override {
    isEmpty_ = false;
    confirmDelete(items);
  }
  void deleteRecords(const Items& items);
  std::vector<std::shared_ptr<UIPreviewAction>> previewWithItem(const RecordItem::Ptr& item) override;
  std::vector<std::shared_ptr<UIPreviewAction>> previewWithItem(ContentTableViewController& controller,
                                                               const RecordItem::Ptr& item) override;
  void reloadItem(TrashViewController& controller, const RecordItem::Ptr& item) override;

 private:
  TrashViewController() = default;
  std::shared_ptr<TrashViewController> makeNested(const RecordItem::Ptr& folder);
  void playAlone(const RecordItem::Ptr& item, bool startPlay);
  void tellHomeIfEmpty();

  bool isEmpty_ = false;
  bool holdsRepeatSetting_ = false;
  std::weak_ptr<TrashViewControllerDelegate> delegate_;
  std::shared_ptr<UIBarButtonItem> emptyBarButtonItem_;
  std::shared_ptr<UIBarButtonItem> putBackButtonItem_;
  std::shared_ptr<UIBarButtonItem> playOrStopButtonItem_;
  std::shared_ptr<UIBarButtonItem> deleteButtonItem_;
  std::weak_ptr<RecordItem> innerParentItem_;
  std::weak_ptr<PlayingCenter> player_;
};
