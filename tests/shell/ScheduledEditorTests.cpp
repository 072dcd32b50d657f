/*
 * Tests for the two-page scheduling editor: a start page, then an end page pushed by its bar
 * button, presented as a popover over the root. FakePanel records the start and end it is handed
 * and whether the editor had already been dismissed at that moment. now is read once in SetUp,
 * before the editor is created, and the expected dates are measured from it. page() returns
 * whichever page is on top.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "platform/foundation/NSDate.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIWindow.h"
#include "shell/ScheduledViewController.h"
#include "tests/shell/ShellTestSupport.h"

namespace {

class FakePanel : public ScheduledViewControllerDelegate {
 public:
  void startTime(ScheduledViewController& c, const NSDate& s, const NSDate& e) override {
    starts.push_back(s);
    ends.push_back(e);
    editorGone = c.presentingViewController() == nullptr;
  }
  std::vector<NSDate> starts, ends;
  bool editorGone = false;
};

class ScheduledEditorTest : public EditorWindowTest {
 protected:
  void SetUp() override {
    EditorWindowTest::SetUp();
    now = NSDate::date();
    editor = ScheduledViewController::create();
    editor->setScheduledDelegate(panel);
    editor->popoverPresentationController()->setSourceView(root->view());
    root->presentViewController(editor, false);
    UITestDriver::pump();
  }
  std::shared_ptr<ScheduledRootViewController> page() {
    return std::dynamic_pointer_cast<ScheduledRootViewController>(editor->topViewController());
  }

  std::shared_ptr<ScheduledViewController> editor;
  std::shared_ptr<FakePanel> panel = std::make_shared<FakePanel>();
  NSDate now;
};

TEST_F(ScheduledEditorTest, TheStartPageOffersTheNextDayAndTheEndPageStartsAMinuteLater) {
  auto start = page();
  ASSERT_FALSE(start->isEnds());
  // The start shows the next whole minute and means it: the seconds of opening are dropped.
  const double opened = now.timeIntervalSince1970();
  // The pinned clock is not on a whole minute, so the rounding below can be seen.
  ASSERT_NE(std::fmod(opened, 60), 0) << "the pinned clock opens the page within a minute";
  // Rounds up to the next whole minute: opened at 130 s gives floor(130/60)*60 + 60 = 120 + 60 =
  // 180 s.
  EXPECT_EQ(start->datePiker()->date(), NSDate::dateWithTimeIntervalSince1970(std::floor(opened / 60) * 60 + 60));
  struct Case {
    double offset, expected;  // a pick relative to now, and where the picker lands
  };
  // One hour in the past lands on now, 25 hours ahead lands on now + 24 h, and 2 hours ahead is
  // kept. Starts stay within now to now + 1 day.
  const Case picks[] = {{-3600, 0}, {86400 + 3600, 86400}, {7200, 7200}};
  for (const Case& c : picks) {
    start->datePiker()->pickDate(now.dateByAddingTimeInterval(c.offset));
    EXPECT_EQ(start->datePiker()->date(), now.dateByAddingTimeInterval(c.expected)) << c.offset;
  }
  ASSERT_TRUE(UITestDriver::tapBarItem(start->buttonItem()));
  UITestDriver::pump();
  auto end = page();
  ASSERT_NE(end, start);
  ASSERT_TRUE(end->isEnds());
  const NSDate chosen = now.dateByAddingTimeInterval(7200);
  // The end page opens 5 minutes (300 s) after the chosen start.
  EXPECT_EQ(end->datePiker()->date(), chosen.dateByAddingTimeInterval(300));
  end->datePiker()->pickDate(chosen);  // an end before start + 1 minute is not accepted
  EXPECT_EQ(end->datePiker()->date(), chosen.dateByAddingTimeInterval(60));
  // Two days after the start is pulled back to start + 60 + 86400, so ends range from start + 1
  // minute to one day after that.
  end->datePiker()->pickDate(chosen.dateByAddingTimeInterval(2 * 86400));
  EXPECT_EQ(end->datePiker()->date(), chosen.dateByAddingTimeInterval(60 + 86400));

  // Thirty minutes after the start is within range. Done hands start and end to the panel only
  // after the editor has gone.
  end->datePiker()->pickDate(chosen.dateByAddingTimeInterval(1800));
  ASSERT_TRUE(UITestDriver::tapBarItem(end->buttonItem()));
  UITestDriver::pump();
  ASSERT_EQ(panel->starts.size(), 1u);
  EXPECT_EQ(panel->starts[0], chosen);
  EXPECT_EQ(panel->ends[0], chosen.dateByAddingTimeInterval(1800));
  EXPECT_TRUE(panel->editorGone);
}

// Confirming both pages untouched reports the whole minute the start page showed: no seconds, and
// still after now.
TEST_F(ScheduledEditorTest, AStartLeftAsItOpenedBeginsOnTheWholeMinuteShown) {
  const NSDate shown = page()->datePiker()->date();
  ASSERT_TRUE(UITestDriver::tapBarItem(page()->buttonItem()));
  UITestDriver::pump();
  ASSERT_TRUE(UITestDriver::tapBarItem(page()->buttonItem()));
  UITestDriver::pump();
  ASSERT_EQ(panel->starts.size(), 1u);
  EXPECT_EQ(panel->starts[0], shown);
  EXPECT_EQ(std::fmod(panel->starts[0].timeIntervalSince1970(), 60), 0) << "no seconds";
  EXPECT_GT(panel->starts[0].timeIntervalSince1970(), now.timeIntervalSince1970()) << "still in the future";
}

// Going back and changing the start to now + 1 h builds a new end page whose minimum is now + 3600
// + 60 = 3660 s. Nothing is reported, because no end was confirmed.
TEST_F(ScheduledEditorTest, GoingBackAndSelectingAgainBuildsAFreshEndPageFromTheNewStart) {
  auto start = page();
  ASSERT_TRUE(UITestDriver::tapBarItem(start->buttonItem()));
  UITestDriver::pump();
  auto firstEnd = page();
  editor->popViewControllerAnimated(false);
  start->datePiker()->pickDate(now.dateByAddingTimeInterval(3600));
  ASSERT_TRUE(UITestDriver::tapBarItem(start->buttonItem()));
  UITestDriver::pump();
  EXPECT_NE(page(), firstEnd);
  EXPECT_EQ(page()->datePiker()->minimumDate(), now.dateByAddingTimeInterval(3660));
  EXPECT_TRUE(panel->starts.empty());
}

}  // namespace
