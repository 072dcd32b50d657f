/*
 * Runs a playlist of non-folder recordings held in one shared array, items_. On attach, the base
 * list's section, search list and play list are pointed at that array, and a tap hands the same
 * array to the shared player. So moves and removals here edit the player's queue in place, and
 * this code only has to keep the table rows in step. After the first appearance, a delayed call
 * switches the play panel into playlists mode and plays row 0; the destructor switches it back.
 * The row-action images are process-wide and made lazily.
 */
#include "browser/PlaylistsViewController.h"

#include <algorithm>

#include "audio/PlayingCenter.h"
#include "browser/RecordCell.h"
#include "library/Helper.h"
#include "library/RecordsManager.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITableViewHeaderFooterView.h"
#include "platform/uikit/UITableViewRowAction.h"
#include "platform/uikit/UIImage.h"
#include "screens/PlayViewController.h"
#include "shell/ControllerFactory.h"
#include "shell/MainViewController.h"

// The constructor is private, so this is the way in. Null entries and folders are dropped before
// init(); for example, [A, folder, null, B] becomes [A, B].
std::shared_ptr<PlaylistsViewController> PlaylistsViewController::create(const Items& items) {
  std::shared_ptr<PlaylistsViewController> list(new PlaylistsViewController);
  for (const auto& item : items)
    if (item && !item->isFolder()) list->items_->push_back(item);
  list->init();
  return list;
}

PlaylistsViewController::~PlaylistsViewController() {
  auto panel = playlistsPanel_.lock();
  // Playlists mode ends only if selectAndPlayFirst() ran and both the panel and the player still
  // exist; otherwise the weak pointers are empty and nothing is switched back.
  if (panel && playlistsPlayer_.lock()) panel->setPlaylistsMode(false);
}

void PlaylistsViewController::init() {
  ContentTableViewController::init();
  // Search is disabled, as the playlist is only the items it was given.
  disableSearch();
  auto table = tableView();
  table->setAllowsMultipleSelection(false);
  // Edit mode reorders and removes entries: no rows are chosen, so no selection circles.
  table->setAllowsMultipleSelectionDuringEditing(false);
  table->setAllowsSelectionDuringEditing(false);
}

void PlaylistsViewController::commitEditingStyle(UITableView& /*tableView*/, UITableViewCellEditingStyle style,
                                                 const NSIndexPath& indexPath) {
  // Only Delete is acted on; any other editing style is ignored.
  if (style != UITableViewCellEditingStyle::Delete) return;
  if (auto item = itemForIndexPath(indexPath)) remove(item);
}

void PlaylistsViewController::willMoveToParentViewController(const ControllerPtr& parent) {
  ContentTableViewController::willMoveToParentViewController(parent);
  // A null parent means the screen is being removed, so only an attach sets the title and loads.
  if (!parent) return;
  setTitle(NSLocalizedString("Playlist"));
  loadData();
}

void PlaylistsViewController::loadData() {
  // loaded_ makes loading run once, so a second attach does not clear the section and share the
  // array again.
  if (loaded_) return;
  loaded_ = true;
  // One array for everything: the section, the candidates, the play list and (once it plays) the
  // player's queue. A move or removal here is one change for all of them.
  recordsGroupArray().clear();
  // share() points the section at items_ after clear(), so it shows only the playlist.
  recordsGroupArray().share(items_);
  shareRecordsSearchRef(items_);
  sharePlayRecords(items_);
  tableView()->reloadData();
}

// Searches the array by pointer each time, so the result tracks any earlier moves or removals. A
// null item, or one not in the list, gives nullopt. For example, in [A, B, C], rowOf(C) is 2.
std::optional<size_t> PlaylistsViewController::rowOf(const RecordItem::Ptr& item) const {
  auto found = std::find(items_->begin(), items_->end(), item);
  if (!item || found == items_->end()) return std::nullopt;
  return static_cast<size_t>(found - items_->begin());
}

void PlaylistsViewController::viewDidAppear(bool animated) {
  ContentTableViewController::viewDidAppear(animated);
  // The first play happens only on the first appearance; later appearances leave the player alone.
  if (firstActionDidPerform_) return;
  firstActionDidPerform_ = true;
  // The delayed block holds the screen weakly: if it is popped within kFirstPlayDelay, nothing is
  // played.
  std::weak_ptr<PlaylistsViewController> weak = std::static_pointer_cast<PlaylistsViewController>(shared_from_this());
  dispatch_after_main(kFirstPlayDelay, [weak] {
    if (auto list = weak.lock()) list->selectAndPlayFirst();
  });
}

void PlaylistsViewController::selectAndPlayFirst() {
  // An empty list returns before playlists mode is set, so playlistsPanel_ stays empty and the
  // destructor switches nothing back.
  if (items_->empty()) return;
  auto panel = ControllerFactory::playViewController();
  panel->setPlaylistsMode(true);
  playlistsPanel_ = panel;
  playlistsPlayer_ = PlayingCenter::shared();
  const auto first = NSIndexPath::indexPathForRow(0, 0);
  // The row is selected without animation before the tap handler runs, so the highlight and the
  // playing entry agree from the start.
  tableView()->selectRowAtIndexPath(first, false, UITableViewScrollPosition::Top);
  didSelectRowAtIndexPath(*tableView(), first);
}

bool PlaylistsViewController::moveRowAtIndexPath(UITableView& /*tableView*/, const NSIndexPath& from, const NSIndexPath& to) {
  // Both rows must be within the array. Insert at to.row is in range after the erase: for [A, B,
  // C], moving 0 to 2 gives [B, C] and then [B, C, A].
  if (from.row < 0 || static_cast<size_t>(from.row) >= items_->size() || to.row < 0 ||
      static_cast<size_t>(to.row) >= items_->size())
    return false;
  auto item = (*items_)[static_cast<size_t>(from.row)];
  items_->erase(items_->begin() + from.row);
  items_->insert(items_->begin() + to.row, item);
  return true;
}

std::shared_ptr<UITableViewCell> PlaylistsViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<RecordCell>(tableView.dequeueReusableCellWithIdentifier("Cell"));
  if (!cell) cell = RecordCell::initWithReuseIdentifier("Cell");
  // The list is set as the delegate on each dequeue, so the cell's icon button reports to this
  // list.
  cell->setDelegate(std::static_pointer_cast<PlaylistsViewController>(shared_from_this()));
  cell->setItem(itemForIndexPath(indexPath));
  cell->setShowsReorderControl(true);  // entries are dragged into another order in edit mode
  return cell;
}

void PlaylistsViewController::updateGroupCell(const std::shared_ptr<UIView>& view, NSInteger /*section*/) {
  auto header = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(view);
  if (!header) return;
  uint64_t bytes = 0;
  // The total size is summed into 64 bits over the whole playlist on each header refresh, for
  // example after a removal.
  for (const auto& item : *items_) bytes += item->size();
  const Helper& helper = Helper::shared();
  header->textLabel()->setText(uppercaseString(helper.recordingStringWithCount(static_cast<int64_t>(items_->size())) +
                                               RecordsManager::displayComponentsSeparator() + helper.displaySize(bytes)));
}

namespace {
// The playlist's row-action images, made on first use and kept for the life of the process.
struct PlaylistPatterns {
  std::shared_ptr<UIImage> remove, share;
};
PlaylistPatterns& playlistPatterns() {
  // The images are allocated and never freed, so they live until the process ends and no static
  // destructor runs on them.
  static PlaylistPatterns* p = new PlaylistPatterns;  // kept to the end of the process, as any playlist may use them
  return *p;
}
}  // namespace

std::shared_ptr<UIImage> PlaylistsViewController::removePattern() { return playlistPatterns().remove; }
std::shared_ptr<UIImage> PlaylistsViewController::sharePattern() { return playlistPatterns().share; }

void PlaylistsViewController::themeDidChange() {
  ContentTableViewController::themeDidChange();
  auto& p = playlistPatterns();
  // If the remove image was never made there is nothing to refresh. Otherwise it is rebuilt at its
  // current height, and kept as it is if the rebuild returns null; the share image is not remade
  // here.
  if (!p.remove) return;
  if (auto fresh = makeRowActionPattern("remove_pattern", p.remove->size().height, true)) p.remove = fresh;
}

std::vector<std::shared_ptr<UITableViewRowAction>> PlaylistsViewController::tableViewRowActions(CGFloat rowHeight,
                                                                                               const RecordItem::Ptr& /*item*/) {
  auto& p = playlistPatterns();
  // Each image is made once, at the row height of the first call; later calls reuse it whatever
  // their row height.
  if (!p.remove) p.remove = makeRowActionPattern("remove_pattern", rowHeight, true);
  if (!p.share) p.share = makeRowActionPattern("share_pattern", rowHeight, false);
  std::weak_ptr<PlaylistsViewController> weak = std::static_pointer_cast<PlaylistsViewController>(shared_from_this());
  auto removeAction = UITableViewRowAction::rowActionWithStyle(
      UITableViewRowActionStyle::Normal, "      ", [weak](UITableViewRowAction&, const NSIndexPath& indexPath) {
        auto list = weak.lock();
        if (auto item = list ? list->itemForIndexPath(indexPath) : nullptr) list->remove(item);
      });
  removeAction->setBackgroundColor(rowActionColor(p.remove));
  // While several rows are being edited, only remove is offered.
  if (isMultipleEditing_) return {removeAction};
  auto shareAction = UITableViewRowAction::rowActionWithStyle(
      UITableViewRowActionStyle::Normal, "      ", [weak](UITableViewRowAction&, const NSIndexPath& indexPath) {
        auto list = weak.lock();
        if (auto item = list ? list->itemForIndexPath(indexPath) : nullptr) {
          list->tableView()->endSwipe();  // the share sheet closes the row's actions
          list->share({item});
        }
      });
  shareAction->setBackgroundColor(rowActionColor(p.share));
  return {removeAction, shareAction};
}

std::vector<std::shared_ptr<UIPreviewAction>> PlaylistsViewController::previewWithItem(const RecordItem::Ptr& item) {
  auto row = rowOf(item);
  if (!row) return {};
  // The actions act on the entry at the pressed row when they are chosen.
  const auto indexPath = NSIndexPath::indexPathForRow(static_cast<NSInteger>(*row), 0);
  std::weak_ptr<PlaylistsViewController> weak = std::static_pointer_cast<PlaylistsViewController>(shared_from_this());
  // body is a plain function pointer, so the two captureless lambdas below convert to it. Each
  // action copies weak, indexPath and body, so make's by-reference capture is not used after it
  // returns.
  auto make = [&](const std::string& key, void (*body)(PlaylistsViewController&, const RecordItem::Ptr&)) {
    return UIPreviewAction::actionWithTitle(NSLocalizedString(key), UIPreviewActionStyle::Default,
                                            [weak, indexPath, body](UIPreviewAction&, const auto&) {
                                              auto list = weak.lock();
                                              if (auto at = list ? list->itemForIndexPath(indexPath) : nullptr) body(*list, at);
                                            });
  };
  return {make("Share", [](PlaylistsViewController& l, const RecordItem::Ptr& i) { l.share({i}); }),
          make("Remove", [](PlaylistsViewController& l, const RecordItem::Ptr& i) { l.remove(i); })};
}

void PlaylistsViewController::didSelectRowAtIndexPath(UITableView& /*tableView*/, const NSIndexPath& indexPath) {
  auto item = itemForIndexPath(indexPath);
  // A row with no item is ignored.
  if (!item) return;
  visableIndexPathIfNeed(indexPath);
  ControllerFactory::mainViewController()->showPlayView(true);
  auto player = PlayingCenter::shared();
  // The pointers are compared, so the array is handed over only if the player holds a different
  // one; after that, both share it.
  if (player->items() != items_) player->setItems(items_);
  // Tapping the entry that is already current toggles pause and play instead of restarting it.
  if (player->currentItem() == item) {
    if (player->isPlaying())
      player->pause();
    else
      player->play();
    return;
  }
  // The player is given the row in the shared array, which is the same index in its own queue.
  if (auto row = rowOf(item)) player->playWithIndex(static_cast<int64_t>(*row), true);
}

void PlaylistsViewController::didEndEditingRowAtIndexPath(UITableView& /*tableView*/, const std::optional<NSIndexPath>& /*indexPath*/) {
  // After a swipe ends, the selection is put back on the playing entry.
  reselectCurrentItem();
}

void PlaylistsViewController::reselectCurrentItem() {
  // If nothing is current, or the current item is not in this list, no row is selected.
  if (auto row = rowOf(PlayingCenter::shared()->currentItem()))
    tableView()->selectRowAtIndexPath(NSIndexPath::indexPathForRow(static_cast<NSInteger>(*row), 0), true,
                                      UITableViewScrollPosition::None);
}

void PlaylistsViewController::beginEdit() {
  ContentTableViewController::beginEdit();
  // The back button is hidden while editing, so the screen cannot be left mid-edit.
  navigationItem()->setHidesBackButton(true, true);
  isMultipleEditing_ = true;
}

void PlaylistsViewController::endEdit() {
  ContentTableViewController::endEdit();
  // The playing row is selected again before isMultipleEditing_ is cleared, so both row actions
  // come back after editing.
  reselectCurrentItem();
  isMultipleEditing_ = false;
  navigationItem()->setHidesBackButton(false, true);
}

void PlaylistsViewController::moveItem(const RecordItem::Ptr& item, int delta) {
  auto row = rowOf(item);
  if (!row) return;
  if (delta < 0 && *row == 0) return;
  // Moves past either end are ignored. For example, with 3 entries, row 2 and delta +1 gives 3 >=
  // 3, so nothing happens.
  if (delta > 0 && *row + 1 >= items_->size()) return;
  const size_t to = delta < 0 ? *row - 1 : *row + 1;
  // The table row is moved first, then the two array entries are swapped. For neighbours, a move
  // and a swap give the same order, so the rows and the array agree.
  tableView()->moveRowAtIndexPath(NSIndexPath::indexPathForRow(static_cast<NSInteger>(*row), 0),
                                  NSIndexPath::indexPathForRow(static_cast<NSInteger>(to), 0));
  std::swap((*items_)[*row], (*items_)[to]);
}

void PlaylistsViewController::moveUp(const RecordItem::Ptr& item) { moveItem(item, -1); }
void PlaylistsViewController::moveDown(const RecordItem::Ptr& item) { moveItem(item, +1); }

void PlaylistsViewController::remove(const RecordItem::Ptr& item) {
  auto row = rowOf(item);
  if (!row) return;
  auto player = PlayingCenter::shared();
  // Whether the item was current is read before the erase removes it from the shared queue.
  const bool wasCurrent = player->currentItem() == item;
  auto table = tableView();
  // The erase sits between beginUpdates and the checked end, so the table's row count matches the
  // array when the updates end.
  table->beginUpdates();
  items_->erase(items_->begin() + static_cast<std::ptrdiff_t>(*row));
  table->deleteRowsAtIndexPaths({NSIndexPath::indexPathForRow(static_cast<NSInteger>(*row), 0)}, UITableViewRowAnimation::Automatic);
  endUpdatesChecked();
  // The header is refreshed so its count and total size drop with the removed entry.
  if (auto header = table->headerViewForSection(0)) updateGroupCell(header, 0);
  if (!wasCurrent) return;
  // If the current entry was the last one, playback stops and the screen is popped.
  if (items_->empty()) {
    player->stop();
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
    return;
  }
  // The entry that moved into the removed row plays next (the one before, when it was the last).
  const size_t next = std::min(*row, items_->size() - 1);
  // If the player was paused, the panel is hidden instead of moving on to the next entry.
  if (player->isPlaying()) {
    const auto indexPath = NSIndexPath::indexPathForRow(static_cast<NSInteger>(next), 0);
    table->selectRowAtIndexPath(indexPath, true, UITableViewScrollPosition::None);
    didSelectRowAtIndexPath(*table, indexPath);
  } else {
    ControllerFactory::mainViewController()->hidePlayView(true);
  }
}
