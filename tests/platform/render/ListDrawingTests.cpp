// Lists and fields as drawn: a scrolled table paints nothing outside its frame, swipe actions
// coloured by pattern images show their images where input finds them, the overlay scroll
// indicator shows after the user scrolled and goes, and a search field's caret sits at its
// insertion point.
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/render/InterfaceImages.h"
#include "platform/render/RowActionLayout.h"
#include "platform/render/ViewRenderer.h"
#include "platform/uikit/DisplayInvalidation.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewRowAction.h"

namespace {

// A colour with each channel and alpha in 0...1, as returned by at().
struct Rgba {
  double r, g, b, a;  // straight (not premultiplied), 0...1
};

// Reads the pixel under a point by multiplying the point by the image's scale to get device
// pixels, then divides each colour channel by alpha to undo premultiplication. A fully transparent
// pixel gives 0 for every channel rather than dividing by zero.
Rgba at(const UIImage& image, double x, double y) {
  uint32_t px = image.CGImage()->pixel(int(x * image.scale()), int(y * image.scale()));
  double a = ((px >> 24) & 0xff) / 255.0;
  auto ch = [&](int shift) { return a > 0 ? ((px >> shift) & 0xff) / 255.0 / a : 0.0; };
  return {ch(16), ch(8), ch(0), a};
}

// White means nearly opaque with every channel above 0.97. Dark means more than half opaque with
// every channel under 0.7, so grey glyph edges still count as dark.
bool isWhite(Rgba c) { return c.a > 0.99 && c.r > 0.97 && c.g > 0.97 && c.b > 0.97; }
bool isDark(Rgba c) { return c.a > 0.5 && c.r < 0.7 && c.g < 0.7 && c.b < 0.7; }

// 100 white rows of 44 points, each offering the three image actions of the library's rows.
class Rows : public UITableViewDataSource, public UITableViewDelegate {
 public:
  // 100 rows of 44 points give 4400 points of content, which the scroll indicator test relies on.
  NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return 100; }
  // Reuses a cell queued under "c" when there is one and creates one otherwise. Either way the
  // background is set to white, so rows read as white in every test.
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& t, const NSIndexPath&) override {
    auto cell = t.dequeueReusableCellWithIdentifier("c");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "c");
    cell->setBackgroundColor(UIColor::whiteColor());
    return cell;
  }
  std::vector<std::shared_ptr<UITableViewRowAction>> editActionsForRowAtIndexPath(UITableView&,
                                                                                 const NSIndexPath&) override {
    std::vector<std::shared_ptr<UITableViewRowAction>> actions;
    // Each row gets three actions, in this order.
    for (const char* name : {"trash_pattern", "action_pattern", "edit_pattern"}) {
      // The title is only spaces, so what shows in each action is its pattern-image background.
      auto action = UITableViewRowAction::rowActionWithStyle(UITableViewRowActionStyle::Normal, "      ", {});
      action->setBackgroundColor(UIColor::colorWithPatternImage(InterfaceImages::imageNamed(name)));
      actions.push_back(action);
    }
    return actions;
  }
};

class ListDrawing : public testing::Test {
 protected:
  // Desktop services are installed before each test, ahead of any drawing.
  void SetUp() override { ViewRenderer::installDesktopServices(); }
  // Rows exist only after the data source is set, the data is reloaded and the table is laid out,
  // so the tests can probe the returned table at once.
  std::shared_ptr<UITableView> table(CGRect frame) {
    auto t = std::make_shared<UITableView>(frame);
    t->setRowHeight(44);
    t->setDataSource(rows);
    t->setDelegate(rows);
    t->reloadData();
    t->layoutIfNeeded();
    return t;
  }
  // One object serves as both data source and delegate.
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
};

TEST_F(ListDrawing, AScrolledTablePaintsNothingOutsideItsFrame) {
  auto container = UIView::create({{0, 0}, {300, 400}});
  container->setBackgroundColor(UIColor(0, 0, 1, 1));
  auto list = table({{0, 100}, {300, 200}});
  container->addSubview(list);
  // The table spans y 100...300 in the container. An offset of 66 puts the top edge halfway
  // through row 1 (66 / 44 = 1.5), so a row is cut at the frame.
  list->setContentOffset({0, 66});
  list->layoutIfNeeded();
  auto image = ViewRenderer::imageOfView(*container, 1);
  // A white row leaking out would give green near 1. The probes at y 95 and 305 lie 5 points
  // outside the frame and must stay the container's blue.
  EXPECT_GT(at(*image, 150, 95).b, 0.95) << "above the table: the container, not a scrolled row";
  EXPECT_LT(at(*image, 150, 95).g, 0.05);
  EXPECT_GT(at(*image, 150, 305).b, 0.95) << "below the table";
  EXPECT_LT(at(*image, 150, 305).g, 0.05);
  EXPECT_TRUE(isWhite(at(*image, 150, 150))) << "inside: the rows";
}

TEST_F(ListDrawing, PatternActionsShowTheirImagesWhereInputFindsThem) {
  // share_pattern is checked as well, although Rows does not use it.
  for (const char* name : {"action_pattern", "edit_pattern", "share_pattern", "trash_pattern"})
    ASSERT_TRUE(InterfaceImages::imageNamed(name)) << name;
  auto list = table({{0, 0}, {320, 440}});
  ASSERT_EQ(list->swipeRowAtIndexPath({0, 3}).size(), 3u);
  list->layoutIfNeeded();
  auto rects = RowActionLayout::actionRects(list->rectForRowAtIndexPath({0, 3}), 3);
  auto image = ViewRenderer::imageOfView(*list, 2);
  // Index 0 is not probed.
  for (size_t i = 1; i < rects.size(); ++i) {  // the untinted images: a dark glyph on white
    SCOPED_TRACE(i);
    const CGRect r = rects[i];
    EXPECT_TRUE(isWhite(at(*image, r.origin.x + 3, r.origin.y + 3))) << "the image's ground";
    int dark = 0;
    // This samples a 25 × 25 grid of one-point steps around the action's centre, 625 samples in
    // all, of which more than 15 must be dark.
    for (double x = CGRectGetMidX(r) - 12; x <= CGRectGetMidX(r) + 12; x += 1)
      for (double y = CGRectGetMidY(r) - 12; y <= CGRectGetMidY(r) + 12; y += 1) dark += isDark(at(*image, x, y));
    EXPECT_GT(dark, 15) << "the glyph in the middle of the action";
  }
  EXPECT_TRUE(isWhite(at(*image, rects.back().origin.x - 20, CGRectGetMidY(rects.back())))) << "the row beside them";
}

TEST_F(ListDrawing, TheScrollIndicatorShowsAfterTheUserScrolledAndGoes) {
  auto list = table({{0, 0}, {300, 400}});
  auto indicatorShown = [&] {
    auto image = ViewRenderer::imageOfView(*list, 2);
    int grey = 0;
    // The probe column is 4.5 points in from the right edge. Sampling every 2 points over 400
    // points gives 200 samples, and the count is the number that are not white.
    for (double y = 0; y < 400; y += 2) grey += !isWhite(at(*image, 300 - 3 - 1.5, y));
    return grey;
  };
  list->setContentOffset({0, 880});
  list->layoutIfNeeded();
  EXPECT_EQ(indicatorShown(), 0) << "a scroll by the program shows none";

  list->flashScrollIndicators();
  EXPECT_TRUE(list->isShowingScrollIndicators());
  const int shown = indicatorShown();
  // 400 of 4400 points shown: a bar of 36 points (its shortest), a fifth of the way down.
  EXPECT_GE(shown, 15);
  EXPECT_LE(shown, 22);
  // The invalidation flag is cleared first, so a pending redraw after the wait can only come from
  // the indicator hiding.
  DisplayInvalidation::clear();
  // Advancing just past the linger time lets the hide fire.
  RunLoop::main().advance(UIScrollView::kIndicatorLinger + 0.05);
  EXPECT_FALSE(list->isShowingScrollIndicators());
  EXPECT_TRUE(DisplayInvalidation::pending()) << "the window redraws without it";
  EXPECT_EQ(indicatorShown(), 0);
}

TEST_F(ListDrawing, ASearchFieldsCaretSitsAtTheInsertionPoint) {
  auto bar = UISearchBar::create({{0, 0}, {320, 56}});
  bar->layoutIfNeeded();
  auto field = bar->searchTextField();
  // A pure red tint lets caretX pick out the caret by colour alone.
  field->setTintColor(UIColor(1, 0, 0, 1));
  // The field must be first responder for a caret to be drawn at all.
  ASSERT_TRUE(field->becomeFirstResponder());
  field->setText("memo");
  const CGRect f = field->frame();
  const double lineMid = CGRectGetMidY(f);
  // Where the red caret column is, in the bar's points (the first red column from the left).
  auto caretX = [&] {
    auto image = ViewRenderer::imageOfView(*bar, 2);
    // The render is at scale 2, so half-point steps visit each device column. The result is the
    // first red column from the left, or -1 when no caret is drawn.
    for (double x = 0; x < 320; x += 0.5) {
      Rgba c = at(*image, x, lineMid);
      if (c.r > 0.8 && c.g < 0.35 && c.b < 0.35) return x;
    }
    return -1.0;
  };
  const double text = f.origin.x + 30;  // the text starts after the magnifier
  auto& measure = TextMeasurer::current();
  // Each case puts the caret after the text in `before`. For at = 2, the expected x is the text
  // start plus the measured width of "me" in the field's font, within 1.5 points.
  const struct {
    NSInteger at;
    std::string before;
  } cases[] = {{0, ""}, {2, "me"}, {4, "memo"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    field->setSelectedRange({c.at, 0});
    EXPECT_NEAR(caretX(), text + measure.sizeOfText(c.before, field->font()).width, 1.5);
  }
  field->setText("");
  EXPECT_NEAR(caretX(), text, 1.5) << "an empty field's caret is after the magnifier, not on it";
  // Resigning leaves the field without the first-responder role once the test ends.
  field->resignFirstResponder();
}

}  // namespace
