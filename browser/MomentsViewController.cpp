/*
 * Runs the moments list: the timeline records, optionally filtered by conditions such as a day or
 * month range, grouped by day into table sections. recordsSearchRef holds the filtered items.
 * groupDays_, groupArrary_ and recordsGroupArray() describe the sections as parallel arrays of
 * equal length. When nothing matches, they hold one placeholder section with no day. New
 * recordings go into today's section, cloud updates are merged section by section, and a reveal by
 * key waits until the list has a parent.
 */
#include "browser/MomentsViewController.h"

#include <algorithm>

#include "audio/PlayingCenter.h"
#include "browser/MomentCell.h"
#include "library/Helper.h"
#include "library/StringEqualBugFixes.h"
#include "shell/ControllerFactory.h"
#include "shell/MainViewController.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/UITableViewHeaderFooterView.h"

namespace {
// An item without a date counts as now, so it groups under today and passes any date range that
// contains the present moment.
NSDate dateOf(const RecordItem::Ptr& item) { return item->date().value_or(NSDate::date()); }

// A condition whose value is not of the type its key expects lets every item through.
bool passes(const SearchItem& condition, const RecordItem::Ptr& item) {
  switch (condition.key) {
    case SearchItem::NameContains: {
      const auto* text = std::get_if<std::string>(&condition.value);
      return !text || ContentTableViewController::maskWithKey(*text, item);
    }
    case SearchItem::NotEarlierThan: {
      const auto* date = std::get_if<NSDate>(&condition.value);
      // NotEarlierThan and EarlierThan together form a half-open range: the start is included, the
      // end excluded.
      return !date || !(dateOf(item) < *date);
    }
    case SearchItem::EarlierThan: {
      const auto* date = std::get_if<NSDate>(&condition.value);
      return !date || dateOf(item) < *date;
    }
    default: return true;  // an unknown key is ignored
  }
}
}  // namespace

std::shared_ptr<MomentsViewController> MomentsViewController::create() {
  std::shared_ptr<MomentsViewController> list(new MomentsViewController);
  list->init();
  return list;
}

void MomentsViewController::init() {
  ContentTableViewController::init();
  setTitle(NSLocalizedString("Moments"));
  std::weak_ptr<MomentsViewController> weak = std::static_pointer_cast<MomentsViewController>(shared_from_this());
  // The update is handed to the main run loop. The weak pointer lets work for a list that is
  // already gone be dropped.
  itemsObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
      ItemsDidUpdateNotification, [weak](const NSNotification& notification) {
        auto update = notification.objectAs<RecordsManager::ItemsUpdate>();
        dispatch_async_main([weak, update] {
          if (auto list = weak.lock()) list->updateItemsOnManThread(update);
        });
      });
}

void MomentsViewController::willMoveToParentViewController(const ControllerPtr& parent) {
  ContentTableViewController::willMoveToParentViewController(parent);
  // Removal from a parent (null) changes nothing here.
  if (!parent) return;
  // A list with conditions was loaded by setConditions. An unconditioned one loads here, and
  // loadData itself returns once groups exist.
  if (!conditions_) loadData();
  didMoveToParent_ = true;
  if (pendingKey_) {
    // The condition a pending reveal waits for: hand it to the next turn, when the list is in place.
    std::weak_ptr<MomentsViewController> weak = std::static_pointer_cast<MomentsViewController>(shared_from_this());
    dispatch_async_main([weak] {
      auto list = weak.lock();
      if (!list || !list->pendingKey_) return;
      const std::string key = *list->pendingKey_;
      list->pendingKey_.reset();
      // The reveal runs now, so the give-up timer is stopped.
      if (list->pendingTimeout_) list->pendingTimeout_->invalidate();
      list->pendingTimeout_.reset();
      list->selectItemWithKeyOnMainThread(key);
    });
  }
}

void MomentsViewController::viewWillAppear(bool animated) {
  ContentTableViewController::viewWillAppear(animated);
  // Only a filtered list flashes its scroll indicators on appearing.
  if (conditions_) flashIndicatorsSoon();
}

void MomentsViewController::flashIndicatorsSoon() {
  std::weak_ptr<MomentsViewController> weak = std::static_pointer_cast<MomentsViewController>(shared_from_this());
  // A delay of 0 defers the flash to a later turn of the main loop.
  dispatch_after_main(0, [weak] {
    if (auto list = weak.lock()) list->tableView()->flashScrollIndicators();
  });
}

// --- Conditions ---

void MomentsViewController::setConditions(std::optional<std::vector<SearchItem>> conditions) {
  // All section arrays and the search references are emptied first, because loadData does nothing
  // while groups exist.
  conditions_ = std::move(conditions);
  groupArrary_.clear();
  groupDays_.clear();
  recordsGroupArray().clear();
  recordsSearchRef().clear();
  tableView()->setContentSize(CGSize{0, 0});
  loadData();
  flashIndicatorsSoon();
}

void MomentsViewController::setDay(NSDate day) {
  const NSCalendar calendar = NSCalendar::currentCalendar();
  // Example: a day at 14:30 gives a start of 00:00 that day and an end of 00:00 the next. If the
  // calendar cannot add the day, the end equals the start and the range holds nothing.
  const NSDate start = calendar.startOfDayForDate(day);
  const NSDate end = calendar.dateByAddingUnit(NSCalendarUnitDay, 1, start).value_or(start);
  setConditions(std::vector<SearchItem>{{SearchItem::NotEarlierThan, start}, {SearchItem::EarlierThan, end}});
  enabledBarButtonItems(false);
}

void MomentsViewController::setMonth(NSDate month) {
  const NSCalendar calendar = NSCalendar::currentCalendar();
  auto parts = calendar.components(NSCalendarUnitYear | NSCalendarUnitMonth, month);
  // Day 1 of the given year and month; if that date cannot be made, the start of the given day is
  // used. Example: any date in March gives 1 March 00:00 to 1 April 00:00.
  parts.day = 1;
  const NSDate start = calendar.dateFromComponents(parts).value_or(calendar.startOfDayForDate(month));
  const NSDate end = calendar.dateByAddingUnit(NSCalendarUnitMonth, 1, start).value_or(start);
  setConditions(std::vector<SearchItem>{{SearchItem::NotEarlierThan, start}, {SearchItem::EarlierThan, end}});
  enabledBarButtonItems(false);
}

// --- Data ---

ContentTableViewController::Items MomentsViewController::generateRecordsSearchRef() const {
  Items candidates;
  for (const auto& item : RecordsManager::shared().generateTimelineRecords()) {
    if (!item) continue;
    bool keep = true;
    // An item must pass every condition; without conditions every non-null timeline record is
    // kept.
    if (conditions_)
      for (const auto& condition : *conditions_) keep = keep && passes(condition, item);
    if (keep) candidates.push_back(item);
  }
  return candidates;
}

MomentsViewController::Grouping MomentsViewController::resultsWithKey(const std::string& key) const {
  Grouping out;
  const NSCalendar calendar = NSCalendar::currentCalendar();
  // const_cast reaches the non-const accessor; the references are only read here.
  auto& refs = const_cast<MomentsViewController*>(this)->recordsSearchRef();
  for (const auto& item : refs) {
    if (!maskWithKey(key, item)) continue;
    const NSDate date = dateOf(item);
    const NSDate day = calendar.startOfDayForDate(date);
    // Days are found by linear search, so sections follow the order in which each day's first item
    // appears in recordsSearchRef, and items keep their order within a day.
    auto found = std::find(out.days.begin(), out.days.end(), std::optional<NSDate>(day));
    if (found == out.days.end()) {
      out.days.push_back(day);
      out.titles.push_back(Helper::shared().localizedDay(date));
      out.groups.emplace_back();
      found = out.days.end() - 1;
    }
    out.groups[static_cast<size_t>(found - out.days.begin())].push_back(item);
  }
  return out;
}

void MomentsViewController::loadData() {
  // Existing groups mean the data is already loaded; setConditions empties them to force a reload.
  if (!recordsGroupArray().empty()) return;
  recordsSearchRef() = generateRecordsSearchRef();
  searchWithKey(std::nullopt);
}

void MomentsViewController::searchWithKey(const std::optional<std::string>& key) {
  // A missing key becomes the empty key, which is passed to maskWithKey for each item.
  Grouping grouping = resultsWithKey(key.value_or(""));
  groupArrary_ = std::move(grouping.titles);
  groupDays_ = std::move(grouping.days);
  recordsGroupArray() = std::move(grouping.groups);
  // The play list is built from the real groups, before any placeholder is added.
  generatePlayRecords();
  // With no matches, one placeholder section is kept, with a nullopt day and an empty title.
  // insertItem and updateItemsOnManThread recognise it by that missing day.
  if (recordsGroupArray().empty()) {
    groupArrary_.emplace_back();
    groupDays_.emplace_back();
    recordsGroupArray().emplace_back();
  }
  tableView()->reloadData();
}

std::shared_ptr<UITableViewCell> MomentsViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                              const NSIndexPath& indexPath) {
  // A reused cell that is not a MomentCell casts to null, and a new MomentCell is made instead.
  auto cell = std::dynamic_pointer_cast<MomentCell>(tableView.dequeueReusableCellWithIdentifier("Cell"));
  if (!cell) cell = MomentCell::initWithReuseIdentifier("Cell");
  // The delegate and item are set on every use, since a reused cell may come from another row.
  cell->setDelegate(std::static_pointer_cast<MomentsViewController>(shared_from_this()));
  cell->setItem(itemForIndexPath(indexPath));
  return cell;
}

void MomentsViewController::updateGroupCell(const std::shared_ptr<UIView>& view, NSInteger section) {
  auto header = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(view);
  // Views that are not header views, and sections outside the groups, are ignored.
  if (!header || section < 0 || static_cast<size_t>(section) >= recordsGroupArray().size()) return;
  const Items& group = recordsGroupArray()[static_cast<size_t>(section)];
  header->textLabel()->setText(uppercaseString(groupSummary(group)));
  // The placeholder section shows an empty title, and so does a section past the end of
  // groupArrary_.
  const std::string title = static_cast<size_t>(section) < groupArrary_.size() ? groupArrary_[static_cast<size_t>(section)] : "";
  header->detailTextLabel()->setText(uppercaseString(title));
}

void MomentsViewController::refreshHeaders() {
  auto table = tableView();
  // Only headers that the table returns for a section are updated.
  for (NSInteger section = 0; section < static_cast<NSInteger>(recordsGroupArray().size()); ++section)
    if (auto header = table->headerViewForSection(section)) updateGroupCell(header, section);
}

// --- Insertion ---

void MomentsViewController::insertItem(const RecordItem::Ptr& item, size_t /*index*/, bool selected) {
  // The index is ignored: the item always goes to the top of today's section. A folder stands for
  // its children, and each child becomes a row.
  if (!item) return;
  const NSCalendar calendar = NSCalendar::currentCalendar();
  const NSDate now = NSDate::date();
  const NSDate today = calendar.startOfDayForDate(now);
  auto table = tableView();
  table->beginUpdates();
  // The placeholder gives way to today's group (a list that showed nothing now shows one day).
  if (recordsGroupArray().size() == 1 && !groupDays_.front()) {
    recordsGroupArray().clear();
    groupArrary_.clear();
    groupDays_.clear();
    table->deleteSections({0}, UITableViewRowAnimation::None);
  }
  auto found = std::find(groupDays_.begin(), groupDays_.end(), std::optional<NSDate>(today));
  size_t section = 0;
  if (found == groupDays_.end()) {
    // When today's section is missing, it is created at section 0, the top of the list.
    groupDays_.insert(groupDays_.begin(), today);
    groupArrary_.insert(groupArrary_.begin(), Helper::shared().localizedDay(now));
    recordsGroupArray().insert(0, Items{});
    table->insertSections({0}, UITableViewRowAnimation::Automatic);
  } else {
    section = static_cast<size_t>(found - groupDays_.begin());
  }
  const Items inserted = item->isFolder() ? item->children() : Items{item};
  std::vector<NSIndexPath> rows;
  for (const auto& each : inserted) {
    if (!each) continue;
    Items& group = recordsGroupArray()[section];
    // Each item goes to the front of its group and of the search references, so rows 0 to n-1 of
    // the section are the new ones. Folders are never added to the play list.
    group.insert(group.begin(), each);
    recordsSearchRef().insert(recordsSearchRef().begin(), each);
    if (!each->isFolder() && playRecords()) playRecords()->insert(playRecords()->begin(), each);
    rows.push_back(NSIndexPath::indexPathForRow(static_cast<NSInteger>(rows.size()), static_cast<NSInteger>(section)));
  }
  table->insertRowsAtIndexPaths(rows, UITableViewRowAnimation::Automatic);
  // Section and row changes are committed together, closing the batch opened with beginUpdates.
  endUpdatesChecked();
  const NSIndexPath first = NSIndexPath::indexPathForRow(0, static_cast<NSInteger>(section));
  // The first new row is selected and tapped only when asked, but it is scrolled into view
  // whenever something was added. The header is then refreshed for the new count.
  if (selected && !rows.empty()) selectAndTap(first);
  if (!rows.empty()) visableIndexPathIfNeed(first);
  if (auto header = table->headerViewForSection(static_cast<NSInteger>(section)))
    updateGroupCell(header, static_cast<NSInteger>(section));
}

// --- Editing and trash ---

void MomentsViewController::beginEdit() {
  // Guarded so that a repeated call neither runs the base twice nor changes the flag again.
  if (onEditing()) return;
  ContentTableViewController::beginEdit();
  setOnEditing(true);
}

void MomentsViewController::endEdit() {
  if (!onEditing()) return;
  ContentTableViewController::endEdit();
  setOnEditing(false);
}

void MomentsViewController::moveToTrash(const Items& items) {
  // Only items that have a row before the move are recorded, so the check afterwards compares the
  // same set.
  Items listed;
  for (const auto& item : items)
    if (item && indexPathForItem(item)) listed.push_back(item);
  // The base receives every item, including ones without a row.
  ContentTableViewController::moveToTrash(items);
  // Only what really moved is reported (the calendar takes it off its day): a failed item keeps its row.
  Items moved;
  for (const auto& item : listed)
    if (!indexPathForItem(item)) moved.push_back(item);
  if (auto delegate = delegate_.lock()) delegate->didMoveToTrash(*this, moved);
}

// --- Reveal and play by key ---

std::optional<NSIndexPath> MomentsViewController::indexPathForKey(const std::string& key) const {
  // Linear search over all sections, comparing keys with fixedIsEqualToString; the first match
  // wins.
  auto& groups = const_cast<MomentsViewController*>(this)->recordsGroupArray();
  for (size_t section = 0; section < groups.size(); ++section)
    for (size_t row = 0; row < groups[section].size(); ++row)
      if (groups[section][row] && fixedIsEqualToString(groups[section][row]->key(), key))
        return NSIndexPath::indexPathForRow(static_cast<NSInteger>(row), static_cast<NSInteger>(section));
  return std::nullopt;
}

void MomentsViewController::selectAndTap(const NSIndexPath& indexPath) {
  auto table = tableView();
  // Selecting from code does not call the table's delegate, so didSelectRowAtIndexPath is called
  // directly to act as a tap.
  table->selectRowAtIndexPath(indexPath, true, UITableViewScrollPosition::None);
  didSelectRowAtIndexPath(*table, indexPath);
}

void MomentsViewController::selectItemWithKey(const std::string& key) {
  std::weak_ptr<MomentsViewController> weak = std::static_pointer_cast<MomentsViewController>(shared_from_this());
  // Even when the list already has a parent, the reveal is deferred to the next turn.
  if (didMoveToParent_) {
    dispatch_async_main([weak, key] {
      if (auto list = weak.lock()) list->selectItemWithKeyOnMainThread(key);
    });
    return;
  }
  // Waits for willMoveToParentViewController, bounded: a list that never gets a parent drops it.
  pendingKey_ = key;
  // A newer key replaces any pending one and restarts the timer, so only the last request is kept.
  if (pendingTimeout_) pendingTimeout_->invalidate();
  // A one-shot timer fires after kSelectWaitSeconds. If willMoveToParentViewController has already
  // taken the key, the timer finds none and does nothing.
  pendingTimeout_ = NSTimer::scheduledTimerWithTimeInterval(kSelectWaitSeconds, false, [weak](NSTimer&) {
    auto list = weak.lock();
    if (!list || !list->pendingKey_) return;
    NSLog("Moments: gave up revealing %@, the list was not placed", *list->pendingKey_);
    list->pendingKey_.reset();
    list->pendingTimeout_.reset();
  });
}

void MomentsViewController::selectItemWithKeyOnMainThread(const std::string& key) {
  // A key that is not in the current sections is ignored.
  if (auto indexPath = indexPathForKey(key)) selectAndTap(*indexPath);
}

void MomentsViewController::playOrPauseItemWithKey(const std::string& key) {
  auto indexPath = indexPathForKey(key);
  if (!indexPath) return;
  auto player = PlayingCenter::shared();
  // When the row's item is already the player's current item, the call toggles between play and
  // pause.
  if (player->currentItem() && player->currentItem() == itemForIndexPath(*indexPath)) {
    if (player->isPlaying())
      player->pause();
    else
      player->play();
    return;
  }
  // Otherwise the row is selected and tapped as if by the user, and then the player is told to
  // play.
  selectAndTap(*indexPath);
  player->play();
}

// --- Cloud merge ---

void MomentsViewController::updateItemsOnManThread(const std::shared_ptr<RecordsManager::ItemsUpdate>& update) {
  // The update holds two lists: index 0 holds items whose rows are reloaded and merged in, index 1
  // holds items that have been removed. Anything shorter is ignored.
  if (!update || update->size() < 2) return;
  const std::string key = searchKey();
  for (const auto& item : (*update)[0]) {
    // Only file items that match the current search key are looked up for a reload.
    if (!item || item->isFolder() || !maskWithKey(key, item)) continue;
    if (auto indexPath = indexPathForItem(item)) reloadCell(*indexPath);
  }
  auto table = tableView();
  table->beginUpdates();
  // The references and groups are rebuilt from the store. The merge below then adds only what the
  // shown sections lack and removes nothing.
  recordsSearchRef() = generateRecordsSearchRef();
  Grouping fresh = resultsWithKey(key);
  // The placeholder goes as soon as there is at least one real day.
  if (!fresh.days.empty() && !groupDays_.empty() && !groupDays_.front()) {
    groupDays_.erase(groupDays_.begin());
    groupArrary_.erase(groupArrary_.begin());
    recordsGroupArray().erase(0);
    table->deleteSections({0}, UITableViewRowAnimation::None);
  }
  for (size_t i = 0; i < fresh.days.size(); ++i) {
    auto found = std::find(groupDays_.begin(), groupDays_.end(), fresh.days[i]);
    if (found == groupDays_.end()) {
      // A new day goes where it stands among the days, newest first.
      size_t at = 0;
      while (at < groupDays_.size() && groupDays_[at] && *groupDays_[at] > *fresh.days[i]) ++at;
      // The walk stops at the first day that is not newer, or at the placeholder. Example: with
      // shown days 5, 3 and 1 and a new day 4, it stops at 3, so 4 lands at index 1.
      groupDays_.insert(groupDays_.begin() + static_cast<std::ptrdiff_t>(at), fresh.days[i]);
      groupArrary_.insert(groupArrary_.begin() + static_cast<std::ptrdiff_t>(at), fresh.titles[i]);
      recordsGroupArray().insert(at, fresh.groups[i]);
      table->insertSections({static_cast<NSInteger>(at)}, UITableViewRowAnimation::None);
      continue;
    }
    const size_t section = static_cast<size_t>(found - groupDays_.begin());
    Items& group = recordsGroupArray()[section];
    std::vector<NSIndexPath> rows;
    // Items already shown are skipped. A new item goes to its row in the fresh group, capped at
    // the end of the shown group.
    for (size_t row = 0; row < fresh.groups[i].size(); ++row) {
      const auto& item = fresh.groups[i][row];
      if (std::find(group.begin(), group.end(), item) != group.end()) continue;
      const size_t at = std::min(row, group.size());
      group.insert(group.begin() + static_cast<std::ptrdiff_t>(at), item);
      rows.push_back(NSIndexPath::indexPathForRow(static_cast<NSInteger>(at), static_cast<NSInteger>(section)));
    }
    if (!rows.empty()) table->insertRowsAtIndexPaths(rows, UITableViewRowAnimation::Automatic);
  }
  // Insertions are committed before removals are looked up, so the removed rows' index paths refer
  // to the merged table.
  endUpdatesChecked();
  // Removed items are already gone and detached: only their rows leave (no file operation).
  std::vector<NSIndexPath> gone;
  Items removed;
  for (const auto& item : (*update)[1]) {
    auto indexPath = item ? indexPathForItem(item) : std::nullopt;
    if (!indexPath) continue;
    gone.push_back(*indexPath);
    removed.push_back(item);
    // Removing the item that is playing also hides the play view.
    if (PlayingCenter::shared()->currentItem() == item) ControllerFactory::mainViewController()->hidePlayView(true);
  }
  if (!gone.empty()) {
    const auto isRemoved = [&](const RecordItem::Ptr& i) { return std::find(removed.begin(), removed.end(), i) != removed.end(); };
    table->beginUpdates();
    // Each removed item leaves every group and the search references before the rows are deleted,
    // so the data matches the table when the batch ends.
    for (auto& group : recordsGroupArray()) std::erase_if(group, isRemoved);
    std::erase_if(recordsSearchRef(), isRemoved);
    table->deleteRowsAtIndexPaths(gone, UITableViewRowAnimation::Automatic);
    endUpdatesChecked();
  }
  // Headers are refreshed for the new counts, and the play list is rebuilt from the final groups.
  refreshHeaders();
  generatePlayRecords();
}
