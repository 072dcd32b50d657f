/*
 * Lists the trash, or a trashed folder in a nested list, and lets the user play one item at a
 * time, put back, delete and empty. loadData copies the rows once into recordsSearchRef, and
 * searchWithKey filters them into one section. Row taps, cell buttons, swipe actions and peek
 * actions end in playAlone, putBackRecords or confirmDelete. isEmpty_ marks whether a pending
 * deletion empties the whole trash. Nested lists have their parent list as delegate and report
 * changes down through reloadItem. The file-level counters keep the player's repeat mode ignored
 * while trash lists are alive.
 */
#include "browser/TrashViewController.h"

#include <algorithm>

#include "audio/PlayingCenter.h"
#include "browser/GroupViewController.h"
#include "browser/RecordCell.h"
#include "library/Helper.h"
#include "library/RecordsManager.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableViewHeaderFooterView.h"
#include "platform/uikit/UITableViewRowAction.h"
#include "platform/uikit/UIToolbar.h"
#include "shell/ControllerFactory.h"

namespace {
// Trash lists alive that hold the player's ignore-repeat setting, and the setting they found.
int gRepeatHolders = 0;
// The first list made saves this, and the last one destroyed gives it back.
bool gRepeatBefore = false;
}  // namespace

// init needs shared_from_this, so the list is owned before init runs.
std::shared_ptr<TrashViewController> TrashViewController::create() {
  std::shared_ptr<TrashViewController> list(new TrashViewController);
  list->init();
  return list;
}

// Example: the trash list is made (holders 0 to 1, old setting saved), then a nested list (1 to
// 2). The nested list goes (2 to 1, nothing restored), then the trash list goes (1 to 0, saved
// setting given back).
TrashViewController::~TrashViewController() {
  // The player that was set (held weakly: a list outliving it, at exit, has nothing to restore).
  if (holdsRepeatSetting_ && --gRepeatHolders == 0)
    if (auto player = player_.lock()) player->setIgnoreRepeatMode(gRepeatBefore);
}

void TrashViewController::init() {
  ContentTableViewController::init();
  auto self = std::static_pointer_cast<TrashViewController>(shared_from_this());
  emptyBarButtonItem_ = UIBarButtonItem::itemWithTitle(NSLocalizedString("Empty"), UIBarButtonItemStyle::Plain,
                                                       UIBarButtonItem::action(self, &TrashViewController::emptyTrash));
  putBackButtonItem_ = UIBarButtonItem::itemWithTitle(NSLocalizedString("PutBack"), UIBarButtonItemStyle::Plain,
                                                      UIBarButtonItem::action(self, &TrashViewController::putBackSelectedIndexPaths));
  // Put back, play and delete stay off until checkBarButtonItems sees a selection.
  putBackButtonItem_->setEnabled(false);
  playOrStopButtonItem_ = UIBarButtonItem::itemWithImage(UIImage::imageNamed("play"), UIBarButtonItemStyle::Plain,
                                                         UIBarButtonItem::action(self, &TrashViewController::playOrStop));
  playOrStopButtonItem_->setEnabled(false);
  deleteButtonItem_ = UIBarButtonItem::itemWithTitle(NSLocalizedString("Delete"), UIBarButtonItemStyle::Plain,
                                                     UIBarButtonItem::action(self, &TrashViewController::confirmDeleteSelectedIndexPaths));
  deleteButtonItem_->setEnabled(false);
  // The trash plays one item at a time and stops at its end.
  auto player = PlayingCenter::shared();
  // Only the first living list records the setting, so a nested list does not save the forced true
  // as the original.
  if (gRepeatHolders++ == 0) gRepeatBefore = player->ignoreRepeatMode();
  // This marks the list as counted, so the destructor decrements once for it.
  holdsRepeatSetting_ = true;
  player_ = player;
  player->setIgnoreRepeatMode(true);
}

std::vector<std::shared_ptr<UIBarButtonItem>> TrashViewController::normalToolbarItems() const {
  // The two toolbars differ only in the first item: play or stop normally, Empty while editing.
  return {playOrStopButtonItem_, createFlexibleBarButtonItem(), putBackButtonItem_, createFixedBarButtonItem(),
          deleteButtonItem_};
}

std::vector<std::shared_ptr<UIBarButtonItem>> TrashViewController::editingToolbarItems() const {
  return {emptyBarButtonItem_, createFlexibleBarButtonItem(), putBackButtonItem_, createFixedBarButtonItem(),
          deleteButtonItem_};
}

void TrashViewController::willMoveToParentViewController(const ControllerPtr& parent) {
  ContentTableViewController::willMoveToParentViewController(parent);
  // A null parent means the list is being removed, so there is nothing to set up.
  if (!parent) return;
  auto folder = parentItem();
  setTitle(folder ? folder->displayFilename() : NSLocalizedString("Trash"));
  loadData();
  enabledBarButtonItems(false);
}

// --- Data ---

void TrashViewController::loadData() {
  // The rows load once; later appearances keep them and any search result.
  if (!recordsGroupArray().empty()) return;
  auto folder = parentItem();
  // A nested list shows its folder's children, and the top list asks the manager for the trashed
  // items; all rows go in one section.
  recordsSearchRef() = folder ? folder->children() : RecordsManager::shared().generateTrash();
  recordsGroupArray() = {recordsSearchRef()};
  tableView()->reloadData();
}

void TrashViewController::searchWithKey(const std::optional<std::string>& key) {
  Items rows;
  for (const auto& item : recordsSearchRef())
    if (maskWithKey(key.value_or(""), item)) rows.push_back(item);
  recordsGroupArray() = {rows};
  tableView()->reloadData();
}

std::shared_ptr<UITableViewCell> TrashViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                            const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<RecordCell>(tableView.dequeueReusableCellWithIdentifier("Cell"));
  if (!cell) cell = RecordCell::initWithReuseIdentifier("Cell");
  cell->setDelegate(std::static_pointer_cast<TrashViewController>(shared_from_this()));
  cell->setItem(itemForIndexPath(indexPath));
  return cell;
}

void TrashViewController::updateGroupCell(const std::shared_ptr<UIView>& view, NSInteger /*section*/) {
  auto header = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(view);
  if (!header) return;
  auto folder = parentItem();
  // The top list has no folder, so it takes its header text from the trash root.
  if (!folder) folder = RecordsManager::shared().trashRoot();
  // While a search filters the rows, the header sums up the rows shown.
  if (!searchKey().empty() && !recordsGroupArray().empty())
    header->textLabel()->setText(uppercaseString(groupSummary(recordsGroupArray()[0])));
  else
    header->textLabel()->setText(folder ? uppercaseString(folder->displayIntro()) : "");
  header->detailTextLabel()->setText("");
}

// --- Rows and buttons ---

std::vector<std::shared_ptr<UITableViewRowAction>> TrashViewController::tableViewRowActions(CGFloat /*rowHeight*/,
                                                                                           const RecordItem::Ptr& /*item*/) {
  if (auto navigation = navigationController()) navigation->setToolbarHidden(true, true);
  enabledBarButtonItems(false);
  std::weak_ptr<TrashViewController> weak = std::static_pointer_cast<TrashViewController>(shared_from_this());
  auto remove = UITableViewRowAction::rowActionWithStyle(
      UITableViewRowActionStyle::Normal, NSLocalizedString("Delete"), [weak](UITableViewRowAction&, const NSIndexPath& indexPath) {
        auto list = weak.lock();
        auto item = list ? list->itemForIndexPath(indexPath) : nullptr;
        if (!item) return;
        // A swipe delete covers one row, so isEmpty_ is cleared and deleteRecords will not empty
        // the trash.
        list->isEmpty_ = false;
        list->confirmDelete({item});
      });
  remove->setBackgroundColor(UIAppearance::shared().tintColor());
  auto putBack = UITableViewRowAction::rowActionWithStyle(
      UITableViewRowActionStyle::Normal, NSLocalizedString("PutBack"), [weak](UITableViewRowAction&, const NSIndexPath& indexPath) {
        auto list = weak.lock();
        auto item = list ? list->itemForIndexPath(indexPath) : nullptr;
        // Put back runs at once, without a question.
        if (item) list->putBackRecords({item});
      });
  putBack->setBackgroundColor(UIAppearance::shared().actionBackgroundColor());
  return {remove, putBack};
}

std::shared_ptr<TrashViewController> TrashViewController::makeNested(const RecordItem::Ptr& folder) {
  auto nested = create();
  // The nested list reports its changes to this list through reloadItem.
  nested->setDelegate(std::static_pointer_cast<TrashViewController>(shared_from_this()));
  nested->setParentItem(folder);
  return nested;
}

void TrashViewController::playAlone(const RecordItem::Ptr& item, bool startPlay) {
  auto player = PlayingCenter::shared();
  // The player's queue becomes this item alone, so no other recording follows it.
  player->setItems(std::make_shared<Items>(Items{item}));
  player->playWithIndex(0, startPlay);
}

void TrashViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  // In edit mode a tap only changes the selection, so only the buttons are updated.
  if (tableView.isEditing()) {
    checkBarButtonItems();
    return;
  }
  auto item = itemForIndexPath(indexPath);
  if (!item) return;
  if (item->isFolder()) {
    // A folder opens as a nested list. An unread folder is marked read first and its row redrawn.
    auto nested = makeNested(item);
    if (!item->isRead()) {
      item->setIsRead(true);
      reloadCell(indexPath);
    }
    checkBarButtonItems();
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (auto navigation = navigationController()) navigation->showViewController(nested, nullptr);
    return;
  }
  auto player = PlayingCenter::shared();
  // A tap on the current item toggles pause and play; any other item replaces the queue.
  if (player->currentItem() == item) {
    if (player->isPlaying())
      player->pause();
    else
      player->play();
  } else {
    // Chosen while something plays: it starts; chosen while idle: it is only loaded.
    playAlone(item, player->isPlaying());
  }
  // The toolbar, which swipe actions may have hidden, comes back for play, put back and delete.
  if (auto navigation = navigationController()) navigation->setToolbarHidden(false, true);
  checkBarButtonItems();
}

void TrashViewController::commitViewController(const std::shared_ptr<UIViewControllerPreviewing>& /*context*/,
                                               const std::shared_ptr<UIViewController>& viewController) {
  if (!viewController) return;
  // A peeked folder is a nested trash list and is pushed. Any other preview is dismissed without
  // animation, and the list gets its toolbar back.
  if (std::dynamic_pointer_cast<TrashViewController>(viewController)) {
    showViewController(viewController, nullptr);
    return;
  }
  viewController->dismissViewControllerAnimated(false);
  if (auto navigation = navigationController()) navigation->setToolbarHidden(false, true);
  checkBarButtonItems();
}

void TrashViewController::didDeselectRowAtIndexPath(UITableView& /*tableView*/, const NSIndexPath& /*indexPath*/) {
  checkBarButtonItems();
}

void TrashViewController::checkBarButtonItems() {
  const auto selected = tableView()->indexPathsForSelectedRows();
  enabledBarButtonItems(!selected.empty());
  // Example: two selected rows turn on put back and delete but not play. One recording turns on
  // all three, one folder leaves play off, and none turns everything off.
  if (selected.size() >= 2) {
    playOrStopButtonItem_->setEnabled(false);
  } else if (selected.size() == 1) {
    auto item = itemForIndexPath(selected.front());
    playOrStopButtonItem_->setEnabled(item && !item->isFolder());
  }
}

void TrashViewController::enabledBarButtonItems(bool enabled) {
  ContentTableViewController::enabledBarButtonItems(enabled);
  for (const auto& own : {putBackButtonItem_, playOrStopButtonItem_, deleteButtonItem_})
    if (own) own->setEnabled(enabled);
  // Turning the buttons off resets the play image. Empty then follows whether the trash holds any
  // item, counted before search filtering.
  if (!enabled) {
    if (playOrStopButtonItem_) playOrStopButtonItem_->setImage(UIImage::imageNamed("play"));
    if (emptyBarButtonItem_) emptyBarButtonItem_->setEnabled(!recordsSearchRef().empty());
  }
}

void TrashViewController::beginEdit() {
  // Repeated calls return early, so the base edit and the toolbar swap happen once per change.
  if (onEditing()) return;
  ContentTableViewController::beginEdit();
  // Only the top list swaps the toolbar; a nested list leaves the navigation's toolbar as it is.
  if (!parentItem())
    if (auto navigation = navigationController(); navigation && navigation->toolbar())
      navigation->toolbar()->setItems(editingToolbarItems());
  setOnEditing(true);
}

void TrashViewController::endEdit() {
  if (!onEditing()) return;
  ContentTableViewController::endEdit();
  if (!parentItem())
    if (auto navigation = navigationController(); navigation && navigation->toolbar())
      navigation->toolbar()->setItems(normalToolbarItems());
  setOnEditing(false);
}

void TrashViewController::actionWithItem(RecordCell& /*cell*/, const RecordItem::Ptr& item) {
  if (!item) return;
  auto indexPath = indexPathForItem(item);
  // A folder's button acts like a tap on its row.
  if (item->isFolder()) {
    if (indexPath) didSelectRowAtIndexPath(*tableView(), *indexPath);
    return;
  }
  auto player = PlayingCenter::shared();
  // A tap while this item plays pauses it and redraws its row.
  if (player->currentItem() == item && player->isPlaying()) {
    player->pause();
    if (indexPath) reloadCell(*indexPath);
    return;
  }
  if (indexPath) visableIndexPathIfNeed(*indexPath, true);
  const auto queue = player->items();
  // The queue is replaced only when it is not already this one item; play starts at index 0 either
  // way.
  if (!(queue && queue->size() == 1 && queue->front() == item))
    player->setItems(std::make_shared<Items>(Items{item}));
  player->playWithIndex(0, true);
  updatePlayingStatus();
}

void TrashViewController::playerDidPlay(PlayerBase* player) {
  ContentTableViewController::playerDidPlay(player);
  playOrStopButtonItem_->setImage(UIImage::imageNamed("pause"));
}

void TrashViewController::playerDidPause(PlayerBase* player) {
  ContentTableViewController::playerDidPause(player);
  playOrStopButtonItem_->setImage(UIImage::imageNamed("play"));
}

void TrashViewController::playOrStop() {
  // This works on the first selected row. While anything plays, the button pauses it, whatever is
  // selected.
  auto selected = tableView()->indexPathForSelectedRow();
  if (!selected) return;
  auto player = PlayingCenter::shared();
  if (player->isPlaying()) {
    player->pause();
    return;
  }
  auto item = itemForIndexPath(*selected);
  if (!item || item->isFolder()) return;
  // A paused current item resumes; another recording replaces the queue and starts.
  if (player->currentItem() == item)
    player->play();
  else
    playAlone(item, true);
}

// --- Put back, delete, empty ---

void TrashViewController::putBackSelectedIndexPaths() {
  putBackRecords(itemsForIndexPaths(tableView()->indexPathsForSelectedRows()));
}

void TrashViewController::putBackRecords(const Items& items) {
  if (items.empty()) return;
  batchRemoveActionWithType(BatchPutBack, items);
  tellHomeIfEmpty();
}

void TrashViewController::tellHomeIfEmpty() {
  // Only the top list reports, and only once no trashed item is left; a nested list never does.
  if (recordsSearchRef().empty() && !parentItem()) ControllerFactory::groupViewController()->updateTrashEmptyIfNeeded(true);
}

void TrashViewController::confirmDeleteSelectedIndexPaths() {
  // Only the selected rows are affected, so isEmpty_ is cleared and the whole trash is not
  // emptied.
  isEmpty_ = false;
  confirmDelete(itemsForIndexPaths(tableView()->indexPathsForSelectedRows()));
}

void TrashViewController::confirmDelete(const Items& items) {
  if (items.empty()) return;
  auto sheet = UIAlertController::alertControllerWithTitle("", "", UIAlertControllerStyle::ActionSheet);
  sheet->setModalPresentationStyle(UIModalPresentationStyle::Popover);
  if (auto popover = sheet->popoverPresentationController()) {
    // A single item anchors at its visible cell. With no cell the sheet is not shown, unless the
    // trash is being emptied: emptying a one-item trash whose row is scrolled away still asks.
    if (items.size() == 1) {
      auto indexPath = indexPathForItem(items.front());
      auto cell = indexPath ? tableView()->cellForRowAtIndexPath(*indexPath) : nullptr;
      if (indexPath && cell) {
        popover->setSourceView(cell);
        popover->setSourceRect(cell->bounds());
      } else if (!isEmpty_) {
        return;  // a single item without a row: nothing to anchor at
      }
    } else if (auto view = deleteButtonItem_->view()) {
      popover->setSourceView(view);
      popover->setSourceRect(view->bounds());
    } else {
      popover->setBarButtonItem(deleteButtonItem_);
    }
  }
  std::weak_ptr<TrashViewController> weak = std::static_pointer_cast<TrashViewController>(shared_from_this());
  const std::string title =
      stringWithFormat(NSLocalizedString(items.size() == 1 ? "DeleteOneFormat" : "DeleteFormat"),
                       Helper::shared().displayInteger(static_cast<int64_t>(items.size())));
  sheet->addAction(UIAlertAction::actionWithTitle(title, UIAlertActionStyle::Default, [weak, items](UIAlertAction&) {
    auto list = weak.lock();
    if (!list) return;
    list->deleteRecords(items);
    // The flag is reset after deleteRecords, which reads it; Cancel resets it too.
    list->isEmpty_ = false;
  }));
  sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel, [weak](UIAlertAction&) {
    if (auto list = weak.lock()) list->isEmpty_ = false;
  }));
  ControllerFactory::presentViewController(sheet, true);
}

void TrashViewController::deleteRecords(const Items& items) {
  batchRemoveActionWithType(BatchRemove, items);
  if (isEmpty_) {
    // Items a search hides have no row, so the batch change left them: they go the same way.
    for (const auto& item : items)
      if (item && item->parent()) item->remove();
    // The removed items leave recordsSearchRef as well, so the Empty button and tellHomeIfEmpty
    // see an empty trash.
    std::erase_if(recordsSearchRef(), [&](const RecordItem::Ptr& i) { return std::find(items.begin(), items.end(), i) != items.end(); });
    RecordsManager::shared().emptyTrash();
  }
  tellHomeIfEmpty();
}

void TrashViewController::emptyTrash() {
  auto table = tableView();
  // Row and section counts come from this list, so only rows the current search shows are
  // selected.
  for (NSInteger section = 0; section < numberOfSectionsInTableView(*table); ++section)
    for (NSInteger row = 0; row < numberOfRowsInSection(*table, section); ++row)
      table->selectRowAtIndexPath(NSIndexPath::indexPathForRow(row, section), false, UITableViewScrollPosition::None);
  checkBarButtonItems();
  // Set before confirmDelete, which reads it for a lone item without a visible row, as
  // deleteRecords does once the user confirms.
  isEmpty_ = true;
  // Every trashed item, not only the rows a search leaves: the question counts them all.
  confirmDelete(recordsSearchRef());
}

void TrashViewController::batchRemoveActionWithType(int64_t type, const Items& items) {
  ContentTableViewController::batchRemoveActionWithType(type, items);
  // Put back and remove change this list's folder, so the list below redraws that folder's row;
  // other batch types send nothing down.
  if (type == BatchPutBack || type == BatchRemove)
    if (auto delegate = delegate_.lock()) delegate->reloadItem(*this, parentItem());
}

// --- Nested lists and peek ---

std::shared_ptr<UIViewController> TrashViewController::folderViewControllerWithItem(const RecordItem::Ptr& item) {
  auto nested = makeNested(item);
  // The peeked list takes this list as data source for its preview actions. It loads at once,
  // since loadData otherwise runs in willMoveToParentViewController.
  nested->setDataSource(std::static_pointer_cast<TrashViewController>(shared_from_this()));
  nested->loadData();
  return nested;
}

std::vector<std::shared_ptr<UIPreviewAction>> TrashViewController::previewActionItems() const {
  auto source = dataSource();
  auto folder = innerParentItem_.lock();
  if (!source || !folder) return {};
  // previewWithItem takes a non-const reference, so const is cast away from this list.
  auto me = std::const_pointer_cast<TrashViewController>(std::static_pointer_cast<const TrashViewController>(shared_from_this()));
  // The list the folder was peeked from builds the actions, since it holds the folder's row.
  return source->previewWithItem(*me, folder);
}

std::vector<std::shared_ptr<UIPreviewAction>> TrashViewController::previewWithItem(const RecordItem::Ptr& item) {
  // An item without a row in this list gets no actions.
  if (!item || !indexPathForItem(item)) return {};
  std::weak_ptr<TrashViewController> weak = std::static_pointer_cast<TrashViewController>(shared_from_this());
  return {UIPreviewAction::actionWithTitle(NSLocalizedString("PutBack"), UIPreviewActionStyle::Default,
                                           [weak, item](UIPreviewAction&, const std::shared_ptr<UIViewController>&) {
                                             if (auto list = weak.lock()) list->putBackRecords({item});
                                           }),
          UIPreviewAction::actionWithTitle(NSLocalizedString("Delete"), UIPreviewActionStyle::Default,
                                           [weak, item](UIPreviewAction&, const std::shared_ptr<UIViewController>&) {
                                             auto list = weak.lock();
                                             if (!list) return;
                                             list->isEmpty_ = false;
                                             list->confirmDelete({item});
                                           })};
}

std::vector<std::shared_ptr<UIPreviewAction>> TrashViewController::previewWithItem(ContentTableViewController& /*controller*/,
                                                                                  const RecordItem::Ptr& item) {
  // The data-source call ignores the asking list and answers from this one.
  return previewWithItem(item);
}

void TrashViewController::reloadItem(TrashViewController& /*controller*/, const RecordItem::Ptr& item) {
  auto indexPath = item ? indexPathForItem(item) : std::nullopt;
  if (!indexPath) return;
  // Example with the trash, folder A open and folder B inside it open: a change in B makes A
  // redraw B's row and header. A then tells the trash to redraw A's row.
  reloadCell(*indexPath);
  if (auto header = tableView()->headerViewForSection(indexPath->section)) updateGroupCell(header, indexPath->section);
  if (auto folder = parentItem())
    if (auto delegate = delegate_.lock()) delegate->reloadItem(*this, folder);
}
