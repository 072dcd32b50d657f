// The list template's data side: search narrowing and clearing, the search bar's first pull, the
// index helpers, tap-to-play with the list as the queue, and insertion rows under a filter.
#include <gtest/gtest.h>

#include "audio/PlayingCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UITestDriver.h"
#include "shell/ControllerFactory.h"
#include "shell/MainViewController.h"
#include "screens/PlayViewController.h"
#include "tests/browser/ListTemplateFixture.h"

namespace {
// Builds an item from a bare path and sets its display name to the same text, so each mask case
// compares against exactly the name written in it.
std::shared_ptr<RecordItem> named(const std::string& name) {
  auto item = RecordItem::initWithPath(name);
  item->setCustomDisplayName(name);
  return item;
}
}  // namespace

// Matching is a case-insensitive substring test on the display name. The empty key matches every
// name, even an empty one, and a non-empty key never matches an empty name. Only case is folded,
// not accents, so "a" misses "Bär". The key is used as given, so the trailing blank in "12 " makes
// it miss; blanks are trimmed only on the search bar's path.
TEST(ListTemplateMaskTest, AKeyMatchesNamesThatContainItWhateverTheCase) {
  struct Case {
    std::string key, name;
    bool matches;
  };
  const Case cases[] = {
      {"REC", "Recording 12", true}, {"REC", "my rec", true},  {"rec", "Interview", false},
      {"", "Interview", true},       {"", "", true},           {"x", "", false},
      {"ä", "Bär", true},            {"a", "Bär", false},      {"12 ", "Recording 12", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " / " + c.name);
    EXPECT_EQ(ContentTableViewController::maskWithKey(c.key, named(c.name)), c.matches);
  }
}

TEST_F(ListTemplateTest, SearchNarrowsTheListAndCancelClearsIt) {
  // Beta holds 20 recordings and no sub-folders, so the unfiltered list has 20 rows in one group.
  auto list = showList("Beta");
  ASSERT_EQ(list->rowNames().size(), 20u);
  auto bar = list->searchBar();
  ASSERT_TRUE(bar->typeText("  recording 1"));
  EXPECT_EQ(list->searchKey(), "recording 1") << "blanks at both ends are not part of the key";
  // Only 10 to 19 contain "recording 1": "Recording 01" contains "recording 0", and "Recording 20"
  // has no "1" after the blank. The rows keep the folder's order, newest file time first.
  const std::vector<std::string> tens{"Recording 19", "Recording 18", "Recording 17", "Recording 16", "Recording 15",
                                      "Recording 14", "Recording 13", "Recording 12", "Recording 11", "Recording 10"};
  EXPECT_EQ(list->rowNames(), tens);
  EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 10);
  ASSERT_EQ(list->playRecords()->size(), 10u) << "the queue follows the filter";

  // The cleared search takes effect through the run loop, so the loop runs before the rows are
  // counted.
  bar->clickCancelButton();
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(bar->text(), "");
  EXPECT_EQ(list->rowNames().size(), 20u);
  EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 20);

  // Three blanks trim to an empty key, which matches every row.
  ASSERT_TRUE(bar->typeText("   "));
  EXPECT_EQ(list->rowNames().size(), 20u) << "blanks only filter nothing";
}

// Starting a search drops the current item from the player, deselects the playing row and shows
// the search bar's Cancel button.
TEST_F(ListTemplateTest, BeginningASearchClosesThePlaybackPanelAndClearsTheQueue) {
  auto list = showList("Beta");
  UITestDriver::tapRow(list->tableView(), rowOf(list, "Recording 01"));
  RunLoop::main().runUntilIdle();
  ASSERT_TRUE(PlayingCenter::shared()->currentItem());
  list->searchBar()->typeText("r");
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(PlayingCenter::shared()->currentItem());
  EXPECT_FALSE(list->tableView()->indexPathForSelectedRow());
  EXPECT_TRUE(list->searchBar()->showsCancelButton());
}

// The bar becomes the table header only when the content is pulled past its top, that is at a
// negative offset. Once installed it stays, whatever the scroll. After disableSearch the bar is
// gone and a pull installs nothing.
TEST_F(ListTemplateTest, TheSearchBarAppearsOnTheFirstPullAndStays) {
  auto list = showList("Beta");
  auto table = list->tableView();
  EXPECT_FALSE(table->tableHeaderView());
  table->setContentOffset(CGPointMake(0, 120), false);
  EXPECT_FALSE(table->tableHeaderView()) << "scrolling down installs nothing";
  table->setContentOffset(CGPointMake(0, -20), false);
  EXPECT_EQ(table->tableHeaderView(), list->searchBar());
  table->setContentOffset(CGPointMake(0, 300), false);
  EXPECT_EQ(table->tableHeaderView(), list->searchBar());

  list->disableSearch();
  EXPECT_FALSE(list->searchBar());
  EXPECT_FALSE(table->tableHeaderView());
  table->setContentOffset(CGPointMake(0, -20), false);
  EXPECT_FALSE(table->tableHeaderView());
}

// Alpha shows 22 rows in a single group, 20 recordings and two folders, so row 22, section 1 and
// row -1 all fall outside it.
TEST_F(ListTemplateTest, IndexHelpersAnswerNothingOutsideTheGroups) {
  auto list = showList("Alpha");
  EXPECT_FALSE(list->itemForIndexPath(NSIndexPath::indexPathForRow(22, 0)));
  EXPECT_FALSE(list->itemForIndexPath(NSIndexPath::indexPathForRow(0, 1)));
  EXPECT_FALSE(list->itemForIndexPath(NSIndexPath::indexPathForRow(-1, 0)));
  // Sub B was made at 1.7e9 + 101, after Sub A at + 100, so it heads the folders and the list.
  auto first = list->itemForIndexPath(NSIndexPath::indexPathForRow(0, 0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->displayFilename(), "Sub B") << "folders lead, newest first";
  // itemsForIndexPaths skips a path that resolves to nothing instead of failing. Of row 99 and row
  // 1, only row 1 yields an item.
  EXPECT_EQ(list->itemsForIndexPaths({NSIndexPath::indexPathForRow(99, 0), NSIndexPath::indexPathForRow(1, 0)}).size(), 1u);
  // Beta is a folder of the library root, not a row of Alpha's list.
  EXPECT_FALSE(list->indexPathForItem(folder("Beta")));
  // recordsGroupArray() returns the list's own groups, so clearing it leaves the index helpers no
  // group to search.
  list->recordsGroupArray().clear();
  EXPECT_FALSE(list->indexPathForItem(first)) << "no groups";
}

TEST_F(ListTemplateTest, TappingPlaysWithTheListAsTheQueue) {
  auto list = showList("Alpha");
  auto table = list->tableView();
  auto player = PlayingCenter::shared();
  // Recording 17 is file 17, and (17 − 1) % 4 = 0 picks the first of the fixture's formats, WAV.
  auto first = itemNamed(list, "Recording 17");  // a WAV
  ASSERT_TRUE(first);

  ASSERT_TRUE(UITestDriver::tapRow(table, rowOf(list, "Recording 17")));
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(player->items(), list->playRecords()) << "the very list is the queue";
  EXPECT_EQ(player->items()->size(), 20u) << "folders are left out";
  EXPECT_EQ(player->currentItem(), first);
  EXPECT_FALSE(player->isPlaying()) << "nothing played before the tap: it waits";
  EXPECT_EQ(table->indexPathForSelectedRow(), rowOf(list, "Recording 17")) << "the row stays selected";
  EXPECT_FALSE(ControllerFactory::playViewController()->view()->isHidden());

  // Later taps on the selected row toggle playback: play, then pause, then play.
  UITestDriver::tapRow(table, rowOf(list, "Recording 17"));
  EXPECT_TRUE(player->isPlaying()) << "the second tap starts it";
  UITestDriver::tapRow(table, rowOf(list, "Recording 17"));
  EXPECT_FALSE(player->isPlaying()) << "the third pauses it";
  UITestDriver::tapRow(table, rowOf(list, "Recording 17"));
  ASSERT_TRUE(player->isPlaying());

  // Tapping another row while playing switches the current item and keeps playing.
  UITestDriver::tapRow(table, rowOf(list, "Recording 13"));
  EXPECT_EQ(player->currentItem(), itemNamed(list, "Recording 13"));
  EXPECT_TRUE(player->isPlaying()) << "another row while playing starts at once";
  std::vector<std::string> queue;
  // The queue holds only recordings, newest first, so Recording 20 leads it and Recording 01 ends
  // it.
  for (const auto& item : *player->items()) queue.push_back(item->displayFilename());
  EXPECT_EQ(queue.front(), "Recording 20");
  EXPECT_EQ(queue.back(), "Recording 01");
}

// A folder row joins neither playback nor selection; the tap only clears its unread mark.
TEST_F(ListTemplateTest, TappingAnUnreadFolderMarksItReadWithoutSelectingIt) {
  auto list = showList("Alpha");
  auto sub = itemNamed(list, "Sub A");
  sub->setIsRead(false);
  ASSERT_FALSE(sub->isRead());
  UITestDriver::tapRow(list->tableView(), rowOf(list, "Sub A"));
  EXPECT_TRUE(sub->isRead());
  EXPECT_FALSE(list->tableView()->indexPathForSelectedRow());
  EXPECT_FALSE(PlayingCenter::shared()->currentItem());
}

// Gamma's table is cut to 300 points, so at offset 0 rows 0 to 3 are whole and row 4 is cut at the
// bottom edge.
TEST_F(ListTemplateTest, ARowIsScrolledIntoViewOnlyWhenItIsNotFullyVisible) {
  auto list = showList("Gamma");
  auto table = list->tableView();
  table->setFrame(CGRectMake(0, 0, 390, 300));  // five rows of 60 points
  table->layoutIfNeeded();
  struct Case {
    double offset;
    NSInteger row;
    double expected;
  };
  // Rows start below the 30-point section header: row r spans 30 + 60 r to 90 + 60 r. A row
  // scrolled to the top goes below the header, which stays pinned over the top edge.
  const Case cases[] = {
      {0, 2, 0},      // fully visible in the middle: nothing moves
      {0, 3, 0},      // the last fully visible row
      {0, 4, 30},     // cut off at the bottom: scrolled to the bottom
      {0, 10, 390},   // below the visible area
      {350, 5, 300},  // half hidden under the top edge: scrolled to the top, below the header
      {100, 2, 120},  // less than a row's height below the top edge: to the top as well
      {600, 1, 60},   // above the visible area
  };
  // Worked cases: row 4 spans 270 to 330, so at offset 0 its bottom passes the 300-point edge and
  // the table scrolls by 330 − 300 = 30. At offset 100, row 2 starts 150 − 100 = 50 points below
  // the edge. That is less than one row's height, so it counts as not fully visible and is moved
  // to 150 − 30 = 120.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    table->setContentOffset(CGPointMake(0, c.offset), false);
    list->visableIndexPathIfNeed(NSIndexPath::indexPathForRow(c.row, 0), false);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, c.expected);
  }
}

// "Recording 0" leaves 01 to 09 shown. The folder orders its children newest first by file time,
// and Recording n was written at 1.7e9 + n.
TEST_F(ListTemplateTest, AnInsertionUnderAFilterLandsAtAValidRow) {
  auto list = showList("Beta");
  list->searchBar()->typeText("Recording 0");
  ASSERT_EQ(list->rowNames().size(), 9u);
  auto beta = folder("Beta");
  // At 1.7e9 + 50 the new file is newer than every recording, so it becomes child 0 of the folder
  // and row 0 of the filtered group.
  makeFile(documents() / "Beta" / "Recording 00.wav", 1.7e9 + 50);
  size_t index = 0;
  auto added = beta->insertChild("Recording 00.wav", &index);
  ASSERT_TRUE(added);
  ASSERT_EQ(index, 0u) << "the newest child of the folder";
  EXPECT_EQ(list->rowForInsertedItem(added, 0, index), 0u);

  // 1.7e9 + 5.5 falls between Recording 06 (+6) and Recording 05 (+5).
  makeFile(documents() / "Beta" / "Recording 05b.wav", 1.7e9 + 5.5);
  auto between = beta->insertChild("Recording 05b.wav", &index);
  ASSERT_TRUE(between);
  ASSERT_EQ(index, 16u) << "after 00, the eleven of 20 to 10, and 09 to 06";
  // Of the rows shown only 09 to 06 come before it: row 4 of the 9, though the folder's index
  // lies past the group's end.
  EXPECT_EQ(list->rowForInsertedItem(between, 0, index), 4u);

  // Interview.wav is the newest file (+60), but its name lacks "recording 0", so it gets no row.
  // The list has only group 0, so group 3 yields no row either.
  makeFile(documents() / "Beta" / "Interview.wav", 1.7e9 + 60);
  auto hidden = beta->insertChild("Interview.wav", &index);
  EXPECT_FALSE(list->rowForInsertedItem(hidden, 0, index)) << "the filter hides it";
  EXPECT_FALSE(list->rowForInsertedItem(added, 3, 0)) << "no such group";
}
