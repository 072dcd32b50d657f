/*
 * Fills one week row from the grid's per-day table. The first setBeginningDate builds the buttons;
 * every call then titles, badges and shows one button per column. selectColumnForDate and the
 * today fields move the two overlay buttons onto a column, and layoutViewsForColumnAtIndex frames
 * them there. The in-month test uses a month cached from firstOfMonth(), so the grid calls
 * setFirstOfMonth, setNumberSource and setBeginningDate in that order, then selectColumnForDate.
 * Taps go back through the grid's setSelectedDate.
 */
#include "browser/MonthGridRowCell.h"

#include "browser/MonthGridView.h"
#include "library/Helper.h"
#include "library/UIAppearance.h"

std::shared_ptr<MonthGridRowCell> MonthGridRowCell::initWithCalendar(const NSCalendar& calendar,
                                                                     const std::string& reuseIdentifier) {
  auto cell = std::make_shared<MonthGridRowCell>(calendar, reuseIdentifier);
  // setUp runs only after make_shared, once the cell is already owned by a shared_ptr.
  cell->setUp();
  return cell;
}

void MonthGridRowCell::setFirstOfMonth(NSDate date) {
  MonthGridCell::setFirstOfMonth(date);
  // Drops the cached month so the next monthOfBeginningDate reads the new one; NSCalendar months
  // start at 1, so 0 never collides with a real month.
  monthOfBeginningDate_ = 0;
}

NSInteger MonthGridRowCell::monthOfBeginningDate() {
  // Reads the month of firstOfMonth(), the section's month, not of beginningDate_, which for a
  // first row can lie in the previous month.
  if (monthOfBeginningDate_ == 0) monthOfBeginningDate_ = calendar().component(NSCalendarUnitMonth, firstOfMonth());
  return monthOfBeginningDate_;
}

const NSDateFormatter& MonthGridRowCell::dayFormatter() {
  if (!dayFormatter_) {
    dayFormatter_ = std::make_unique<NSDateFormatter>();
    dayFormatter_->setCalendar(calendar());
    dayFormatter_->setLocale(calendar().locale());
    // Day number without padding: 5 April is titled "5". The formatter is built once per cell,
    // with the calendar and locale the cell has then.
    dayFormatter_->setDateFormat("d");
  }
  return *dayFormatter_;
}

const NSDateFormatter& MonthGridRowCell::accessibilityFormatter() {
  if (!accessibilityFormatter_) {
    accessibilityFormatter_ = std::make_unique<NSDateFormatter>();
    accessibilityFormatter_->setCalendar(calendar());
    accessibilityFormatter_->setLocale(calendar().locale());
    accessibilityFormatter_->setDateStyle(NSDateFormatterStyle::Long);
  }
  return *accessibilityFormatter_;
}

void MonthGridRowCell::styleButton(const std::shared_ptr<MonthGridDayButton>& button) {
  // Later subviews draw above earlier ones, which is why createButtons adds the today and selected
  // buttons last.
  contentView()->addSubview(button);
  button->titleLabel()->setFont(UIFont::systemFontOfSize(16));
  button->setTitleColor(textColor(), UIControlStateNormal);
}

void MonthGridRowCell::createButtons() {
  const NSUInteger n = daysInWeek();
  const CGRect frame = contentView()->bounds();
  auto self = std::static_pointer_cast<MonthGridRowCell>(shared_from_this());
  for (NSUInteger i = 0; i < n; ++i) {
    auto button = MonthGridDayButton::initWithFrame(frame);
    styleButton(button);
    button->addTarget(self, &MonthGridRowCell::dateButtonPressed, UIControlEventTouchUpInside);
    // A day the delegate refuses is disabled but keeps textColor, so it reads like a day without
    // recordings.
    button->setTitleColor(textColor(), UIControlStateDisabled);
    dayButtons_.push_back(button);
  }
  for (NSUInteger i = 0; i < n; ++i) {
    auto button = MonthGridDayButton::initWithFrame(frame);
    styleButton(button);
    button->setEnabled(false);
    // These are never titled, so they fill the columns outside the row's month with blank cells.
    notThisMonthButtons_.push_back(button);
  }
  todayButton_ = MonthGridDayButton::initWithFrame(frame);
  styleButton(todayButton_);
  todayButton_->addTarget(self, &MonthGridRowCell::todayButtonPressed, UIControlEventTouchUpInside);

  selectedButton_ = MonthGridDayButton::initWithFrame(frame);
  styleButton(selectedButton_);
  selectedButton_->setEnabled(false);
  selectedButton_->setSelected(true);
  selectedButton_->setTitleColor(UIAppearance::shared().tintColor(), UIControlStateNormal);
  selectedButton_->themeDidChange();  // the badge takes the tint now that the button is selected
  indexOfSelectedButton_ = -1;
}

void MonthGridRowCell::setBadge(const std::shared_ptr<MonthGridDayButton>& button, const std::string& text) {
  button->detailLabel()->setText(text);
  // An empty text hides the badge, so a day without recordings shows only its number.
  button->detailLabel()->setHidden(text.empty());
  button->setNeedsLayout();
}

NSDate MonthGridRowCell::dayInRow(NSInteger offset) const {
  // Calendar days, not multiples of 24 hours: a week with a daylight-saving change stays aligned.
  return calendar().dateByAddingUnit(NSCalendarUnitDay, offset, beginningDate_).value_or(beginningDate_);
}

NSInteger MonthGridRowCell::countForDate(NSDate date) const {
  auto table = numberSource_.lock();
  // With no table, or one already released, every day counts as zero, as do days missing from the
  // table.
  if (!table) return 0;
  auto it = table->find(MonthGridDayKey(calendar(), date));
  return it == table->end() ? 0 : it->second;
}

void MonthGridRowCell::setBeginningDate(NSDate date) {
  beginningDate_ = date;
  if (dayButtons_.empty()) createButtons();
  // Both overlays are cleared on every call because a reused row may come from another week; the
  // caller marks the selection again afterwards with selectColumnForDate.
  todayButton_->setHidden(true);
  indexOfTodayButton_ = -1;
  selectedButton_->setHidden(true);
  indexOfSelectedButton_ = -1;

  const auto& theme = UIAppearance::shared();
  const NSInteger month = monthOfBeginningDate();
  const NSDateComponents today = MonthGridDayKey(calendar(), NSDate::date());
  auto grid = calendarView();
  auto delegate = grid ? grid->delegate() : nullptr;
  // Example: for April with beginningDate_ on 30 March, column 0 is 30 March, whose month 3 is not
  // 4, so it shows the blank button; columns 1 to 6 are 1 to 6 April.
  for (NSUInteger i = 0; i < dayButtons_.size(); ++i) {
    const NSDate day = dayInRow(static_cast<NSInteger>(i));
    const NSInteger count = countForDate(day);
    auto& button = dayButtons_[i];
    const std::string title = dayFormatter().stringFromDate(day);
    button->setTitle(title, UIControlStateNormal);
    button->setAccessibilityLabel(accessibilityFormatter().stringFromDate(day));
    // A count of zero or less gives no badge and plain textColor; otherwise Helper formats the
    // number and the title takes the tint.
    const std::string badge = count < 1 ? std::string() : Helper::shared().displayInteger(count);
    if (count < 1) {
      button->setTitleColor(textColor(), UIControlStateNormal);
      button->setTitleColor(textColor(), UIControlStateHighlighted);
    } else {
      button->setTitleColor(theme.tintColor(), UIControlStateNormal);
      button->setTitleColor(theme.tintColor().colorWithAlphaComponent(0.3), UIControlStateHighlighted);
    }
    setBadge(button, badge);
    // Every column starts hidden; exactly one of the three branches below then shows the today
    // overlay, the day button or the blank button.
    button->setHidden(true);
    notThisMonthButtons_[i]->setHidden(true);

    const bool inMonth = calendar().component(NSCalendarUnitMonth, day) == month;
    // Today's day button stays hidden and the today overlay takes its place, reusing the title,
    // label and badge just worked out for it.
    if (inMonth && MonthGridDayKey(calendar(), day) == today) {
      todayButton_->setTitle(title, UIControlStateNormal);
      todayButton_->setAccessibilityLabel(button->accessibilityLabel());
      setBadge(todayButton_, badge);
      const UIColor color = badge.empty() ? textColor() : theme.tintColor();
      todayButton_->setTitleColor(color, UIControlStateNormal);
      todayButton_->setTitleColor(color, UIControlStateHighlighted);
      todayButton_->setHidden(false);
      indexOfTodayButton_ = static_cast<NSInteger>(i);
    } else if (inMonth) {
      bool enabled = true;
      // A delegate that gives no answer leaves the day enabled.
      if (delegate && grid)
        if (auto answer = delegate->shouldSelectDate(*grid, day)) enabled = *answer;
      button->setEnabled(enabled);
      button->setHidden(false);
    } else {
      notThisMonthButtons_[i]->setHidden(false);
    }
  }
  setNeedsLayout();
}

void MonthGridRowCell::selectColumnForDate(const std::optional<NSDate>& date) {
  // Nothing can be marked before the first setBeginningDate has made the buttons.
  if (dayButtons_.empty()) return;
  NSInteger column = -1;
  if (date) {
    // A day without recordings returns here and leaves any current marker as it is.
    if (countForDate(*date) < 1) return;
    if (calendar().component(NSCalendarUnitMonth, *date) == monthOfBeginningDate()) {
      // The column is the count of calendar days from beginningDate_: 30 March and 2 April give 3.
      // Anything outside 0 to daysInWeek() - 1 is not in this row.
      column = calendar().components(NSCalendarUnitDay, beginningDate_, *date).day;
      if (column < 0 || column >= static_cast<NSInteger>(daysInWeek())) column = -1;
    }
  } else if (indexOfSelectedButton_ == -1) {
    return;
  }
  indexOfSelectedButton_ = column;
  if (column < 0) {
    selectedButton_->setHidden(true);
  } else {
    const auto& source = dayButtons_[static_cast<size_t>(column)];
    const auto title = source->titleForState(UIControlStateNormal);
    selectedButton_->setTitle(title, UIControlStateNormal);
    // The title is also set for the disabled state, since selectedButton_ is disabled in
    // createButtons.
    selectedButton_->setTitle(title, UIControlStateDisabled);
    selectedButton_->setAccessibilityLabel(source->accessibilityLabel());
    setBadge(selectedButton_, source->detailLabel()->text());
    selectedButton_->setHidden(false);
  }
  setNeedsLayout();
}

void MonthGridRowCell::dateButtonPressed(UIControl& button) {
  auto grid = calendarView();
  if (!grid) return;
  for (size_t i = 0; i < dayButtons_.size(); ++i) {
    // The pressed control is found by identity; the grid's setSelectedDate then asks the delegate
    // and moves the marker.
    if (dayButtons_[i].get() == &button) {
      grid->setSelectedDate(dayInRow(static_cast<NSInteger>(i)));
      return;
    }
  }
}

void MonthGridRowCell::todayButtonPressed(UIControl& /*button*/) {
  auto grid = calendarView();
  // indexOfTodayButton_ is -1 when today is not in this row, so the tap selects nothing.
  if (!grid || indexOfTodayButton_ < 0) return;
  grid->setSelectedDate(dayInRow(indexOfTodayButton_));
}

void MonthGridRowCell::layoutViewsForColumnAtIndex(NSUInteger index, CGRect rect) {
  if (index >= dayButtons_.size()) return;
  dayButtons_[index]->setFrame(rect);
  notThisMonthButtons_[index]->setFrame(rect);
  if (static_cast<NSInteger>(index) == indexOfTodayButton_) todayButton_->setFrame(rect);
  if (static_cast<NSInteger>(index) == indexOfSelectedButton_) selectedButton_->setFrame(rect);
}

void MonthGridRowCell::contentSizeCategoryDidChange() {
  MonthGridCell::contentSizeCategoryDidChange();
  if (dayButtons_.empty()) return;
  // Fixed point sizes are set again on every button, hidden ones included: 16 for the day number
  // and 12 for the badge.
  auto apply = [](const std::shared_ptr<MonthGridDayButton>& button) {
    button->titleLabel()->setFont(UIFont::systemFontOfSize(16));
    button->detailLabel()->setFont(UIFont::systemFontOfSize(12));
  };
  for (auto& b : dayButtons_) apply(b);
  for (auto& b : notThisMonthButtons_) apply(b);
  apply(todayButton_);
  apply(selectedButton_);
}
