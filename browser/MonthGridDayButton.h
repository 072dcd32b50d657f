#pragma once
// One day of a week row: the day number as the title and, under it, the day's number of recordings
// on a small rounded badge (`detailLabel`; hidden while it has no text). The badge is white on the
// bar colour at 0.6 alpha, or on the tint colour while the button is selected, and follows theme
// changes by itself.
//
// Main thread only.
#include <memory>
#include <string>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"

class MonthGridDayButton : public UIButton {
 public:
  explicit MonthGridDayButton(CGRect frame) : UIButton(UIButtonTypeCustom, frame) {}

  // A new button with its badge, observing theme changes.
  static std::shared_ptr<MonthGridDayButton> initWithFrame(CGRect frame);

  const std::shared_ptr<UILabel>& detailLabel() const { return detailLabel_; }
  // The long date the button stands for (what a screen reader would say).
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }

  void themeDidChange();
  void layoutSubviews() override;

 private:
  void setUp();
  void applyBadgeBackground();

  std::shared_ptr<UILabel> detailLabel_;
  std::string accessibilityLabel_;
  std::shared_ptr<NSNotificationCenter::Token> themeObserver_;
};
