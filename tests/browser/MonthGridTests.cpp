// The month grid: the shape of each month in both first-weekday conventions and across
// daylight-saving changes, counts per day, selection, month picks, dragging, and today.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "browser/MonthGridHeaderCell.h"
#include "browser/MonthGridRowCell.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "browser/MonthGridView.h"
#include "library/Helper.h"
#include "library/UIAppearance.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/UITestDriver.h"
#include "tests/browser/BrowserTestSupport.h"

using namespace browsertest;

namespace {

// Logs every delegate callback as one string in `events`, in call order, so tests can compare
// whole sequences; `should` lets a test answer `shouldSelectDate` per date.
class RecordingDelegate : public MonthGridViewDelegate {
 public:
  // Entries read "day <local time>", "month <local time>" or "drag"; a refused or declined pick
  // adds nothing.
  std::vector<std::string> events;
  // Left empty, `shouldSelectDate` gives `std::nullopt` (no answer) rather than true or false.
  std::function<std::optional<bool>(NSDate)> should;

  std::optional<bool> shouldSelectDate(MonthGridView&, NSDate date) override {
    return should ? should(date) : std::nullopt;
  }
  // `localText` renders the date in the pinned zone, so a pick on the 29th logs "day 2026-03-29
  // 00:00".
  void didSelectDate(MonthGridView&, NSDate date) override { events.push_back("day " + localText(date)); }
  void didSelectMonth(MonthGridView&, NSDate date) override { events.push_back("month " + localText(date)); }
  void calendarViewWillBeginDragging(MonthGridView&) override { events.push_back("drag"); }
};

// Counts recordings the way the library store does: by day, in the user's current calendar.
MonthGridDateSource countRecordings(const std::vector<std::string>& localTimes) {
  // Nested map: month key, then day key, then the number of recordings on that day.
  RecordsManager::RecordsDictionary counts;
  // Read once per call, so every recording is keyed in the same calendar, the one in force after
  // the test's `pin`.
  const NSCalendar calendar = NSCalendar::currentCalendar();
  for (const auto& text : localTimes) {
    const NSDate date = localDate(text);
    // `operator[]` creates missing keys with a zero count, so two times on one day add up; "01
    // 09:00" and "01 09:30" give day 1 a count of 2.
    counts[MonthGridMonthKey(calendar, date)][MonthGridDayKey(calendar, date)] += 1;
  }
  return MonthGridDateSourceFromRecords(counts);
}

class MonthGridTest : public testing::Test {
 protected:
  // Settings are reset before each test and again after it, so one test's pinned locale, zone or
  // theme does not reach the next.
  void SetUp() override { resetSettings(); }
  void TearDown() override { Settings::resetForTesting(); }

  // The height decides how many week rows are on screen, which is what `rowAt` and
  // `cellForRowAtIndexPath` find; 200 leaves older months off screen, 420 shows a month.
  std::shared_ptr<MonthGridView> makeGrid(CGFloat height, const MonthGridDateSource& source) {
    auto grid = MonthGridView::initWithFrame(CGRectMake(0, 0, 350, height));
    grid->setBackgroundColor(UIColor::whiteColor());
    // Delegate and source are both set before the first layout, so that layout already shows the
    // counts and the delegate's refusals.
    grid->setDelegate(delegate_);
    grid->setDateSource(source);
    // Forces the layout so cells exist before the test inspects them.
    grid->layoutIfNeeded();
    return grid;
  }

  // gtest makes a fresh fixture for each test, so `events` starts empty every time.
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

// What a week row shows, column by column: the day number (from the day or today button), or ""
// for a blank day outside the month; and the badges of the shown days.
struct RowContent {
  std::vector<std::string> titles;
  std::vector<std::string> badges;
};

// Walks the seven columns; each must show exactly one of the today button, the day button or a
// blank not-this-month button, and the checks below fail when that rule breaks.
RowContent contentOf(const MonthGridRowCell& row) {
  RowContent out;
  for (size_t i = 0; i < row.dayButtons().size(); ++i) {
    const auto& day = row.dayButtons()[i];
    // The today button takes the place of the day button in its column, so the day button there
    // must be hidden.
    if (static_cast<NSInteger>(i) == row.indexOfTodayButton()) {
      EXPECT_TRUE(day->isHidden());
      out.titles.push_back(row.todayButton()->currentTitle());
      out.badges.push_back(row.todayButton()->detailLabel()->text());
    } else if (!day->isHidden()) {
      EXPECT_TRUE(row.notThisMonthButtons()[i]->isHidden());
      out.titles.push_back(day->currentTitle());
      out.badges.push_back(day->detailLabel()->text());
    } else {
      // A hidden day button without today must leave a visible, untitled blank button, or the
      // column would be empty.
      EXPECT_FALSE(row.notThisMonthButtons()[i]->isHidden()) << "column " << i << " shows nothing";
      EXPECT_TRUE(row.notThisMonthButtons()[i]->currentTitle().empty());
      out.titles.push_back("");
      out.badges.push_back("");
    }
  }
  return out;
}

struct MonthCase {
  const char* locale;
  const char* zone;
  const char* month;  // "yyyy-MM"
  // Days in the month.
  int days;
  // Week rows only; the section holds one more row, the header at row 0.
  int weeks;
  // Feb 2026 starts on a Sunday, so Sunday-first weeks have 0 blanks and Monday-first weeks 6
  // (Monday to Saturday).
  int lead;                  // blank days before the 1st
  // The day in the first row's first column, `lead` days before the 1st; with 6 blanks before 1
  // Feb that is 2026-01-26.
  const char* firstRowBegins;  // "yyyy-MM-dd"
  const char* firstWeekday;    // the first weekday column's name
  std::vector<std::string> recordings;  // "dd HH:mm" in the month, local time
};

}  // namespace

// Months whose 1st falls on each weekday, with Sunday-first (en_US, New York) and Monday-first
// (de_DE, Berlin) weeks, and the months of both daylight-saving changes in each zone.
TEST_F(MonthGridTest, MonthsShowTheirWeeksFromTheLocalesFirstWeekdayWithTheCountsOfEachDay) {
  // `weeks` is (lead + days) rounded up to whole weeks: 6 + 28 = 34 gives 5 rows, 0 + 28 gives 4,
  // 5 + 31 = 36 gives 6.
  const std::vector<MonthCase> cases = {
      {"en_US", "America/New_York", "2026-02", 28, 4, 0, "2026-02-01", "Su", {"01 09:00", "01 09:30", "28 23:30"}},
      {"en_US", "America/New_York", "2026-06", 30, 5, 1, "2026-05-31", "Su", {"01 00:00", "30 23:59"}},
      {"en_US", "America/New_York", "2026-09", 30, 5, 2, "2026-08-30", "Su", {"15 12:00"}},
      {"en_US", "America/New_York", "2026-04", 30, 5, 3, "2026-03-29", "Su", {"01 08:00", "30 22:00"}},
      {"en_US", "America/New_York", "2026-01", 31, 5, 4, "2025-12-28", "Su", {"31 23:59"}},
      {"en_US", "America/New_York", "2026-05", 31, 6, 5, "2026-04-26", "Su", {"01 01:00", "31 10:00"}},
      {"en_US", "America/New_York", "2026-08", 31, 6, 6, "2026-07-26", "Su", {"01 12:00", "31 12:00", "31 13:00"}},
      {"en_US", "America/New_York", "2026-03", 31, 5, 0, "2026-03-01", "Su", {"08 01:30", "08 03:30", "14 09:00"}},
      {"en_US", "America/New_York", "2026-11", 30, 5, 0, "2026-11-01", "Su", {"01 00:30", "01 01:30", "01 23:30"}},
      {"de_DE", "Europe/Berlin", "2026-02", 28, 5, 6, "2026-01-26", "Mo.", {"01 09:00", "28 23:30"}},
      {"de_DE", "Europe/Berlin", "2026-06", 30, 5, 0, "2026-06-01", "Mo.", {"01 00:00", "30 23:59"}},
      {"de_DE", "Europe/Berlin", "2026-09", 30, 5, 1, "2026-08-31", "Mo.", {"01 12:00"}},
      {"de_DE", "Europe/Berlin", "2026-04", 30, 5, 2, "2026-03-30", "Mo.", {"30 12:00"}},
      {"de_DE", "Europe/Berlin", "2026-01", 31, 5, 3, "2025-12-29", "Mo.", {"01 00:01", "01 00:02"}},
      {"de_DE", "Europe/Berlin", "2026-05", 31, 5, 4, "2026-04-27", "Mo.", {"31 23:00"}},
      {"de_DE", "Europe/Berlin", "2026-08", 31, 6, 5, "2026-07-27", "Mo.", {"31 12:00"}},
      {"de_DE", "Europe/Berlin", "2026-03", 31, 6, 6, "2026-02-23", "Mo.", {"29 01:30", "29 03:30", "30 00:30", "14 09:00"}},
      {"de_DE", "Europe/Berlin", "2026-10", 31, 5, 3, "2026-09-28", "Mo.", {"25 02:30", "25 23:30", "26 00:00"}},
  };
  for (const auto& c : cases) {
    // Labels every failure in this loop with the case's locale and month.
    SCOPED_TRACE(std::string(c.locale) + " " + c.month);
    pin(c.locale, c.zone);
    std::vector<std::string> times;
    std::map<std::string, int> expectedCounts;  // day number -> recordings
    for (const auto& r : c.recordings) {
      times.push_back(std::string(c.month) + "-" + r);
      // Keyed by the day number without a leading zero ("01" becomes "1"), the form the day
      // buttons show as titles.
      expectedCounts[std::to_string(std::stoi(r.substr(0, 2)))] += 1;
    }
    auto grid = makeGrid(420, countRecordings(times));
    // A mid-month date finds the month's section without touching its edges.
    auto section = grid->sectionForDate(localDate(std::string(c.month) + "-15"));
    ASSERT_TRUE(section);
    const NSInteger s = *section;
    EXPECT_EQ(std::string(c.month) + "-01 00:00", localText(grid->firstOfMonthForSection(s)));
    // Row 0 is the header, then one row per week.
    ASSERT_EQ(1 + c.weeks, grid->tableView()->numberOfRowsInSection(s));
    // Puts the month's rows on screen so the header and week cells can be fetched below.
    grid->tableView()->scrollToRowAtIndexPath({s, 0}, UITableViewScrollPosition::Top, false);

    auto header = std::dynamic_pointer_cast<MonthGridHeaderCell>(grid->tableView()->cellForRowAtIndexPath({s, 0}));
    ASSERT_TRUE(header);
    // "Su" for en_US and "Mo." for de_DE show which weekday the locale puts first.
    EXPECT_EQ(c.firstWeekday, header->headerLabels()[0]->text());

    std::vector<std::string> titles, badges;
    // Maps each day's title to the row showing it, for the later check against
    // `indexPathForRowAtDate`.
    std::map<std::string, NSInteger> rowOfDay;
    for (int r = 1; r <= c.weeks; ++r) {
      auto row = std::dynamic_pointer_cast<MonthGridRowCell>(grid->tableView()->cellForRowAtIndexPath({s, r}));
      ASSERT_TRUE(row) << "row " << r;
      // `substr(11)` skips "yyyy-MM-dd " to leave "HH:mm"; rows in the daylight-saving months must
      // still begin at local midnight.
      EXPECT_EQ("00:00", localText(row->beginningDate()).substr(11)) << "row " << r << " starts off midnight";
      if (r == 1) {
        EXPECT_EQ(std::string(c.firstRowBegins) + " 00:00", localText(row->beginningDate()));
      }
      RowContent content = contentOf(*row);
      for (size_t i = 0; i < content.titles.size(); ++i) {
        titles.push_back(content.titles[i]);
        badges.push_back(content.badges[i]);
        // Blank columns are skipped so only real days get a row.
        if (!content.titles[i].empty()) rowOfDay[content.titles[i]] = r;
      }
    }
    // Expected layout: `lead` blanks, then days 1..days with their counts, padded with blanks to
    // `7 * weeks`. Feb in Berlin is 6 + 28 = 34 cells, padded to 35.
    std::vector<std::string> expectedTitles(static_cast<size_t>(c.lead), "");
    std::vector<std::string> expectedBadges(static_cast<size_t>(c.lead), "");
    for (int d = 1; d <= c.days; ++d) {
      expectedTitles.push_back(std::to_string(d));
      auto it = expectedCounts.find(std::to_string(d));
      expectedBadges.push_back(it == expectedCounts.end() ? "" : std::to_string(it->second));
    }
    expectedTitles.resize(static_cast<size_t>(7 * c.weeks), "");
    expectedBadges.resize(static_cast<size_t>(7 * c.weeks), "");
    EXPECT_EQ(expectedTitles, titles);
    EXPECT_EQ(expectedBadges, badges);

    // Every day's position is the row that shows it.
    for (int d = 1; d <= c.days; ++d) {
      // Zero-padded so `localDate` gets "yyyy-MM-dd".
      const std::string dd = (d < 10 ? "0" : "") + std::to_string(d);
      // Noon keeps the date away from the hour that daylight saving skips or repeats.
      auto indexPath = grid->indexPathForRowAtDate(localDate(std::string(c.month) + "-" + dd + " 12:00"));
      ASSERT_TRUE(indexPath) << d;
      // A day missing from `rowOfDay` reads as row 0, so a day never shown fails here too.
      EXPECT_EQ(rowOfDay[std::to_string(d)], indexPath->row) << "day " << d;
    }
    NSInteger total = 0;
    for (auto& [day, n] : expectedCounts) total += n;
    // The header's detail text is the month total, uppercased, as `Helper` words it.
    EXPECT_EQ(uppercaseString(Helper::shared().recordingStringWithCount(total)), header->detailTextLabel()->text());
  }
}

// Months run newest first. A month without recordings gets no section, except the current one.
TEST_F(MonthGridTest, MonthsRunNewestFirstWithTheCurrentMonthAlwaysShown) {
  pin("en_US", "UTC");
  // Now is March 2026, which holds no recording; April does (a clock set back, or a copied file).
  auto grid = makeGrid(300, countRecordings({"2025-11-02 10:00", "2026-04-10 10:00", "2025-12-24 10:00"}));
  std::vector<std::string> months;
  for (auto& m : grid->monthArray()) months.push_back(localText(m));
  // April comes first though it is after now; March is kept as the current month; January and
  // February, with no recordings, are absent.
  EXPECT_EQ((std::vector<std::string>{"2026-04-01 00:00", "2026-03-01 00:00", "2025-12-01 00:00", "2025-11-01 00:00"}),
            months);
  EXPECT_EQ(3, grid->sectionForDate(localDate("2025-11-30")));
  EXPECT_EQ(1, grid->sectionForDate(localDate("2026-03-14")));
  // A month without a section is no section at all, not section 0.
  EXPECT_FALSE(grid->sectionForDate(localDate("2026-01-14")).has_value());
  EXPECT_FALSE(grid->indexPathForRowAtDate(localDate("2026-01-14")).has_value());

  // With no recordings at all, the grid still has one section: the current month.
  auto empty = makeGrid(300, {});
  ASSERT_EQ(1u, empty->monthArray().size());
  EXPECT_EQ("2026-03-01 00:00", localText(empty->monthArray()[0]));  // the pinned now's month
  auto header = std::dynamic_pointer_cast<MonthGridHeaderCell>(empty->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(header);
  EXPECT_EQ("NO RECORDINGS", header->detailTextLabel()->text());
  EXPECT_EQ(uppercaseString(Helper::shared().displayMonth(localDate("2026-03-01"))), header->monthButton()->currentTitle());
  // No week row of the empty month may show a badge.
  for (auto& cell : empty->tableView()->visibleCells()) {
    if (auto row = std::dynamic_pointer_cast<MonthGridRowCell>(cell)) {
      for (auto& button : row->dayButtons()) EXPECT_TRUE(button->detailLabel()->text().empty());
    }
  }
}

TEST_F(MonthGridTest, PickingADayTakesOnlyDaysWithRecordingsAndReportsTheStartOfTheDay) {
  pin("de_DE", "Europe/Berlin");
  auto grid = makeGrid(420, countRecordings({"2026-03-29 03:30", "2026-03-10 12:00"}));
  // `rowAt` is defined elsewhere; it finds the week row holding the date.
  auto row = rowAt(*grid, localDate("2026-03-29"));
  ASSERT_TRUE(row);
  // A tap on the day of the daylight-saving change: the day starts at midnight before the switch.
  ASSERT_TRUE(UITestDriver::tap(row->dayButtons()[6]));
  // The reported date is the day's local midnight, before the clocks change that night.
  EXPECT_EQ((std::vector<std::string>{"day 2026-03-29 00:00"}), delegate_->events);
  ASSERT_TRUE(grid->selectedDate());
  EXPECT_EQ(localDate("2026-03-29"), *grid->selectedDate());
  EXPECT_EQ(6, row->indexOfSelectedButton());
  EXPECT_FALSE(row->selectedButton()->isHidden());
  EXPECT_EQ("29", row->selectedButton()->currentTitle());
  // One recording that day, so the badge reads "1".
  EXPECT_EQ("1", row->selectedButton()->detailLabel()->text());
  // The selected day cannot be tapped again.
  EXPECT_FALSE(UITestDriver::tap(row->selectedButton()));

  // A day without recordings is declined: no call, and the selected day keeps its marker.
  ASSERT_TRUE(UITestDriver::tap(row->dayButtons()[0]));
  EXPECT_EQ(1u, delegate_->events.size());
  EXPECT_EQ(localDate("2026-03-29"), *grid->selectedDate());
  EXPECT_EQ(6, row->indexOfSelectedButton());

  // Another day with recordings moves the marker from the old row to the new one.
  auto other = rowAt(*grid, localDate("2026-03-10"));
  ASSERT_TRUE(other);
  // An afternoon time is reported as the start of its day, and the delegate hears of it as with a
  // tap.
  grid->setSelectedDate(localDate("2026-03-10 18:45"));
  EXPECT_EQ("day 2026-03-10 00:00", delegate_->events.back());
  // `-1` means this row holds no selection now.
  EXPECT_EQ(-1, row->indexOfSelectedButton());
  EXPECT_TRUE(row->selectedButton()->isHidden());
  // Tuesday the 10th is column 1 in a Monday-first week.
  EXPECT_EQ(1, other->indexOfSelectedButton());

  // Clearing tells nobody; clearing again changes nothing.
  grid->setSelectedDate(std::nullopt);
  EXPECT_FALSE(grid->selectedDate());
  EXPECT_EQ(-1, other->indexOfSelectedButton());
  grid->setSelectedDate(std::nullopt);
  // Still the two picks from before: clearing twice added no events.
  EXPECT_EQ(2u, delegate_->events.size());

  // A date in a month without a section is not taken.
  grid->setSelectedDate(localDate("2026-05-05"));
  EXPECT_FALSE(grid->selectedDate());
  EXPECT_EQ(2u, delegate_->events.size());
}

TEST_F(MonthGridTest, TheDelegatesRefusalDisablesDaysAndLeavesTheSelectionAlone) {
  pin("en_US", "America/New_York");
  // Refuses only the start of the 10th: the grid asks with each day's local midnight.
  delegate_->should = [](NSDate date) { return std::optional<bool>(localText(date) != "2026-03-10 00:00"); };
  auto grid = makeGrid(420, countRecordings({"2026-03-10 12:00", "2026-03-11 12:00"}));
  auto row = rowAt(*grid, localDate("2026-03-10"));
  ASSERT_TRUE(row);
  // New York weeks start on Sunday, so Tuesday the 10th is column 2.
  EXPECT_FALSE(row->dayButtons()[2]->isEnabled());  // Tuesday the 10th
  EXPECT_TRUE(row->dayButtons()[3]->isEnabled());
  // A refused date is neither selected nor reported.
  grid->setSelectedDate(localDate("2026-03-10 12:00"));
  EXPECT_FALSE(grid->selectedDate());
  EXPECT_TRUE(delegate_->events.empty());
  grid->setSelectedDate(localDate("2026-03-11 12:00"));
  EXPECT_EQ((std::vector<std::string>{"day 2026-03-11 00:00"}), delegate_->events);

  // A delegate that provides nothing receives nothing and leaves every day enabled.
  auto silent = std::make_shared<MonthGridViewDelegate>();
  grid->setDelegate(silent);
  // Setting the same source again reloads the cells, so the new delegate is asked afresh.
  grid->setDateSource(grid->dateSource());
  grid->layoutIfNeeded();
  row = rowAt(*grid, localDate("2026-03-10"));
  ASSERT_TRUE(row);
  for (size_t i = 0; i < 7; ++i) {
    if (!row->dayButtons()[i]->isHidden()) {
      EXPECT_TRUE(row->dayButtons()[i]->isEnabled()) << i;
    }
  }
  grid->setSelectedDate(localDate("2026-03-10 12:00"));
  EXPECT_EQ(localDate("2026-03-10"), *grid->selectedDate());
}

// At height 200 only recent rows fit, so October 2025 starts off screen.
TEST_F(MonthGridTest, SelectingADayOffScreenScrollsItsRowIntoViewAndMarksIt) {
  pin("en_US", "UTC");
  auto grid = makeGrid(200, countRecordings({"2026-03-02 10:00", "2025-10-20 10:00", "2025-10-21 10:00"}));
  ASSERT_FALSE(rowAt(*grid, localDate("2025-10-20")));
  const CGFloat before = grid->tableView()->contentOffset().y;
  grid->setSelectedDate(localDate("2025-10-20 10:00"));
  EXPECT_EQ((std::vector<std::string>{"day 2025-10-20 00:00"}), delegate_->events);
  // Newest months come first, so reaching an older month scrolls down.
  EXPECT_GT(grid->tableView()->contentOffset().y, before);
  auto row = rowAt(*grid, localDate("2025-10-20"));
  ASSERT_TRUE(row);
  // 2025-10-20 is a Monday, column 1 when weeks start on Sunday.
  EXPECT_EQ(1, row->indexOfSelectedButton());  // Monday in a Sunday-first week

  // A reload keeps the selection, and the shown row marks it again.
  grid->setDateSource(grid->dateSource());
  grid->layoutIfNeeded();
  row = rowAt(*grid, localDate("2025-10-20"));
  ASSERT_TRUE(row);
  EXPECT_EQ(1, row->indexOfSelectedButton());

  // scrollDate puts the row at the bottom of the visible grid.
  grid->tableView()->setContentOffset(CGPointMake(0, 0));
  grid->scrollDate(localDate("2025-10-20"), UITableViewScrollPosition::Bottom, false);
  auto indexPath = grid->indexPathForRowAtDate(localDate("2025-10-20"));
  ASSERT_TRUE(indexPath);
  const CGRect rect = grid->tableView()->rectForRowAtIndexPath(*indexPath);
  // Bottom placement: the row's lower edge meets the lower edge of the visible bounds.
  EXPECT_DOUBLE_EQ(CGRectGetMaxY(rect), CGRectGetMaxY(grid->tableView()->bounds()));
}

TEST_F(MonthGridTest, TheMonthTitlePicksTheMonthAndDraggingIsReported) {
  pin("de_DE", "Europe/Berlin");
  auto grid = makeGrid(300, countRecordings({"2026-10-25 12:00"}));
  auto header = std::dynamic_pointer_cast<MonthGridHeaderCell>(grid->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(header);
  ASSERT_TRUE(UITestDriver::tap(header->monthButton()));
  // The month is reported as its first day at midnight.
  EXPECT_EQ((std::vector<std::string>{"month 2026-10-01 00:00"}), delegate_->events);
  // A drag on the table is passed on as `calendarViewWillBeginDragging`.
  grid->tableView()->dragBy(CGPointMake(0, 40));
  EXPECT_EQ("drag", delegate_->events.back());
}

TEST_F(MonthGridTest, TodayIsMarkedAndFollowsTheClockPastMidnight) {
  pin("de_DE", "Europe/Berlin");  // now: Saturday 2026-03-14 11:15
  auto grid = makeGrid(420, countRecordings({"2026-03-14 09:00", "2026-03-14 10:00"}));
  auto row = rowAt(*grid, localDate("2026-03-14"));
  ASSERT_TRUE(row);
  // Saturday is column 5 in a Monday-first week.
  EXPECT_EQ(5, row->indexOfTodayButton());
  EXPECT_EQ("14", row->todayButton()->currentTitle());
  // Two recordings on the 14th.
  EXPECT_EQ("2", row->todayButton()->detailLabel()->text());
  EXPECT_EQ(UIAppearance::shared().tintColor(), row->todayButton()->titleColorForState(UIControlStateHighlighted));
  // Tapping today selects it like any day.
  ASSERT_TRUE(UITestDriver::tap(row->todayButton()));
  EXPECT_EQ((std::vector<std::string>{"day 2026-03-14 00:00"}), delegate_->events);

  // 13 hours after Saturday 11:15 is Sunday 00:15.
  UITestDriver::advance(13 * 3600);  // Sunday 00:15
  // A fresh layout picks up the new date for today.
  grid->layoutIfNeeded();
  row = rowAt(*grid, localDate("2026-03-15"));
  ASSERT_TRUE(row);
  // Sunday is column 6.
  EXPECT_EQ(6, row->indexOfTodayButton());
  EXPECT_EQ("15", row->todayButton()->currentTitle());
  // The 15th has no recordings, so today's badge is empty.
  EXPECT_TRUE(row->todayButton()->detailLabel()->text().empty());
  EXPECT_EQ(UIAppearance::shared().textColor(), row->todayButton()->titleColorForState(UIControlStateNormal));
  // Once today moves away, Saturday's day button shows again.
  EXPECT_FALSE(row->dayButtons()[5]->isHidden());  // Saturday is an ordinary day again
}

// Seven columns with six half-point gaps: 312.5 - 3 = 309.5, and 7 × 44 = 308, so 1.5 points (3
// pixels) are left over. They go half a point each to columns 0, 5 and 6. At 309.5 the same three
// columns lose half a point; at 311 all columns are 44.
TEST_F(MonthGridTest, ColumnsSpreadLeftoverPixelsToTheOuterColumnsAndMirrorRightToLeft) {
  struct WidthCase {
    CGFloat width;
    std::vector<CGFloat> expected;
  };
  // Scale 2: the gap is half a point; 3 pixels over or under go to the first and the last two.
  const std::vector<WidthCase> cases = {
      {312.5, {44.5, 44, 44, 44, 44, 44.5, 44.5}},
      {309.5, {43.5, 44, 44, 44, 44, 43.5, 43.5}},
      {311, {44, 44, 44, 44, 44, 44, 44}},
  };
  pin("en_US", "UTC");
  for (const auto& c : cases) {
    // A row built without a grid, to measure its layout alone.
    auto row = MonthGridRowCell::initWithCalendar(NSCalendar::currentCalendar(), "row");
    row->setFirstOfMonth(localDate("2026-03-01"));
    // 2026-03-08 is a Sunday, so the row runs from the 8th to the 14th.
    row->setBeginningDate(localDate("2026-03-08"));
    row->setFrame(CGRectMake(0, 0, c.width, 44));
    row->layoutIfNeeded();
    CGFloat x = 0;
    for (size_t i = 0; i < 7; ++i) {
      const CGRect f = row->dayButtons()[i]->frame();
      EXPECT_DOUBLE_EQ(c.expected[i], f.size.width) << c.width << " column " << i;
      EXPECT_DOUBLE_EQ(x, f.origin.x) << c.width << " column " << i;
      // Each column starts half a point after the last one ends.
      x += f.size.width + 0.5;
    }
    // The loop adds a gap after the last column too, hence the extra 0.5.
    EXPECT_DOUBLE_EQ(c.width + 0.5, x);
  }

  // Hebrew reads right to left, so the columns are mirrored.
  pin("he_IL", "UTC");
  auto header = MonthGridHeaderCell::initWithCalendar(NSCalendar::currentCalendar(), "header");
  header->setFrame(CGRectMake(0, 0, 311, 68));
  header->layoutIfNeeded();
  // The first weekday sits in the rightmost 44-point column of the 311-point header.
  EXPECT_DOUBLE_EQ(311 - 44, header->headerLabels()[0]->frame().origin.x);  // the first weekday at the right
  EXPECT_DOUBLE_EQ(0, header->headerLabels()[6]->frame().origin.x);
  // Labels start 20 points above the bottom of the 68-point header.
  EXPECT_DOUBLE_EQ(68 - 20, header->headerLabels()[0]->frame().origin.y);
}

TEST_F(MonthGridTest, ThemeChangesRecolourBadgesAndTheNumbersAboveThem) {
  pin("en_US", "UTC");
  auto grid = makeGrid(420, countRecordings({"2026-03-10 12:00"}));
  // Selecting the 10th gives the row a selected button to check the colours on.
  grid->setSelectedDate(localDate("2026-03-10"));
  auto row = rowAt(*grid, localDate("2026-03-10"));
  ASSERT_TRUE(row);
  switchTheme("Green");
  const auto& theme = UIAppearance::shared();
  // Tuesday the 10th, column 2 in Sunday-first weeks, has a recording.
  auto counted = row->dayButtons()[2];
  EXPECT_EQ(theme.lightBarBackgroundColor(), counted->detailLabel()->backgroundColor());
  EXPECT_EQ(theme.tintColor(), counted->titleColorForState(UIControlStateNormal));
  // The selected day's badge takes the theme's tint as its background.
  EXPECT_EQ(theme.tintColor(), row->selectedButton()->detailLabel()->backgroundColor());
  EXPECT_EQ(theme.lightTextColor(), counted->detailLabel()->textColor());
  // Wednesday the 11th has no recordings, so its badge is hidden.
  auto plain = row->dayButtons()[3];
  EXPECT_EQ(theme.textColor(), plain->titleColorForState(UIControlStateNormal));
  EXPECT_TRUE(plain->detailLabel()->isHidden());
}

TEST_F(MonthGridTest, BadgesStartAtTenPointsAndTakeTwelveWhenTheTextSizeChanges) {
  pin("en_US", "UTC");
  auto row = MonthGridRowCell::initWithCalendar(NSCalendar::currentCalendar(), "row");
  row->setFirstOfMonth(localDate("2026-03-01"));
  row->setBeginningDate(localDate("2026-03-08"));
  // Before any text-size change, badges use 10-point type.
  EXPECT_DOUBLE_EQ(10, row->dayButtons()[0]->detailLabel()->font().pointSize());
  // Posting the notification directly stands for the user changing text size; titles move to 16
  // points and badges to 12.
  NSNotificationCenter::defaultCenter().postNotificationName(UIContentSizeCategoryDidChangeNotification);
  for (const auto& button : row->dayButtons()) {
    EXPECT_DOUBLE_EQ(12, button->detailLabel()->font().pointSize());
    EXPECT_DOUBLE_EQ(16, button->titleLabel()->font().pointSize());
  }
  // The today button's badge follows the same change.
  EXPECT_DOUBLE_EQ(12, row->todayButton()->detailLabel()->font().pointSize());
}
