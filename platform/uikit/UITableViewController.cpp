/*
 * Makes the controller's view a table that it serves as both data source and delegate. The table
 * is created lazily through loadView, and setTableView swaps a new table into the old view's place
 * in the hierarchy. Appearing, editing and keyboard input are all routed to that table.
 */
#include "platform/uikit/UITableViewController.h"

#include "platform/uikit/UIScreen.h"

std::shared_ptr<UITableView> UITableViewController::tableView() {
  loadViewIfNeeded();
  return tableView_;
}

void UITableViewController::setTableView(std::shared_ptr<UITableView> tableView) {
  tableView_ = std::move(tableView);
  if (!tableView_) return;
  // The casts hand the table shared pointers to this same object, once in its data-source role and
  // once in its delegate role.
  auto self = std::static_pointer_cast<UITableViewController>(shared_from_this());
  tableView_->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
  tableView_->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
  // This runs only when a different view was already loaded. The new table takes the old view's
  // frame and is inserted above it before the old view is removed, so its place among the siblings
  // holds.
  if (auto old = viewIfLoaded(); old && old != tableView_) {
    tableView_->setFrame(old->frame());
    if (auto superview = old->superview()) {
      superview->insertSubviewAboveSubview(tableView_, old);
      old->removeFromSuperview();
    }
  }
  setView(tableView_);
}

void UITableViewController::loadView() {
  // A table set before loading is kept. Otherwise a screen-sized table is built in the style given
  // to the constructor.
  if (!tableView_) tableView_ = std::make_shared<UITableView>(UIScreen::mainScreen().bounds(), style_);
  setTableView(tableView_);
}

void UITableViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  // The table reads its data on first use; nothing to reload here.
  auto table = tableView();
  if (clearsSelectionOnViewWillAppear_ && !table->isEditing())
    for (const auto& ip : table->indexPathsForSelectedRows()) table->deselectRowAtIndexPath(ip, animated);
}

bool UITableViewController::handleKeyInput(UIKeyInput key) {
  // tableView() would load the view, so it is only called once the view is loaded; keys that
  // arrive earlier go straight to the base class.
  auto table = isViewLoaded() ? tableView() : nullptr;
  if (table && !table->isHidden() && !table->isEditing()) {
    // When moveSelection returns false, the arrow key falls through to UIViewController.
    if ((key == UIKeyInput::UpArrow || key == UIKeyInput::DownArrow) &&
        table->moveSelection(key == UIKeyInput::DownArrow ? 1 : -1))
      return true;
    if (key == UIKeyInput::Return)
      if (auto selected = table->indexPathForSelectedRow()) {
        // The tap selects it anew, so it is taken off first.
        table->deselectRowAtIndexPath(*selected, false);
        table->tapRowAtIndexPath(*selected);
        return true;
      }
  }
  return UIViewController::handleKeyInput(key);
}

void UITableViewController::setEditing(bool editing, bool animated) {
  UIViewController::setEditing(editing, animated);
  // tableView() loads the view if needed, so the table's editing state follows the controller's
  // even before the view is shown.
  tableView()->setEditing(editing, animated);
}
