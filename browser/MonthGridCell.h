#pragma once
// The base of the month grid's rows: a table cell that divides its width into one column per
// weekday, separated by one-pixel gaps, and hands each column's rectangle to its subclass
// (layoutViewsForColumnAtIndex). Columns run from the calendar's first weekday; with a
// right-to-left language the first weekday's column is the rightmost one.
//
// Main thread only.
#include <memory>
#include <string>

#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UITableViewCell.h"

class MonthGridView;

class MonthGridCell : public UITableViewCell {
 public:
  MonthGridCell(NSCalendar calendar, std::string reuseIdentifier)
      : UITableViewCell(UITableViewCellStyle::Default, std::move(reuseIdentifier)), calendar_(std::move(calendar)) {}

  static std::shared_ptr<MonthGridCell> initWithCalendar(const NSCalendar& calendar, const std::string& reuseIdentifier);
  // Row height of this kind of row in points.
  static CGFloat cellHeight() { return 44; }

  NSDate firstOfMonth() const { return firstOfMonth_; }
  virtual void setFirstOfMonth(NSDate date) { firstOfMonth_ = date; }
  const NSCalendar& calendar() const { return calendar_; }
  std::shared_ptr<MonthGridView> calendarView() const { return calendarView_.lock(); }
  // The grid that shows this row; it owns the row through its table.
  void setCalendarView(const std::shared_ptr<MonthGridView>& grid) { calendarView_ = grid; }
  const UIColor& textColor() const { return textColor_; }
  // Offset of the text shadow (one pixel down). FIXME: the drawing layer draws no text shadows.
  CGSize shadowOffset() const { return {0, onePixel()}; }
  CGFloat columnSpacing() const { return onePixel(); }
  // The calendar's largest number of weekdays, worked out once per process.
  NSUInteger daysInWeek() const;

  // 1 / the main screen's scale, worked out once per process.
  static CGFloat onePixel();

  // Places the views of one column; `index` counts from the first weekday. Nothing in the base.
  virtual void layoutViewsForColumnAtIndex(NSUInteger /*index*/, CGRect /*rect*/) {}
  // Sets the fonts; run at creation and whenever the desktop's text size changes.
  virtual void contentSizeCategoryDidChange() {}

  void setHighlighted(bool, bool) override {}
  void setSelected(bool, bool) override {}
  void layoutSubviews() override;

 protected:
  // The creation step after construction; subclasses build their views, then call the base.
  virtual void setUp();

 private:
  NSDate firstOfMonth_;
  NSCalendar calendar_;
  std::weak_ptr<MonthGridView> calendarView_;
  std::shared_ptr<NSNotificationCenter::Token> textSizeObserver_;  // released with the cell
  UIColor textColor_ = UIColor::blackColor();
};
