// The test driver reaches controls, rows and row actions the way touches do.
#include <gtest/gtest.h>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITestDriver.h"

namespace {

// Each drag goes through the slider's tracking calls, so the value-changed action fires and
// records the value it sees. After the slider is disabled, the driver refuses to drag and the
// value stays at 7.5 from the first drag.
TEST(TestDriver, DragsASliderThroughItsTrackingCalls) {
  auto slider = UISlider::create(CGRectMake(0, 0, 200, 30));
  slider->setMinimumValue(0);
  slider->setMaximumValue(10);
  std::vector<float> seen;
  // The action reads the slider's value at the moment it fires. The test needs the last recorded
  // value to match the drag target within 0.05.
  slider->addTarget(std::weak_ptr<void>(), [&](UIControl& c) { seen.push_back(static_cast<UISlider&>(c).value()); },
                    UIControlEventValueChanged);
  ASSERT_TRUE(UITestDriver::dragSlider(slider, 7.5f));
  EXPECT_NEAR(slider->value(), 7.5f, 0.05f);
  ASSERT_FALSE(seen.empty());
  EXPECT_NEAR(seen.back(), 7.5f, 0.05f);

  slider->setEnabled(false);
  EXPECT_FALSE(UITestDriver::dragSlider(slider, 1.0f));
  EXPECT_NEAR(slider->value(), 7.5f, 0.05f);
}

// Each section reports two rows, and each row offers one "Share" action. Selections and action
// taps are appended to log in the order they happen.
class TwoRows : public UITableViewDataSource, public UITableViewDelegate {
 public:
  std::vector<std::string> log;
  NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return 2; }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
    return std::make_shared<UITableViewCell>();
  }
  // description() prints as {section, row}. So indexPathForRow(1, 0), which is row 1 of section 0,
  // is logged as "select {0, 1}".
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& ip) override { log.push_back("select " + ip.description()); }
  std::vector<std::shared_ptr<UITableViewRowAction>> editActionsForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
    return {UITableViewRowAction::rowActionWithStyle(UITableViewRowActionStyle::Normal, "Share",
                                                     [this](UITableViewRowAction&, const NSIndexPath& ip) {
                                                       log.push_back("share " + ip.description());
                                                     })};
  }
};

TEST(TestDriver, TapsRowsAndRowActionsOnlyOnTablesThatTakeTouches) {
  auto source = std::make_shared<TwoRows>();
  auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 200));
  table->setDataSource(source);
  table->setDelegate(source);
  EXPECT_TRUE(UITestDriver::tapRow(table, NSIndexPath::indexPathForRow(1, 0)));
  // swipeRow returns the titles of the actions the swipe reveals, in order.
  EXPECT_EQ(UITestDriver::swipeRow(table, NSIndexPath::indexPathForRow(0, 0)), std::vector<std::string>{"Share"});
  EXPECT_TRUE(UITestDriver::tapRowAction(table, NSIndexPath::indexPathForRow(0, 0), "Share"));
  // A hidden table takes no touches. The tap fails, and log gains no third entry.
  table->setHidden(true);
  EXPECT_FALSE(UITestDriver::tapRow(table, NSIndexPath::indexPathForRow(0, 0)));
  EXPECT_EQ(source->log, (std::vector<std::string>{"select {0, 1}", "share {0, 0}"}));
}

}  // namespace
