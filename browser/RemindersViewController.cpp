/*
 * Shows the reminders root's recordings in a "Scheduled" and a "Completed" section, with a Clear
 * button that gathers the completed ones for the trash. loadData fills recordsSearchRef once from
 * the root. searchWithKey splits it into recordsGroupArray and writes the matching section names
 * to groundArray_, and updateGroupCell reads both by section index. clearCompleted selects the
 * completed rows and hands them to confirmMoveToTrash, whose sheet calls moveToTrash only if the
 * list still exists.
 */
#include "browser/RemindersViewController.h"

#include "browser/RecordCell.h"
#include "library/Helper.h"
#include "library/RecordsManager.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UITableViewHeaderFooterView.h"
#include "shell/ControllerFactory.h"

// The constructor is private and init needs shared_from_this, so a shared_ptr must own the object
// before init runs.
std::shared_ptr<RemindersViewController> RemindersViewController::create() {
  std::shared_ptr<RemindersViewController> list(new RemindersViewController);
  list->init();
  return list;
}

void RemindersViewController::init() {
  RecordsViewController::init();
  setParentItem(RecordsManager::shared().remindersRoot());
  setTitle(listTitle());
  auto self = std::static_pointer_cast<RemindersViewController>(shared_from_this());
  // The action is bound to this list, so a tap on Clear calls clearCompleted on this instance.
  clearBarButtonItem_ = UIBarButtonItem::itemWithTitle(NSLocalizedString("Clear"), UIBarButtonItemStyle::Plain,
                                                       UIBarButtonItem::action(self, &RemindersViewController::clearCompleted));
}

std::string RemindersViewController::listTitle() { return NSLocalizedString("Reminders"); }

std::vector<std::shared_ptr<UIBarButtonItem>> RemindersViewController::toolbarItems() const {
  auto items = RecordsViewController::toolbarItems();
  items.push_back(createFlexibleBarButtonItem());
  items.push_back(clearBarButtonItem_);
  return items;
}

void RemindersViewController::enabledBarButtonItems(bool enabled) {
  RecordsViewController::enabledBarButtonItems(enabled);
  // Before init has made the button, only the base items are updated.
  if (!clearBarButtonItem_) return;
  if (enabled) {
    clearBarButtonItem_->setEnabled(true);
    return;
  }
  // Every shown row is asked, not only the "Completed" section: a one-off reminder whose time
  // passed while the list is open is completed under the "Scheduled" heading.
  bool anyCompleted = false;
  for (const auto& group : recordsGroupArray())
    for (const auto& item : group) anyCompleted = anyCompleted || (item && item->reminderCompleted());
  clearBarButtonItem_->setEnabled(anyCompleted);
}

void RemindersViewController::loadData() {
  // Data loads only into an empty list; a fresh load needs recordsGroupArray emptied first.
  if (!recordsGroupArray().empty()) return;
  recordsSearchRef().clear();
  if (auto root = parentItem())
    for (const auto& child : root->children())
      if (child && !child->isFolder()) recordsSearchRef().push_back(child);
  // A missing key reaches maskWithKey as an empty string.
  searchWithKey(std::nullopt);
}

void RemindersViewController::searchWithKey(const std::optional<std::string>& key) {
  Items scheduled, completed;
  for (const auto& item : recordsSearchRef()) {
    if (!maskWithKey(key.value_or(""), item)) continue;
    (item->reminderCompleted() ? completed : scheduled).push_back(item);
  }
  // Both arrays are cleared and refilled together, so entry i of groundArray_ names section i of
  // recordsGroupArray.
  groundArray_.clear();
  recordsGroupArray().clear();
  // "Scheduled" is kept when both lists are empty, so an empty list still has one heading. With 0
  // scheduled and 3 completed there is one section, "Completed", at index 0.
  if (!scheduled.empty() || completed.empty()) {
    groundArray_.push_back(NSLocalizedString("Scheduled"));
    recordsGroupArray().push_back(scheduled);
  }
  if (!completed.empty()) {
    groundArray_.push_back(NSLocalizedString("Completed"));
    recordsGroupArray().push_back(completed);
  }
  generatePlayRecords();
  tableView()->reloadData();
}

void RemindersViewController::updateGroupCell(const std::shared_ptr<UIView>& view, NSInteger section) {
  auto header = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(view);
  // Section indexes outside recordsGroupArray are ignored, and a section past groundArray_ gets an
  // empty detail line.
  if (!header || section < 0 || static_cast<size_t>(section) >= recordsGroupArray().size()) return;
  const Items& group = recordsGroupArray()[static_cast<size_t>(section)];
  header->textLabel()->setText(uppercaseString(groupSummary(group)));
  header->detailTextLabel()->setText(static_cast<size_t>(section) < groundArray_.size() ? groundArray_[static_cast<size_t>(section)] : "");
}

void RemindersViewController::clearCompleted() {
  auto table = tableView();
  // Every row of every section is visited: completed ones are selected and all others deselected,
  // so rows picked by hand drop out of the batch.
  for (size_t section = 0; section < recordsGroupArray().size(); ++section)
    for (size_t row = 0; row < recordsGroupArray()[section].size(); ++row) {
      const auto indexPath = NSIndexPath::indexPathForRow(static_cast<NSInteger>(row), static_cast<NSInteger>(section));
      if (recordsGroupArray()[section][row]->reminderCompleted())
        table->selectRowAtIndexPath(indexPath, false, UITableViewScrollPosition::None);
      else
        table->deselectRowAtIndexPath(indexPath, false);
    }
  // The buttons follow whether anything ended up selected. With no completed reminder the
  // selection is empty and confirmMoveToTrash shows nothing.
  enabledBarButtonItems(table->indexPathForSelectedRow().has_value());
  enabledRecordBarButtonItems();
  confirmMoveToTrash(itemsForIndexPaths(table->indexPathsForSelectedRows()));
}

void RemindersViewController::confirmMoveToTrash(const Items& items) {
  if (items.empty()) return;
  auto sheet = UIAlertController::alertControllerWithTitle("", "", UIAlertControllerStyle::ActionSheet);
  sheet->setModalPresentationStyle(UIModalPresentationStyle::Popover);
  if (auto popover = sheet->popoverPresentationController()) {
    std::shared_ptr<UIView> anchor;
    // One item anchors at its cell, and several anchor at the trash button's view. Without any
    // view, the popover points at the trash bar button item.
    if (items.size() == 1) {
      if (auto indexPath = indexPathForItem(items.front())) anchor = tableView()->cellForRowAtIndexPath(*indexPath);
      if (!anchor) anchor = tableView();  // the row is off screen: the list itself
    } else {
      anchor = trashButtonItem()->view();
    }
    if (anchor) {
      popover->setSourceView(anchor);
      popover->setSourceRect(anchor->bounds());
    } else {
      popover->setBarButtonItem(trashButtonItem());
    }
  }
  // The actions capture a weak reference, so the sheet does not keep the list alive.
  std::weak_ptr<RemindersViewController> weak = std::static_pointer_cast<RemindersViewController>(shared_from_this());
  sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("MoveToTrash"), UIAlertActionStyle::Default,
                                                  [weak, items](UIAlertAction&) {
                                                    if (auto list = weak.lock()) list->moveToTrash(items);
                                                  }));
  sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel));
  ControllerFactory::presentViewController(sheet, true);
}
