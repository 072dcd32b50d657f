// The window's input on lists, search bars, text fields, dragged handles and previews, driven
// through the input mapper with the virtual clock: swipe actions chosen by place, the keyboard
// scrolling a list, Escape and outside presses ending the editing, a handle that moves with the
// pointer, and a preview let go of away from its source.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/render/InputMapper.h"
#include "platform/render/OverlayGeometry.h"
#include "platform/render/RowActionLayout.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UIMenuItem.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UIPreviewAction.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewController.h"
#include "platform/uikit/UITableViewRowAction.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIViewControllerPreviewing.h"
#include "platform/uikit/UIWindow.h"
#include "tests/platform/render/InputMapperFixture.h"

namespace {

using Button = InputMapper::Button;
using Key = InputMapper::Key;

// The window; a menu left up by a test goes with it.
class ListAndFieldInput : public testsupport::InputMapperWindowTest {
 protected:
  void TearDown() override {
    UIMenuController::sharedMenuController()->resetForTesting();
    InputMapperWindowTest::TearDown();
  }
};

// `count` rows of 44 points; each row offers three image-only actions that all carry the same
// blank title, recording which one ran on which row.
struct Rows : UITableViewDataSource, UITableViewDelegate {
  explicit Rows(NSInteger count) : count(count) {}
  NSInteger count;
  std::vector<std::string> ran;
  NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return count; }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& table, const NSIndexPath&) override {
    auto cell = table.dequeueReusableCellWithIdentifier("row");
    return cell ? cell : std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "row");
  }
  std::vector<std::shared_ptr<UITableViewRowAction>> editActionsForRowAtIndexPath(UITableView&,
                                                                                 const NSIndexPath&) override {
    std::vector<std::shared_ptr<UITableViewRowAction>> actions;
    for (const char* name : {"trash", "more", "rename"})
      actions.push_back(UITableViewRowAction::rowActionWithStyle(
          UITableViewRowActionStyle::Normal, "      ", [this, name](UITableViewRowAction&, const NSIndexPath& at) {
            ran.push_back(std::string(name) + " " + std::to_string(at.row));
          }));
    return actions;
  }
};

std::shared_ptr<UITableView> tableWith(const std::shared_ptr<Rows>& rows, CGRect frame) {
  auto table = std::make_shared<UITableView>(frame);
  table->setRowHeight(44);
  table->setDataSource(rows);
  table->setDelegate(rows);
  table->reloadData();
  table->layoutIfNeeded();
  return table;
}

TEST_F(ListAndFieldInput, EachSwipeActionRunsItselfThoughTheyShareATitle) {
  auto rows = std::make_shared<Rows>(10);
  auto table = tableWith(rows, {{0, 0}, {400, 440}});
  content()->addSubview(table);
  const CGFloat y = 44 * 3 + 22;
  for (size_t index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    drag({300, y}, {150, y}, 5);
    ASSERT_TRUE(table->swipedRow().has_value());
    auto rects = RowActionLayout::actionRects(table->rectForRowAtIndexPath(*table->swipedRow()), 3);
    click({CGRectGetMidX(rects[index]), CGRectGetMidY(rects[index])});
    table->setEditing(false);
  }
  EXPECT_EQ(rows->ran, (std::vector<std::string>{"trash 3", "more 3", "rename 3"}));
}

TEST_F(ListAndFieldInput, KeysScrollTheListLastPressedAndEndReachesTheLastOfFiveThousandRows) {
  auto rows = std::make_shared<Rows>(5000);
  auto sideRows = std::make_shared<Rows>(100);
  auto side = tableWith(sideRows, {{0, 0}, {100, 600}});  // a smaller list beside it
  auto table = tableWith(rows, {{100, 0}, {300, 440}});
  content()->addSubview(side);
  content()->addSubview(table);
  const CGFloat end = 5000 * 44 - 440;
  // Without a press the largest list takes the keys.
  const struct {
    const char* name;
    Key key;
    CGFloat offset;
  } steps[] = {
      {"End", Key::End, end},
      {"Page Up keeps a line of the page in view", Key::PageUp, end - (440 - InputMapper::kLineStep)},
      {"Up", Key::Up, end - 440},
      {"Home", Key::Home, 0},
      {"Up at the top stays", Key::Up, 0},
      {"Down", Key::Down, InputMapper::kLineStep},
      {"Page Down", Key::PageDown, 440},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_TRUE(mapper->keyDown(s.key));
    EXPECT_DOUBLE_EQ(table->contentOffset().y, s.offset);
  }
  EXPECT_DOUBLE_EQ(side->contentOffset().y, 0);
  mapper->keyDown(Key::End);
  table->layoutIfNeeded();
  auto visible = table->indexPathsForVisibleRows();
  ASSERT_FALSE(visible.empty());
  EXPECT_EQ(visible.back().row, 4999) << "the last row is shown";

  // A press in the side list gives it the keys.
  click({50, 500});
  EXPECT_TRUE(mapper->keyDown(Key::End));
  EXPECT_DOUBLE_EQ(side->contentOffset().y, 100 * 44 - 600);
  EXPECT_DOUBLE_EQ(table->contentOffset().y, end);
}

// A list screen that counts the Find key it is offered.
class FindingList : public UITableViewController {
 public:
  int finds = 0;
  bool handleKeyInput(UIKeyInput key) override {
    if (key != UIKeyInput::Find) return UITableViewController::handleKeyInput(key);
    ++finds;
    return true;
  }
};

TEST_F(ListAndFieldInput, FindGoesToTheListLastPressedElseTheLargestOnTop) {
  auto small = std::make_shared<FindingList>(), large = std::make_shared<FindingList>();
  for (const auto& [list, frame] : {std::pair{small, CGRect{{0, 0}, {100, 600}}}, std::pair{large, CGRect{{100, 0}, {300, 600}}}}) {
    root->addChildViewController(list);
    list->view()->setFrame(frame);
    content()->addSubview(list->view());
  }
  EXPECT_TRUE(mapper->keyDown(Key::Find));
  EXPECT_EQ(large->finds, 1) << "a short list that cannot scroll still takes Find";
  click({50, 300});
  EXPECT_TRUE(mapper->keyDown(Key::Find));
  EXPECT_EQ(small->finds, 1);
  EXPECT_EQ(large->finds, 1);
}

// Records what a search bar reports.
struct SearchLog : UISearchBarDelegate {
  std::vector<std::string> calls;
  void searchBarTextDidBeginEditing(UISearchBar& bar) override {
    calls.push_back("begin");
    bar.setShowsCancelButton(true);
  }
  void searchBarTextDidEndEditing(UISearchBar& bar) override {
    calls.push_back("end");
    bar.setShowsCancelButton(false);
  }
  void searchBarCancelButtonClicked(UISearchBar& bar) override {
    calls.push_back("cancel");
    bar.resignFirstResponder();
    bar.setText("");
  }
};

TEST_F(ListAndFieldInput, ASearchIsCancelledByItsButtonOrEscapeAndOtherEditingEndsOnEscapeOrAPressElsewhere) {
  auto bar = UISearchBar::create({{0, 0}, {400, 56}});
  auto log = std::make_shared<SearchLog>();
  bar->setDelegate(log);
  auto field = UITextField::create({{10, 100}, {300, 34}});
  field->setText("Memo");
  int taps = 0;
  auto button = UIButton::buttonWithType(UIButtonTypeSystem);
  button->setFrame({{10, 300}, {100, 44}});
  button->addTarget(std::weak_ptr<void>(), [&taps](UIControl&) { ++taps; }, UIControlEventTouchUpInside);
  for (const auto& v : std::vector<std::shared_ptr<UIView>>{bar, field, button}) content()->addSubview(v);
  content()->layoutIfNeeded();

  // The Cancel button is made when the bar shows it, and the field makes room for it.
  click({20, 28});
  ASSERT_TRUE(bar->searchTextField()->isEditing());
  bar->layoutIfNeeded();
  ASSERT_TRUE(bar->cancelButton());
  EXPECT_FALSE(bar->cancelButton()->isHidden());
  const CGRect cancel = bar->cancelButton()->frame();
  EXPECT_LE(CGRectGetMaxX(bar->searchTextField()->frame()), cancel.origin.x);
  EXPECT_LE(CGRectGetMaxX(cancel), 400 - 8 + 0.5);
  mapper->textInput("me");
  click({CGRectGetMidX(cancel), CGRectGetMidY(cancel)});
  EXPECT_EQ(log->calls, (std::vector<std::string>{"begin", "cancel", "end"}));
  EXPECT_EQ(bar->text(), "");
  bar->layoutIfNeeded();
  EXPECT_TRUE(bar->cancelButton()->isHidden());

  log->calls.clear();
  click({20, 28});
  mapper->textInput("me");
  EXPECT_TRUE(mapper->keyDown(Key::Escape));
  EXPECT_EQ(log->calls, (std::vector<std::string>{"begin", "cancel", "end"}));
  EXPECT_EQ(bar->text(), "");
  EXPECT_EQ(UIResponder::currentFirstResponder(), nullptr);

  // Another field: Escape ends its editing; so does a press outside it, which still reaches what
  // it pressed.
  click({20, 117});
  ASSERT_TRUE(field->isEditing());
  EXPECT_TRUE(mapper->keyDown(Key::Escape));
  EXPECT_FALSE(field->isEditing());
  click({20, 117});
  ASSERT_TRUE(field->isEditing());
  click({200, 117});
  EXPECT_TRUE(field->isEditing()) << "a press inside the field keeps it";
  click({60, 322});
  EXPECT_FALSE(field->isEditing());
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(field->text(), "Memo");
}

TEST_F(ListAndFieldInput, AHandleThatMovesWithThePanFollowsThePointerOneToOne) {
  // A thumb that moves itself by the pan's translation and then resets it, as range handles do.
  auto track = UIView::create({{0, 100}, {400, 40}});
  auto thumb = UIView::create({{20, 0}, {22, 40}});
  std::weak_ptr<UIView> weakThumb = thumb;
  std::weak_ptr<UIView> weakTrack = track;
  auto pan = std::make_shared<UIPanGestureRecognizer>([weakThumb, weakTrack](UIGestureRecognizer& r) {
    auto& p = static_cast<UIPanGestureRecognizer&>(r);
    auto thumbView = weakThumb.lock();
    auto trackView = weakTrack.lock();
    CGRect f = thumbView->frame();
    f.origin.x += p.translationInView(trackView.get()).x;
    thumbView->setFrame(f);
    p.setTranslation({0, 0}, trackView.get());
  });
  thumb->addGestureRecognizer(pan);
  track->addSubview(thumb);
  content()->addSubview(track);
  drag({31, 120}, {292, 120}, 12);
  EXPECT_NEAR(thumb->frame().origin.x, 20 + 261, 1e-9);
}

TEST_F(ListAndFieldInput, APressAwayFromATooltipTakesItDownAndStillReachesWhatItPressed) {
  int taps = 0;
  auto button = UIButton::buttonWithType(UIButtonTypeSystem);
  button->setFrame({{10, 400}, {100, 44}});
  button->addTarget(std::weak_ptr<void>(), [&taps](UIControl&) { ++taps; }, UIControlEventTouchUpInside);
  auto anchor = UIView::create({{150, 200}, {40, 40}});
  content()->addSubview(button);
  content()->addSubview(anchor);
  auto menu = UIMenuController::sharedMenuController();
  menu->setTargetRect(anchor->bounds(), anchor);
  menu->setMenuItems({UIMenuItem::itemWithTitle("Records what the microphone hears", [] {})});
  menu->setMenuVisible(true);
  const CGRect shown = OverlayGeometry::editMenuFrame(*menu, nullptr);
  ASSERT_FALSE(CGRectIsEmpty(shown));

  mapper->pointerDown(Button::Left, {CGRectGetMidX(shown), CGRectGetMidY(shown)});
  mapper->cancelPress();
  EXPECT_TRUE(menu->isMenuVisible()) << "a press on the menu leaves it";
  click({60, 422});
  EXPECT_FALSE(menu->isMenuVisible());
  EXPECT_EQ(taps, 1);
}

// A preview with actions whose source is the upper half of the window.
class Preview : public UIViewController {
 public:
  std::vector<std::shared_ptr<UIPreviewAction>> previewActionItems() const override { return actions; }
  std::vector<std::shared_ptr<UIPreviewAction>> actions;
};

struct Previews : UIViewControllerPreviewingDelegate {
  std::shared_ptr<Preview> shown;
  std::vector<std::string> performed;
  int commits = 0;
  std::shared_ptr<UIViewController> viewControllerForLocation(const std::shared_ptr<UIViewControllerPreviewing>&,
                                                              CGPoint) override {
    shown = std::make_shared<Preview>();
    shown->actions.push_back(UIPreviewAction::actionWithTitle(
        "Play", UIPreviewActionStyle::Default,
        [this](UIPreviewAction& a, const std::shared_ptr<UIViewController>&) { performed.push_back(a.title()); }));
    return shown;
  }
  void commitViewController(const std::shared_ptr<UIViewControllerPreviewing>&,
                            const std::shared_ptr<UIViewController>&) override {
    ++commits;
  }
};

TEST_F(ListAndFieldInput, APreviewLetGoOfAwayFromItsSourceGoesAndOneLetGoOfOnAnActionRunsIt) {
  auto source = UIView::create({{0, 0}, {400, 60}});
  content()->addSubview(source);
  auto previews = std::make_shared<Previews>();
  auto context = root->registerForPreviewingWithDelegate(previews, source);

  mapper->pointerDown(Button::Right, {30, 30});
  ASSERT_TRUE(previews->shown);
  mapper->pointerUp(Button::Right, {30, 590});
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(window->subviews().size(), 1u) << "backdrop and menu gone";
  EXPECT_EQ(context->previewedViewController(), nullptr);

  mapper->pointerDown(Button::Right, {30, 30});
  CGRect frame = previews->shown->view()->frame();
  mapper->pointerUp(Button::Right, {CGRectGetMidX(frame), CGRectGetMaxY(frame) + 8 + 22});
  EXPECT_EQ(previews->performed, std::vector<std::string>{"Play"});
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(previews->commits, 0);
}

// A list in edit mode whose rows show the delete control and the reorder grip, and whose model
// follows the moves (the names in order).
struct EditedRows : UITableViewDataSource, UITableViewDelegate {
  explicit EditedRows(int count) {
    for (int i = 0; i < count; ++i) names.push_back("r" + std::to_string(i));
  }
  std::vector<std::string> names;
  std::vector<std::pair<NSInteger, NSInteger>> moves;
  std::vector<NSInteger> removed;
  NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return NSInteger(names.size()); }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& table, const NSIndexPath&) override {
    auto cell = table.dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "row");
    cell->setShowsReorderControl(true);
    return cell;
  }
  bool moveRowAtIndexPath(UITableView&, const NSIndexPath& from, const NSIndexPath& to) override {
    moves.emplace_back(from.row, to.row);
    auto name = names[size_t(from.row)];
    names.erase(names.begin() + from.row);
    names.insert(names.begin() + to.row, name);
    return true;
  }
  std::vector<std::shared_ptr<UITableViewRowAction>> editActionsForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
    return {UITableViewRowAction::rowActionWithStyle(UITableViewRowActionStyle::Normal, "Remove",
                                                     [this](UITableViewRowAction&, const NSIndexPath& at) { removed.push_back(at.row); })};
  }
};

// In edit mode a click on a row's delete control opens its actions (a second click closes them),
// a drag of its grip moves the row where it is let go, and a grip held at the list's bottom edge
// scrolls the list so that the row can go below what was shown; elsewhere the row drags as before.
TEST_F(ListAndFieldInput, InEditModeTheDeleteControlOpensTheRowsActionsAndAGripDragMovesTheRow) {
  auto rows = std::make_shared<EditedRows>(30);
  auto table = std::make_shared<UITableView>(CGRect{{0, 0}, {400, 440}});
  table->setRowHeight(44);
  table->setDataSource(rows);
  table->setDelegate(rows);
  content()->addSubview(table);
  table->reloadData();
  table->setEditing(true, false);
  table->layoutIfNeeded();
  auto rowY = [&](int row) { return 44.0 * row + 22 - table->contentOffset().y; };
  const CGFloat control = UITableViewCell::kEditingControlWidth / 2, grip = 400 - UITableViewCell::kReorderControlWidth / 2;

  click({control, rowY(2)});
  ASSERT_EQ(table->swipedRow(), std::optional<NSIndexPath>(NSIndexPath::indexPathForRow(2, 0)));
  click({control, rowY(2)});
  EXPECT_FALSE(table->swipedRow().has_value());
  click({control, rowY(3)});
  auto rects = RowActionLayout::actionRects(table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(3, 0)), 1);
  click({CGRectGetMidX(rects[0]), CGRectGetMidY(rects[0])});
  EXPECT_EQ(rows->removed, std::vector<NSInteger>{3});
  EXPECT_TRUE(rows->moves.empty());
  table->endSwipe();

  // Down by three rows and up by two: one move each, to the row under the pointer.
  drag({grip, rowY(0)}, {grip, rowY(3)}, 6);
  drag({grip, rowY(5)}, {grip, rowY(3) - 10}, 6);
  EXPECT_EQ(rows->moves, (std::vector<std::pair<NSInteger, NSInteger>>{{0, 3}, {5, 3}}));
  EXPECT_EQ(std::vector<std::string>(rows->names.begin(), rows->names.begin() + 6),
            (std::vector<std::string>{"r1", "r2", "r3", "r5", "r0", "r4"}));
  EXPECT_DOUBLE_EQ(table->contentOffset().y, 0) << "a grip drag does not scroll the list by itself";
  const auto shown = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(3, 0));
  ASSERT_TRUE(shown);
  EXPECT_DOUBLE_EQ(shown->frame().origin.y, 44 * 3) << "the moved row sits in its new place";

  // Held at the bottom edge: the list scrolls, and the row lands below the rows shown at first.
  drag({grip, rowY(1)}, {grip, 436}, 6, 0.02, false);
  RunLoop::main().advance(1.0);
  EXPECT_GT(table->contentOffset().y, 200);
  mapper->pointerUp(InputMapper::Button::Left, {grip, 436});
  ASSERT_EQ(rows->moves.size(), 3u);
  EXPECT_EQ(rows->moves.back().first, 1);
  EXPECT_GT(rows->moves.back().second, 10);

  // The middle of a row in edit mode still scrolls the list.
  const CGFloat before = table->contentOffset().y;
  drag({200, 300}, {200, 200}, 10, 0.05);
  EXPECT_NEAR(table->contentOffset().y, before + 100, 1);
  EXPECT_EQ(rows->moves.size(), 3u);
}

}  // namespace
