#pragma once
// The page of the merge screen: the recordings in the order of joining, always in editing mode so
// that every row shows its reorder handle (no delete or insert controls, no selection), and
// further files added from the document picker at the end. It edits only its list, never a file.
//
// `items` is shared with the caller: the very vector handed over is reordered and grows.
//
// Main thread only.
#include <filesystem>
#include <memory>
#include <vector>

#include "library/RecordItem.h"
#include "platform/uikit/UIDocumentPickerViewController.h"
#include "platform/uikit/UITableViewController.h"

class MergeViewController;

class MergeRootViewController : public UITableViewController, public UIDocumentPickerDelegate {
 public:
  using Items = std::shared_ptr<std::vector<RecordItem::Ptr>>;

  MergeRootViewController() : UITableViewController(UITableViewStyle::Plain) {}
  static std::shared_ptr<MergeRootViewController> init();

  const Items& items() const { return items_; }
  // Keeps the array itself and sets the title counting its items.
  void setItems(Items items);
  const std::shared_ptr<UIBarButtonItem>& mergeButtonItem() const { return mergeButtonItem_; }
  const std::shared_ptr<UIDocumentPickerViewController>& documentPicker() const { return documentPicker_; }
  std::shared_ptr<MergeViewController> mergeViewController() const;

  void loadView() override;
  std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems() const override;

  void addAction();
  void mergeAction();

  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool canEditRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool canMoveRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool moveRowAtIndexPath(UITableView& tableView, const NSIndexPath& sourceIndexPath, const NSIndexPath& toIndexPath) override;
  UITableViewCellEditingStyle editingStyleForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool shouldIndentWhileEditingRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  void didPickDocumentAtURL(UIDocumentPickerViewController& controller, const std::filesystem::path& url) override;
  void documentPickerWasCancelled(UIDocumentPickerViewController& controller) override;

 private:
  Items items_ = std::make_shared<std::vector<RecordItem::Ptr>>();
  std::shared_ptr<UIBarButtonItem> mergeButtonItem_;
  std::shared_ptr<UIBarButtonItem> addButtonItem_;
  std::vector<std::shared_ptr<UIBarButtonItem>> toolbar_;
  std::shared_ptr<UIDocumentPickerViewController> documentPicker_;
};
