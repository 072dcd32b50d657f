#pragma once
// One week of a month in the grid: a button per day showing the day number and the day's count of
// recordings; days outside the row's month are blank. Today and the selected day are drawn by two
// extra buttons laid over their column (the selected one on top). All buttons are made once, on
// the first setBeginningDate, and only retitled, recoloured, shown and hidden afterwards.
//
// Today is taken afresh each time the row is configured, so a grid left open over midnight moves
// its today marker when it shows its rows again.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/MonthGridCell.h"
#include "browser/MonthGridDateSource.h"
#include "browser/MonthGridDayButton.h"
#include "platform/foundation/NSDateFormatter.h"

class MonthGridRowCell : public MonthGridCell {
 public:
  using MonthGridCell::MonthGridCell;

  static std::shared_ptr<MonthGridRowCell> initWithCalendar(const NSCalendar& calendar,
                                                            const std::string& reuseIdentifier);

  const std::vector<std::shared_ptr<MonthGridDayButton>>& dayButtons() const { return dayButtons_; }
  const std::vector<std::shared_ptr<MonthGridDayButton>>& notThisMonthButtons() const { return notThisMonthButtons_; }
  const std::shared_ptr<MonthGridDayButton>& todayButton() const { return todayButton_; }
  const std::shared_ptr<MonthGridDayButton>& selectedButton() const { return selectedButton_; }
  NSInteger indexOfTodayButton() const { return indexOfTodayButton_; }
  NSInteger indexOfSelectedButton() const { return indexOfSelectedButton_; }
  NSDate beginningDate() const { return beginningDate_; }

  void setFirstOfMonth(NSDate date) override;
  // The month's day table, held weakly: the date source keeps it alive.
  void setNumberSource(const std::shared_ptr<MonthGridDayTable>& table) { numberSource_ = table; }
  // First day of the week row (may lie in the previous month); reconfigures every column.
  void setBeginningDate(NSDate date);
  // Marks the date's column when the date lies in this row and month and its day has recordings;
  // nullopt clears the marker.
  void selectColumnForDate(const std::optional<NSDate>& date);
  void dateButtonPressed(UIControl& button);
  void todayButtonPressed(UIControl& button);

  void layoutViewsForColumnAtIndex(NSUInteger index, CGRect rect) override;
  void contentSizeCategoryDidChange() override;

 private:
  void createButtons();
  void styleButton(const std::shared_ptr<MonthGridDayButton>& button);
  NSInteger countForDate(NSDate date) const;
  NSInteger monthOfBeginningDate();
  NSDate dayInRow(NSInteger offset) const;
  const NSDateFormatter& dayFormatter();
  const NSDateFormatter& accessibilityFormatter();
  static void setBadge(const std::shared_ptr<MonthGridDayButton>& button, const std::string& text);

  std::vector<std::shared_ptr<MonthGridDayButton>> dayButtons_;
  std::vector<std::shared_ptr<MonthGridDayButton>> notThisMonthButtons_;
  std::shared_ptr<MonthGridDayButton> todayButton_;
  std::shared_ptr<MonthGridDayButton> selectedButton_;
  NSInteger indexOfTodayButton_ = -1;
  NSInteger indexOfSelectedButton_ = -1;
  NSDate beginningDate_;
  std::weak_ptr<MonthGridDayTable> numberSource_;
  std::unique_ptr<NSDateFormatter> dayFormatter_;
  std::unique_ptr<NSDateFormatter> accessibilityFormatter_;
  NSInteger monthOfBeginningDate_ = 0;  // 0: not worked out yet
};
