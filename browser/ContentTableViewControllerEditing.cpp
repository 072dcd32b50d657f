// The list template's edit mode, swipe row actions, renaming and batch changes.
#include <algorithm>
#include <map>

#include "audio/PlayingCenter.h"
#include "browser/ContentTableViewController.h"
#include "browser/PlaylistsViewController.h"
#include "browser/GroupViewController.h"
#include "browser/RecordCell.h"
#include "library/RecordsManager.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableViewRowAction.h"
#include "shell/ControllerFactory.h"
#include "shell/MainNavigationController.h"
#include "shell/MainViewController.h"

namespace {
// The row actions' pattern images, shared by every list for the life of the process.
struct Patterns {
  // Each pattern is made once, on the first swipe that finds its slot empty, at that table's row
  // height. It stays null if the named image is missing or tinting fails, and that row action is
  // then painted light gray.
  std::shared_ptr<UIImage> trash, action, rename, share;
};
Patterns& patterns() {
  static Patterns* p = new Patterns;  // kept to the end of the process, as every list may use them
  return *p;
}

// Forwards to the static member, so code in this namespace and the class build patterns the same
// way.
std::shared_ptr<UIImage> makePattern(const std::string& name, CGFloat height, bool tinted) {
  return ContentTableViewController::makeRowActionPattern(name, height, tinted);
}

UIColor patternColor(const std::shared_ptr<UIImage>& image) { return ContentTableViewController::rowActionColor(image); }
}  // namespace

// Loads the named image, tints it with the appearance's tint colour when asked, then scales it to
// its own width and the given height. For example, a 40-point-wide image asked for at 60 points
// becomes 40×60. It returns null if the image is missing or the tint fails, so the caller's slot
// stays empty and is tried again on the next swipe.
std::shared_ptr<UIImage> ContentTableViewController::makeRowActionPattern(const std::string& name, CGFloat height, bool tinted) {
  auto image = UIImage::imageNamed(name);
  if (!image) return nullptr;
  auto& appearance = UIAppearance::shared();
  if (tinted) image = appearance.imageWithTintColor(appearance.tintColor(), image);
  if (!image) return nullptr;
  return appearance.imageScaleAspectToFull(CGSizeMake(image->size().width, height), image);
}

// A present image is tiled as the button's background colour. A null one falls back to light gray,
// so a missing asset still gives a visible button.
UIColor ContentTableViewController::rowActionColor(const std::shared_ptr<UIImage>& image) {
  return image ? UIColor::colorWithPatternImage(image) : UIColor::lightGrayColor();
}

// Only the trash pattern is tinted, so it is the one a tint change makes stale. It is rebuilt at
// the height it was first made with. If it was never built, there is nothing to redo, because the
// next swipe builds it with the current tint. If the rebuild fails, the old image is kept.
void ContentTableViewController::refreshTrashPattern() {
  auto& p = patterns();
  if (!p.trash) return;
  const CGFloat height = p.trash->size().height;
  if (auto fresh = makePattern("trash_pattern", height, true)) p.trash = fresh;
}

// --- Edit mode ---

void ContentTableViewController::beginEdit() {
  // When the table is already editing, that editing is switched off first, so the multi-select
  // edit mode starts afresh rather than staying in whatever editing state the table had.
  auto table = tableView();
  if (table->isEditing()) table->setEditing(false, true);
  // While editing, the right side shows only Done; endEdit puts Edit back.
  setRightBarButtonItems({doneBarButtonItem_});
  table->setEditing(true, true);
  if (!isPlaylists())
    if (auto navigation = navigationController()) navigation->setToolbarHidden(false, true);
  // No row is selected yet, so every toolbar action starts disabled.
  enabledBarButtonItems(false);
  // The search bar is locked and dimmed, so filtering cannot change the rows under a selection.
  if (searchBar_) {
    searchBar_->setUserInteractionEnabled(false);
    searchBar_->setAlpha(0.5);
  }
  if (!isPlaylists()) ControllerFactory::mainViewController()->hideBottomView(true);
}

void ContentTableViewController::endEdit() {
  // This mirrors beginEdit, but the toolbar is hidden for every list, including playlists.
  setRightBarButtonItems({editBarButtonItem_});
  auto table = tableView();
  table->setEditing(false, true);
  if (auto navigation = navigationController()) navigation->setToolbarHidden(true, true);
  // The toolbar items are left disabled, so they are off the next time the toolbar shows.
  enabledBarButtonItems(false);
  if (searchBar_) {
    searchBar_->setUserInteractionEnabled(true);
    searchBar_->setAlpha(1.0);
  }
  // The bottom view comes back only when canRecording() holds. This is not the same test beginEdit
  // used to hide it.
  if (canRecording()) ControllerFactory::mainViewController()->showBottomView(true);
}

// The order is play, share, action, trash, evenly spaced by flexible items. A fresh spacer is made
// for each gap on every call.
std::vector<std::shared_ptr<UIBarButtonItem>> ContentTableViewController::toolbarItems() const {
  return {playButtonItem_, createFlexibleBarButtonItem(), shareButtonItem_, createFlexibleBarButtonItem(),
          actionButtonItem_, createFlexibleBarButtonItem(), trashButtonItem_};
}

// Takes the toolbar's current items, spacers included, and appends any of the list's four own
// items the toolbar lacks. That way each of the four gets set even when no toolbar shows them.
// Null items are skipped.
void ContentTableViewController::enabledBarButtonItems(bool enabled) {
  std::vector<std::shared_ptr<UIBarButtonItem>> items;
  auto navigation = navigationController();
  if (navigation && navigation->toolbar()) items = navigation->toolbar()->items();
  // Off a navigation stack (or before the toolbar shows them) the list's own items stand in.
  for (const auto& own : {playButtonItem_, shareButtonItem_, actionButtonItem_, trashButtonItem_})
    if (std::find(items.begin(), items.end(), own) == items.end()) items.push_back(own);
  for (const auto& item : items)
    if (item) item->setEnabled(enabled);
}

// Play needs at least one selected item that is not a folder. Share needs any selection, folders
// included. The action and trash items are not touched here.
void ContentTableViewController::enabledRecordBarButtonItems() {
  const auto selected = itemsForIndexPaths(tableView()->indexPathsForSelectedRows());
  const bool anyRecording = std::any_of(selected.begin(), selected.end(), [](const auto& i) { return !i->isFolder(); });
  playButtonItem_->setEnabled(anyRecording);
  shareButtonItem_->setEnabled(!tableView()->indexPathsForSelectedRows().empty());
}

void ContentTableViewController::playSelectedIndexPaths() { play(itemsForIndexPaths(tableView()->indexPathsForSelectedRows())); }

void ContentTableViewController::shareSelectedIndexPaths() {
  share(itemsForIndexPaths(tableView()->indexPathsForSelectedRows()));
}

void ContentTableViewController::actionSelectedIndexPaths() {
  action(itemsForIndexPaths(tableView()->indexPathsForSelectedRows()));
}

// The trashed rows leave the selection, so every item is disabled afterwards.
void ContentTableViewController::trashSelectedIndexPaths() {
  moveToTrash(itemsForIndexPaths(tableView()->indexPathsForSelectedRows()));
  enabledBarButtonItems(false);
}

// Folders are dropped. With no recording left, nothing happens. The playlist is pushed onto this
// list's own stack, or onto the main navigation when the list is on no stack.
void ContentTableViewController::play(const Items& items) {
  const Items recordings = recordingsAmong(items);
  if (recordings.empty()) return;
  auto playlist = PlaylistsViewController::create(recordings);
  if (auto navigation = navigationController())
    navigation->pushViewController(playlist, true);
  else
    ControllerFactory::mainViewController()->mainNavigationController()->pushViewController(playlist, true);
}

// --- Swipe actions ---

UITableViewCellEditingStyle ContentTableViewController::editingStyleForRowAtIndexPath(UITableView& /*tableView*/,
                                                                                     const NSIndexPath& /*indexPath*/) {
  // Every row reports the delete style, so every row can be swiped to show its actions.
  return UITableViewCellEditingStyle::Delete;
}

std::vector<std::shared_ptr<UITableViewRowAction>> ContentTableViewController::editActionsForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath) {
  // The table's row height is what the patterns get built at. The first table swiped therefore
  // sets the height for every list, because the patterns are shared.
  return tableViewRowActions(tableView.rowHeight(), itemForIndexPath(indexPath));
}

std::vector<std::shared_ptr<UITableViewRowAction>> ContentTableViewController::tableViewRowActions(
    CGFloat rowHeight, const RecordItem::Ptr& item) {
  // Each empty slot is built lazily here and retried on each swipe while it stays null.
  auto& p = patterns();
  if (!p.trash) p.trash = makePattern("trash_pattern", rowHeight, true);
  if (!p.action) p.action = makePattern("action_pattern", rowHeight, false);
  if (!p.rename) p.rename = makePattern("edit_pattern", rowHeight, false);
  if (!p.share) p.share = makePattern("share_pattern", rowHeight, false);

  // The closures hold the list weakly, so open row actions do not keep it alive. A tap after the
  // list is gone does nothing.
  std::weak_ptr<ContentTableViewController> weak = std::static_pointer_cast<ContentTableViewController>(shared_from_this());
  using Body = std::function<void(ContentTableViewController&, const RecordItem::Ptr&, const NSIndexPath&)>;
  // The blank title gives the button its width, and the pattern colour fills it. The item is
  // looked up again from the tapped index path, not captured, so a row that moved or vanished
  // since the swipe yields the current item or nothing.
  auto make = [weak](const std::shared_ptr<UIImage>& pattern, Body body) {
    auto action = UITableViewRowAction::rowActionWithStyle(
        UITableViewRowActionStyle::Normal, "      ", [weak, body](UITableViewRowAction&, const NSIndexPath& indexPath) {
          auto list = weak.lock();
          if (!list) return;
          if (auto item = list->itemForIndexPath(indexPath)) body(*list, item, indexPath);
        });
    action->setBackgroundColor(patternColor(pattern));
    return action;
  };
  // Trash does not end the swipe; the row itself is deleted.
  auto trash = make(p.trash, [](ContentTableViewController& l, const RecordItem::Ptr& i, const NSIndexPath&) { l.moveToTrash({i}); });
  // The sheets opened from a row close its actions: they are not there when the sheet goes.
  auto more = make(p.action, [](ContentTableViewController& l, const RecordItem::Ptr& i, const NSIndexPath&) {
    l.tableView()->endSwipe();
    l.action({i});
  });
  // In edit mode the row is reloaded without animation before the rename starts on its cell.
  auto rename = make(p.rename, [](ContentTableViewController& l, const RecordItem::Ptr& i, const NSIndexPath& indexPath) {
    if (l.tableView()->isEditing()) l.reloadRowWithoutAnimation(indexPath);
    l.rename(i);
  });
  auto share = make(p.share, [](ContentTableViewController& l, const RecordItem::Ptr& i, const NSIndexPath&) {
    l.tableView()->endSwipe();
    l.share({i});
  });
  // Folders get no "more" action. A null item gets all four actions.
  if (item && item->isFolder()) return {trash, rename, share};
  return {trash, more, rename, share};
}

void ContentTableViewController::willBeginEditingRowAtIndexPath(UITableView& /*tableView*/, const NSIndexPath& /*indexPath*/) {
  // Outside playlists, swiping a row hides the play view.
  if (!isPlaylists()) ControllerFactory::mainViewController()->hidePlayView(true);
}

// --- Renaming ---

void ContentTableViewController::handleLongPress(UIGestureRecognizer& recognizer) {
  // Nothing happens in edit mode or when the list cannot rename. A press that the peek recognizer
  // is tracking (state Changed) is left to the peek. Only the Began state acts, so one long press
  // starts one rename and not one per movement.
  auto table = tableView();
  if (table->isEditing() || !canRename()) return;
  if (auto context = previewingContext()) {
    auto peek = context->previewingGestureRecognizerForFailureRelationship();
    if (peek && peek->state() == UIGestureRecognizerState::Changed) return;
  }
  if (recognizer.state() != UIGestureRecognizerState::Began) return;
  if (auto indexPath = table->indexPathForRowAtPoint(recognizer.locationInView(table)))
    if (auto item = itemForIndexPath(*indexPath)) rename(item);
}

// The row is passed to visableIndexPathIfNeed and the table laid out before asking for the cell.
// cellForRowAtIndexPath gives a cell only for a row on screen. Reminders open the reminder editor
// instead of an inline rename.
void ContentTableViewController::rename(const RecordItem::Ptr& item) {
  if (!item) return;
  auto indexPath = indexPathForItem(item);
  if (!indexPath) return;
  visableIndexPathIfNeed(*indexPath, false);
  auto table = tableView();
  table->layoutIfNeeded();
  if (auto cell = std::dynamic_pointer_cast<RecordCell>(table->cellForRowAtIndexPath(*indexPath))) {
    if (cell->item() && cell->item()->isReminder())
      reminder(cell->item());
    else
      cell->rename();
  }
  // The rename may have changed the row's place: look it up again.
  if (auto again = indexPathForItem(item)) visableIndexPathIfNeed(*again, true);
}

// --- Batch changes ---

void ContentTableViewController::moveToTrash(const Items& items) {
  // After the trash move, the group list updates its trash-empty state.
  batchRemoveActionWithType(BatchTrash, items);
  ControllerFactory::groupViewController()->updateTrashEmptyIfNeeded(false);
}

void ContentTableViewController::batchRemoveActionWithType(int64_t type, const Items& items) {
  // With no parent, BatchMove fails for every item, because applyBatchChange needs a parent for
  // it.
  batchRemoveActionWithType(type, items, nullptr);
}

// An unknown type returns false and so counts as a failure.
bool ContentTableViewController::applyBatchChange(int64_t type, const RecordItem::Ptr& item, const RecordItem::Ptr& parent) {
  switch (type) {
    case BatchTrash: return item->moveToTrash();
    case BatchPutBack: return item->putBack();
    case BatchRemove: return item->remove();
    case BatchMove: return parent && item->moveTo(parent);
    default: return false;
  }
}

ContentTableViewController::Items ContentTableViewController::batchRemoveActionWithType(int64_t type, const Items& items,
                                                                                        const RecordItem::Ptr& parent) {
  // Null items and items not in this list are skipped. They are not counted as failures and leave
  // no row change.
  Items failed;
  // Cleared on every call, even for empty input, so the alert shows only this batch's names.
  lastBatchFailures_.clear();
  if (items.empty()) return failed;
  auto table = tableView();
  auto player = PlayingCenter::shared();
  std::vector<NSIndexPath> rows;
  Items removed;
  std::map<NSInteger, Items> removedBySection;
  for (const auto& item : items) {
    if (!item) continue;
    auto indexPath = indexPathForItem(item);
    if (!indexPath) continue;
    const std::string fullPath = item->fullPath();
    const bool cloud = item->inCloud();
    // Cloud change reports for the file are ignored before it is touched, so the list does not
    // react to its own change. On success this code does not stop the ignoring.
    if (cloud) RecordsManager::shared().startIgnoreCloudFileChange(fullPath, true);
    // Changing the item that plays hides the play view first.
    if (player->currentItem() == item) ControllerFactory::mainViewController()->hidePlayView(true);
    if (!applyBatchChange(type, item, parent)) {
      // The file is where it was: its row stays, and the iCloud query must report any later change.
      if (cloud) RecordsManager::shared().stopIgnoreCloudFileChange(fullPath);
      failed.push_back(item);
      lastBatchFailures_.push_back(item->displayFilename());
      continue;
    }
    rows.push_back(*indexPath);
    removed.push_back(item);
    // Successes are grouped by section, so each section's array is filtered once.
    removedBySection[indexPath->section].push_back(item);
  }
  // After a move, the destination sorts its children once for the whole batch.
  if (type == BatchMove && parent) parent->sortChildren();

  // The data arrays shrink in the same update block as the row deletions. The table's row counts
  // after the update must equal the old counts minus the deleted rows.
  table->beginUpdates();
  for (const auto& [section, sectionItems] : removedBySection) {
    // The index path's section is used directly as the index into recordsGroupArray_.
    Items& group = recordsGroupArray_[static_cast<size_t>(section)];
    std::erase_if(group, [&](const auto& i) { return std::find(sectionItems.begin(), sectionItems.end(), i) != sectionItems.end(); });
  }
  const auto isRemoved = [&](const RecordItem::Ptr& i) { return std::find(removed.begin(), removed.end(), i) != removed.end(); };
  // Removed items also leave the search results and the play queue, so neither still offers them.
  std::erase_if(*recordsSearchRef_, isRemoved);
  std::erase_if(*playRecords_, isRemoved);
  if (!rows.empty()) table->deleteRowsAtIndexPaths(rows, UITableViewRowAnimation::Automatic);
  endUpdatesChecked();

  // The deleted rows were the selection, so the bar items are disabled.
  enabledBarButtonItems(false);
  // Section headers are refreshed after the update, so they show the new contents.
  for (const auto& [section, sectionItems] : removedBySection)
    if (auto header = table->headerViewForSection(section)) updateGroupCell(header, section);
  // On a move, the destination's row and its section header are refreshed to show their new
  // contents.
  if (parent) {
    if (auto indexPath = indexPathForItem(parent)) {
      reloadCell(*indexPath);
      if (auto header = table->headerViewForSection(indexPath->section)) updateGroupCell(header, indexPath->section);
    }
  }
  // One alert covers every failure in the batch.
  if (!failed.empty()) showBatchFailures();
  return failed;
}

void ContentTableViewController::showBatchFailures() {
  std::string names;
  // Names are joined with newlines, for example "a.m4a\nb.m4a". The same text is logged and shown
  // as the alert message.
  for (const auto& name : lastBatchFailures_) names += (names.empty() ? "" : "\n") + name;
  NSLog("Could not change %@", names);
  auto alert = UIAlertController::alertControllerWithTitle(NSLocalizedString("BatchChangeFailed"), names,
                                                           UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Cancel));
  ControllerFactory::presentViewController(alert, true);
}
