#pragma once
// The first row of a month in the grid: the month title (a button; tapping it picks the month),
// the month's total of recordings, a hairline under the title, and the weekday names along the
// bottom, one per column.
//
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "browser/MonthGridCell.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"

class MonthGridHeaderCell : public MonthGridCell {
 public:
  using MonthGridCell::MonthGridCell;

  static std::shared_ptr<MonthGridHeaderCell> initWithCalendar(const NSCalendar& calendar,
                                                               const std::string& reuseIdentifier);
  static CGFloat cellHeight() { return 68; }

  const std::vector<std::shared_ptr<UILabel>>& headerLabels() const { return headerLabels_; }
  // The month total; the grid writes its text.
  const std::shared_ptr<UILabel>& detailTextLabel() const { return innerDetailTextLabel_; }
  const std::shared_ptr<UIButton>& monthButton() const { return innerMonthButton_; }
  const std::shared_ptr<UIView>& lineView() const { return innerLineView_; }
  // What a screen reader says for the row: the month and its total as they are shown now.
  std::string accessibilityLabel() const;

  // The title becomes the upper-cased month and year of `date`.
  void setFirstOfMonth(NSDate date) override;
  void setBackgroundColor(std::optional<UIColor> color) override;
  // Tells the grid's delegate that this month was picked.
  void monthAction();

  void layoutViewsForColumnAtIndex(NSUInteger index, CGRect rect) override;
  void contentSizeCategoryDidChange() override;

 protected:
  void setUp() override;

 private:
  std::vector<std::shared_ptr<UILabel>> headerLabels_;
  std::shared_ptr<UILabel> innerDetailTextLabel_;
  std::shared_ptr<UIButton> innerMonthButton_;
  std::shared_ptr<UIView> innerLineView_;
};
