/*
 * Turns a date source, a map from month keys to per-day count tables, into month sections.
 * setDateSource builds monthArray_ newest first, and the table methods derive each section's rows
 * and each row's dates from it and the calendar. Cells are made in cellForRowAtIndexPath but
 * filled only in willDisplayCell, which hands them their month, day table, first date and the
 * selection. A timer set for each midnight rebuilds the sections so the current month and today
 * follow the clock.
 */
#include "browser/MonthGridView.h"

#include <algorithm>

#include "browser/MonthGridHeaderCell.h"
#include "browser/MonthGridRowCell.h"
#include "library/Helper.h"
#include "platform/foundation/UnicodeText.h"

namespace {
constexpr const char* kHeaderIdentifier = "header";
constexpr const char* kRowIdentifier = "row";
// Year, month and day for clampDate: a date rebuilt from these alone falls at the start of its
// day.
constexpr NSUInteger kDayUnits = NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay;
}  // namespace

std::shared_ptr<MonthGridView> MonthGridView::initWithFrame(CGRect frame) {
  auto grid = std::make_shared<MonthGridView>(frame);
  // commonInit uses shared_from_this, so it runs only after make_shared has made the owning
  // pointer.
  grid->commonInit();
  return grid;
}

void MonthGridView::commonInit() {
  headerCellClass_ = MonthGridCellClass::of<MonthGridHeaderCell>();
  rowCellClass_ = MonthGridCellClass::of<MonthGridRowCell>();
  tableView_ = std::make_shared<UITableView>(bounds(), UITableViewStyle::Plain);
  tableView_->setCellLayoutMarginsFollowReadableWidth(false);
  tableView_->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
  tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  auto self = std::static_pointer_cast<MonthGridView>(shared_from_this());
  tableView_->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
  tableView_->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
  addSubview(tableView_);
  setDateSource({});
  scheduleDayChange();
}

MonthGridView::~MonthGridView() {
  // Cancels a pending midnight timer, whose id is 0 once it has fired, and detaches the table from
  // this grid.
  if (dayChangeTimer_) RunLoop::main().cancel(dayChangeTimer_);
  if (tableView_) {
    tableView_->setDataSource({});
    tableView_->setDelegate({});
  }
}

const NSCalendar& MonthGridView::calendar() {
  if (!calendar_) calendar_ = NSCalendar::autoupdatingCurrentCalendar();
  return *calendar_;
}

void MonthGridView::setCalendar(const NSCalendar& calendar) {
  calendar_ = calendar;
  // Month keys and each section's first day depend on the calendar, so the sections are rebuilt.
  setDateSource(dateSource_);
}

void MonthGridView::setDateSource(const MonthGridDateSource& source) {
  std::vector<NSDate> months;
  dateSource_ = source;
  // A key the calendar cannot turn into a date is skipped and gets no section.
  for (const auto& entry : dateSource_)
    if (auto first = calendar().dateFromComponents(entry.first)) months.push_back(*first);
  // The current month always has its section, with or without recordings, so that today can be
  // shown and picked (a new recording lands there) and the grid is never empty.
  const NSDateComponents current = MonthGridMonthKey(calendar(), NSDate::date());
  if (!dateSource_.count(current))
    if (auto first = calendar().dateFromComponents(current)) months.push_back(*first);
  // Newest first: sources for January and March, read in May, give May, March, January.
  std::sort(months.begin(), months.end(), [](NSDate a, NSDate b) { return a > b; });
  monthArray_ = std::move(months);
  tableView_->reloadData();
}

void MonthGridView::setBackgroundColor(std::optional<UIColor> color) {
  UIView::setBackgroundColor(color);
  if (tableView_) tableView_->setBackgroundColor(color);
}

void MonthGridView::layoutSubviews() {
  UIView::layoutSubviews();
  tableView_->setFrame(bounds());
}

NSDate MonthGridView::clampDate(NSDate date, NSUInteger components) {
  // Example: 5 May at 14:30 with kDayUnits gives the start of 5 May in the calendar's time zone.
  // If the rebuild fails, the date comes back unchanged.
  return calendar().dateFromComponents(calendar().components(components, date)).value_or(date);
}

std::optional<NSInteger> MonthGridView::sectionForDate(NSDate date) {
  const NSDateComponents month = MonthGridMonthKey(calendar(), date);
  for (size_t i = 0; i < monthArray_.size(); ++i)
    if (MonthGridMonthKey(calendar(), monthArray_[i]) == month) return static_cast<NSInteger>(i);
  return std::nullopt;
}

std::optional<NSIndexPath> MonthGridView::indexPathForRowAtDate(const std::optional<NSDate>& date) {
  if (!date) return std::nullopt;
  auto section = sectionForDate(*date);
  if (!section) return std::nullopt;
  const NSDate first = firstOfMonthForSection(*section);
  // The header takes row 0, so the week holding the 1st is row 1. A date in week-of-month 3 of a
  // month whose 1st is in week 1 lands in row 3.
  const NSInteger row = 1 + calendar().component(NSCalendarUnitWeekOfMonth, *date) -
                        calendar().component(NSCalendarUnitWeekOfMonth, first);
  if (row < 1 || row >= numberOfRowsInSection(*tableView_, *section)) return std::nullopt;
  return NSIndexPath::indexPathForRow(row, *section);
}

std::shared_ptr<MonthGridCell> MonthGridView::cellForRowAtDate(const std::optional<NSDate>& date) {
  auto indexPath = indexPathForRowAtDate(date);
  if (!indexPath) return nullptr;
  return std::dynamic_pointer_cast<MonthGridCell>(tableView_->cellForRowAtIndexPath(*indexPath));
}

void MonthGridView::scrollDate(NSDate date, UITableViewScrollPosition position, bool animated) {
  if (auto indexPath = indexPathForRowAtDate(date)) tableView_->scrollToRowAtIndexPath(*indexPath, position, animated);
}

// Selecting a day:
//  - a date the delegate refuses, or one whose month has no section (no row could ever show it),
//    changes nothing;
//  - the previously selected row clears its marker and the new date's row, when it is on screen,
//    marks it (a row marks only a day with recordings);
//  - the selection is taken when the row is not on screen or has marked the day; a declined
//    selection keeps the previous day selected and marked;
//  - the date's row is brought into view either way; a taken date is reported to the delegate.
// Clearing tells nobody.
void MonthGridView::setSelectedDate(const std::optional<NSDate>& date) {
  // Clearing with no selection returns at once; otherwise the old row, when shown, drops its
  // marker.
  if (!date) {
    if (!selectedDate_) return;
    if (auto row = std::dynamic_pointer_cast<MonthGridRowCell>(cellForRowAtDate(selectedDate_)))
      row->selectColumnForDate(std::nullopt);
    selectedDate_.reset();
    return;
  }
  // The selection is kept at the start of its day, so the delegate and later row lookups see a
  // day, not a moment.
  const NSDate day = clampDate(*date, kDayUnits);
  auto delegate = this->delegate();
  // Only an explicit false refuses; a delegate that gives no answer lets the date through.
  if (delegate)
    if (auto answer = delegate->shouldSelectDate(*this, day); answer && !*answer) return;
  auto indexPath = indexPathForRowAtDate(day);
  if (!indexPath) return;

  // The old row is cleared before the new one is marked, which matters when both are the same week
  // row.
  auto oldRow = std::dynamic_pointer_cast<MonthGridRowCell>(cellForRowAtDate(selectedDate_));
  if (oldRow) oldRow->selectColumnForDate(std::nullopt);
  auto newRow = std::dynamic_pointer_cast<MonthGridRowCell>(tableView_->cellForRowAtIndexPath(*indexPath));
  bool taken = true;
  if (newRow) {
    newRow->selectColumnForDate(day);
    // A shown row that marked no column, such as one for a day without recordings, declines the
    // selection.
    taken = newRow->indexOfSelectedButton() >= 0;
  }
  // When the new row is off screen, nothing has checked the day's count, so the date is taken;
  // willDisplayCell tries to mark it if the row scrolls in.
  if (taken)
    selectedDate_ = day;
  else if (oldRow)
    oldRow->selectColumnForDate(selectedDate_);

  // Taken first, so a row that scrolls in is configured with the new selection.
  const CGRect rowRect = tableView_->rectForRowAtIndexPath(*indexPath);
  const CGRect visible = tableView_->bounds();
  const UIEdgeInsets inset = tableView_->contentInset();
  // The row scrolls only when it sticks out past the visible area less the content insets: above
  // goes to the top, below to the bottom, otherwise nothing moves.
  if (CGRectGetMinY(rowRect) < CGRectGetMinY(visible) + inset.top)
    tableView_->scrollToRowAtIndexPath(*indexPath, UITableViewScrollPosition::Top, true);
  else if (CGRectGetMaxY(rowRect) > CGRectGetMaxY(visible) - inset.bottom)
    tableView_->scrollToRowAtIndexPath(*indexPath, UITableViewScrollPosition::Bottom, true);

  if (taken && delegate) delegate->didSelectDate(*this, day);
}

// --- Table ---

NSInteger MonthGridView::numberOfSectionsInTableView(UITableView& /*tableView*/) {
  return static_cast<NSInteger>(monthArray_.size());
}

NSInteger MonthGridView::numberOfRowsInSection(UITableView& /*tableView*/, NSInteger section) {
  if (section < 0 || section >= static_cast<NSInteger>(monthArray_.size())) return 0;
  const NSRange weeks = calendar().rangeOfUnit(NSCalendarUnitWeekOfMonth, NSCalendarUnitMonth,
                                               firstOfMonthForSection(section));
  // The row count is the header plus the month's weeks: a month spanning five week rows gives 6.
  return 1 + std::max<NSInteger>(weeks.length, 0);
}

std::shared_ptr<UITableViewCell> MonthGridView::cellForRowAtIndexPath(UITableView& tableView,
                                                                      const NSIndexPath& indexPath) {
  const bool header = indexPath.row == 0;
  const std::string identifier = header ? kHeaderIdentifier : kRowIdentifier;
  auto cell = std::dynamic_pointer_cast<MonthGridCell>(tableView.dequeueReusableCellWithIdentifier(identifier));
  if (!cell) {
    const MonthGridCellClass& cellClass = header ? headerCellClass_ : rowCellClass_;
    // A new cell gets the grid's background and a pointer back to the grid; what it shows is set
    // in willDisplayCell.
    cell = cellClass.make(calendar(), identifier);
    cell->setBackgroundColor(backgroundColor());
    cell->setCalendarView(std::static_pointer_cast<MonthGridView>(shared_from_this()));
  }
  return cell;
}

void MonthGridView::willDisplayCell(UITableView& /*tableView*/, const std::shared_ptr<UITableViewCell>& cell,
                                    const NSIndexPath& indexPath) {
  auto gridCell = std::dynamic_pointer_cast<MonthGridCell>(cell);
  if (!gridCell || indexPath.section >= static_cast<NSInteger>(monthArray_.size())) return;
  const NSDate first = firstOfMonthForSection(indexPath.section);
  std::shared_ptr<MonthGridDayTable> days;
  // A month without recordings, such as the current one added by setDateSource, gets a null day
  // table.
  if (auto it = dateSource_.find(MonthGridMonthKey(calendar(), first)); it != dateSource_.end()) days = it->second;
  // setFirstOfMonth comes first so a week row drops its cached month before setBeginningDate reads
  // it.
  gridCell->setFirstOfMonth(first);
  if (auto header = std::dynamic_pointer_cast<MonthGridHeaderCell>(gridCell)) {
    // The header shows the sum of the month's day counts through Helper's recording string,
    // upper-cased; the sum is 0 when there is no table.
    NSInteger total = 0;
    if (days)
      for (const auto& entry : *days) total += entry.second;
    header->detailTextLabel()->setText(uppercaseString(Helper::shared().recordingStringWithCount(total)));
    return;
  }
  auto row = std::dynamic_pointer_cast<MonthGridRowCell>(gridCell);
  if (!row) return;
  // The day table goes in before setBeginningDate, which reads the counts.
  row->setNumberSource(days);
  // Week row r starts on the first weekday of the week holding the 1st, plus r - 1 weeks.
  const NSInteger position = calendar().ordinalityOfUnit(NSCalendarUnitWeekday, NSCalendarUnitWeekOfMonth, first);
  // Example: a 1st that is the fourth weekday of its week gives position 4, so row 1 starts 3 days
  // before the 1st and row 2 starts 4 days after it.
  const NSInteger offset = 1 - position + 7 * (indexPath.row - 1);
  row->setBeginningDate(calendar().dateByAddingUnit(NSCalendarUnitDay, offset, first).value_or(first));
  row->selectColumnForDate(selectedDate_);
}

std::optional<CGFloat> MonthGridView::heightForRowAtIndexPath(UITableView& /*tableView*/, const NSIndexPath& indexPath) {
  return indexPath.row == 0 ? headerCellClass_.cellHeight : rowCellClass_.cellHeight;
}

void MonthGridView::scrollViewWillBeginDragging(UIScrollView& /*scrollView*/) {
  if (auto delegate = this->delegate()) delegate->calendarViewWillBeginDragging(*this);
}

// --- Today ---

void MonthGridView::scheduleDayChange() {
  const NSDate now = NSDate::date();
  const NSDate start = calendar().startOfDayForDate(now);
  // Aims at the next start of day in the calendar; if that cannot be computed, an hour from now.
  const NSDate next = calendar().dateByAddingUnit(NSCalendarUnitDay, 1, start).value_or(now.dateByAddingTimeInterval(3600));
  std::weak_ptr<MonthGridView> weak = std::static_pointer_cast<MonthGridView>(shared_from_this());
  // The delay is kept above zero, and the closure holds the grid weakly, so a pending timer does
  // not keep a closed grid alive.
  dayChangeTimer_ = RunLoop::main().schedule(std::max(0.001, next.timeIntervalSinceDate(now)), 0, [weak] {
    if (auto self = weak.lock()) self->dayDidChange();
  });
}

void MonthGridView::dayDidChange() {
  dayChangeTimer_ = 0;
  setDateSource(dateSource_);  // the current month may have changed too; the selection stays
  scheduleDayChange();
}
