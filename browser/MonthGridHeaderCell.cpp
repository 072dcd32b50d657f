/*
 * Builds a month header row: the month name as a button, a detail label, a hairline under them,
 * and a strip of weekday initials. The weekday labels are laid out by the base column grid. The
 * button and the detail label are placed by constraints instead. Tapping the month button goes
 * through the owning grid to its delegate with this row's first of the month. The base setUp runs
 * last, so the font hook finds every label already built.
 */
#include "browser/MonthGridHeaderCell.h"

#include "browser/MonthGridView.h"
#include "library/Helper.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/NSLayoutConstraint.h"

namespace {
// The weekday strip's height, placed at the bottom of each column.
constexpr CGFloat kWeekdayStripHeight = 20;
}  // namespace

std::shared_ptr<MonthGridHeaderCell> MonthGridHeaderCell::initWithCalendar(const NSCalendar& calendar,
                                                                           const std::string& reuseIdentifier) {
  auto cell = std::make_shared<MonthGridHeaderCell>(calendar, reuseIdentifier);
  cell->setUp();
  return cell;
}

void MonthGridHeaderCell::setUp() {
  const auto& theme = UIAppearance::shared();
  auto content = contentView();
  const NSUInteger n = daysInWeek();

  // Weekday names: any n consecutive days will do; each label goes to the column of its weekday.
  NSDateFormatter formatter;
  formatter.setCalendar(calendar());
  formatter.setLocale(calendar().locale());
  // A Unicode date pattern for the stand-alone short weekday name, taken from the calendar's own
  // locale.
  formatter.setDateFormat("cccccc");
  // One slot per column, filled by weekday position rather than by loop order.
  headerLabels_.assign(n, nullptr);
  const NSDate reference(978307200.0);  // 2001-01-01
  for (NSUInteger i = 0; i < n; ++i) {
    // If adding a day fails, the reference date itself is used.
    const NSDate day = calendar().dateByAddingUnit(NSCalendarUnitDay, static_cast<NSInteger>(i), reference).value_or(reference);
    auto label = UILabel::create();
    label->setTextAlignment(NSTextAlignment::Center);
    label->setText(formatter.stringFromDate(day));
    label->setBackgroundColor(backgroundColor());
    label->setTextColor(textColor());
    label->sizeToFit();
    const NSInteger position = calendar().ordinalityOfUnit(NSCalendarUnitWeekday, NSCalendarUnitWeekOfMonth, day);
    // The ordinal counts from the calendar's first weekday, so position 1 goes to column 0. An
    // out-of-range ordinal falls back to loop order. A slot left null is skipped during layout.
    const NSUInteger index = position >= 1 && static_cast<NSUInteger>(position) <= n ? static_cast<NSUInteger>(position - 1) : i;
    headerLabels_[index] = label;
    content->addSubview(label);
  }

  innerDetailTextLabel_ = UILabel::create();
  innerDetailTextLabel_->setTextAlignment(NSTextAlignment::Right);
  innerDetailTextLabel_->setTextColor(theme.infoTextColor());
  innerDetailTextLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerDetailTextLabel_);

  innerMonthButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
  innerMonthButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Weak capture, so the button's action does not keep the cell alive.
  std::weak_ptr<MonthGridHeaderCell> weak = std::static_pointer_cast<MonthGridHeaderCell>(shared_from_this());
  innerMonthButton_->addTarget(weak, [weak](UIControl&) {
    if (auto self = weak.lock()) self->monthAction();
  }, UIControlEventTouchUpInside);
  content->addSubview(innerMonthButton_);

  innerLineView_ = UIView::create();
  innerLineView_->setBackgroundColor(theme.infoTextColor());
  innerLineView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerLineView_);

  auto margins = content->layoutMarginsGuide();
  // The month button sits at the top-trailing margin with the detail label level with it at the
  // leading margin. The half-point line runs under the button from the leading margin to the
  // content's trailing edge.
  NSLayoutConstraint::activateConstraints({
      innerMonthButton_->topAnchor().constraintEqualToAnchor(margins.topAnchor()),
      innerMonthButton_->trailingAnchor().constraintEqualToAnchor(margins.trailingAnchor()),
      innerDetailTextLabel_->centerYAnchor().constraintEqualToAnchor(innerMonthButton_->centerYAnchor()),
      innerDetailTextLabel_->leadingAnchor().constraintEqualToAnchor(margins.leadingAnchor()),
      innerLineView_->leadingAnchor().constraintEqualToAnchor(margins.leadingAnchor()),
      innerLineView_->trailingAnchor().constraintEqualToAnchor(content->trailingAnchor()),
      innerLineView_->topAnchor().constraintEqualToAnchor(innerMonthButton_->bottomAnchor()),
      innerLineView_->heightAnchor().constraintEqualToConstant(0.5),
  });
  // Called last, so the contentSizeCategoryDidChange call inside the base setUp reaches labels
  // that now exist.
  MonthGridCell::setUp();
}

void MonthGridHeaderCell::setFirstOfMonth(NSDate date) {
  MonthGridCell::setFirstOfMonth(date);
  innerMonthButton_->setTitle(uppercaseString(Helper::shared().displayMonth(date)), UIControlStateNormal);
}

std::string MonthGridHeaderCell::accessibilityLabel() const {
  const std::string month = innerMonthButton_->titleForState(UIControlStateNormal).value_or("");
  const std::string& total = innerDetailTextLabel_->text();
  // Gives just the month title while there is no total, otherwise the title, a comma and the
  // total.
  return total.empty() ? month : month + ", " + total;
}

void MonthGridHeaderCell::setBackgroundColor(std::optional<UIColor> color) {
  // Weekday labels have opaque backgrounds, so they are recoloured to match the cell.
  MonthGridCell::setBackgroundColor(color);
  for (auto& label : headerLabels_)
    if (label) label->setBackgroundColor(color);
}

void MonthGridHeaderCell::monthAction() {
  auto grid = calendarView();
  // The grid is held weakly and may already be gone; then the tap does nothing.
  if (!grid) return;
  if (auto delegate = grid->delegate()) delegate->didSelectMonth(*grid, firstOfMonth());
}

void MonthGridHeaderCell::layoutViewsForColumnAtIndex(NSUInteger index, CGRect rect) {
  if (index >= headerLabels_.size() || !headerLabels_[index]) return;
  // For a column rectangle 60 points high, the label spans 40 to 60 from the top.
  headerLabels_[index]->setFrame(CGRectMake(rect.origin.x, rect.size.height - kWeekdayStripHeight, rect.size.width,
                                            kWeekdayStripHeight));
}

void MonthGridHeaderCell::contentSizeCategoryDidChange() {
  MonthGridCell::contentSizeCategoryDidChange();
  for (auto& label : headerLabels_)
    if (label) label->setFont(UIFont::systemFontOfSize(12));
  innerDetailTextLabel_->setFont(UIFont::systemFontOfSize(12));
  // Every size here is fixed, so a text-size change reapplies the same fonts.
  innerMonthButton_->titleLabel()->setFont(UIFont::systemFontOfSize(16));
}
