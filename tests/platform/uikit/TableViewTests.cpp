// Tables: batch updates checked against the data source, selection in and out of editing,
// geometry and scrolling, reuse, automatic heights, swipe actions and user moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/uikit/UIKitFailure.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewController.h"
#include "tests/platform/uikit/GeometryPrint.h"

namespace {

using Sections = std::vector<std::vector<std::string>>;

// Lets gtest print index paths through description(), which writes "{section, row}", e.g. ip(0, 2)
// prints "{0, 2}".
inline void PrintTo(const NSIndexPath& ip, std::ostream* os) { *os << ip.description(); }

// A data source and delegate over nested string lists that records what the table tells it.
class ListSource : public UITableViewDataSource, public UITableViewDelegate {
 public:
  // The model, one string list per section; the table's counts and cell texts are read from it.
  Sections data;
  std::vector<std::string> log;
  // Counts only cells built because dequeue returned none, so a test can bound how many cells
  // scrolling creates.
  int cellsMade = 0;
  std::function<CGFloat(const NSIndexPath&)> rowHeight;  // empty: the table's own
  std::vector<std::shared_ptr<UITableViewRowAction>> actions;
  // When set, cellForRowAtIndexPath returns null so the table's failure path can be checked.
  bool returnNoCell = false;
  bool titled = false;  // every section has a header

  std::optional<std::string> titleForHeaderInSection(UITableView&, NSInteger section) override {
    if (!titled) return std::nullopt;
    return "Section " + std::to_string(section);
  }

  NSInteger numberOfSectionsInTableView(UITableView&) override { return NSInteger(data.size()); }
  NSInteger numberOfRowsInSection(UITableView&, NSInteger section) override {
    return NSInteger(data[size_t(section)].size());
  }
  // Tries the "Cell" reuse queue first and builds a new cell only when it is empty, then sets the
  // text for the row.
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& table, const NSIndexPath& ip) override {
    if (returnNoCell) return nullptr;
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
      cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
      ++cellsMade;
    }
    cell->textLabel()->setText(data[size_t(ip.section)][size_t(ip.row)]);
    return cell;
  }
  // When false, moveRowAtIndexPath refuses and leaves data untouched.
  bool reorders = true;
  // Removes the item before inserting it, so to.row indexes the list after the removal. Moving {0,
  // 0} to {1, 1} on {{s0r0, s0r1, s0r2}, {s1r0}} gives {{s0r1, s0r2}, {s1r0, s0r0}}.
  bool moveRowAtIndexPath(UITableView&, const NSIndexPath& from, const NSIndexPath& to) override {
    if (!reorders) return false;
    auto item = data[size_t(from.section)][size_t(from.row)];
    data[size_t(from.section)].erase(data[size_t(from.section)].begin() + from.row);
    data[size_t(to.section)].insert(data[size_t(to.section)].begin() + to.row, item);
    log.push_back("move " + from.description() + "->" + to.description());
    return true;
  }
  void commitEditingStyle(UITableView&, UITableViewCellEditingStyle style, const NSIndexPath& ip) override {
    // Logs "commitDelete" for the delete style and plain "commit" for any other style.
    log.push_back(std::string(style == UITableViewCellEditingStyle::Delete ? "commitDelete " : "commit ") +
                  ip.description());
  }

  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
    // With no rowHeight function set, nullopt leaves the table's own row height in use.
    if (!rowHeight) return std::nullopt;
    return rowHeight(ip);
  }
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& ip) override { log.push_back("select " + ip.description()); }
  void didDeselectRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
    log.push_back("deselect " + ip.description());
  }
  std::vector<std::shared_ptr<UITableViewRowAction>> editActionsForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
    return actions;
  }
  void willBeginEditingRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
    log.push_back("willBeginEditing " + ip.description());
  }
  void didEndEditingRowAtIndexPath(UITableView&, const std::optional<NSIndexPath>& ip) override {
    // The table may end editing with no index path; that case is logged as "null".
    log.push_back("didEndEditing " + (ip ? ip->description() : std::string("null")));
  }
};

// Owns the source through a shared_ptr while the table keeps it only weakly, so resetting source
// releases it. The constructor's reloadData loads the counts that later batch updates are checked
// against.
struct TableFixture {
  std::shared_ptr<ListSource> source = std::make_shared<ListSource>();
  std::shared_ptr<UITableView> table;

  explicit TableFixture(Sections data, CGRect frame = CGRectMake(0, 0, 320, 440)) {
    source->data = std::move(data);
    table = std::make_shared<UITableView>(frame);
    table->setDataSource(source);
    table->setDelegate(source);
    table->reloadData();
  }
  // Texts of the table's visible cells in the order visibleCells returns them.
  std::vector<std::string> shownTexts() {
    std::vector<std::string> texts;
    for (auto& cell : table->visibleCells()) texts.push_back(cell->textLabel()->text());
    return texts;
  }
};

// Builds labelled rows per section, e.g. numbered({3, 2}) gives {{"s0r0", "s0r1", "s0r2"},
// {"s1r0", "s1r1"}}.
Sections numbered(std::vector<int> sizes) {
  Sections s;
  for (size_t i = 0; i < sizes.size(); ++i) {
    s.emplace_back();
    for (int r = 0; r < sizes[i]; ++r) s.back().push_back("s" + std::to_string(i) + "r" + std::to_string(r));
  }
  return s;
}

// Takes section first, the reverse of indexPathForRow's (row, section) order.
NSIndexPath ip(NSInteger section, NSInteger row) { return NSIndexPath::indexPathForRow(row, section); }

// changeData edits the model and update tells the table about it; fails says whether exactly one
// "Invalid update" failure must be reported.
struct UpdateCase {
  const char* name;
  std::function<void(Sections&)> changeData;
  std::function<void(UITableView&)> update;
  bool fails;
};

class BatchUpdate : public ::testing::TestWithParam<UpdateCase> {};

// Whether or not an update's counts add up, the table must end up matching the data source. With 3
// + 2 rows at 44 points, every row fits the 440-point frame, so shownTexts can be compared with
// all rows.
TEST_P(BatchUpdate, MustLeaveTheDataSourceWithTheCountsItDescribes) {
  const auto& c = GetParam();
  TableFixture f(numbered({3, 2}));
  // Collects the failures UIKit reports so the test can count them and read their messages.
  UIKitFailureCapture failures;
  c.changeData(f.source->data);
  c.update(*f.table);

  EXPECT_EQ(failures.count(), c.fails ? 1u : 0u);
  if (c.fails) {
    // A failing case must say "Invalid update" in its first reported failure.
    EXPECT_NE(failures.failures().front().find("Invalid update"), std::string::npos);
  }
  // Either way the table ends up showing exactly what the data source holds.
  ASSERT_EQ(f.table->numberOfSections(), NSInteger(f.source->data.size()));
  std::vector<std::string> expected;
  for (size_t s = 0; s < f.source->data.size(); ++s) {
    EXPECT_EQ(f.table->numberOfRowsInSection(NSInteger(s)), NSInteger(f.source->data[s].size()));
    expected.insert(expected.end(), f.source->data[s].begin(), f.source->data[s].end());
  }
  EXPECT_EQ(f.shownTexts(), expected);
}

// In these cases the counts after an update must equal the counts before, plus inserts, minus
// deletes, with moves moving a row between sections. Reloaded rows and sections are exempt, so a
// reloaded section may change its row count. A section whose rows are all deleted stays, holding
// zero rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchUpdate,
    ::testing::Values(
        UpdateCase{"insertMatchingData", [](Sections& d) { d[0].insert(d[0].begin() + 1, "new"); },
                   [](UITableView& t) { t.insertRowsAtIndexPaths({ip(0, 1)}, UITableViewRowAnimation::Automatic); }, false},
        UpdateCase{"deleteWithoutRemovingData", [](Sections&) {},
                   [](UITableView& t) { t.deleteRowsAtIndexPaths({ip(0, 0)}, UITableViewRowAnimation::Automatic); }, true},
        UpdateCase{"insertOneWhenTwoWereAdded", [](Sections& d) { d[1].push_back("a"); d[1].push_back("b"); },
                   [](UITableView& t) { t.insertRowsAtIndexPaths({ip(1, 2)}, UITableViewRowAnimation::Automatic); }, true},
        UpdateCase{"twoDeletesInOneBatch", [](Sections& d) { d[0].erase(d[0].begin()); d[0].erase(d[0].begin() + 1); },
                   [](UITableView& t) {
                     // Within one batch both deletes name rows as they were before it: on s0r0,
                     // s0r1, s0r2 they remove rows 0 and 2, which is exactly what changeData's two
                     // erases do.
                     t.beginUpdates();
                     t.deleteRowsAtIndexPaths({ip(0, 0)}, UITableViewRowAnimation::Fade);
                     t.deleteRowsAtIndexPaths({ip(0, 2)}, UITableViewRowAnimation::Fade);
                     t.endUpdates();
                   }, false},
        UpdateCase{"deleteAndInsertInOneBatch", [](Sections& d) { d[0].erase(d[0].begin()); d[1].push_back("x"); },
                   [](UITableView& t) {
                     // The delete in section 0 and the insert at row 2 of section 1 are checked as
                     // one change of counts, taken together at endUpdates.
                     t.beginUpdates();
                     t.deleteRowsAtIndexPaths({ip(0, 0)}, UITableViewRowAnimation::Fade);
                     t.insertRowsAtIndexPaths({ip(1, 2)}, UITableViewRowAnimation::Fade);
                     t.endUpdates();
                   }, false},
        UpdateCase{"moveAcrossSectionsWithData", [](Sections& d) { d[1].insert(d[1].begin(), d[0][2]); d[0].pop_back(); },
                   [](UITableView& t) { t.moveRowAtIndexPath(ip(0, 2), ip(1, 0)); }, false},
        UpdateCase{"moveAcrossSectionsWithoutData", [](Sections&) {},
                   [](UITableView& t) { t.moveRowAtIndexPath(ip(0, 2), ip(1, 0)); }, true},
        UpdateCase{"insertSectionWithData", [](Sections& d) { d.insert(d.begin() + 1, {"n0", "n1"}); },
                   [](UITableView& t) { t.insertSections({1}, UITableViewRowAnimation::Automatic); }, false},
        UpdateCase{"deleteSectionKeptInData", [](Sections&) {},
                   [](UITableView& t) { t.deleteSections({0}, UITableViewRowAnimation::Automatic); }, true},
        UpdateCase{"deleteRowOutsideTheSection", [](Sections& d) { d[1].pop_back(); },
                   [](UITableView& t) { t.deleteRowsAtIndexPaths({ip(1, 5)}, UITableViewRowAnimation::Automatic); }, true},
        UpdateCase{"reloadKeepsCounts", [](Sections& d) { d[0][1] = "changed"; },
                   [](UITableView& t) { t.reloadRowsAtIndexPaths({ip(0, 1)}, UITableViewRowAnimation::None); }, false},
        UpdateCase{"reloadedSectionMayChangeItsCount", [](Sections& d) { d[1] = {"only"}; },
                   [](UITableView& t) { t.reloadSections({1}, UITableViewRowAnimation::None); }, false},
        UpdateCase{"emptiedSectionStays", [](Sections& d) { d[1].clear(); },
                   [](UITableView& t) { t.deleteRowsAtIndexPaths({ip(1, 0), ip(1, 1)}, UITableViewRowAnimation::Automatic); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A table outlives a released data source: it then has no sections, so an update that removes
// every section adds up, and nothing is asked of the missing source.
TEST(TableView, UpdateAfterTheDataSourceWasReleasedEmptiesTheTable) {
  TableFixture f(numbered({2, 3}));
  f.table->selectRowAtIndexPath(ip(1, 1), false, UITableViewScrollPosition::None);
  // Once the weak reference is gone, the table answers zero sections.
  f.source.reset();  // the table held it weakly
  UIKitFailureCapture failures;
  // Two sections before, minus two deleted, matches the zero sections the missing source now
  // gives, so no failure is reported.
  f.table->deleteSections({0, 1}, UITableViewRowAnimation::Automatic);
  EXPECT_EQ(failures.count(), 0u);
  EXPECT_EQ(f.table->numberOfSections(), 0);
  EXPECT_TRUE(f.table->visibleCells().empty());
  // The selection at {1, 1} goes away with its section.
  EXPECT_FALSE(f.table->indexPathForSelectedRow());
  // Deleting only one of the two does not add up: a loud failure, not a crash.
  TableFixture g(numbered({2, 3}));
  g.source.reset();
  // Two sections minus one deleted expects one, but the missing source gives zero: one failure,
  // and the table still drops to zero sections.
  g.table->deleteSections({0}, UITableViewRowAnimation::Automatic);
  // The count is cumulative on the same capture; f reported none, so this one failure comes from
  // g.
  EXPECT_EQ(failures.count(), 1u);
  EXPECT_EQ(g.table->numberOfSections(), 0);
}

TEST(TableView, KeepsSelectionAndCellsOnTheirRowsThroughAnUpdate) {
  TableFixture f(numbered({3}));
  f.table->selectRowAtIndexPath(ip(0, 1), false, UITableViewScrollPosition::None);
  auto selectedCell = f.table->cellForRowAtIndexPath(ip(0, 1));
  f.source->data[0].insert(f.source->data[0].begin(), "top");
  // Inserting above shifts the selected row from {0, 1} to {0, 2}; the same cell object follows
  // it, still marked selected.
  f.table->insertRowsAtIndexPaths({ip(0, 0)}, UITableViewRowAnimation::Automatic);

  EXPECT_EQ(f.table->indexPathsForSelectedRows(), std::vector<NSIndexPath>{ip(0, 2)});
  EXPECT_EQ(f.table->cellForRowAtIndexPath(ip(0, 2)), selectedCell);
  EXPECT_TRUE(selectedCell->isSelected());
  EXPECT_EQ(f.shownTexts(), (std::vector<std::string>{"top", "s0r0", "s0r1", "s0r2"}));

  // Deleting the selected row drops the selection without telling the delegate.
  f.source->log.clear();
  // Index 2 now holds "s0r1", the selected row.
  f.source->data[0].erase(f.source->data[0].begin() + 2);
  f.table->deleteRowsAtIndexPaths({ip(0, 2)}, UITableViewRowAnimation::Automatic);
  EXPECT_TRUE(f.table->indexPathsForSelectedRows().empty());
  // Removing the selection this way sends no deselect callback.
  EXPECT_TRUE(f.source->log.empty());
}

// One selection scenario: the table's flags, the rows tapped in section 0 in order, the rows
// selected afterwards and the delegate callbacks expected.
struct SelectionCase {
  const char* name;
  bool editing;
  bool duringEditing;          // allowsSelectionDuringEditing
  bool multipleDuringEditing;  // allowsMultipleSelectionDuringEditing
  bool multiple;               // allowsMultipleSelection
  std::vector<NSInteger> taps;
  std::vector<NSInteger> selectedRows;
  std::vector<std::string> log;
};

class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, FollowsTheModeOfTheTable) {
  const auto& c = GetParam();
  TableFixture f(numbered({4}));
  f.table->setAllowsSelectionDuringEditing(c.duringEditing);
  f.table->setAllowsMultipleSelectionDuringEditing(c.multipleDuringEditing);
  f.table->setAllowsMultipleSelection(c.multiple);
  // All flags are set before editing is switched on, so the taps see the final configuration.
  f.table->setEditing(c.editing, false);
  for (auto row : c.taps) f.table->tapRowAtIndexPath(ip(0, row));

  std::vector<NSIndexPath> expected;
  for (auto row : c.selectedRows) expected.push_back(ip(0, row));
  EXPECT_EQ(f.table->indexPathsForSelectedRows(), expected);
  EXPECT_EQ(f.source->log, c.log);
  for (auto& cell : f.table->visibleCells()) {
    auto row = f.table->indexPathForCell(cell)->row;
    // All four rows are visible, so every cell's selected flag must match whether its row is in
    // selectedRows.
    EXPECT_EQ(cell->isSelected(), std::count(c.selectedRows.begin(), c.selectedRows.end(), row) > 0) << row;
  }
}

// Outside editing, allowsMultipleSelection toggles rows. While editing, taps are refused unless a
// during-editing flag is set, and only allowsMultipleSelectionDuringEditing gives multiple
// selection there; the last case shows allowsMultipleSelection being ignored in editing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    ::testing::Values(
        SelectionCase{"singleReplacesTheRow", false, false, false, false, {0, 2}, {2},
                      {"select {0, 0}", "deselect {0, 0}", "select {0, 2}"}},
        SelectionCase{"multipleTogglesRows", false, false, false, true, {0, 2, 0}, {2},
                      {"select {0, 0}", "select {0, 2}", "deselect {0, 0}"}},
        SelectionCase{"editingRefusesTapsByDefault", true, false, false, false, {1}, {}, {}},
        SelectionCase{"editingWithSingleSelection", true, true, false, false, {1, 3}, {3},
                      {"select {0, 1}", "deselect {0, 1}", "select {0, 3}"}},
        SelectionCase{"editingWithMultipleSelection", true, false, true, false, {0, 3, 1, 0}, {1, 3},
                      {"select {0, 0}", "select {0, 3}", "select {0, 1}", "deselect {0, 0}"}},
        SelectionCase{"multipleOutsideEditingDoesNotCarryIntoEditing", true, true, false, true, {0, 1}, {1},
                      {"select {0, 0}", "deselect {0, 0}", "select {0, 1}"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TableView, ChangingEditingModeClearsTheSelection) {
  TableFixture f(numbered({3}));
  f.table->setAllowsMultipleSelectionDuringEditing(true);
  f.table->setEditing(true, true);
  f.table->tapRowAtIndexPath(ip(0, 0));
  f.table->tapRowAtIndexPath(ip(0, 2));
  ASSERT_EQ(f.table->indexPathsForSelectedRows().size(), 2u);
  // Leaving editing drops both selected rows.
  f.table->setEditing(false, true);
  EXPECT_TRUE(f.table->indexPathsForSelectedRows().empty());
  EXPECT_FALSE(f.table->indexPathForSelectedRow().has_value());
}

TEST(TableView, PlacesRowsHeadersAndFootersAndFindsRowsByPoint) {
  struct TitledSource : ListSource {
    std::optional<std::string> titleForHeaderInSection(UITableView&, NSInteger s) override {
      return s == 1 ? std::optional<std::string>("Second") : std::nullopt;
    }
  };
  auto source = std::make_shared<TitledSource>();
  source->data = numbered({2, 3});
  // Row 1 of each section is 80 points and every other row is 40.
  source->rowHeight = [](const NSIndexPath& p) { return p.row == 1 ? 80.0 : 40.0; };
  auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 1000));
  table->setDataSource(source);
  table->setDelegate(source);
  table->setSectionHeaderHeight(30);
  table->reloadData();

  // Section 0: no header; rows 40 + 80. Section 1: header 30, rows 40 + 80 + 40.
  EXPECT_EQ(table->rectForRowAtIndexPath(ip(0, 1)), CGRectMake(0, 40, 320, 80));
  // Section 1's header starts where section 0's rows end: 40 + 80 = 120.
  EXPECT_EQ(table->rectForHeaderInSection(1), CGRectMake(0, 120, 320, 30));
  // 120 + 30 header + 40 + 80 = 270 is the top of row {1, 2}.
  EXPECT_EQ(table->rectForRowAtIndexPath(ip(1, 2)), CGRectMake(0, 270, 320, 40));
  // Section 1 has only three rows; an index past them gives a zero rectangle.
  EXPECT_EQ(table->rectForRowAtIndexPath(ip(1, 3)), CGRectZero);
  // 120 + 30 + 160 = 310 points in all.
  EXPECT_EQ(table->contentSize().height, 310);
  // Row {0, 1} spans 40 to 120, so 119.5 still falls in it.
  EXPECT_EQ(table->indexPathForRowAtPoint({10, 119.5}), ip(0, 1));
  EXPECT_EQ(table->indexPathForRowAtPoint({10, 125}), std::nullopt);  // on the header
  // Row {1, 0} starts at 150 (120 + 30), so its top edge counts as inside it.
  EXPECT_EQ(table->indexPathForRowAtPoint({10, 150}), ip(1, 0));
  // 400 lies past the 310 points of content.
  EXPECT_EQ(table->indexPathForRowAtPoint({10, 400}), std::nullopt);
  auto header = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(table->headerViewForSection(1));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->textLabel()->text(), "Second");
  // Section 0 has no title, so it gets no header view.
  EXPECT_EQ(table->headerViewForSection(0), nullptr);
}

// Every shown cell answers the row it shows (and the row its cell), whatever moved the cells: a
// scroll that reuses them, batch updates, a user move, a reload. A cell that left answers none.
struct ShownCellStep {
  const char* name;
  std::function<void(TableFixture&)> act;
};

// Lets gtest print a step by its name in parameter output.
void PrintTo(const ShownCellStep& step, std::ostream* os) { *os << step.name; }

class ShownCells : public ::testing::TestWithParam<std::vector<ShownCellStep>> {};

TEST_P(ShownCells, EachAnswersTheRowItShows) {
  // 75 rows of 44 points in a 300-point frame, so only a few rows show at a time and scrolling has
  // to reuse cells.
  TableFixture f(numbered({30, 5, 40}), CGRectMake(0, 0, 320, 300));
  for (const auto& step : GetParam()) {
    SCOPED_TRACE(step.name);
    // Captured before each step so the cells that leave the screen can be checked to answer no
    // row.
    auto before = f.table->visibleCells();
    step.act(f);
    auto shown = f.table->visibleCells();
    // A step that leaves nothing on screen stops the case, since the per-cell checks would pass
    // vacuously.
    ASSERT_FALSE(shown.empty());
    for (const auto& cell : shown) {
      auto row = f.table->indexPathForCell(cell);
      ASSERT_TRUE(row.has_value());
      EXPECT_EQ(cell->textLabel()->text(), f.source->data[size_t(row->section)][size_t(row->row)]);
      EXPECT_EQ(f.table->cellForRowAtIndexPath(*row), cell);
    }
    for (const auto& cell : before) {
      if (std::find(shown.begin(), shown.end(), cell) == shown.end()) {
        EXPECT_FALSE(f.table->indexPathForCell(cell));
      }
    }
  }
}

// Section 0 ends at 30 × 44 = 1320, so bounds from 1200 to 1500 show its last rows and most of
// section 1.
const ShownCellStep kScrollIntoSecondSection{"scroll", [](TableFixture& f) { f.table->setContentOffset({0, 1200}); }};
// At offset 100 the first shown row is {0, 2}, since 100 / 44 is about 2.3.
const ShownCellStep kScrollBack{"scrollBack", [](TableFixture& f) { f.table->setContentOffset({0, 100}); }};

INSTANTIATE_TEST_SUITE_P(
    TableView, ShownCells,
    ::testing::Values(
        std::vector<ShownCellStep>{kScrollIntoSecondSection, kScrollBack},
        std::vector<ShownCellStep>{
            kScrollBack,
            {"insertAbove",
             [](TableFixture& f) {
               // Two rows go in at the top of section 0, so every shown row's index moves down by
               // two while the texts stay.
               f.source->data[0].insert(f.source->data[0].begin(), {"new0", "new1"});
               f.table->insertRowsAtIndexPaths({ip(0, 0), ip(0, 1)}, UITableViewRowAnimation::Automatic);
             }},
            {"deleteShown",
             [](TableFixture& f) {
               f.source->data[0].erase(f.source->data[0].begin() + 4);
               f.table->deleteRowsAtIndexPaths({ip(0, 4)}, UITableViewRowAnimation::Automatic);
             }},
            {"reloadShown",
             [](TableFixture& f) {
               f.source->data[0][5] = "again";
               f.table->reloadRowsAtIndexPaths({ip(0, 5)}, UITableViewRowAnimation::Automatic);
             }},
            kScrollIntoSecondSection},
        std::vector<ShownCellStep>{
            kScrollIntoSecondSection,
            {"moveSection",
             [](TableFixture& f) {
               // The model's sections are swapped to match the table moving section 1 to position
               // 0.
               std::swap(f.source->data[0], f.source->data[1]);
               f.table->moveSection(1, 0);
             }},
            {"userMove",
             [](TableFixture& f) {
               // moveRowByUser only acts while editing, so editing is switched on first.
               f.table->setEditing(true, false);
               auto rows = f.table->indexPathsForVisibleRows();
               // Moves the first visible row to the place of the last visible one, through the
               // data source's moveRowAtIndexPath.
               f.table->moveRowByUser(rows.front(), rows.back());
             }},
            {"reloadData",
             [](TableFixture& f) {
               f.source->data[2][0] = "reloaded";
               f.table->reloadData();
             }}}),
    [](const auto& info) { return "Steps" + std::to_string(info.index); });

// The rows a rectangle meets, found by searching the sorted tops, are the rows whose rectangles it
// meets: across empty sections, headers and footers, rows of no height and the table's ends.
TEST(TableView, RowsInARectAreTheRowsWhoseRectanglesItMeets) {
  struct TitledSource : ListSource {
    std::optional<std::string> titleForHeaderInSection(UITableView&, NSInteger s) override {
      // Odd sections get a header and section 2 a footer, so empty and zero-height sections sit
      // between headers and footers.
      return s % 2 ? std::optional<std::string>("Header") : std::nullopt;
    }
    std::optional<std::string> titleForFooterInSection(UITableView&, NSInteger s) override {
      return s == 2 ? std::optional<std::string>("Footer") : std::nullopt;
    }
  };
  auto source = std::make_shared<TitledSource>();
  source->data = numbered({4, 0, 6, 3, 5});
  // Rows 1 and 4 of each section have no height; the others are 20 + 7 × row, e.g. row 0 is 20,
  // row 2 is 34, row 3 is 41.
  source->rowHeight = [](const NSIndexPath& p) { return p.row % 3 == 1 ? 0.0 : 20.0 + 7 * CGFloat(p.row); };
  auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 200));
  table->setDataSource(source);
  table->setDelegate(source);
  table->reloadData();
  const CGFloat end = table->contentSize().height;
  // Tops start 30 points above the content and run 30 past its end in steps of 9.5, with heights
  // from zero to the full 200-point frame.
  for (CGFloat top = -30; top < end + 30; top += 9.5) {
    for (CGFloat height : {0.0, 1.0, 35.0, 200.0}) {
      const CGRect rect = CGRectMake(0, top, 320, height);
      std::vector<NSIndexPath> expected;
      for (NSInteger s = 0; s < table->numberOfSections(); ++s)
        for (NSInteger r = 0; r < table->numberOfRowsInSection(s); ++r) {
          CGRect row = table->rectForRowAtIndexPath(ip(s, r));
          // Brute-force answer: rows of positive height whose span overlaps the rectangle, with
          // strict comparisons, so a rectangle that only touches a row's edge does not meet it.
          if (row.size.height > 0 && CGRectGetMaxY(row) > top && CGRectGetMinY(row) < top + height)
            expected.push_back(ip(s, r));
        }
      EXPECT_EQ(table->indexPathsForRowsInRect(rect), expected) << "top " << top << " height " << height;
    }
  }
}

// One scroll case: start offset, target row in the single section, requested position and the
// expected offset afterwards.
struct ScrollCase {
  const char* name;
  CGFloat startOffset;
  NSInteger row;
  UITableViewScrollPosition position;
  CGFloat expectedOffset;
  bool titled = false;  // the section has a header (28 points), pinned over the top while it scrolls
};

class ScrollToRow : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(ScrollToRow, MovesTheOffsetByThePositionWithinTheContent) {
  const auto& c = GetParam();
  TableFixture f(numbered({20}), CGRectMake(0, 0, 320, 220));  // 44-point rows, 880 points of content
  f.source->titled = c.titled;
  f.table->reloadData();
  // A titled section has a 28-point header above its rows, which shifts every row down by 28.
  const CGFloat header = c.titled ? 28 : 0;
  f.table->setContentOffset({0, c.startOffset});
  f.table->scrollToRowAtIndexPath(ip(0, c.row), c.position, false);
  EXPECT_EQ(f.table->contentOffset().y, c.expectedOffset);
  // The shown cells are the rows inside the new bounds, reused rather than made anew.
  auto rows = f.table->indexPathsForVisibleRows();
  ASSERT_FALSE(rows.empty());
  // Rows start at the header height and are 44 points each, so the first row shown is the one
  // under the new top. For "middle", 352 / 44 = 8; titled "top" gives (440 - 28) / 44 = 9.
  EXPECT_EQ(rows.front().row, NSInteger(std::max<CGFloat>(0, c.expectedOffset - header) / 44));
  // A 220-point frame shows about five 44-point rows, so twelve cells bound the making of new ones
  // while rows are reused.
  EXPECT_LE(f.source->cellsMade, 12);
}

// Untitled rows span 44 × row to 44 × (row + 1). Row 10 is 440..484: top gives 440, bottom 484 -
// 220 = 264, middle 462 - 110 = 352. None keeps a row already inside the bounds and otherwise
// moves the least: row 8 ends at 396, giving 176; row 2 starts at 88. Offsets are clamped to
// 0..660, since 880 - 220 = 660.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScrollToRow,
    ::testing::Values(ScrollCase{"top", 0, 10, UITableViewScrollPosition::Top, 440},
                      ScrollCase{"middle", 0, 10, UITableViewScrollPosition::Middle, 352},
                      ScrollCase{"bottom", 0, 10, UITableViewScrollPosition::Bottom, 264},
                      ScrollCase{"noneKeepsAVisibleRow", 100, 3, UITableViewScrollPosition::None, 100},
                      ScrollCase{"noneBelowGoesToBottom", 0, 8, UITableViewScrollPosition::None, 176},
                      ScrollCase{"noneAboveGoesToTop", 400, 2, UITableViewScrollPosition::None, 88},
                      ScrollCase{"topIsClampedAtTheEnd", 0, 19, UITableViewScrollPosition::Top, 660},
                      ScrollCase{"bottomIsClampedAtTheStart", 300, 0, UITableViewScrollPosition::Bottom, 0},
                      // Under a pinned section header a row at the top is hidden: it goes below.
                      ScrollCase{"topGoesBelowThePinnedHeader", 0, 10, UITableViewScrollPosition::Top, 440, true},
                      ScrollCase{"noneUnderThePinnedHeaderGoesBelowIt", 400, 8, UITableViewScrollPosition::None, 352,
                                 true},
                      ScrollCase{"noneKeepsARowBelowThePinnedHeader", 100, 3, UITableViewScrollPosition::None, 100, true},
                      ScrollCase{"firstRowOnTopShowsTheHeaderAtTheStart", 200, 0, UITableViewScrollPosition::Top, 0,
                                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// A footer the delegate builds for the table's width (text wrapped to it, its height following)
// is built anew when the table gets another width, as a split view's column does after launch.
TEST(TableView, FootersTheDelegateBuiltFollowANewWidth) {
  struct FooterSource : ListSource {
    // 320 points give 37.5 and 600 give 20.
    static CGFloat heightFor(CGFloat width) { return 12000 / width; }  // text that wraps taller when narrower
    std::optional<std::shared_ptr<UIView>> viewForFooterInSection(UITableView& table, NSInteger) override {
      const CGFloat width = table.bounds().size.width;
      auto footer = UIView::create(CGRectMake(0, 0, width, heightFor(width)));
      footer->addSubview(UILabel::create(CGRectMake(20, 0, width - 40, heightFor(width))));
      return footer;
    }
    std::optional<CGFloat> heightForFooterInSection(UITableView& table, NSInteger) override {
      return heightFor(table.bounds().size.width);
    }
  };
  auto source = std::make_shared<FooterSource>();
  source->data = numbered({2});
  // The table starts 1180 points wide, so its first footer is built for a width it later leaves.
  auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 1180, 600), UITableViewStyle::Grouped);
  table->setDataSource(source);
  table->setDelegate(source);
  table->reloadData();
  for (CGFloat width : {320.0, 600.0}) {
    SCOPED_TRACE(width);
    table->setFrame(CGRectMake(0, 0, width, 600));
    // After the frame changes, the layout pass must ask the delegate for the footer again at the
    // new width.
    table->layoutIfNeeded();
    auto footer = table->footerViewForSection(0);
    ASSERT_TRUE(footer);
    ASSERT_EQ(footer->subviews().size(), 1u);
    const CGRect label = footer->subviews().front()->frame();
    // A label built at the new width ends at 20 + (width - 40) = width - 20; one kept from the
    // 1180-point width would go past it.
    EXPECT_LE(CGRectGetMaxX(label), width - 20) << "the text stays inside the table";
    EXPECT_EQ(table->rectForFooterInSection(0).size.height, FooterSource::heightFor(width));
  }
}

TEST(TableView, AutomaticHeightsMeasureShownCellsAndEstimateTheRest) {
  class TallCell : public UITableViewCell {
   public:
    using UITableViewCell::UITableViewCell;
    CGFloat height = 44;
    // Reports its own height whatever size is offered, so the table's measured height is whatever
    // the source set.
    CGSize sizeThatFits(CGSize size) const override { return {size.width, height}; }
  };
  struct TallSource : ListSource {
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView&, const NSIndexPath& p) override {
      auto cell = std::make_shared<TallCell>();
      // Row r measures 100 + 10 × r, from 100 for row 0 to 190 for row 9.
      cell->height = 100 + 10 * CGFloat(p.row);
      return cell;
    }
  };
  auto source = std::make_shared<TallSource>();
  source->data = numbered({10});
  auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 250));
  table->setDataSource(source);
  table->setDelegate(source);
  // Automatic heights with a 50-point estimate: rows are measured only once they come on screen.
  table->setRowHeight(UITableViewAutomaticDimension);
  table->setEstimatedRowHeight(50);
  table->reloadData();

  // Estimated at 50, rows 0..4 came on screen and were measured (100 .. 140); measured, only
  // rows 0..2 fit in 250 points. The five rows never shown keep the estimate.
  EXPECT_EQ(table->rectForRowAtIndexPath(ip(0, 1)), CGRectMake(0, 100, 320, 110));
  EXPECT_EQ(table->indexPathsForVisibleRows(), (std::vector<NSIndexPath>{ip(0, 0), ip(0, 1), ip(0, 2)}));
  // 600 measured points plus 250 estimated, 850 in all.
  EXPECT_EQ(table->contentSize().height, 100 + 110 + 120 + 130 + 140 + 5 * 50);
  // Scrolling to the end measures the rows that come on screen there.
  table->scrollToRowAtIndexPath(ip(0, 9), UITableViewScrollPosition::Bottom, false);
  // Row 9 measures 100 + 90 = 190 once it has been shown.
  EXPECT_EQ(table->rectForRowAtIndexPath(ip(0, 9)).size.height, 190);
}

TEST(TableView, SwipeShowsTheDelegateActionsUntilTheRowIsReloaded) {
  TableFixture f(numbered({3}));
  std::vector<std::string> ran;
  f.source->actions = {
      UITableViewRowAction::rowActionWithStyle(UITableViewRowActionStyle::Normal, "Rename",
                                               [&](UITableViewRowAction&, const NSIndexPath& p) { ran.push_back("Rename " + p.description()); }),
      UITableViewRowAction::rowActionWithStyle(UITableViewRowActionStyle::Destructive, "Trash",
                                               [&](UITableViewRowAction&, const NSIndexPath& p) { ran.push_back("Trash " + p.description()); })};

  // A swipe returns the delegate's actions, marks the table as editing and opens them on that
  // row's cell.
  auto actions = f.table->swipeRowAtIndexPath(ip(0, 1));
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_TRUE(f.table->isEditing());
  EXPECT_TRUE(f.table->cellForRowAtIndexPath(ip(0, 1))->showingRowActions());
  // Tapping a shown action runs its handler with the swiped row's path; a title no action has
  // returns false.
  EXPECT_TRUE(f.table->tapRowActionWithTitle("Trash"));
  EXPECT_FALSE(f.table->tapRowActionWithTitle("Missing"));
  EXPECT_EQ(ran, std::vector<std::string>{"Trash {0, 1}"});
  EXPECT_TRUE(f.table->isEditing());  // the row stays open after its action ran

  // Reloading the open row closes it; the log shows the matching willBeginEditing and
  // didEndEditing pair.
  f.table->reloadRowsAtIndexPaths({ip(0, 1)}, UITableViewRowAnimation::None);
  EXPECT_FALSE(f.table->isEditing());
  EXPECT_EQ(f.source->log, (std::vector<std::string>{"willBeginEditing {0, 1}", "didEndEditing {0, 1}"}));
  // With the row closed, there are no actions left to tap.
  EXPECT_FALSE(f.table->tapRowActionWithTitle("Trash"));
}

TEST(TableView, SwipeWithoutDelegateActionsOffersDeleteThatCommits) {
  TableFixture f(numbered({2}));
  // With no delegate actions, the table offers a single "Delete".
  auto actions = f.table->swipeRowAtIndexPath(ip(0, 0));
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0]->title(), "Delete");
  // Tapping it commits through commitEditingStyle with the delete style.
  f.table->tapRowActionWithTitle("Delete");
  EXPECT_EQ(f.source->log.back(), "commitDelete {0, 0}");

  // Entering editing mode closes an open row first. In edit mode a swipe opens a row's actions, and
  // so does its delete control, which closes them again on a second tap; edit mode stays.
  f.table->setEditing(true, true);
  EXPECT_EQ(f.source->log.back(), "didEndEditing {0, 0}");
  EXPECT_EQ(f.table->swipeRowAtIndexPath(ip(0, 1)).size(), 1u);
  // The first tap on the delete control closes the open swipe while the table stays in edit mode.
  EXPECT_TRUE(f.table->tapEditingControlAtIndexPath(ip(0, 1)));
  EXPECT_FALSE(f.table->swipedRow().has_value());
  EXPECT_TRUE(f.table->isInEditMode());
  // A second tap opens the row's actions again without committing anything.
  EXPECT_TRUE(f.table->tapEditingControlAtIndexPath(ip(0, 1)));
  EXPECT_EQ(f.table->swipedRow(), std::optional<NSIndexPath>(ip(0, 1)));
  EXPECT_NE(f.source->log.back(), "commitDelete {0, 1}") << "the control only shows the action";
  EXPECT_TRUE(f.table->tapRowActionWithTitle("Delete"));
  EXPECT_EQ(f.source->log.back(), "commitDelete {0, 1}");
  EXPECT_TRUE(f.table->isInEditMode());
  // A table that selects several rows while editing (selection circles) takes no swipe.
  f.table->endSwipe();
  f.table->setAllowsMultipleSelectionDuringEditing(true);
  // With multiple selection during editing on, a swipe returns no actions.
  EXPECT_TRUE(f.table->swipeRowAtIndexPath(ip(0, 0)).empty());
}

TEST(TableView, UserMoveUpdatesDataSourceAndTableTogether) {
  TableFixture f(numbered({3, 1}));
  // Returns false and changes nothing while the table is not editing.
  EXPECT_FALSE(f.table->moveRowByUser(ip(0, 0), ip(1, 0)));  // only while editing
  f.table->setEditing(true, false);
  // A data source that does not reorder keeps the row, and so does the table.
  f.source->reorders = false;
  // The source refuses, so the table keeps its counts and cells as they were.
  EXPECT_FALSE(f.table->moveRowByUser(ip(0, 0), ip(1, 1)));
  EXPECT_EQ(f.table->numberOfRowsInSection(0), 3);
  EXPECT_EQ(f.shownTexts(), (std::vector<std::string>{"s0r0", "s0r1", "s0r2", "s1r0"}));
  f.source->reorders = true;
  // The move succeeds: the source's model and the table's per-section counts change together,
  // section 0 from 3 to 2 and section 1 from 1 to 2.
  EXPECT_TRUE(f.table->moveRowByUser(ip(0, 0), ip(1, 1)));
  EXPECT_EQ(f.source->data, (Sections{{"s0r1", "s0r2"}, {"s1r0", "s0r0"}}));
  EXPECT_EQ(f.table->numberOfRowsInSection(0), 2);
  EXPECT_EQ(f.table->numberOfRowsInSection(1), 2);
  EXPECT_EQ(f.shownTexts(), (std::vector<std::string>{"s0r1", "s0r2", "s1r0", "s0r0"}));
  // A later update is checked against the moved counts.
  UIKitFailureCapture failures;
  f.source->data[1].push_back("x");
  // Section 1 holds two rows after the move, so one insert at row 2 makes three and matches the
  // model.
  f.table->insertRowsAtIndexPaths({ip(1, 2)}, UITableViewRowAnimation::Automatic);
  EXPECT_EQ(failures.count(), 0u);
}

TEST(TableView, MissingCellsAndUnregisteredIdentifiersFailLoudly) {
  TableFixture f(numbered({1}));
  UIKitFailureCapture failures;
  // Asking for an identifier that was never registered, with an index path, returns null and
  // reports one failure.
  EXPECT_EQ(f.table->dequeueReusableCellWithIdentifier("Nobody", ip(0, 0)), nullptr);
  EXPECT_EQ(failures.count(), 1u);
  f.table->registerClass<UITableViewCell>("Known");
  // A registered class lets the call build a cell with that identifier, with no further failure.
  auto cell = f.table->dequeueReusableCellWithIdentifier("Known", ip(0, 0));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->reuseIdentifier(), "Known");
  EXPECT_EQ(failures.count(), 1u);

  f.source->returnNoCell = true;
  // The source returns null for the one row; the reload reports that as one more failure and shows
  // no cell.
  f.table->reloadData();
  EXPECT_EQ(failures.count(), 2u);
  EXPECT_TRUE(f.table->visibleCells().empty());
}

}  // namespace

namespace {

// Headers made by the delegate from a reuse queue, and the section index.
class IndexedSource : public ListSource {
 public:
  // Counts header views built because the reuse queue was empty.
  int headersMade = 0;
  std::optional<std::shared_ptr<UIView>> viewForHeaderInSection(UITableView& table, NSInteger section) override {
    auto header = table.dequeueReusableHeaderFooterViewWithIdentifier("Header");
    if (!header) {
      header = std::make_shared<UITableViewHeaderFooterView>("Header");
      ++headersMade;
    }
    header->textLabel()->setText("Section " + std::to_string(section));
    return header;
  }
  std::vector<std::string> sectionIndexTitlesForTableView(UITableView&) override {
    std::vector<std::string> titles;
    // One letter per section starting at "A", so six sections give "A" to "F".
    for (size_t s = 0; s < data.size(); ++s) titles.push_back(std::string(1, char('A' + s)));
    return titles;
  }
};

TEST(TableView, ReusesHeaderViewsAndJumpsBySectionIndex) {
  auto source = std::make_shared<IndexedSource>();
  source->data = numbered({5, 5, 5, 5, 5, 5});
  auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 200));
  table->setDataSource(source);
  table->setDelegate(source);
  table->reloadData();
  EXPECT_EQ(table->sectionIndexTitles(), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));

  // Each section is 28 + 5 * 44 = 248 points tall.
  ASSERT_TRUE(table->tapSectionIndexTitleAtIndex(3));
  // Section 3 starts after three sections of 248 points each: 744.
  EXPECT_EQ(table->contentOffset().y, 3 * 248);
  auto header = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(table->headerViewForSection(3));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->textLabel()->text(), "Section 3");
  EXPECT_EQ(table->indexPathsForVisibleRows().front(), ip(3, 0));
  // Jumps back and forth across the six sections; headers that leave the screen go back to the
  // queue for reuse.
  for (NSInteger s : {0, 5, 1, 4, 2}) table->tapSectionIndexTitleAtIndex(s);
  EXPECT_LE(source->headersMade, 3);  // headers leaving the screen are handed out again
  // Index 6 is past the last of the six titles, so the tap is refused.
  EXPECT_FALSE(table->tapSectionIndexTitleAtIndex(6));
}

}  // namespace

namespace {

TEST(ScrollView, PullingPastTheTopIsSeenWhileDraggingAndSettlesBack) {
  struct Watcher : UIScrollViewDelegate {
    std::vector<CGFloat> offsets;
    std::vector<std::string> events;
    void scrollViewDidScroll(UIScrollView& s) override { offsets.push_back(s.contentOffset().y); }
    void scrollViewWillBeginDragging(UIScrollView&) override { events.push_back("begin"); }
    void scrollViewDidEndDragging(UIScrollView&, bool) override { events.push_back("end"); }
  };
  auto watcher = std::make_shared<Watcher>();
  auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 320, 400));
  scroll->setContentSize({320, 1000});
  scroll->setScrollViewDelegate(watcher);

  // With bouncing on, a pull above the top shows -40 while dragging and settles back to 0 when it
  // ends.
  scroll->dragBy({0, -40});
  EXPECT_EQ(watcher->offsets, (std::vector<CGFloat>{-40, 0}));
  EXPECT_EQ(watcher->events, (std::vector<std::string>{"begin", "end"}));
  // 1000 - 400 = 600 is the largest offset.
  scroll->dragBy({0, 900});  // past the end: back to the last full screen of content
  EXPECT_EQ(scroll->contentOffset().y, 600);

  scroll->setBounces(false);
  watcher->offsets.clear();
  // Without bouncing, the offset is held at 0 throughout, so didScroll reports 0 only once.
  scroll->dragBy({0, -1000});
  EXPECT_EQ(watcher->offsets, std::vector<CGFloat>{0});
  scroll->setScrollEnabled(false);
  // With scrolling disabled, the drag does not move the offset.
  scroll->dragBy({0, 100});
  EXPECT_EQ(scroll->contentOffset().y, 0);
}

}  // namespace

namespace {

// A table controller that serves as its own table's data source, with three fixed names in one
// section.
class NamesController : public UITableViewController {
 public:
  using UITableViewController::UITableViewController;
  std::vector<std::string> names{"a", "b", "c"};
  NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return NSInteger(names.size()); }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& t, const NSIndexPath& p) override {
    auto cell = t.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    cell->textLabel()->setText(names[size_t(p.row)]);
    return cell;
  }
};

// clears is clearsSelectionOnViewWillAppear, editing is the controller's editing state, and
// selectedAfter is whether row {0, 1} is still selected after the view appears.
struct AppearCase {
  const char* name;
  bool clears;
  bool editing;
  bool selectedAfter;
};

class TableControllerAppearance : public ::testing::TestWithParam<AppearCase> {};

TEST_P(TableControllerAppearance, ClearsTheSelectionOnlyWhenAskedAndNotEditing) {
  const auto& c = GetParam();
  auto controller = std::make_shared<NamesController>(UITableViewStyle::Grouped);
  auto table = controller->tableView();
  EXPECT_EQ(table->style(), UITableViewStyle::Grouped);
  EXPECT_EQ(table->dataSource(), controller);
  controller->setClearsSelectionOnViewWillAppear(c.clears);
  table->setAllowsSelectionDuringEditing(true);
  controller->setEditing(c.editing, false);
  EXPECT_EQ(table->isEditing(), c.editing);
  table->selectRowAtIndexPath(ip(0, 1), false, UITableViewScrollPosition::None);

  // Running both halves of the appearance transition is what gives the controller the chance to
  // clear the selection.
  controller->beginAppearanceTransition(true, false);
  controller->endAppearanceTransition();
  EXPECT_EQ(table->indexPathForSelectedRow().has_value(), c.selectedAfter);
  EXPECT_EQ(table->numberOfRowsInSection(0), 3);
}

// Only clearing on and editing off removes the selection; with editing on, it is kept even when
// clearing is asked for.
INSTANTIATE_TEST_SUITE_P(Cases, TableControllerAppearance,
                         ::testing::Values(AppearCase{"clears", true, false, false},
                                           AppearCase{"keeps", false, false, true},
                                           AppearCase{"keepsWhileEditing", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
