#pragma once
// A library of 3 folders × 20 recordings in several formats (1 s of silence each, the WAV ones
// playable) plus two sub-folders in the first, and a list built on the list template that shows
// one folder, pushed on the main navigation stack the way a folder list is.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/ContentTableViewController.h"
#include "shell/AppDelegate.h"
#include "tests/library/LibraryFixture.h"

class RecordCell;

// The smallest list a subclass makes of the template: one group, the folder's children in display
// order, filtered by the search key.
class FolderTestList : public ContentTableViewController {
 public:
  static std::shared_ptr<FolderTestList> make(const RecordItem::Ptr& folder);

  RecordItem::Ptr parentItem() override { return folder_; }
  bool canInsert() const override { return true; }
  bool canRecording() const override { return true; }
  bool canMove() const override { return canMove_; }
  void setCanMove(bool canMove) { canMove_ = canMove; }

  void load();
  void searchWithKey(const std::optional<std::string>& key) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  // The display names of the rows, group by group.
  std::vector<std::string> rowNames();
  // The keys the list searched with, in order (nullopt: no filter).
  std::vector<std::optional<std::string>> searches;

 private:
  RecordItem::Ptr folder_;
  bool canMove_ = true;
};

class ListTemplateTest : public LibraryTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The folder item of documents/<name>.
  RecordItem::Ptr folder(const std::string& name);
  // A new list on the folder, pushed on the main navigation stack and laid out.
  std::shared_ptr<FolderTestList> showList(const std::string& folderName);
  // The row of the item called `displayName` in the list.
  NSIndexPath rowOf(const std::shared_ptr<FolderTestList>& list, const std::string& displayName);
  RecordItem::Ptr itemNamed(const std::shared_ptr<FolderTestList>& list, const std::string& displayName);
  // Long-presses the row of `displayName` and returns its cell afterwards (null when the press was
  // not taken); a press that opened the name for renaming left a text field in the cell.
  std::shared_ptr<RecordCell> longPressRow(const std::shared_ptr<FolderTestList>& list, const std::string& displayName);
  static void layout(const std::shared_ptr<FolderTestList>& list);
  // The action titles of the alert or sheet on top, in order (empty when none is shown).
  static std::vector<std::string> shownSheet();
  static void dismissShown();

  static const std::vector<std::string>& formats();

  std::shared_ptr<AppDelegate> app_;
};
