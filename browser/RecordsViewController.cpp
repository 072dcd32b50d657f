/*
 * Fills and updates the folder list declared in the header. Data flows from the folder's children
 * into the search source, then through the search filter into the single group of rows the table
 * shows. insertItem, the cloud merge and the chain callbacks each update that group and the table
 * together, then refresh the header and the play records. Changes travel up the stack: each list
 * made by listOfFolder has its opener as delegate, so a reload or a new folder passes from child
 * list to parent list until a list has no row for the item.
 */
#include "browser/RecordsViewController.h"

#include <algorithm>

#include "audio/PlayingCenter.h"
#include "browser/MonthGroupCell.h"
#include "browser/RecordCell.h"
#include "library/RecordsManager.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewHeaderFooterView.h"
#include "shell/ControllerFactory.h"
#include "shell/MainViewController.h"

std::shared_ptr<RecordsViewController> RecordsViewController::create() {
  // The constructor is protected, so the list is built here, and init runs only once a shared_ptr
  // owns it, because init calls shared_from_this.
  std::shared_ptr<RecordsViewController> list(new RecordsViewController());
  list->init();
  return list;
}

RecordsViewController::~RecordsViewController() = default;

std::shared_ptr<RecordsViewController> RecordsViewController::self() {
  return std::static_pointer_cast<RecordsViewController>(shared_from_this());
}

void RecordsViewController::init() {
  ContentTableViewController::init();
  auto me = self();
  // The static_cast picks the overload with no arguments, which adds a folder to this list's own
  // folder.
  addFolderButtonItem_ = UIBarButtonItem::itemWithImage(
      UIImage::imageNamed("add_folder"), UIBarButtonItemStyle::Plain,
      UIBarButtonItem::action(me, static_cast<void (RecordsViewController::*)()>(&RecordsViewController::addFolderAction)));
  // Both observers capture the list weakly so that they do not keep it alive; the tokens are kept
  // in members for the list's lifetime.
  std::weak_ptr<RecordsViewController> weak = me;
  textToken_ = NSNotificationCenter::defaultCenter().addObserverForName(UITextFieldTextDidChangeNotification,
                                                                       [weak](const NSNotification&) {
                                                                         if (auto list = weak.lock()) list->textFieldTextDidChange();
                                                                       });
  itemsToken_ = NSNotificationCenter::defaultCenter().addObserverForName(ItemsDidUpdateNotification,
                                                                        [weak](const NSNotification& note) {
                                                                          if (auto list = weak.lock())
                                                                            list->itemsDidUpdate(note.objectAs<RecordsManager::ItemsUpdate>());
                                                                        });
}

// --- Loading and search ---

void RecordsViewController::willMoveToParentViewController(const ControllerPtr& parent) {
  // The title first: the template hands it to the library home when that is the new parent.
  if (auto title = listTitle(); !title.empty()) setTitle(title);
  ContentTableViewController::willMoveToParentViewController(parent);
  // Runs after the base call, and on every move, but loadData keeps data already loaded.
  loadData();
}

std::string RecordsViewController::listTitle() {
  auto folder = parentItem();
  return folder ? folder->displayFilename() : std::string();
}

void RecordsViewController::loadData() {
  // A non-empty group array means the data is already loaded; childrenDidChange clears the array
  // to force a reload.
  if (!recordsGroupArray().empty()) return;
  auto folder = parentItem();
  recordsSearchRef() = folder ? folder->children() : Items{};
  // This group is replaced at once by the filtered copy that searchWithKey builds.
  recordsGroupArray() = {recordsSearchRef()};
  // No key: resultsWithKey passes an empty string to maskWithKey for every child.
  searchWithKey(std::nullopt);
}

RecordsViewController::Items RecordsViewController::resultsWithKey(const std::optional<std::string>& key) {
  Items results;
  // Items stay in the folder's order, so the rows keep that order.
  for (const auto& item : recordsSearchRef())
    if (maskWithKey(key.value_or(""), item)) results.push_back(item);
  return results;
}

void RecordsViewController::searchWithKey(const std::optional<std::string>& key) {
  // The shown rows become a single group of their own, separate from the search source.
  recordsGroupArray() = {resultsWithKey(key)};
  generatePlayRecords();
  tableView()->reloadData();
}

// --- Table ---

std::shared_ptr<UITableViewCell> RecordsViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                          const NSIndexPath& indexPath) {
  // Every row uses the reuse identifier "Cell", and a cell is made only when none can be dequeued.
  auto cell = std::dynamic_pointer_cast<RecordCell>(tableView.dequeueReusableCellWithIdentifier("Cell"));
  if (!cell) cell = RecordCell::initWithReuseIdentifier("Cell");
  // The delegate is set again on every reuse so that icon taps reach this list; setItem then
  // reconfigures the whole cell.
  cell->setDelegate(std::static_pointer_cast<RecordCellDelegate>(self()));
  cell->setItem(itemForIndexPath(indexPath));
  return cell;
}

void RecordsViewController::updateGroupCell(const std::shared_ptr<UIView>& header, NSInteger /*section*/) {
  auto view = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(header);
  auto folder = parentItem();
  if (!view || !folder) return;
  // While a search filters the rows, the header sums up the rows shown.
  const bool filtered = !searchKey().empty() && !recordsGroupArray().empty();
  view->textLabel()->setText(uppercaseString(filtered ? groupSummary(recordsGroupArray()[0]) : folder->displayIntro()));
}

void RecordsViewController::refreshHeader() {
  // headerViewForSection returns null for a header that is not on screen; that header gets its
  // text when it is next shown.
  if (auto header = tableView()->headerViewForSection(0)) updateGroupCell(header, 0);
}

void RecordsViewController::tellDelegateReload() {
  auto folder = parentItem();
  // The delegate is the list this one was opened from; its reloadItem looks up this folder's row
  // and redraws it.
  if (auto d = delegate(); d && folder) d->reloadItem(*this, folder);
}

void RecordsViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  ContentTableViewController::didSelectRowAtIndexPath(tableView, indexPath);
  // In edit mode a tap only marks the row, which the base class handles.
  if (tableView.isEditing()) return;
  auto item = itemForIndexPath(indexPath);
  if (!item || !item->isFolder()) return;
  showViewController(listOfFolder(item), nullptr);
}

std::shared_ptr<RecordsViewController> RecordsViewController::listOfFolder(const RecordItem::Ptr& folder) {
  auto list = create();
  // The new list reports to this one, which builds the chain that tellDelegateReload walks.
  list->setDelegate(std::static_pointer_cast<RecordsViewControllerDelegate>(self()));
  list->setParentItem(folder);
  return list;
}

void RecordsViewController::insertItem(const RecordItem::Ptr& item, size_t index, bool selected) {
  if (!item) return;
  if (recordsGroupArray().empty()) recordsGroupArray().emplace_back();
  // The index counts the folder's children; under a search filter the row goes where the shown
  // children before it end, and an item the filter hides gets no row.
  auto& refs = recordsSearchRef();
  // The index is clamped: index 10 in a folder with 3 children inserts at 3, the end.
  refs.insert(refs.begin() + static_cast<std::ptrdiff_t>(std::min(index, refs.size())), item);
  const auto row = rowForInsertedItem(item, 0, index);
  auto table = tableView();
  if (row) {
    // The row array is changed inside the update block before insertRows, so the table's row count
    // agrees with the data when endUpdates checks it.
    table->beginUpdates();
    auto& rows = recordsGroupArray()[0];
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(*row), item);
    table->insertRowsAtIndexPaths({NSIndexPath::indexPathForRow(static_cast<NSInteger>(*row), 0)},
                                  UITableViewRowAnimation::Automatic);
    endUpdatesChecked();
    generatePlayRecords();
    visableIndexPathIfNeed(NSIndexPath::indexPathForRow(static_cast<NSInteger>(*row), 0));
  }
  // The header and the lists below on the stack change even when the filter hides the new item,
  // because the folder's contents changed.
  refreshHeader();
  tellDelegateReload();
  if (selected && row) {
    const auto path = NSIndexPath::indexPathForRow(static_cast<NSInteger>(*row), 0);
    // A programmatic selection does not call the table delegate, so didSelectRowAtIndexPath is
    // called directly and a new folder opens as if tapped.
    table->selectRowAtIndexPath(path, true, UITableViewScrollPosition::None);
    didSelectRowAtIndexPath(*table, path);
  }
}

// --- Editing and toolbar ---

void RecordsViewController::beginEdit() {
  // The guards make repeated begin or end calls do nothing, so the base class sees each change
  // once.
  if (onEditing()) return;
  setOnEditing(true);
  ContentTableViewController::beginEdit();
}

void RecordsViewController::endEdit() {
  if (!onEditing()) return;
  setOnEditing(false);
  ContentTableViewController::endEdit();
}

std::vector<std::shared_ptr<UIBarButtonItem>> RecordsViewController::toolbarItems() const {
  auto items = ContentTableViewController::toolbarItems();
  if (canRecording()) {
    items.push_back(createFlexibleBarButtonItem());
    items.push_back(addFolderButtonItem_);
  }
  return items;
}

void RecordsViewController::enabledBarButtonItems(bool enabled) {
  ContentTableViewController::enabledBarButtonItems(enabled);
  // Making a folder needs no selection.
  if (!enabled && addFolderButtonItem_) addFolderButtonItem_->setEnabled(true);
}

RecordsViewController::Items RecordsViewController::batchRemoveActionWithType(int64_t type, const Items& items,
                                                                            const RecordItem::Ptr& parent) {
  auto failed = ContentTableViewController::batchRemoveActionWithType(type, items, parent);
  auto d = delegate();
  // A move changes the children of the list below, so that list reloads them; a trash only changes
  // counts, so the chain reloads its rows.
  if (d && type == BatchMove) d->childrenDidChange(*this, parent);
  if (type == BatchTrash) tellDelegateReload();
  return failed;
}

// --- Folders ---

void RecordsViewController::saveViewControllerAddFolder(SaveViewController& chooser, const RecordItem::Ptr& folder) {
  // The chooser is passed as a weak pointer, so the alert does not keep it alive.
  addFolderAction(folder, std::static_pointer_cast<SaveViewController>(chooser.shared_from_this()));
}

void RecordsViewController::addFolderAction() { addFolderAction(parentItem()); }

void RecordsViewController::addFolderAction(const RecordItem::Ptr& parent, const std::weak_ptr<SaveViewController>& chooser) {
  if (!parent) return;
  auto alert = UIAlertController::alertControllerWithTitle(NSLocalizedString("NewFolder"), "", UIAlertControllerStyle::Alert);
  std::shared_ptr<UITextField> field;
  alert->addTextFieldWithConfigurationHandler([](UITextField& f) {
    f.setReturnKeyType(UIReturnKeyType::Done);
    f.setClearButtonMode(UITextFieldViewMode::WhileEditing);
    f.setEnablesReturnKeyAutomatically(true);
  });
  // The field is fetched after the handler has run; textField_ keeps it so textFieldTextDidChange
  // can read its text.
  if (!alert->textFields().empty()) field = alert->textFields().front();
  textField_ = field;
  std::weak_ptr<RecordsViewController> weak = self();
  std::weak_ptr<RecordItem> weakParent = parent;
  // The action is held by doneAction_ on the list, so its closure holds the list and the parent
  // weakly rather than strongly.
  doneAction_ = UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Default, [weak, weakParent, chooser](UIAlertAction&) {
    auto list = weak.lock();
    if (!list) return;
    auto folderParent = weakParent.lock();
    const std::string name = list->textField_ ? list->textField_->text() : "";
    // The name is read first, then both members are cleared so that text notifications stop acting
    // on a closed alert.
    list->textField_.reset();
    list->doneAction_.reset();
    if (!folderParent) return;
    size_t index = RecordItem::kNotFound;
    auto folder = folderParent->newFolder(name, &index);
    if (!folder) return;  // nothing left of the name, or taken: no folder and no message
    // A folder made in this list's own folder gets a row here at the index newFolder reported, or
    // row 0 when none was reported; otherwise the delegate chain passes the folder toward the list
    // that shows its parent.
    if (folderParent == list->parentItem())
      list->insertItem(folder, index == RecordItem::kNotFound ? 0 : index, false);
    else if (auto d = list->delegate())
      d->addFolder(*list, folder, folderParent);
    if (auto open = chooser.lock()) open->folderDidAdd(folder);
  });
  // OK stays off until textFieldTextDidChange sees a name that is not blank.
  doneAction_->setEnabled(false);
  alert->addAction(doneAction_);
  alert->setPreferredAction(doneAction_);  // Return in the field chooses OK once a name is typed
  alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel, [weak](UIAlertAction&) {
    if (auto list = weak.lock()) {
      list->textField_.reset();
      list->doneAction_.reset();
    }
  }));
  ControllerFactory::presentViewController(alert, true);
}

void RecordsViewController::textFieldTextDidChange() {
  if (!doneAction_ || !textField_) return;
  // For example, "  \n" trims to an empty string, so OK stays disabled.
  doneAction_->setEnabled(!trimWhitespaceAndNewlines(textField_->text()).empty());
}

// --- Cloud folder ---

void RecordsViewController::itemsDidUpdate(const std::shared_ptr<RecordsManager::ItemsUpdate>& update) {
  auto folder = parentItem();
  if (!update || !folder || !folder->inCloud()) return;
  std::weak_ptr<RecordsViewController> weak = self();
  // The merge runs on a later turn of the main loop, and a list closed before then ignores it.
  dispatch_async_main([weak, update] {
    if (auto list = weak.lock()) list->updateItemsOnManThread(update);
  });
}

void RecordsViewController::updateItemsOnManThread(const std::shared_ptr<RecordsManager::ItemsUpdate>& update) {
  auto folder = parentItem();
  // An update needs both arrays, the changed items and the removed items, before it is merged.
  if (!folder || update->size() < 2) return;
  const std::string key = searchKey();
  auto table = tableView();
  // 1. Changed items that have a row show their new facts.
  for (const auto& item : (*update)[0]) {
    if (!maskWithKey(key, item)) continue;
    if (auto path = indexPathForItem(item))
      if (auto cell = std::dynamic_pointer_cast<RecordCell>(table->cellForRowAtIndexPath(*path))) cell->reloadData();
  }
  // 2. New matches get rows at their position among the matches.
  if (recordsGroupArray().empty()) recordsGroupArray().emplace_back();
  // The search source is refreshed from the folder before new matches are looked for.
  recordsSearchRef() = folder->children();
  const Items matches = resultsWithKey(key);
  std::vector<NSIndexPath> inserted;
  auto& rows = recordsGroupArray()[0];
  for (size_t i = 0; i < matches.size(); ++i) {
    if (std::find(rows.begin(), rows.end(), matches[i]) != rows.end()) continue;
    // Example: matches [A,B,C] and rows [A,C]; B is missing at i=1 and is inserted at 1, giving
    // [A,B,C] and an index path for row 1.
    const size_t at = std::min(i, rows.size());
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), matches[i]);
    inserted.push_back(NSIndexPath::indexPathForRow(static_cast<NSInteger>(at), 0));
  }
  // Every row is already in the array when insertRows runs, so the table and the data agree.
  if (!inserted.empty()) {
    table->beginUpdates();
    table->insertRowsAtIndexPaths(inserted, UITableViewRowAnimation::Automatic);
    endUpdatesChecked();
  }
  // 3. Removed items that still have a row: the store has already deleted and detached them, so
  // only their rows go (a removal through the batch change would try to delete them again and
  // report them as failed). The playback panel hides when one of them was playing.
  std::vector<NSIndexPath> gone;
  bool playingGone = false;
  auto current = PlayingCenter::shared()->currentItem();
  for (const auto& item : (*update)[1]) {
    // Paths are looked up before any row is erased, so each one matches the array as it was.
    auto path = indexPathForItem(item);
    if (!path) continue;
    gone.push_back(*path);
    playingGone = playingGone || item == current;
  }
  if (!gone.empty()) {
    // Descending order lets each erase leave the rows still to be erased where they were: rows 1
    // and 3 are erased as 3, then 1.
    std::sort(gone.begin(), gone.end(), [](const NSIndexPath& a, const NSIndexPath& b) { return a.row > b.row; });
    table->beginUpdates();
    for (const auto& path : gone) rows.erase(rows.begin() + path.row);
    table->deleteRowsAtIndexPaths(gone, UITableViewRowAnimation::Automatic);
    endUpdatesChecked();
    if (playingGone) ControllerFactory::mainViewController()->hidePlayView(true);
  }
  // 4.
  refreshHeader();
  generatePlayRecords();
}

// --- Peek ---

std::shared_ptr<UIViewController> RecordsViewController::folderViewControllerWithItem(const RecordItem::Ptr& item) {
  auto list = listOfFolder(item);
  // The peeked list asks this list for its preview actions, through previewActionItems.
  list->setDataSource(std::static_pointer_cast<ContentTableViewControllerDataSource>(self()));
  // The peek shows rows before the list moves into any container, so its data is loaded now.
  list->loadData();
  return list;
}

std::vector<std::shared_ptr<UIPreviewAction>> RecordsViewController::previewActionItems() const {
  auto source = dataSource();
  auto folder = innerParentItem_.lock();
  if (!source || !folder) return {};
  // previewActionItems is const while previewWithItem takes a non-const list, so constness is cast
  // away.
  auto me = std::const_pointer_cast<RecordsViewController>(
      std::static_pointer_cast<const RecordsViewController>(shared_from_this()));
  return source->previewWithItem(*me, folder);
}

std::vector<std::shared_ptr<UIPreviewAction>> RecordsViewController::previewWithItem(ContentTableViewController& /*controller*/,
                                                                                     const RecordItem::Ptr& item) {
  std::vector<std::shared_ptr<UIPreviewAction>> actions;
  if (!item) return actions;
  std::weak_ptr<RecordsViewController> weak = self();
  // add takes actions by reference and is only used in this call; each action keeps its own copy
  // of body and a weak pointer to the list.
  auto add = [&](const std::string& key, std::function<void(RecordsViewController&)> body) {
    actions.push_back(UIPreviewAction::actionWithTitle(NSLocalizedString(key), UIPreviewActionStyle::Default,
                                                       [weak, body](UIPreviewAction&, const auto&) {
                                                         if (auto list = weak.lock()) body(*list);
                                                       }));
  };
  // Rename is offered only when canRename allows it; MoveTo and MoveToTrash are always offered.
  if (canRename()) add("Rename", [item](RecordsViewController& l) { l.rename(item); });
  add("MoveTo", [item](RecordsViewController& l) { l.moveTo({item}); });
  add("MoveToTrash", [item](RecordsViewController& l) { l.moveToTrash({item}); });
  return actions;
}

// --- The stack's chain ---

void RecordsViewController::reloadItem(RecordsViewController& /*sender*/, const RecordItem::Ptr& item) {
  auto path = indexPathForItem(item);
  if (!path) return;  // no row here: the chain ends
  if (auto cell = std::dynamic_pointer_cast<RecordCell>(tableView()->cellForRowAtIndexPath(*path))) cell->reloadData();
  refreshHeader();
  tellDelegateReload();
}

void RecordsViewController::childrenDidChange(RecordsViewController& /*sender*/, const RecordItem::Ptr& /*item*/) {
  // Clearing the group array makes loadData reread the folder's children instead of returning
  // early.
  recordsGroupArray().clear();
  loadData();
  tellDelegateReload();
}

void RecordsViewController::addFolder(RecordsViewController& /*sender*/, const RecordItem::Ptr& folder,
                                      const RecordItem::Ptr& parent) {
  // A folder made here comes from the move chooser with no index, so it goes first, at row 0.
  if (parent && parent == parentItem())
    insertItem(folder, 0, false);
  else if (auto d = delegate())
    d->addFolder(*this, folder, parent);
}
