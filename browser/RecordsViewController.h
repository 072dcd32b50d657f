#pragma once
// The children of one folder, in the folder's own order, as one section of rows: the device or
// cloud root inside the library home, or a subfolder pushed on the main navigation. Tapping a folder
// opens it as a new folder list; a toolbar button and the move chooser make folders; the lists on
// the stack keep each other's counts current through RecordsViewControllerDelegate.
//
// Made with create(). Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/ContentTableViewController.h"
#include "browser/RecordsViewControllerDelegate.h"
#include "browser/SaveViewController.h"
#include "library/RecordsManager.h"
#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UITextField.h"

class RecordsViewController : public ContentTableViewController,
                              public RecordsViewControllerDelegate,
                              public ContentTableViewControllerDataSource {
 public:
  static std::shared_ptr<RecordsViewController> create();
  ~RecordsViewController() override;
  void init() override;

  std::shared_ptr<RecordsViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<RecordsViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<UIBarButtonItem>& addFolderButtonItem() const { return addFolderButtonItem_; }
  // The OK action and the field of the new-folder alert while it is open, else null.
  const std::shared_ptr<UIAlertAction>& doneAction() const { return doneAction_; }
  const std::shared_ptr<UITextField>& textField() const { return textField_; }

  // --- Content protocol ---
  bool canInsert() const override { return true; }
  bool canRecording() const override { return true; }
  RecordItem::Ptr parentItem() override { return innerParentItem_.lock(); }
  void setParentItem(const RecordItem::Ptr& item) override { innerParentItem_ = item; }
  void insertItem(const RecordItem::Ptr& item, size_t index, bool selected) override;

  // --- Loading and search ---
  void willMoveToParentViewController(const ControllerPtr& parent) override;
  // Loads the folder's children once; later calls keep the data.
  virtual void loadData();
  Items resultsWithKey(const std::optional<std::string>& key);
  void searchWithKey(const std::optional<std::string>& key) override;

  // --- Table ---
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void updateGroupCell(const std::shared_ptr<UIView>& header, NSInteger section) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  // --- Editing and toolbar ---
  void beginEdit() override;
  void endEdit() override;
  std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems() const override;
  void enabledBarButtonItems(bool enabled) override;
  Items batchRemoveActionWithType(int64_t type, const Items& items, const RecordItem::Ptr& parent) override;
  using ContentTableViewController::batchRemoveActionWithType;

  // --- Folders ---
  void saveViewControllerAddFolder(SaveViewController& chooser, const RecordItem::Ptr& folder) override;
  void addFolderAction();
  // The new-folder alert for `parent`; a folder made through it is handed to `chooser` when given.
  void addFolderAction(const RecordItem::Ptr& parent, const std::weak_ptr<SaveViewController>& chooser = {});
  void textFieldTextDidChange();

  // --- Cloud folder ---
  // A report of the cloud folder: [added or changed items, removed items]. Ignored unless this
  // list's folder is in the cloud; merged on a later turn of the main loop.
  void itemsDidUpdate(const std::shared_ptr<RecordsManager::ItemsUpdate>& update);
  void updateItemsOnManThread(const std::shared_ptr<RecordsManager::ItemsUpdate>& update);

  // --- Peek ---
  std::shared_ptr<UIViewController> folderViewControllerWithItem(const RecordItem::Ptr& item) override;
  // A peeked folder list offers what its data source (the list it was peeked from) answers.
  std::vector<std::shared_ptr<UIPreviewAction>> previewActionItems() const override;
  // As the data source of a peeked folder list: Rename (when allowed), MoveTo and MoveToTrash.
  std::vector<std::shared_ptr<UIPreviewAction>> previewWithItem(ContentTableViewController& controller,
                                                               const RecordItem::Ptr& item) override;
  using ContentTableViewController::previewWithItem;

  // --- The stack's chain ---
  void reloadItem(RecordsViewController& sender, const RecordItem::Ptr& item) override;
  void childrenDidChange(RecordsViewController& sender, const RecordItem::Ptr& item) override;
  void addFolder(RecordsViewController& sender, const RecordItem::Ptr& folder, const RecordItem::Ptr& parent) override;

 protected:
  RecordsViewController() = default;
  // The title the list takes when it moves into its container: the folder's display name.
  virtual std::string listTitle();

 private:
  std::shared_ptr<RecordsViewController> self();
  // A new list of `folder` opened from this one.
  std::shared_ptr<RecordsViewController> listOfFolder(const RecordItem::Ptr& folder);
  void refreshHeader();
  void tellDelegateReload();

  std::weak_ptr<RecordsViewControllerDelegate> delegate_;
  std::shared_ptr<UIBarButtonItem> addFolderButtonItem_;
  std::shared_ptr<UIAlertAction> doneAction_;
  std::shared_ptr<UITextField> textField_;
  std::weak_ptr<RecordItem> innerParentItem_;
  std::shared_ptr<NSNotificationCenter::Token> textToken_;
  std::shared_ptr<NSNotificationCenter::Token> itemsToken_;
};
