// Tables as drawn: pinned headers in plain tables, grouped cards, swiped row actions.
#include <gtest/gtest.h>

#include "platform/render/ViewRenderer.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewRowAction.h"

namespace {

// Colour channels in the range 0 to 1 with alpha already divided out, as returned by `at`, so
// tests compare against plain colour values.
struct Rgba {
  double r, g, b, a;
};

// Reads the pixel at a point position by scaling x and y to device pixels by the image's scale.
// The packed value keeps alpha in its top byte, and each colour channel is divided by alpha; a
// fully transparent pixel gives zeros. Example: 0x80400000 gives a = 128/255 ≈ 0.502 and r =
// (64/255)/0.502 ≈ 0.5.
Rgba at(const UIImage& image, double x, double y) {
  uint32_t px = image.CGImage()->pixel(int(x * image.scale()), int(y * image.scale()));
  double a = ((px >> 24) & 0xff) / 255.0;
  auto ch = [&](int shift) { return a > 0 ? ((px >> shift) & 0xff) / 255.0 / a : 0.0; };
  return {ch(16), ch(8), ch(0), a};
}

// Serves as both data source and delegate: 3 sections of 20 rows, each with a titled header, white
// reusable cells, and one destructive "Delete" action per row.
class Sections : public UITableViewDataSource, public UITableViewDelegate {
 public:
  NSInteger numberOfSectionsInTableView(UITableView&) override { return 3; }
  NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return 20; }
  std::optional<std::string> titleForHeaderInSection(UITableView&, NSInteger s) override {
    return "Section " + std::to_string(s);
  }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& t, const NSIndexPath& ip) override {
    auto cell = t.dequeueReusableCellWithIdentifier("c");
    // When no cell is waiting for reuse, one is made under the same identifier "c" so later
    // dequeues can hand it back.
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "c");
    // A white row is what lets the pixel checks tell rows (red above 0.99) from the grey header
    // and the grouped background.
    cell->setBackgroundColor(UIColor::whiteColor());
    cell->textLabel()->setText("Row " + std::to_string(ip.row));
    return cell;
  }
  std::vector<std::shared_ptr<UITableViewRowAction>> editActionsForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
    return {UITableViewRowAction::rowActionWithStyle(UITableViewRowActionStyle::Destructive, "Delete", {})};
  }
};

class Tables : public testing::Test {
 protected:
  // Builds a 300×400 table wired to the shared data with 28-point headers. It reloads and lays out
  // before returning, so row rects and cells exist before a test reads or renders them.
  std::shared_ptr<UITableView> make(UITableViewStyle style) {
    auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 300, 400), style);
    table->setDataSource(data);
    table->setDelegate(data);
    table->setSectionHeaderHeight(28);
    table->reloadData();
    table->layoutIfNeeded();
    return table;
  }
  std::shared_ptr<Sections> data = std::make_shared<Sections>();
};

TEST_F(Tables, PlainHeaderStaysPinnedAtTheTopWhileItsSectionScrolls) {
  auto table = make(UITableViewStyle::Plain);
  CGRect section1 = table->rectForSection(1);
  // Scroll into the middle of section 1: its header's own place is above the visible area.
  table->setContentOffset({0, section1.origin.y + 200});
  // Lays out again after scrolling so the header is placed for the new offset before rendering.
  table->layoutIfNeeded();
  // At scale 1, point coordinates equal pixel coordinates in `at`.
  auto image = ViewRenderer::imageOfView(*table, 1);
  // x = 290 is near the trailing edge and y = 3 is inside the 28-point header band. Light grey is
  // expected there, with red between 0.9 and 0.99.
  Rgba top = at(*image, 290, 3);
  EXPECT_LT(top.r, 0.99) << "the header's grey band, not a white row";
  EXPECT_GT(top.r, 0.9);
  // y = 60 lies below the header band, over a white row.
  Rgba below = at(*image, 290, 60);
  EXPECT_GT(below.r, 0.99) << "rows below the header";
}

TEST_F(Tables, GroupedRowsAreInsetCardsOnTheGroupedBackground) {
  auto table = make(UITableViewStyle::Grouped);
  auto cell = table->cellForRowAtIndexPath({0, 1});
  ASSERT_NE(cell, nullptr);
  CGRect r = cell->frame();
  auto image = ViewRenderer::imageOfView(*table, 1);
  // x = 5 at the row's mid-height falls in the margin left of the inset card. There the background
  // has blue near 247/255, with red below blue.
  Rgba margin = at(*image, 5, CGRectGetMidY(r));
  EXPECT_NEAR(margin.b, 247 / 255.0, 0.01) << "grouped background beside the card";
  EXPECT_LT(margin.r, margin.b);
  Rgba card = at(*image, 150, CGRectGetMidY(r));
  EXPECT_GT(card.r, 0.99);
  // The label's rect, converted into table coordinates, must start beyond the grouped inset.
  EXPECT_GT(cell->textLabel()->convertRectToView(cell->textLabel()->bounds(), table.get()).origin.x,
            UITableViewCell::kGroupedSectionInset)
      << "the text starts inside the card";
}

TEST_F(Tables, SwipedRowShowsItsActionInTheActionColourAtTheTrailingEdge) {
  auto table = make(UITableViewStyle::Plain);
  // The swipe returns the actions it shows; the data source gives exactly one.
  ASSERT_EQ(table->swipeRowAtIndexPath({0, 2}).size(), 1u);
  table->layoutIfNeeded();
  CGRect row = table->rectForRowAtIndexPath({0, 2});
  auto image = ViewRenderer::imageOfView(*table, 1);
  // Samples 2 points from the trailing edge and 3 points into the swiped row.
  Rgba action = at(*image, 298, row.origin.y + 3);
  EXPECT_GT(action.r, 0.9);
  EXPECT_LT(action.g, 0.4) << "destructive red";
  EXPECT_GT(at(*image, 150, row.origin.y + 3).g, 0.9) << "the rest of the row is not covered";
}

// Editing with several rows to choose shows selection circles (a selected row filled in the tint
// with a light tint behind it); editing one row at a time keeps the red delete badge.
TEST_F(Tables, EditingWithMultipleSelectionShowsSelectionCirclesInsteadOfDeleteBadges) {
  // Each mode gets a fresh table, so the editing and selection settings of one pass never reach
  // the other.
  for (bool multiple : {true, false}) {
    SCOPED_TRACE(multiple ? "several rows" : "one row");
    auto table = make(UITableViewStyle::Plain);
    // A pure blue tint makes the filled circle and the row shading measurable as blue well above
    // red.
    table->setTintColor(UIColor(0, 0, 1, 1));
    table->setAllowsMultipleSelectionDuringEditing(multiple);
    table->setAllowsSelectionDuringEditing(true);
    table->setEditing(true);
    table->layoutIfNeeded();
    table->selectRowAtIndexPath(NSIndexPath{0, 2}, false, UITableViewScrollPosition::None);
    table->layoutIfNeeded();
    // Rendered at scale 2; `at` doubles the point coordinates.
    auto image = ViewRenderer::imageOfView(*table, 2);
    const CGRect plain = table->rectForRowAtIndexPath({0, 1});
    const CGRect chosen = table->rectForRowAtIndexPath({0, 2});
    // x = 22, 7 points above each row's midline, lands on the editing control. With several rows
    // it is inside the empty ring; with one row it is on the red badge.
    const Rgba plainControl = at(*image, 22, CGRectGetMidY(plain) - 7);
    const Rgba chosenControl = at(*image, 22, CGRectGetMidY(chosen) - 7);
    if (multiple) {
      EXPECT_GT(plainControl.r, 0.95) << "inside the empty ring: the row's white";
      EXPECT_GT(plainControl.g, 0.95);
      EXPECT_LT(chosenControl.r, 0.2) << "the selected circle is filled in the tint";
      EXPECT_GT(chosenControl.b, 0.9);
      // Near the trailing edge of the selected row, blue must exceed red by 0.05 to show the tint
      // shading.
      const Rgba chosenRow = at(*image, 280, chosen.origin.y + 3);
      EXPECT_GT(chosenRow.b, chosenRow.r + 0.05) << "the selected row is shaded in the tint";
    } else {
      EXPECT_GT(plainControl.r, 0.9);
      EXPECT_LT(plainControl.g, 0.4) << "the red delete badge";
    }
  }
}

}  // namespace
