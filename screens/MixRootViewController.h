#pragma once
// The page of the mix screen: one row per recording with its volume stepper, a "Repeats" header
// switch (fit every recording to the reference recording's length), the reference chosen by
// selecting a row, and further files added from the document picker. It edits only its lists,
// never a file.
//
// `items` and `params` are shared with the caller: the very vectors handed over grow with picked
// files, and `params` holds one volume (0.1 … 1.0) per item in the same order.
//
// Main thread only.
#include <filesystem>
#include <memory>
#include <vector>

#include "library/RecordItem.h"
#include "platform/uikit/UIDocumentPickerViewController.h"
#include "platform/uikit/UITableViewController.h"
#include "screens/MixTableViewCell.h"
#include "screens/MixTableViewHeaderCell.h"

class MixViewController;

class MixRootViewController : public UITableViewController,
                              public MixTableViewHeaderCellDelegate,
                              public MixTableViewCellDelegate,
                              public UIDocumentPickerDelegate {
 public:
  using Items = std::shared_ptr<std::vector<RecordItem::Ptr>>;
  using Params = std::shared_ptr<std::vector<float>>;

  MixRootViewController() : UITableViewController(UITableViewStyle::Plain) {}
  static std::shared_ptr<MixRootViewController> init();

  const Items& items() const { return items_; }
  // Keeps the array itself, one volume 1.0 per item, and the title counting the items.
  void setItems(Items items);
  const Params& params() const { return params_; }
  const std::shared_ptr<UIBarButtonItem>& mixButtonItem() const { return mixButtonItem_; }
  const std::shared_ptr<MixTableViewHeaderCell>& headerCell() const { return headerCell_; }
  const std::shared_ptr<UIDocumentPickerViewController>& documentPicker() const { return documentPicker_; }
  std::shared_ptr<MixViewController> mixViewController() const;

  void loadView() override;
  void viewWillAppear(bool animated) override;
  std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems() const override;

  void addAction();
  void mixAction();
  // The reference index the mix button reports: the selected row, else the longest known recording.
  int64_t resultIndex();

  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool canEditRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool canMoveRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::optional<std::shared_ptr<UIView>> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  UITableViewCellEditingStyle editingStyleForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool shouldIndentWhileEditingRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  void switchDidChange(MixTableViewHeaderCell& cell, bool isOn) override;
  void volumeDidChange(MixTableViewCell& cell, double value) override;
  void didPickDocumentAtURL(UIDocumentPickerViewController& controller, const std::filesystem::path& url) override;
  void documentPickerWasCancelled(UIDocumentPickerViewController& controller) override;

 private:
  Items items_ = std::make_shared<std::vector<RecordItem::Ptr>>();
  Params params_ = std::make_shared<std::vector<float>>();
  std::shared_ptr<UIBarButtonItem> mixButtonItem_;
  std::shared_ptr<UIBarButtonItem> addButtonItem_;
  std::vector<std::shared_ptr<UIBarButtonItem>> toolbar_;
  std::shared_ptr<MixTableViewHeaderCell> headerCell_;
  std::shared_ptr<UIDocumentPickerViewController> documentPicker_;
};
