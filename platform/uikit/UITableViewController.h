#pragma once
// A screen whose view is a table it feeds and steers itself (it is the table's data source and
// delegate). Subclasses override the data source and delegate methods they need; the defaults
// show an empty table. On appearing (outside editing) it deselects the selected rows unless told
// not to, and setEditing reaches the table.
//
// Main thread only.
#include <memory>

#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

class UITableViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
 public:
  explicit UITableViewController(UITableViewStyle style = UITableViewStyle::Plain) : style_(style) {}

  // The table (loads the view). A new table becomes the view and gets this controller as data
  // source and delegate.
  std::shared_ptr<UITableView> tableView();
  void setTableView(std::shared_ptr<UITableView> tableView);

  bool clearsSelectionOnViewWillAppear() const { return clearsSelectionOnViewWillAppear_; }
  void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelectionOnViewWillAppear_ = clears; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void setEditing(bool editing, bool animated) override;
  using UIViewController::setEditing;
  // Up and Down move the selection through the rows (outside editing), Return opens the selected
  // row as a tap on it does.
  bool handleKeyInput(UIKeyInput key) override;

  NSInteger numberOfRowsInSection(UITableView& /*tableView*/, NSInteger /*section*/) override { return 0; }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& /*tableView*/,
                                                         const NSIndexPath& /*indexPath*/) override {
    return nullptr;
  }

 private:
  UITableViewStyle style_;
  std::shared_ptr<UITableView> tableView_;
  bool clearsSelectionOnViewWillAppear_ = true;
};
