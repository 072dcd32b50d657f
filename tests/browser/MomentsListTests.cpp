// The moments list: the timeline grouped by day (across clock changes and the new year), narrowed
// to a day or a month, filtered by name, revealing an item by key, taking new recordings into
// today's group, and embedded in the calendar screen.
#include <gtest/gtest.h>

#include <map>

#include "audio/PlayingCenter.h"
#include "browser/CalendarViewController.h"
#include "browser/MomentsViewController.h"
#include "library/Helper.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/UITableViewHeaderFooterView.h"
#include "platform/uikit/UITestDriver.h"
#include "shell/ControllerFactory.h"
#include "tests/browser/BerlinLibraryFixture.h"
#include "tests/browser/BrowserTestSupport.h"
#include "tests/library/LibraryFixture.h"
#include "tests/support/TestSupport.h"

using namespace browsertest;

namespace {

class MomentsListTest : public BerlinLibraryTest {
 protected:
  void TearDown() override {
    list_.reset();
    calendar_.reset();
    BerlinLibraryTest::TearDown();
  }
  // Recordings around both clock changes of 2026 and the new year in Berlin, plus one far back.
  void recordFixture() {
    record("eve.wav", "2025-12-31 23:59");
    record("newyear.wav", "2026-01-01 00:00");
    record("jan.wav", "2026-01-01 12:00");
    record("before-spring.wav", "2026-03-28 23:59");
    record("spring-midnight.wav", "2026-03-29 00:00");
    record("spring-early.wav", "2026-03-29 03:30");  // just after the skipped hour
    record("spring-next.wav", "2026-03-30 00:00");
    record("autumn-repeated.wav", "2026-10-25 02:30");  // in the repeated hour
    record("autumn-late.wav", "2026-10-25 23:59");
    record("old.wav", "2024-10-25 10:00");
  }

  // A list placed in a parent, laid out.
  std::shared_ptr<MomentsViewController> placedList() {
    auto list = MomentsViewController::create();
    parent_ = std::make_shared<UIViewController>();
    parent_->addChildViewController(list);
    list->view()->setFrame(CGRectMake(0, 0, 390, 700));
    list->view()->layoutIfNeeded();
    return list;
  }

  // "day: name name | day: name" — each group's day and its rows, in order.
  static std::string groups(MomentsViewController& list) {
    std::string out;
    for (size_t g = 0; g < list.recordsGroupArray().size(); ++g) {
      if (!out.empty()) out += " | ";
      const auto& day = list.groupDays()[g];
      out += (day ? localText(*day).substr(0, 10) : std::string("none")) + ":";
      for (const auto& item : list.recordsGroupArray()[g]) out += " " + item->filename();
    }
    return out;
  }
  static std::string headerText(MomentsViewController& list, NSInteger section) {
    auto header = std::make_shared<UITableViewHeaderFooterView>("Header");
    list.updateGroupCell(header, section);
    return header->textLabel()->text() + " / " + header->detailTextLabel()->text();
  }

  std::shared_ptr<UIViewController> parent_;
  std::shared_ptr<MomentsViewController> list_;
  std::shared_ptr<CalendarViewController> calendar_;
};

}  // namespace

TEST_F(MomentsListTest, TheTimelineIsGroupedByCalendarDayAcrossClockChangesAndTheNewYear) {
  recordFixture();
  list_ = placedList();
  ASSERT_TRUE(list_->didMoveToParent());
  EXPECT_EQ(
      "2026-10-25: autumn-late.wav autumn-repeated.wav | 2026-03-30: spring-next.wav | "
      "2026-03-29: spring-early.wav spring-midnight.wav | 2026-03-28: before-spring.wav | "
      "2026-01-01: jan.wav newyear.wav | 2025-12-31: eve.wav | 2024-10-25: old.wav",
      groups(*list_));
  // Two future Sundays carry the same title ("Sonntag"): they stay two days.
  EXPECT_EQ(list_->groupArrary()[0], list_->groupArrary()[2]);
  EXPECT_EQ(7, list_->tableView()->numberOfSections());
  EXPECT_EQ(2, list_->tableView()->numberOfRowsInSection(0));
  // The play list runs through every group in display order.
  ASSERT_EQ(10u, list_->playRecords()->size());
  EXPECT_EQ("autumn-late.wav", list_->playRecords()->front()->filename());
  EXPECT_EQ("old.wav", list_->playRecords()->back()->filename());

  const Helper& helper = Helper::shared();
  uint64_t bytes = 0;
  for (const auto& item : list_->recordsGroupArray()[0]) bytes += item->size();
  EXPECT_EQ(uppercaseString(helper.recordingStringWithCount(2) + " - " + helper.displaySize(bytes)) + " / " +
                uppercaseString(list_->groupArrary()[0]),
            headerText(*list_, 0));
}

TEST_F(MomentsListTest, ADayOrAMonthShowsItsHalfOpenRangeOnly) {
  recordFixture();
  list_ = placedList();
  struct Case {
    bool month;
    std::string date;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // The 23-hour day: its own midnight in, the next midnight out.
      {false, "2026-03-29", "2026-03-29: spring-early.wav spring-midnight.wav"},
      // Any moment of the day names the day.
      {false, "2026-03-29 18:00", "2026-03-29: spring-early.wav spring-midnight.wav"},
      // The 25-hour day keeps its last minute.
      {false, "2026-10-25", "2026-10-25: autumn-late.wav autumn-repeated.wav"},
      {false, "2025-12-31", "2025-12-31: eve.wav"},
      {false, "2026-01-01", "2026-01-01: jan.wav newyear.wav"},
      {false, "2026-03-15", "none:"},
      {true, "2026-01-20", "2026-01-01: jan.wav newyear.wav"},
      {true, "2025-12-01", "2025-12-31: eve.wav"},
      {true, "2026-03-31 23:00",
       "2026-03-30: spring-next.wav | 2026-03-29: spring-early.wav spring-midnight.wav | 2026-03-28: before-spring.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    if (c.month)
      list_->setMonth(localDate(c.date));
    else
      list_->setDay(localDate(c.date));
    EXPECT_EQ(c.expected, groups(*list_));
    EXPECT_EQ(static_cast<NSInteger>(list_->recordsGroupArray().size()), list_->tableView()->numberOfSections());
  }
  // A day without recordings shows the placeholder whose header reads the "no recordings" text.
  list_->setDay(localDate("2026-03-15"));
  EXPECT_EQ(uppercaseString(Helper::shared().recordingStringWithCount(0)) + " / ", headerText(*list_, 0));
}

TEST_F(MomentsListTest, TheSearchFiltersByNameAndClearingItRestoresTheGroups) {
  recordFixture();
  list_ = placedList();
  const std::string all = groups(*list_);
  UITestDriver::typeText(list_->searchBar()->searchTextField(), "SPRING");
  UITestDriver::pump();
  EXPECT_EQ(
      "2026-03-30: spring-next.wav | 2026-03-29: spring-early.wav spring-midnight.wav | "
      "2026-03-28: before-spring.wav",
      groups(*list_));
  EXPECT_EQ(4u, list_->playRecords()->size());
  list_->searchBarCancelButtonClicked(*list_->searchBar());
  UITestDriver::typeText(list_->searchBar()->searchTextField(), "nothing like it");
  UITestDriver::pump();
  EXPECT_EQ("none:", groups(*list_));
  EXPECT_TRUE(list_->playRecords()->empty());
  list_->searchBarCancelButtonClicked(*list_->searchBar());
  UITestDriver::pump();
  EXPECT_EQ(all, groups(*list_));

  // A name condition narrows the candidates the same way, under the date conditions.
  list_->setConditions(std::vector<SearchItem>{{SearchItem::NameContains, std::string("Early")},
                                               {SearchItem::NotEarlierThan, localDate("2026-03-01")}});
  EXPECT_EQ("2026-03-29: spring-early.wav", groups(*list_));
}

TEST_F(MomentsListTest, AnItemIsRevealedByKeyOnceTheListIsPlacedAndARequestThatNeverCanBeMetIsDropped) {
  recordFixture();
  list_ = MomentsViewController::create();
  RecordItem::Ptr target;
  for (const auto& item : store().generateTimelineRecords())
    if (item->filename() == "jan.wav") target = item;
  ASSERT_TRUE(target);

  // Asked before it is placed: nothing happens until it is.
  list_->selectItemWithKey(target->key());
  UITestDriver::pump();
  EXPECT_FALSE(list_->tableView()->indexPathForSelectedRow());
  parent_ = std::make_shared<UIViewController>();
  parent_->addChildViewController(list_);
  list_->view()->setFrame(CGRectMake(0, 0, 390, 700));
  UITestDriver::pump();
  auto selected = list_->tableView()->indexPathForSelectedRow();
  ASSERT_TRUE(selected);
  EXPECT_EQ(target, list_->itemForIndexPath(*selected));
  EXPECT_EQ(target, PlayingCenter::shared()->currentItem());  // the tap handling ran: it plays

  // Placed already: the next turn selects; an unknown key changes nothing.
  list_->tableView()->selectRowAtIndexPath(std::nullopt, false, UITableViewScrollPosition::None);
  list_->selectItemWithKey("no such key");
  UITestDriver::pump();
  EXPECT_FALSE(list_->tableView()->indexPathForSelectedRow());

  // A list that is never placed gives up after the bounded wait.
  auto orphan = MomentsViewController::create();
  orphan->selectItemWithKey(target->key());
  UITestDriver::advance(MomentsViewController::kSelectWaitSeconds + 0.1);
  auto lateParent = std::make_shared<UIViewController>();
  lateParent->addChildViewController(orphan);
  UITestDriver::pump();
  EXPECT_FALSE(orphan->tableView()->indexPathForSelectedRow());
}

TEST_F(MomentsListTest, ANewRecordingGoesOnTopOfTodaysGroupWhichIsCreatedWhenMissing) {
  record("yesterday.wav", "2026-03-13 09:00");
  list_ = placedList();
  EXPECT_EQ("2026-03-13: yesterday.wav", groups(*list_));
  record("new1.wav", "2026-03-14 11:00");
  record("new2.wav", "2026-03-14 11:10");
  auto root = store().localRoot();
  size_t index = 0;
  auto first = root->insertChild("new1.wav", &index);
  ASSERT_TRUE(first);
  list_->insertItem(first, index, false);
  auto second = root->insertChild("new2.wav", &index);
  list_->insertItem(second, index, true);
  EXPECT_EQ("2026-03-14: new2.wav new1.wav | 2026-03-13: yesterday.wav", groups(*list_));
  EXPECT_EQ(2, list_->tableView()->numberOfRowsInSection(0));
  EXPECT_EQ(std::optional<NSIndexPath>(NSIndexPath::indexPathForRow(0, 0)), list_->tableView()->indexPathForSelectedRow());
  EXPECT_EQ(3u, list_->playRecords()->size());

  // Into a list that shows only the placeholder: today's group takes its place.
  list_->setDay(localDate("2026-03-12"));
  ASSERT_EQ("none:", groups(*list_));
  list_->insertItem(first, 0, false);
  EXPECT_EQ("2026-03-14: new1.wav", groups(*list_));
  EXPECT_EQ(1, list_->tableView()->numberOfSections());
}

TEST_F(MomentsListTest, TheCalendarsTimelineShowsThePickedDayAndHearsOfItemsTrashedFromIt) {
  recordFixture();
  calendar_ = CalendarViewController::create();
  calendar_->view()->setFrame(CGRectMake(0, 0, 390, 700));
  calendar_->view()->layoutIfNeeded();
  auto moments = calendar_->momentsViewController();
  ASSERT_TRUE(moments);
  EXPECT_FALSE(moments->searchBar());  // the calendar's timeline has no search bar
  EXPECT_EQ(calendar_->timelineView(), moments->view()->superview());

  calendar_->calendarView()->setSelectedDate(localDate("2026-03-29"));
  UITestDriver::pump();
  EXPECT_EQ("2026-03-29: spring-early.wav spring-midnight.wav", groups(*moments));
  const auto month = MonthGridMonthKey(calendar_->calendarView()->calendar(), localDate("2026-03-29"));
  const auto day = MonthGridDayKey(calendar_->calendarView()->calendar(), localDate("2026-03-29"));
  EXPECT_EQ(2, (*calendar_->calendarView()->dateSource().at(month))[day]);

  // Edit through the screen's Edit item, trash one row through the list's toolbar.
  ASSERT_TRUE(UITestDriver::tapBarItem(calendar_->editBarButtonItem()));
  EXPECT_TRUE(moments->onEditing());
  EXPECT_TRUE(moments->tableView()->isEditing());
  ASSERT_TRUE(UITestDriver::tapRow(moments->tableView(), NSIndexPath::indexPathForRow(1, 0)));
  ASSERT_TRUE(UITestDriver::tapBarItem(moments->trashButtonItem()));
  UITestDriver::pump();
  EXPECT_EQ("2026-03-29: spring-early.wav", groups(*moments));
  EXPECT_EQ(1, (*calendar_->calendarView()->dateSource().at(month))[day]);

  calendar_->calendarView()->setSelectedDate(std::nullopt);
  calendar_->didSelectMonth(*calendar_->calendarView(), localDate("2026-01-01"));
  UITestDriver::pump();
  EXPECT_EQ("2026-01-01: jan.wav newyear.wav", groups(*moments));
}

// Only what really went into the trash comes off the calendar's day: a recording whose move
// fails keeps its row and its count.
TEST_F(MomentsListTest, AFailedTrashLeavesItsRowAndTheCalendarsDayCount) {
  record("kept.wav", "2026-03-29 10:00");
  record("gone.wav", "2026-03-29 11:00");
  calendar_ = CalendarViewController::create();
  calendar_->view()->setFrame(CGRectMake(0, 0, 390, 700));
  calendar_->view()->layoutIfNeeded();
  auto moments = calendar_->momentsViewController();
  calendar_->calendarView()->setSelectedDate(localDate("2026-03-29"));
  UITestDriver::pump();
  ASSERT_EQ("2026-03-29: gone.wav kept.wav", groups(*moments));
  const auto month = MonthGridMonthKey(calendar_->calendarView()->calendar(), localDate("2026-03-29"));
  const auto day = MonthGridDayKey(calendar_->calendarView()->calendar(), localDate("2026-03-29"));
  ASSERT_EQ(2, (*calendar_->calendarView()->dateSource().at(month))[day]);

  std::filesystem::remove(documents() / "gone.wav");  // behind the library's back: its move fails
  ASSERT_TRUE(UITestDriver::tapBarItem(calendar_->editBarButtonItem()));
  ASSERT_TRUE(UITestDriver::tapRow(moments->tableView(), NSIndexPath::indexPathForRow(0, 0)));
  ASSERT_TRUE(UITestDriver::tapRow(moments->tableView(), NSIndexPath::indexPathForRow(1, 0)));
  ASSERT_TRUE(UITestDriver::tapBarItem(moments->trashButtonItem()));
  UITestDriver::pump();
  EXPECT_EQ("2026-03-29: gone.wav", groups(*moments));
  EXPECT_EQ(1, (*calendar_->calendarView()->dateSource().at(month))[day]);
  EXPECT_EQ(std::vector<std::string>{"gone"}, moments->lastBatchFailures());
}

// The moments list keeps one play list for its life: the queue the player took before a cloud
// merge is the one a later trashing takes the trashed recording out of.
TEST_F(MomentsListTest, AfterACloudMergeTheQueueThePlayerHoldsLosesTrashedRecordings) {
  record("a.wav", "2026-03-10 09:00");
  record("b.wav", "2026-03-10 10:00");
  record("c.wav", "2026-03-01 09:00");
  list_ = placedList();
  ASSERT_EQ("2026-03-10: b.wav a.wav | 2026-03-01: c.wav", groups(*list_));
  auto player = PlayingCenter::shared();
  ASSERT_TRUE(UITestDriver::tapRow(list_->tableView(), NSIndexPath::indexPathForRow(0, 0)));
  ASSERT_EQ("b.wav", player->currentItem()->filename());
  const auto queue = player->items();

  record("d.wav", "2026-03-05 09:00");
  size_t index = 0;
  auto d = store().localRoot()->insertChild("d.wav", &index);
  ASSERT_TRUE(d);
  NSNotificationCenter::defaultCenter().postNotificationName(
      ItemsDidUpdateNotification, std::make_shared<RecordsManager::ItemsUpdate>(RecordsManager::ItemsUpdate{{d}, {}}));
  UITestDriver::pump();
  ASSERT_EQ("2026-03-10: b.wav a.wav | 2026-03-05: d.wav | 2026-03-01: c.wav", groups(*list_));
  EXPECT_EQ(queue, list_->playRecords()) << "the same array, changed in place";
  EXPECT_EQ(4u, queue->size());

  auto a = list_->recordsGroupArray()[0][1];
  list_->moveToTrash({a});
  UITestDriver::pump();
  EXPECT_EQ(std::find(player->items()->begin(), player->items()->end(), a), player->items()->end());
  player->nextItem();
  EXPECT_EQ("d.wav", player->currentItem() ? player->currentItem()->filename() : "") << "next skips the trashed one";
  player->stop();
}

TEST_F(MomentsListTest, CloudReportsAddNewDaysInDateOrderAndNewRowsToShownDaysAndDropRemovedRows) {
  record("a.wav", "2026-03-10 09:00");
  record("b.wav", "2026-03-01 09:00");
  list_ = placedList();
  ASSERT_EQ("2026-03-10: a.wav | 2026-03-01: b.wav", groups(*list_));
  record("c.wav", "2026-03-05 09:00");  // a new day between the two
  record("d.wav", "2026-03-10 12:00");  // a day already shown
  auto root = store().localRoot();
  size_t index = 0;
  auto c = root->insertChild("c.wav", &index);
  auto d = root->insertChild("d.wav", &index);
  ASSERT_TRUE(c && d);
  auto update = std::make_shared<RecordsManager::ItemsUpdate>(RecordsManager::ItemsUpdate{{c, d}, {}});
  NSNotificationCenter::defaultCenter().postNotificationName(ItemsDidUpdateNotification, update);
  EXPECT_EQ("2026-03-10: a.wav | 2026-03-01: b.wav", groups(*list_));  // merged on a later turn
  UITestDriver::pump();
  EXPECT_EQ("2026-03-10: d.wav a.wav | 2026-03-05: c.wav | 2026-03-01: b.wav", groups(*list_));
  EXPECT_EQ(3, list_->tableView()->numberOfSections());
  EXPECT_EQ(4u, list_->playRecords()->size());

  // A removed item leaves its row only; nothing touches the files.
  auto a = list_->recordsGroupArray()[0][1];
  root->removeChild(a);
  update = std::make_shared<RecordsManager::ItemsUpdate>(RecordsManager::ItemsUpdate{{}, {a}});
  NSNotificationCenter::defaultCenter().postNotificationName(ItemsDidUpdateNotification, update);
  UITestDriver::pump();
  EXPECT_EQ("2026-03-10: d.wav | 2026-03-05: c.wav | 2026-03-01: b.wav", groups(*list_));
  EXPECT_TRUE(std::filesystem::exists(documents() / "a.wav"));
}

TEST_F(MomentsListTest, PlayOrPauseByKeyStartsAnotherItemAndTogglesTheCurrentOne) {
  recordFixture();
  list_ = placedList();
  auto player = PlayingCenter::shared();
  std::map<std::string, RecordItem::Ptr> byName;
  for (const auto& group : list_->recordsGroupArray())
    for (const auto& item : group) byName[item->filename()] = item;
  ASSERT_TRUE(byName.count("jan.wav") && byName.count("eve.wav"));
  struct Step {
    const char* key;  // a file name, or a key no row has
    const char* current;
    bool playing;
  };
  const Step steps[] = {
      {"jan.wav", "jan.wav", true},      // not loaded: selected, loaded and playing
      {"jan.wav", "jan.wav", false},     // the current one playing: paused
      {"jan.wav", "jan.wav", true},      // the current one paused: playing again
      {"eve.wav", "eve.wav", true},      // another one while playing: it takes over
      {"no such key", "eve.wav", true},  // no row: nothing changes
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.key);
    auto it = byName.find(step.key);
    list_->playOrPauseItemWithKey(it == byName.end() ? step.key : it->second->key());
    ASSERT_TRUE(player->currentItem());
    EXPECT_EQ(step.current, player->currentItem()->filename());
    EXPECT_EQ(step.playing, player->isPlaying());
    auto selected = list_->tableView()->indexPathForSelectedRow();
    ASSERT_TRUE(selected);
    EXPECT_EQ(player->currentItem(), list_->itemForIndexPath(*selected));
  }
  player->stop();
}
