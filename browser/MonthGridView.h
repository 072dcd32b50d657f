#pragma once
// The scrolling month calendar: a plain table with one section per month that holds recordings,
// and one for the current month whether or not it holds any, newest month first. A section is a header row (month title, month
// total, weekday names) followed by one row per week of the month. Fed by a date source of per-day
// counts; marks at most one selected day; reports day picks, month picks and the start of a drag to
// its delegate; scrolls a date's row into a given position.
//
// All date arithmetic runs in `calendar` (the user's current calendar, following changes of the
// locale and time zone unless one is set), by calendar days, so months and weeks that span a
// daylight-saving change stay aligned. The grid reloads its rows when a day ends while it exists,
// so the today marker follows the clock.
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/MonthGridCell.h"
#include "browser/MonthGridDateSource.h"
#include "browser/MonthGridViewDelegate.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UITableView.h"

// A kind of row: how to make one and how tall it is.
struct MonthGridCellClass {
  std::function<std::shared_ptr<MonthGridCell>(const NSCalendar&, const std::string&)> make;
  CGFloat cellHeight = 44;

  template <class Cell>
  static MonthGridCellClass of() {
    return {[](const NSCalendar& calendar, const std::string& identifier) -> std::shared_ptr<MonthGridCell> {
              return Cell::initWithCalendar(calendar, identifier);
            },
            Cell::cellHeight()};
  }
};

class MonthGridView : public UIView, public UITableViewDataSource, public UITableViewDelegate {
 public:
  explicit MonthGridView(CGRect frame) : UIView(frame) {}
  ~MonthGridView() override;

  // A grid with its table, showing the current month until a date source is set.
  static std::shared_ptr<MonthGridView> initWithFrame(CGRect frame);

  const MonthGridDateSource& dateSource() const { return dateSource_; }
  // Keeps a copy of the outer table, rebuilds the months and reloads every row; the selected date
  // stays.
  void setDateSource(const MonthGridDateSource& source);
  const std::optional<NSDate>& selectedDate() const { return selectedDate_; }
  // Selects the day holding `date`, or clears the selection with nullopt (see the .cpp).
  void setSelectedDate(const std::optional<NSDate>& date);
  const NSCalendar& calendar();
  // Replaces the calendar (tests; a fixed locale or time zone); takes effect for rows made later.
  void setCalendar(const NSCalendar& calendar);
  std::shared_ptr<MonthGridViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<MonthGridViewDelegate>& delegate) { delegate_ = delegate; }
  const MonthGridCellClass& headerCellClass() const { return headerCellClass_; }
  void setHeaderCellClass(MonthGridCellClass cellClass) { headerCellClass_ = std::move(cellClass); }
  const MonthGridCellClass& rowCellClass() const { return rowCellClass_; }
  void setRowCellClass(MonthGridCellClass cellClass) { rowCellClass_ = std::move(cellClass); }
  const std::vector<NSDate>& monthArray() const { return monthArray_; }
  const std::shared_ptr<UITableView>& tableView() const { return tableView_; }

  // Scrolls the date's week row to `position`; nothing for a date without a row.
  void scrollDate(NSDate date, UITableViewScrollPosition position, bool animated);
  void flashScrollIndicators() { tableView_->flashScrollIndicators(); }
  void setBackgroundColor(std::optional<UIColor> color) override;

  NSDate firstOfMonthForSection(NSInteger section) const { return monthArray_.at(static_cast<size_t>(section)); }
  // The section of the date's month; nullopt when the grid shows no section for that month.
  std::optional<NSInteger> sectionForDate(NSDate date);
  // The date's week row; nullopt without a date or when its month has no section.
  std::optional<NSIndexPath> indexPathForRowAtDate(const std::optional<NSDate>& date);
  // The shown row of the date, or null.
  std::shared_ptr<MonthGridCell> cellForRowAtDate(const std::optional<NSDate>& date);
  // The date rebuilt from only the given components of it (an OR of NSCalendarUnit).
  NSDate clampDate(NSDate date, NSUInteger components);

  // --- Table data source and delegate ---
  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void willDisplayCell(UITableView& tableView, const std::shared_ptr<UITableViewCell>& cell,
                       const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void scrollViewWillBeginDragging(UIScrollView& scrollView) override;

  void layoutSubviews() override;

 private:
  void commonInit();
  void scheduleDayChange();
  void dayDidChange();

  MonthGridDateSource dateSource_;
  std::optional<NSDate> selectedDate_;
  std::optional<NSCalendar> calendar_;
  std::weak_ptr<MonthGridViewDelegate> delegate_;
  MonthGridCellClass headerCellClass_;
  MonthGridCellClass rowCellClass_;
  std::vector<NSDate> monthArray_;
  std::shared_ptr<UITableView> tableView_;
  RunLoop::TimerId dayChangeTimer_ = 0;
};
