/*
 * Lays out the month grid's rows by dividing a cell's width into one column per weekday. Setup and
 * the text-size notification both feed the subclass hook contentSizeCategoryDidChange. Layout
 * computes each column's rectangle and passes it to layoutViewsForColumnAtIndex. The screen scale
 * and the weekday count are each computed once per process and shared by every cell.
 */
#include "browser/MonthGridCell.h"

#include <cmath>

#include "library/UIAppearance.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"

std::shared_ptr<MonthGridCell> MonthGridCell::initWithCalendar(const NSCalendar& calendar,
                                                               const std::string& reuseIdentifier) {
  // Construction and setUp are separate steps because setUp needs shared_from_this, which only
  // works once a shared_ptr owns the cell.
  auto cell = std::make_shared<MonthGridCell>(calendar, reuseIdentifier);
  cell->setUp();
  return cell;
}

void MonthGridCell::setUp() {
  setSelectionStyle(UITableViewCellSelectionStyle::None);
  textColor_ = UIAppearance::shared().textColor();
  // The observer captures the cell weakly, so the observation does not keep the cell alive; once
  // the cell is gone the callback does nothing.
  std::weak_ptr<MonthGridCell> weak = std::static_pointer_cast<MonthGridCell>(shared_from_this());
  textSizeObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
      UIContentSizeCategoryDidChangeNotification, [weak](const NSNotification&) {
        if (auto self = weak.lock()) self->contentSizeCategoryDidChange();
      });
  // Runs the virtual hook once now so fonts are set at creation. Subclasses build their views
  // before calling this base setUp, so their override finds those views.
  contentSizeCategoryDidChange();
}

CGFloat MonthGridCell::onePixel() {
  // A function-local static, so the screen scale is read only on the first call; at scale 2 the
  // pixel is 0.5.
  static const CGFloat pixel = 1.0 / UIScreen::mainScreen().scale();
  return pixel;
}

NSUInteger MonthGridCell::daysInWeek() const {
  static const NSUInteger days = [this] {
    NSRange range = calendar_.rangeOfUnit(NSCalendarUnitWeekday, NSCalendarUnitWeekOfMonth, NSDate::date());
    // Falls back to 7 when the calendar reports an empty range or NSNotFound.
    return range.length > 0 && range.location != NSNotFound ? static_cast<NSUInteger>(range.length) : NSUInteger{7};
  }();
  return days;
}

void MonthGridCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect area = contentView()->bounds();
  const CGFloat width = area.size.width;
  const NSUInteger n = daysInWeek();
  const CGFloat s = columnSpacing();
  // Whole-point columns; the pixels left over (or missing) go to the outer columns, half of them
  // at the start and the rest at the end, so the grid keeps its width without blurred edges.
  const CGFloat w = std::round(static_cast<float>((width - (n - 1) * s) / n));
  const CGFloat remainder = width - (n - 1) * s - n * w;
  // k is the leftover width counted in pixels. With width 320, n 7 and s 0.5: w = round(317/7) =
  // 45 and remainder = 2, so k = 4 and h = 2. Columns 0, 1, 5 and 6 each get 45.5, which adds up
  // to 320.
  const NSUInteger k = static_cast<NSUInteger>(std::fabs(remainder / s));
  const NSUInteger h = k / 2;
  const bool rightToLeft = UIAppearance::shared().isDirectionRightToLeft();
  CGFloat x = 0;
  for (NSUInteger position = 0; position < n; ++position) {
    CGFloat columnWidth = w;
    if (k > 0 && (position < h || position >= n - (k - h))) columnWidth = w + remainder / k;
    // Positions run left to right on screen. Mirroring the index under right-to-left puts the
    // first weekday's column at the right edge.
    const NSUInteger index = rightToLeft ? n - 1 - position : position;
    layoutViewsForColumnAtIndex(index, CGRectMake(x, 0, columnWidth, area.size.height));
    x += columnWidth + s;
  }
}
