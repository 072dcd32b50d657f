// The list template's set-up, bars, data, search and row taps.
#include "browser/ContentTableViewController.h"

#include <algorithm>

#include "audio/PlayingCenter.h"
#include "browser/GroupViewController.h"
#include "browser/MonthGroupCell.h"
#include "browser/RecordCell.h"
#include "library/Helper.h"
#include "library/RecordsManager.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIKitFailure.h"
#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "shell/ControllerFactory.h"
#include "shell/MainViewController.h"
#include "screens/PlayViewController.h"

namespace {
// Shared by every list, not per instance; endUpdatesChecked reads it and setUpdateFailuresAreFatal
// sets it. It starts true, so an inconsistent table update aborts unless the application turns it
// off.
bool updateFailuresAreFatal = true;

// Null when `parent` is null or is not a GroupViewController, because the dynamic cast yields null
// rather than failing.
std::shared_ptr<GroupViewController> homeOf(const UIViewController::ControllerPtr& parent) {
  return std::dynamic_pointer_cast<GroupViewController>(parent);
}
}  // namespace

// Two-step construction: init calls shared_from_this, which only works once a shared_ptr owns the
// object, so it cannot run inside the constructor.
std::shared_ptr<ContentTableViewController> ContentTableViewController::create() {
  std::shared_ptr<ContentTableViewController> controller(new ContentTableViewController);
  controller->init();
  return controller;
}

ContentTableViewController::~ContentTableViewController() = default;

void ContentTableViewController::init() {
  // `self` is the owning pointer the bar actions, the search bar delegate and the long-press
  // target are given.
  auto self = std::static_pointer_cast<ContentTableViewController>(shared_from_this());
  auto table = tableView();
  table->setTintColor(UIAppearance::shared().tintColor());
  setClearsSelectionOnViewWillAppear(false);

  // Edit goes in after both bar items exist; until then the stored list is empty.
  setRightBarButtonItems({});
  // Both Edit and Done are made now, but only Edit is shown at first.
  editBarButtonItem_ = UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::Edit,
                                                                    UIBarButtonItem::action(self, &ContentTableViewController::beginEdit));
  doneBarButtonItem_ = UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::Done,
                                                                    UIBarButtonItem::action(self, &ContentTableViewController::endEdit));
  // Goes through setRightBarButtonItems so the stored list is what willMoveToParentViewController
  // later copies onto the home's navigation item.
  setRightBarButtonItems({editBarButtonItem_});

  // Each toolbar button starts disabled; selection changes in edit mode turn them on through
  // enabledBarButtonItems and enabledRecordBarButtonItems.
  auto toolbarItem = [&](const std::string& image, void (ContentTableViewController::*method)()) {
    auto item = UIBarButtonItem::itemWithImage(UIImage::imageNamed(image), UIBarButtonItemStyle::Plain,
                                               UIBarButtonItem::action(self, method));
    item->setEnabled(false);
    return item;
  };
  playButtonItem_ = toolbarItem("play", &ContentTableViewController::playSelectedIndexPaths);
  shareButtonItem_ = toolbarItem("share", &ContentTableViewController::shareSelectedIndexPaths);
  actionButtonItem_ = toolbarItem("action", &ContentTableViewController::actionSelectedIndexPaths);
  trashButtonItem_ = toolbarItem("trash_action", &ContentTableViewController::trashSelectedIndexPaths);

  // The bar is built here but not yet placed in the table header; scrollViewDidScroll or the Find
  // key installs it later.
  searchBar_ = UISearchBar::create();
  searchBar_->sizeToFit();
  searchBar_->setDelegate(self);
  searchBar_->setPlaceholder(NSLocalizedString("Search"));
  searchBar_->setBarTintColor(UIAppearance::shared().lightTextColor());
  searchBar_->setBackgroundColor(UIAppearance::shared().backgroundColor());
  searchBar_->setSearchBarStyle(UISearchBarStyle::Minimal);

  table->setCellLayoutMarginsFollowReadableWidth(false);
  table->setBackgroundColor(UIAppearance::shared().backgroundColor());
  table->setSectionHeaderHeight(30);
  table->setRowHeight(60);
  // Lets edit mode hold several rows, which the toolbar actions and the Delete key then act on
  // together.
  table->setAllowsMultipleSelectionDuringEditing(true);
  table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);

  auto longPress = std::make_shared<UILongPressGestureRecognizer>();
  longPress->addTarget(self, &ContentTableViewController::handleLongPress);
  table->addGestureRecognizer(longPress);

  // The block holds the list weakly, so the observer never keeps a dismissed list alive; the token
  // stays in themeObserver_.
  std::weak_ptr<ContentTableViewController> weak = self;
  themeObserver_ = NSNotificationCenter::defaultCenter().addObserverForName("SettingsThemeDidChange", [weak](const NSNotification&) {
    if (auto list = weak.lock()) list->themeDidChange();
  });
  // Applies the current theme once now, since the notification only fires on a later change.
  themeDidChange();
}

void ContentTableViewController::setUpdateFailuresAreFatal(bool fatal) { updateFailuresAreFatal = fatal; }

// --- Content protocol ---

void ContentTableViewController::didShowViewController(bool animated) {
  // Editing always hides the bottom area, whatever canRecording says. The toolbar is shown only
  // while the table is editing.
  auto main = ControllerFactory::mainViewController();
  auto table = tableView();
  if (table->isEditing())
    main->hideBottomView(animated);
  else if (canRecording())
    main->showBottomView(animated);
  else
    main->hideBottomView(animated);
  if (auto navigation = navigationController()) navigation->setToolbarHidden(!table->isEditing(), animated);
}

// --- Bars and container ---

std::shared_ptr<GroupViewController> ContentTableViewController::home() const {
  // While the screen moves into its parent (a subclass sets its title there), the parent it moves
  // into counts already.
  auto parent = parentViewController();
  // Falls back to incomingParent_ so a subclass's setTitle during the move already reaches the new
  // home.
  return homeOf(parent ? parent : incomingParent_.lock());
}

void ContentTableViewController::setTitle(const std::string& title) {
  UITableViewController::setTitle(title);
  // Mirrors the title onto the home, whose navigation bar is the one shown while this list is
  // embedded.
  if (auto home = this->home()) home->setTitle(title);
}

// The stored copy outlives parent changes: willMoveToParentViewController re-applies it to
// whichever navigation item is shown.
void ContentTableViewController::setRightBarButtonItems(BarItems items) {
  rightBarButtonItems_ = std::move(items);
  if (auto home = this->home())
    home->navigationItem()->setRightBarButtonItems(rightBarButtonItems_);
  else
    navigationItem()->setRightBarButtonItems(rightBarButtonItems_);
}

namespace {
void becomePanelDelegate(const std::shared_ptr<ContentTableViewController>& list) {
  auto panel = ControllerFactory::playViewController();
  std::shared_ptr<PlayViewControllerDelegate> asDelegate = list;
  // Only assigns when the delegate differs, so repeated appearances don't reset the panel's
  // delegate needlessly.
  if (panel->delegate() != asDelegate) panel->setDelegate(asDelegate);
}
}  // namespace

void ContentTableViewController::willMoveToParentViewController(const ControllerPtr& parent) {
  // Recorded before the base call so that home() works while the move is under way, when
  // parentViewController is still the old one.
  incomingParent_ = parent;
  UITableViewController::willMoveToParentViewController(parent);
  becomePanelDelegate(std::static_pointer_cast<ContentTableViewController>(shared_from_this()));
  // With a null or non-home parent the list's own navigation item gets the title's bar items
  // instead.
  if (auto home = homeOf(parent)) {
    home->setTitle(title());
    home->navigationItem()->setRightBarButtonItems(rightBarButtonItems_);
  } else {
    navigationItem()->setRightBarButtonItems(rightBarButtonItems_);
  }
}

void ContentTableViewController::viewDidAppear(bool animated) {
  UITableViewController::viewDidAppear(animated);
  // Claims the panel again on each appearance, since another list may have taken it while this one
  // was off screen.
  becomePanelDelegate(std::static_pointer_cast<ContentTableViewController>(shared_from_this()));
}

std::shared_ptr<UIBarButtonItem> ContentTableViewController::createFlexibleBarButtonItem() {
  return UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace);
}

std::shared_ptr<UIBarButtonItem> ContentTableViewController::createFixedBarButtonItem() {
  auto item = UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FixedSpace);
  // A fixed 16-point gap between toolbar buttons.
  item->setWidth(16);
  return item;
}

void ContentTableViewController::disableSearch() {
  tableView()->setTableHeaderView(nullptr);
  // The delegate is cleared before the bar is dropped; afterwards searchKey returns "" and neither
  // scrolling nor Find can install a bar.
  if (searchBar_) searchBar_->setDelegate({});
  searchBar_.reset();
}

// --- Index helpers ---

RecordItem::Ptr ContentTableViewController::itemForIndexPath(const NSIndexPath& indexPath) const {
  // Out-of-range sections or rows give null instead of indexing past the groups.
  if (indexPath.section < 0 || static_cast<size_t>(indexPath.section) >= recordsGroupArray_.size()) return nullptr;
  const Items& group = recordsGroupArray_[static_cast<size_t>(indexPath.section)];
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= group.size()) return nullptr;
  return group[static_cast<size_t>(indexPath.row)];
}

ContentTableViewController::Items ContentTableViewController::itemsForIndexPaths(
    const std::vector<NSIndexPath>& indexPaths) const {
  Items items;
  for (const auto& indexPath : indexPaths)
    if (auto item = itemForIndexPath(indexPath)) items.push_back(item);
  return items;
}

// Linear scan over all groups by pointer identity; the first match wins.
std::optional<NSIndexPath> ContentTableViewController::indexPathForItem(const RecordItem::Ptr& item) const {
  if (!item) return std::nullopt;
  for (size_t section = 0; section < recordsGroupArray_.size(); ++section) {
    const Items& group = recordsGroupArray_[section];
    auto found = std::find(group.begin(), group.end(), item);
    if (found != group.end())
      return NSIndexPath::indexPathForRow(static_cast<NSInteger>(found - group.begin()), static_cast<NSInteger>(section));
  }
  return std::nullopt;
}

void ContentTableViewController::visableIndexPathIfNeed(const NSIndexPath& indexPath, bool animated) {
  auto table = tableView();
  // Guards against a path beyond the table's current counts before asking for its rect.
  if (indexPath.section >= table->numberOfSections() || indexPath.row >= table->numberOfRowsInSection(indexPath.section))
    return;
  const CGRect row = table->rectForRowAtIndexPath(indexPath);
  const CGRect visible = table->bounds();
  // Scrolls to the top when the row starts less than one row height below the visible top: with
  // row height 60 and visible top 300, a row at 350 scrolls (350 < 360). Otherwise it scrolls only
  // when the row's bottom is past the visible bottom.
  if (CGRectGetMinY(visible) > CGRectGetMinY(row) - row.size.height)
    table->scrollToRowAtIndexPath(indexPath, UITableViewScrollPosition::Top, animated);
  else if (CGRectGetMaxY(visible) < CGRectGetMaxY(row))
    table->scrollToRowAtIndexPath(indexPath, UITableViewScrollPosition::Bottom, animated);
}

// --- Search ---

std::string ContentTableViewController::searchKey() const {
  // Without a search bar the key is empty, which maskWithKey treats as matching everything.
  if (!searchBar_) return "";
  std::string text = searchBar_->text();
  // Only spaces and tabs are trimmed from both ends: "  ab\t" becomes "ab", while newlines stay.
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Always passes a string, never nullopt, even when the key is empty.
void ContentTableViewController::research() { searchWithKey(searchKey()); }

bool ContentTableViewController::maskWithKey(const std::string& key, const RecordItem::Ptr& item) {
  // An empty key accepts every item, null ones included, since it is checked before the null test.
  if (key.empty()) return true;
  if (!item) return false;
  const std::string name = item->displayFilename();
  if (name.empty()) return false;
  // A case-insensitive substring match, with both sides lowercased under the "en" locale: "Memo 2"
  // matches the key "mem".
  return lowercaseString(name, "en").find(lowercaseString(key, "en")) != std::string::npos;
}

void ContentTableViewController::searchBarTextDidBeginEditing(UISearchBar& searchBar) {
  // Starting a search hides the play panel and the edit toolbar and clears a tapped selection.
  ControllerFactory::mainViewController()->hidePlayView(true);
  if (auto navigation = navigationController())
    if (!navigation->isToolbarHidden()) navigation->setToolbarHidden(true, true);
  auto table = tableView();
  if (auto selected = table->indexPathForSelectedRow()) table->deselectRowAtIndexPath(*selected, true);
  searchBar.setShowsCancelButton(true, true);
  searchBar.setNeedsLayout();
}

void ContentTableViewController::searchBarTextDidEndEditing(UISearchBar& searchBar) {
  searchBar.setShowsCancelButton(false, true);
  searchBar.setNeedsLayout();
}

void ContentTableViewController::textDidChange(UISearchBar& /*searchBar*/, const std::string& /*searchText*/) {
  research();
}

// Only dismisses the keyboard; the list is already filtered on every keystroke through
// textDidChange.
void ContentTableViewController::searchBarSearchButtonClicked(UISearchBar& searchBar) { searchBar.resignFirstResponder(); }

void ContentTableViewController::searchBarCancelButtonClicked(UISearchBar& searchBar) {
  searchBar.resignFirstResponder();
  // With empty text nothing is re-filtered; otherwise the text is cleared and the full list is
  // rebuilt.
  if (searchBar.text().empty()) return;
  searchBar.setText("");
  research();
}

bool ContentTableViewController::handleKeyInput(UIKeyInput key) {
  auto table = isViewLoaded() ? tableView() : nullptr;
  // The Delete key never reaches the base class's handling, whether or not anything was removed.
  if (key == UIKeyInput::Delete) {
    // A screen presented over the list (Merge, Mix, a chooser) lets the key through: it is not
    // this list's to take.
    if (!table || !isOnTop()) return true;
    const Items items = itemsForIndexPaths(table->indexPathsForSelectedRows());
    if (!items.empty()) removeByKey(items);
    return true;
  }
  // Find falls back to the base class when there is no search bar, no loaded table, or the table
  // is editing.
  if (key != UIKeyInput::Find || !searchBar_ || !table || table->isEditing())
    return UITableViewController::handleKeyInput(key);
  if (table->tableHeaderView() != searchBar_) table->setTableHeaderView(searchBar_);
  // Scrolls to the very top so the header search bar is in view before it takes the keyboard.
  table->setContentOffset(table->minimumContentOffset(), false);
  searchBar_->becomeFirstResponder();
  return true;
}

// Walks from the window's root to its last presented screen, then up this list's parent chain.
// Example: the list inside a home inside the root, with nothing presented, gives true because the
// root is an ancestor.
bool ContentTableViewController::isOnTop() {
  auto window = isViewLoaded() ? view()->window() : nullptr;
  auto top = window ? window->rootViewController() : nullptr;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  if (!top) return false;
  for (ControllerPtr c = shared_from_this(); c; c = c->parentViewController())
    if (c == top) return true;
  return false;
}

void ContentTableViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  if (!searchBar_) return;
  auto table = tableView();
  // A pull past the top (negative offset) installs the search bar once; nothing here removes it
  // again.
  if (scrollView.contentOffset().y < 0 && table->tableHeaderView() != searchBar_) table->setTableHeaderView(searchBar_);
}

// --- Table data ---

NSInteger ContentTableViewController::numberOfSectionsInTableView(UITableView& /*tableView*/) {
  return static_cast<NSInteger>(recordsGroupArray_.size());
}

NSInteger ContentTableViewController::numberOfRowsInSection(UITableView& /*tableView*/, NSInteger section) {
  // Out-of-range sections report no rows rather than failing.
  if (section < 0 || static_cast<size_t>(section) >= recordsGroupArray_.size()) return 0;
  return static_cast<NSInteger>(recordsGroupArray_[static_cast<size_t>(section)].size());
}

std::optional<std::shared_ptr<UIView>> ContentTableViewController::viewForHeaderInSection(UITableView& tableView,
                                                                                         NSInteger section) {
  std::shared_ptr<UITableViewHeaderFooterView> header = tableView.dequeueReusableHeaderFooterViewWithIdentifier("Header");
  // A MonthGroupCell is made only when none can be reused; updateGroupCell lets a subclass fill
  // it.
  if (!header) header = MonthGroupCell::initWithReuseIdentifier("Header");
  updateGroupCell(header, section);
  return std::shared_ptr<UIView>(header);
}

// Folders and null entries are left out, so the player's queue holds recordings only.
void ContentTableViewController::generatePlayRecords() {
  Items records;
  for (const Items& group : recordsGroupArray_)
    for (const auto& item : group)
      if (item && !item->isFolder()) records.push_back(item);
  // In place: the player may hold this array as its queue.
  *playRecords_ = std::move(records);
}

// Example: the folder's children are [A, B, X, C], X is inserted at index 2 and the filter shows
// only [A, C]. A counts and B does not, so X goes to row 1, between A and C.
std::optional<size_t> ContentTableViewController::rowForInsertedItem(const RecordItem::Ptr& item, size_t group,
                                                                     size_t index) const {
  if (!item || !maskWithKey(searchKey(), item)) return std::nullopt;
  if (group >= recordsGroupArray_.size()) return std::nullopt;
  const Items& rows = recordsGroupArray_[group];
  // The folder's children before `index` that the list shows come before the new row; the index
  // counts every child, so under a filter it may lie past the group's end.
  auto parent = item->parent();
  // A parentless item just clamps `index` to the group's size.
  if (!parent) return std::min(index, rows.size());
  const auto children = parent->children();
  size_t row = 0;
  for (size_t i = 0; i < children.size() && i < index; ++i) {
    // The item itself is skipped in case it already sits among the children before `index`.
    if (children[i] == item) continue;
    if (std::find(rows.begin(), rows.end(), children[i]) != rows.end()) ++row;
  }
  return std::min(row, rows.size());
}

// --- Selection ---

void ContentTableViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  // In edit mode a tap only updates which toolbar buttons are enabled, based on whether any row is
  // still selected.
  if (tableView.isEditing()) {
    enabledBarButtonItems(tableView.indexPathForSelectedRow().has_value());
    enabledRecordBarButtonItems();
    return;
  }
  auto item = itemForIndexPath(indexPath);
  if (!item) return;
  // A folder tap marks it read, refreshes only its cell and drops the highlight.
  if (item->isFolder()) {
    if (!item->isRead()) {
      item->setIsRead(true);
      reloadCell(indexPath);
    }
    tableView.deselectRowAtIndexPath(indexPath, true);
    return;
  }
  ControllerFactory::mainViewController()->showPlayView(true);
  auto player = PlayingCenter::shared();
  const bool wasPlaying = player->isPlaying();
  // A second tap on the current item toggles between pause and play.
  if (player->currentItem() == item) {
    if (wasPlaying)
      player->pause();
    else
      player->play();
  } else {
    // Hands over the shared array itself, so later rebuilds by generatePlayRecords are seen by the
    // player.
    player->setItems(playRecords_);
    const auto& queue = *playRecords_;
    auto found = std::find(queue.begin(), queue.end(), item);
    // When the item is not in the queue, nothing starts playing.
    if (found != queue.end()) player->playWithIndex(found - queue.begin(), wasPlaying);
  }
  visableIndexPathIfNeed(indexPath);
}

void ContentTableViewController::didDeselectRowAtIndexPath(UITableView& tableView, const NSIndexPath& /*indexPath*/) {
  // Deselection outside edit mode changes nothing.
  if (!tableView.isEditing()) return;
  enabledBarButtonItems(tableView.indexPathForSelectedRow().has_value());
  enabledRecordBarButtonItems();
}

// --- Cells ---

void ContentTableViewController::reloadCell(const NSIndexPath& indexPath) {
  // Only a visible RecordCell is refreshed; off-screen rows and other cell types are skipped.
  if (auto cell = std::dynamic_pointer_cast<RecordCell>(tableView()->cellForRowAtIndexPath(indexPath))) cell->reloadData();
}

void ContentTableViewController::reloadRowWithoutAnimation(const NSIndexPath& indexPath) {
  auto table = tableView();
  // The same bounds guard as visableIndexPathIfNeed, then a reload with no animation.
  if (indexPath.section >= table->numberOfSections() || indexPath.row >= table->numberOfRowsInSection(indexPath.section))
    return;
  table->reloadRowsAtIndexPaths({indexPath}, UITableViewRowAnimation::None);
}

void ContentTableViewController::endUpdatesChecked() {
  // On the fatal path an inconsistent update ends the process through the table's own check.
  if (updateFailuresAreFatal) {
    tableView()->endUpdates();
    return;
  }
  // The table re-reads everything after a failed check; here the failure is only logged.
  UIKitFailureCapture capture;
  tableView()->endUpdates();
  if (capture.count() > 0) {
    NSLog("The list was reloaded after an inconsistent update");
    tableView()->reloadData();
  }
}

// --- Theme ---

void ContentTableViewController::themeDidChange() {
  // The trash pattern is rebuilt first, then the new tint goes to the table and, when there is
  // one, the navigation toolbar.
  refreshTrashPattern();
  const UIColor tint = UIAppearance::shared().tintColor();
  tableView()->setTintColor(tint);
  if (auto navigation = navigationController()) navigation->toolbar()->setTintColor(tint);
}

std::string ContentTableViewController::groupSummary(const Items& group) {
  const Helper& helper = Helper::shared();
  // A folder row counts the recordings below it, as its own detail line does.
  int64_t count = 0;
  uint64_t bytes = 0;
  for (const auto& item : group) {
    count += item->count();
    bytes += item->size();
  }
  std::string text = helper.recordingStringWithCount(count);
  // With no recordings only the helper's count text is returned, without a separator or size.
  if (count == 0) return text;
  return text + RecordsManager::displayComponentsSeparator() + helper.displaySize(bytes);
}
