// The calendar screen: the grid built from the library, opening the timeline on a picked day or
// month, closing it by dragging, editing, and the counts following inserted and trashed recordings.
#include <gtest/gtest.h>

#include <algorithm>

#include "browser/CalendarViewController.h"
#include "browser/GroupViewController.h"
#include "browser/MonthGridHeaderCell.h"
#include "browser/MonthGridRowCell.h"
#include "shell/ControllerFactory.h"
#include "shell/MainViewController.h"
#include "screens/PlayViewController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITestDriver.h"
#include "tests/browser/BerlinLibraryFixture.h"
#include "tests/browser/BrowserTestSupport.h"
#include "tests/library/LibraryFixture.h"
#include "tests/support/TestSupport.h"

using namespace browsertest;

namespace {

// Fixture for the calendar screen; each test builds one controller with open(), and the helpers
// find a day's button by counting whole days from the start of the week row that shows it.
class CalendarScreenTest : public BerlinLibraryTest {
 protected:
  // The controller is released before the base teardown runs, because that teardown drains the run
  // loop and resets the factory and the settings on the assumption that the test's own controllers
  // are already gone.
  void TearDown() override {
    calendar_.reset();
    BerlinLibraryTest::TearDown();
  }

  // Gives the screen a 390 by 700 frame and lays it out at once, so the grid's rows exist before
  // any helper asks for cells; 700 is the grid height the tests expect back when the timeline is
  // closed.
  void open() {
    calendar_ = CalendarViewController::create();
    calendar_->view()->setFrame(CGRectMake(0, 0, 390, 700));
    calendar_->view()->layoutIfNeeded();
  }

  MonthGridView& grid() { return *calendar_->calendarView(); }
  // Returns "(no row)" when the day's week is not on screen. Otherwise the column is the number of
  // days from the row's first date, so a row starting 2026-03-09 puts 2026-03-10 in column 1.
  // Today's column is served by a separate button, so it is checked before the day buttons are
  // indexed.
  std::string badge(const std::string& day) {
    auto row = rowAt(grid(), localDate(day));
    if (!row) return "(no row)";
    const NSInteger column = grid().calendar().components(NSCalendarUnitDay, row->beginningDate(), localDate(day)).day;
    if (column == row->indexOfTodayButton()) return row->todayButton()->detailLabel()->text();
    return row->dayButtons()[static_cast<size_t>(column)]->detailLabel()->text();
  }
  // Scrolls the day's week to the top without animation so that its row cell exists, then taps the
  // same column badge() would read. The pump and the layout apply what the tap opened before the
  // caller asserts. The result only says whether the tap reached a button: an empty day still
  // returns true and selects nothing.
  bool tapDay(const std::string& day) {
    grid().scrollDate(localDate(day), UITableViewScrollPosition::Top, false);
    auto row = rowAt(grid(), localDate(day));
    if (!row) return false;
    const NSInteger column = grid().calendar().components(NSCalendarUnitDay, row->beginningDate(), localDate(day)).day;
    auto button = column == row->indexOfTodayButton() ? row->todayButton() : row->dayButtons()[static_cast<size_t>(column)];
    bool tapped = UITestDriver::tap(button);
    UITestDriver::pump();
    calendar_->view()->layoutIfNeeded();
    return tapped;
  }
  // A month's header is row 0 of that month's section; the cast gives null when that row is not
  // visible or is not a header.
  std::shared_ptr<MonthGridHeaderCell> header(NSInteger section) {
    return std::dynamic_pointer_cast<MonthGridHeaderCell>(grid().tableView()->cellForRowAtIndexPath({section, 0}));
  }
  // Writes the picked range as "day" or "month" followed by its local start and end, or "none"
  // when nothing is picked.
  std::string picked() {
    auto range = calendar_->pickedRange();
    if (!range) return "none";
    return (range->isMonth ? "month " : "day ") + localText(range->start) + " - " + localText(range->end);
  }
  // Both constraints are checked, so a pair that is only half switched reads as closed.
  bool isOpen() { return calendar_->constrantTimelineShow()->isActive() && !calendar_->constrantTimelineHidden()->isActive(); }
  // Searches only the direct children of the local root, by exact filename; null when there is
  // none.
  RecordItem::Ptr item(const std::string& name) {
    for (auto& child : store().localRoot()->children())
      if (child->filename() == name) return child;
    return nullptr;
  }

  std::shared_ptr<CalendarViewController> calendar_;
};

using Items = std::vector<std::shared_ptr<UIBarButtonItem>>;

}  // namespace

TEST_F(CalendarScreenTest, PickingADayOrAMonthOpensTheTimelineAndDraggingClosesIt) {
  record("a.wav", "2026-03-29 03:30");  // the day clocks go forward: 23 hours long
  record("b.wav", "2026-03-29 09:00");
  record("c.wav", "2026-03-10 12:00");
  record("d.wav", "2026-02-01 08:00");
  // a and b fall in March and d in February; c, on the 10th, gets no badge next to the two on the
  // 29th.
  open();
  ASSERT_EQ(2u, grid().monthArray().size());
  EXPECT_EQ("2", badge("2026-03-29"));
  EXPECT_EQ("1", badge("2026-03-10"));
  // Today, 2026-03-14, has no recordings, so its badge is empty rather than "0".
  EXPECT_EQ("", badge("2026-03-14"));
  EXPECT_FALSE(isOpen());
  EXPECT_TRUE(calendar_->rightBarButtonItems().empty());
  // Appearing must flash the scroll indicators exactly once; the count is read before, so that
  // earlier flashes do not matter.
  const unsigned flashes = grid().tableView()->indicatorFlashes();
  calendar_->viewWillAppear(false);
  UITestDriver::pump();
  EXPECT_EQ(flashes + 1, grid().tableView()->indicatorFlashes());

  // Playback is shown first so that the next tap can be seen hiding it.
  auto main = ControllerFactory::mainViewController();
  main->showPlayView(false);
  ASSERT_FALSE(ControllerFactory::playViewController()->view()->isHidden());

  ASSERT_TRUE(tapDay("2026-03-29"));
  EXPECT_EQ("day 2026-03-29 00:00 - 2026-03-30 00:00", picked());
  // The day runs from midnight to midnight, but only 23 × 3600 = 82800 seconds pass, because
  // Berlin skips an hour that night; a fixed 24-hour day would fail here.
  EXPECT_DOUBLE_EQ(23 * 3600, calendar_->pickedRange()->end.timeIntervalSinceDate(calendar_->pickedRange()->start));
  EXPECT_TRUE(isOpen());
  EXPECT_TRUE(ControllerFactory::playViewController()->view()->isHidden());  // picking a day closes playback
  // When open, the 700-point height is split into two 350-point halves for the timeline and the
  // grid.
  EXPECT_DOUBLE_EQ(350, calendar_->timelineView()->frame().size.height);
  EXPECT_DOUBLE_EQ(350, grid().frame().size.height);
  // An open timeline offers the Edit item, where the closed screen had no items.
  EXPECT_EQ(Items{calendar_->editBarButtonItem()}, calendar_->rightBarButtonItems());

  // A second day while open switches the timeline; the size stays, and the picked day's week
  // is scrolled to the bottom of the shrunken grid.
  ASSERT_TRUE(tapDay("2026-02-01"));
  EXPECT_EQ("day 2026-02-01 00:00 - 2026-02-02 00:00", picked());
  EXPECT_DOUBLE_EQ(350, calendar_->timelineView()->frame().size.height);
  // The picked week's lower edge lines up with the bottom of the visible table.
  auto indexPath = grid().indexPathForRowAtDate(localDate("2026-02-01"));
  ASSERT_TRUE(indexPath);
  EXPECT_DOUBLE_EQ(CGRectGetMaxY(grid().tableView()->rectForRowAtIndexPath(*indexPath)),
                   CGRectGetMaxY(grid().tableView()->bounds()));

  // Editing keeps its Done item when another month is picked; the picked day stays marked.
  calendar_->beginEdit();
  EXPECT_TRUE(calendar_->isEditingTimeline());
  EXPECT_EQ(Items{calendar_->doneBarButtonItem()}, calendar_->rightBarButtonItems());
  // Scrolling to the top makes section 0 visible. Months are listed newest first, so that section
  // is March and not February.
  grid().tableView()->scrollToRowAtIndexPath({0, 0}, UITableViewScrollPosition::Top, false);
  auto march = header(0);
  ASSERT_TRUE(march);
  ASSERT_TRUE(UITestDriver::tap(march->monthButton()));
  UITestDriver::pump();
  EXPECT_EQ("month 2026-03-01 00:00 - 2026-04-01 00:00", picked());
  EXPECT_EQ(Items{calendar_->doneBarButtonItem()}, calendar_->rightBarButtonItems());
  // Picking a month does not clear the day that is marked in the grid.
  ASSERT_TRUE(grid().selectedDate());
  EXPECT_EQ(localDate("2026-02-01"), *grid().selectedDate());
  calendar_->endEdit();
  EXPECT_EQ(Items{calendar_->editBarButtonItem()}, calendar_->rightBarButtonItems());
  calendar_->beginEdit();

  // Dragging closes the timeline, clears the picked day and ends editing.
  grid().tableView()->dragBy(CGPointMake(0, 10));
  EXPECT_FALSE(isOpen());
  EXPECT_TRUE(calendar_->rightBarButtonItems().empty());
  EXPECT_FALSE(grid().selectedDate());
  // The pump and the layout let the visible rows redraw after the selection is cleared; -1 means
  // no button in the row is selected.
  UITestDriver::pump();
  calendar_->view()->layoutIfNeeded();
  auto row = rowAt(grid(), localDate("2026-02-01"));
  ASSERT_TRUE(row);
  EXPECT_EQ(-1, row->indexOfSelectedButton());
  EXPECT_FALSE(calendar_->isEditingTimeline());
  // Closed, the timeline has no height and the grid takes all 700 points again.
  EXPECT_DOUBLE_EQ(0, calendar_->timelineView()->frame().size.height);
  EXPECT_DOUBLE_EQ(700, grid().frame().size.height);

  // Dragging a collapsed grid changes nothing.
  const unsigned long animations = UIView::animationCount();
  grid().tableView()->dragBy(CGPointMake(0, 10));
  EXPECT_FALSE(isOpen());
  // An unchanged animation count shows that the drag started no collapse animation.
  EXPECT_EQ(animations, UIView::animationCount());
}

TEST_F(CalendarScreenTest, AnEmptyLibraryShowsTheCurrentMonthWhoseTitleStillOpensIt) {
  open();
  // With no recordings the grid still has one month, the one that holds today.
  ASSERT_EQ(1u, grid().monthArray().size());
  EXPECT_EQ("2026-03-01 00:00", localText(grid().monthArray()[0]));
  // The tap reaches today's button, but a day without recordings opens nothing.
  EXPECT_TRUE(tapDay("2026-03-14"));  // today, without recordings
  EXPECT_FALSE(grid().selectedDate());
  EXPECT_FALSE(isOpen());
  auto march = header(0);
  ASSERT_TRUE(march);
  ASSERT_TRUE(UITestDriver::tap(march->monthButton()));
  UITestDriver::pump();
  // A month title opens the timeline even when the month has no recordings.
  EXPECT_TRUE(isOpen());
  EXPECT_EQ("month 2026-03-01 00:00 - 2026-04-01 00:00", picked());
}

TEST_F(CalendarScreenTest, AnInsertedRecordingCountsOnItsOwnDayAndOpensToday) {
  record("old.wav", "2026-03-14 08:00");
  open();
  EXPECT_EQ("1", badge("2026-03-14"));

  // An edit result dated yesterday: yesterday gains it, and today is opened all the same.
  record("result.wav", "2026-03-13 20:00");
  size_t index = 0;
  // insertChild reports the position the item took among the root's children, and that index is
  // passed on to the calendar.
  auto result = store().localRoot()->insertChild("result.wav", &index);
  ASSERT_TRUE(result);
  calendar_->insertItem(result, index, true);
  UITestDriver::pump();
  EXPECT_EQ("1", badge("2026-03-13"));
  EXPECT_EQ("1", badge("2026-03-14"));
  // The item itself is dated 2026-03-13, yet the day opened is today.
  EXPECT_EQ("day 2026-03-14 00:00 - 2026-03-15 00:00", picked());
  EXPECT_TRUE(isOpen());

  // A new recording in a month that had no recordings gets the month's table.
  record("april.wav", "2026-04-02 10:00");
  auto april = store().localRoot()->insertChild("april.wav", &index);
  ASSERT_TRUE(april);
  // April had no table until now. It becomes the first month, because months are listed newest
  // first.
  calendar_->insertItem(april, index, false);
  ASSERT_EQ(2u, grid().monthArray().size());
  EXPECT_EQ("2026-04-01 00:00", localText(grid().monthArray()[0]));
  // The grid's date source maps a month key to a table of counts keyed by day; April 2 holds the
  // one new recording.
  auto table = grid().dateSource().at(MonthGridMonthKey(grid().calendar(), localDate("2026-04-02")));
  EXPECT_EQ(1, table->at(MonthGridDayKey(grid().calendar(), localDate("2026-04-02"))));
}

TEST_F(CalendarScreenTest, TrashedRecordingsLeaveTheirOwnDaysNeverBelowZero) {
  record("x1.wav", "2026-03-10 09:00");
  record("x2.wav", "2026-03-10 10:00");
  record("y.wav", "2026-02-01 08:00");
  open();
  // Any view controller will do as the sender of the trash report.
  auto list = std::make_shared<UIViewController>();  // stands for the embedded timeline

  auto x1 = item("x1.wav");
  ASSERT_TRUE(x1);
  ASSERT_TRUE(x1->moveToTrash());
  // The trash entry is dated by the move; the item keeps the date it had in the library.
  ASSERT_TRUE(x1->date());
  EXPECT_EQ(localDate("2026-03-10 09:00"), *x1->date());
  // Only the item's library date counts: the 10th goes from 2 to 1, and no entry is made for
  // today, the day of the move.
  calendar_->didMoveToTrash(*list, {x1});
  EXPECT_EQ("1", badge("2026-03-10"));
  EXPECT_EQ("", badge("2026-03-14"));
  // A reference into the grid's own table, so reads further down see the counts as they change
  // later.
  const auto& days = *grid().dateSource().at(MonthGridMonthKey(grid().calendar(), localDate("2026-03-10")));
  EXPECT_EQ(0u, days.count(MonthGridDayKey(grid().calendar(), localDate("2026-03-14"))));

  auto x2 = item("x2.wav");
  ASSERT_TRUE(x2);
  ASSERT_TRUE(x2->moveToTrash());
  // x2 brings the 10th from 1 to 0, and the repeated report leaves it at 0. The entry is kept with
  // 0 rather than removed, which the at() call below needs.
  calendar_->didMoveToTrash(*list, {x2, x2});  // the second report cannot take the day below 0
  EXPECT_EQ("", badge("2026-03-10"));
  EXPECT_EQ(0, days.at(MonthGridDayKey(grid().calendar(), localDate("2026-03-10"))));
  auto march = header(0);
  ASSERT_TRUE(march);
  // None of March's days has a count left, so the header reads "NO RECORDINGS".
  EXPECT_EQ("NO RECORDINGS", march->detailTextLabel()->text());
  // The emptied day can no longer be picked.
  EXPECT_TRUE(tapDay("2026-03-10"));
  EXPECT_FALSE(grid().selectedDate());
  EXPECT_FALSE(isOpen());

  // A recording of a month the grid has no table for changes nothing.
  record("z.wav", "2025-07-04 10:00");
  size_t index = 0;
  auto z = store().localRoot()->insertChild("z.wav", &index);
  ASSERT_TRUE(z);
  ASSERT_TRUE(z->moveToTrash());
  // A recording from July 2025, a month without a table, is trashed; the number of month tables
  // must not change, so no table is made for it.
  const size_t months = grid().dateSource().size();
  calendar_->didMoveToTrash(*list, {z});
  EXPECT_EQ(months, grid().dateSource().size());
}

TEST_F(CalendarScreenTest, ShowingTheScreenHidesTheToolbarUnlessTheTimelineIsEditing) {
  open();
  auto navigation = std::make_shared<UINavigationController>();
  navigation->pushViewController(calendar_, false);
  navigation->setToolbarHidden(false);
  // Outside editing, being shown hides a toolbar that was visible.
  calendar_->didShowViewController(false);
  EXPECT_TRUE(navigation->isToolbarHidden());
  calendar_->beginEdit();
  calendar_->didShowViewController(false);
  // While the timeline is editing, the toolbar stays and the Done item is on the navigation item.
  EXPECT_FALSE(navigation->isToolbarHidden());
  EXPECT_EQ(Items{calendar_->doneBarButtonItem()}, calendar_->navigationItem()->rightBarButtonItems());
}

TEST_F(CalendarScreenTest, TheHomesCalendarSegmentTakesNewRecordingsAndShowsItsEditItem) {
  record("old.wav", "2026-03-12 08:00");
  ControllerFactory::mainViewController();
  auto home = ControllerFactory::groupViewController();
  NSInteger index = 0;
  while (home->segmentAtIndex(index) != GroupViewController::Segment::Calendar) ASSERT_LT(++index, 6);
  // The calendar is selected at the index the loop found, which is at most 5, and
  // valueChangedAction embeds it.
  home->segmentedControl()->setSelectedSegmentIndex(index);
  home->valueChangedAction();
  auto calendar = std::dynamic_pointer_cast<CalendarViewController>(home->contentViewController());
  ASSERT_TRUE(calendar);
  EXPECT_EQ(store().localRoot(), home->parentItem());
  // The calendar segment files into the local root but does not offer recording.
  EXPECT_FALSE(home->canRecording());

  record("new.wav", "2026-03-14 11:00");
  size_t at = 0;
  auto item = store().localRoot()->insertChild("new.wav", &at);
  ASSERT_TRUE(item);
  // The home hands the insertion to the embedded calendar, which opens today's day, and the
  // calendar's Edit item shows up on the home's navigation item.
  home->insertItem(item, at);
  UITestDriver::pump();
  ASSERT_TRUE(calendar->pickedRange());
  EXPECT_EQ(localDate("2026-03-14"), calendar->pickedRange()->start);
  EXPECT_EQ(Items{calendar->editBarButtonItem()}, home->navigationItem()->rightBarButtonItems());
}
