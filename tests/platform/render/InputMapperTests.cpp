// The window's input as touches, gestures, scrolling and typing in the view tree: driven through
// the input mapper with the virtual clock, no display needed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/render/InputMapper.h"
#include "platform/render/OverlayGeometry.h"
#include "platform/render/RowActionLayout.h"
#include "platform/render/ScrollAnimator.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIToolbar.h"
#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIPreviewAction.h"
#include "platform/uikit/UIViewControllerPreviewing.h"
#include "platform/uikit/UIWindow.h"
#include "tests/platform/render/InputMapperFixture.h"

namespace {

using Button = InputMapper::Button;
using Key = InputMapper::Key;

// The window with a clipboard of the test's own.
class InputMapperTest : public testsupport::InputMapperWindowTest {
 protected:
  // The mapper's clipboard reads and writes the fixture's own string, so the typing test can
  // inspect what copy and cut stored.
  void SetUp() override {
    InputMapperWindowTest::SetUp();
    mapper->setClipboard([this] { return clipboard; }, [this](const std::string& t) { clipboard = t; });
  }

  // A table of 44-point rows at `frame` in the content, loaded from `rows` and laid out.
  template <class Rows>
  std::shared_ptr<UITableView> addTable(CGRect frame, const std::shared_ptr<Rows>& rows) {
    // The same object serves as data source and delegate. reloadData and then layoutIfNeeded run
    // before returning so the rows are laid out before the first click reaches the table.
    auto table = std::make_shared<UITableView>(frame);
    table->setRowHeight(44);
    table->setDataSource(rows);
    table->setDelegate(rows);
    content()->addSubview(table);
    table->reloadData();
    table->layoutIfNeeded();
    return table;
  }

  // Starts empty for each test. It is shared by the getter and setter handed to the mapper in
  // SetUp.
  std::string clipboard;
};

// The counter is captured by reference and increments on each TouchUpInside, so the caller's int
// must outlive every click on the button.
std::shared_ptr<UIButton> countingButton(CGRect frame, int& taps) {
  auto button = UIButton::buttonWithType(UIButtonTypeSystem);
  button->setFrame(frame);
  button->addTarget(std::weak_ptr<void>(), [&taps](UIControl&) { ++taps; }, UIControlEventTouchUpInside);
  return button;
}

// A scroll view over a 2000-point-high content, showing 300 points, recording the offsets its
// delegate saw and the drag calls.
struct ScrollRecorder : UIScrollViewDelegate {
  // The y of contentOffset at each scrollViewDidScroll call. Negative values mean the content was
  // pulled past its top.
  std::vector<CGFloat> offsets;
  // In order: "begin" for each drag start, and "end" or "end decelerating" for each drag end.
  std::vector<std::string> calls;
  void scrollViewDidScroll(UIScrollView& view) override { offsets.push_back(view.contentOffset().y); }
  void scrollViewWillBeginDragging(UIScrollView&) override { calls.push_back("begin"); }
  void scrollViewDidEndDragging(UIScrollView&, bool decelerate) override {
    calls.push_back(decelerate ? "end decelerating" : "end");
  }
  // The smallest y seen, or 0 when nothing was recorded. The pull tests use it to see how far
  // above the top the content went.
  CGFloat lowest() const { return offsets.empty() ? 0 : *std::min_element(offsets.begin(), offsets.end()); }
};

// The button spans x 10–110 and y 10–50. The wobble of (4, 3) still counts as a tap. The release
// at (390, 500) is far outside, and (250, 30) is right of the button. Each case adds and removes
// its own button, and in every case the highlight must be off after the release.
TEST_F(InputMapperTest, APressReleasedWithoutMovingFarTapsTheEnabledControlUnderThePointer) {
  const struct {
    const char* name;
    CGPoint down, up;
    bool enabled;
    int taps;
  } cases[] = {
      {"click", {50, 30}, {50, 30}, true, 1},
      {"small wobble", {50, 30}, {54, 33}, true, 1},
      {"released far outside", {50, 30}, {390, 500}, true, 0},
      {"disabled", {50, 30}, {50, 30}, false, 0},
      {"pressed beside it", {250, 30}, {250, 30}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int taps = 0;
    auto button = countingButton({{10, 10}, {100, 40}}, taps);
    button->setEnabled(c.enabled);
    content()->addSubview(button);
    mapper->pointerDown(Button::Left, c.down);
    // The move is sent even when it goes nowhere, so every case runs the same down, move, up
    // sequence.
    mapper->pointerMoved(c.up);
    mapper->pointerUp(Button::Left, c.up);
    EXPECT_EQ(taps, c.taps);
    EXPECT_FALSE(button->isHighlighted());
    button->removeFromSuperview();
  }
}

// The holder's long-press recognizer and the button inside it share the press at (50, 30). The
// later presses at (50, 100) hit the holder but miss the button.
TEST_F(InputMapperTest, APressWhoseReleaseWasLostIsCancelledNotTapped) {
  int taps = 0;
  std::vector<UIGestureRecognizerState> presses;
  auto holder = UIView::create({{0, 0}, {400, 200}});
  holder->addGestureRecognizer(std::make_shared<UILongPressGestureRecognizer>(
      [&](UIGestureRecognizer& r) { presses.push_back(r.state()); }));
  auto button = countingButton({{10, 10}, {100, 40}}, taps);
  holder->addSubview(button);
  content()->addSubview(holder);

  mapper->pointerDown(Button::Left, {50, 30});
  // Drops the press without a release: the highlight goes and the release that follows finds no
  // press.
  mapper->cancelPress();  // the window lost the pointer
  EXPECT_FALSE(button->isHighlighted());
  mapper->pointerUp(Button::Left, {50, 30});  // a late release belongs to nothing
  EXPECT_EQ(taps, 0);

  // A second press of the same button without a release in between replaces the first.
  mapper->pointerDown(Button::Left, {50, 30});
  // The second down replaces the first rather than stacking, so one release gives exactly one tap.
  mapper->pointerDown(Button::Left, {50, 30});
  mapper->pointerUp(Button::Left, {50, 30});
  EXPECT_EQ(taps, 1);

  // A long press under way is cancelled, and its timer does not fire later.
  mapper->pointerDown(Button::Left, {50, 100});
  // 0.6 s is long enough for the long press to begin, as the first case of the long-press test
  // also shows. The cancel then turns it into Cancelled.
  RunLoop::main().advance(0.6);
  mapper->cancelPress();
  mapper->pointerDown(Button::Left, {50, 100});
  mapper->cancelPress();
  // The second press was cancelled before its time was up. Advancing a full second proves its
  // timer is gone, since only the first press's Began and Cancelled are recorded.
  RunLoop::main().advance(1);
  EXPECT_EQ(presses, (std::vector<UIGestureRecognizerState>{UIGestureRecognizerState::Began,
                                                           UIGestureRecognizerState::Cancelled}));
}

// The tappable view sits above the table, which is scrolled, so the click must map from window to
// row through the offset.
TEST_F(InputMapperTest, AClickGoesToTheClosestTapRecognizerOrTableRow) {
  struct Rows : UITableViewDataSource, UITableViewDelegate {
    std::vector<NSInteger> selected;
    NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return 20; }
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
      return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "row");
    }
    void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override {
      selected.push_back(indexPath.row);
    }
  };
  auto rows = std::make_shared<Rows>();
  auto table = addTable({{0, 100}, {400, 440}}, rows);
  // 88 is two 44-point rows.
  table->setContentOffset({0, 88});  // two rows scrolled away

  int viewTaps = 0;
  auto tappable = UIView::create({{0, 0}, {400, 100}});
  tappable->addGestureRecognizer(
      std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { ++viewTaps; }));
  content()->addSubview(tappable);

  // y = 100 + 132 + 10 = 242, which is 142 inside the table. Adding the 88-point offset gives 230
  // in its content, and 230 / 44 ≈ 5.2, so row 5 is selected.
  click({200, 100 + 44 * 3 + 10});  // the fourth visible row, row 5 of the table
  // (200, 50) falls in the tappable view, above the table's top at y 100.
  click({200, 50});
  EXPECT_EQ(rows->selected, std::vector<NSInteger>{5});
  EXPECT_EQ(viewTaps, 1);
}

// A bar draws a title, image or system item in a plain view it makes; a click on that view taps
// the item (its action, the back item's going back), a disabled item stays still, and a drag that
// starts on it taps nothing.
TEST_F(InputMapperTest, AClickOnABarsItemRunsItsActionUnlessDisabled) {
  // Each item's action appends its name, so the order of `ran` shows which clicks ran something.
  std::vector<std::string> ran;
  auto item = [&](const std::string& name) {
    return UIBarButtonItem::itemWithTitle(name, UIBarButtonItemStyle::Plain, [&ran, name](UIBarButtonItem&) {
      ran.push_back(name);
    });
  };
  auto toolbar = std::make_shared<UIToolbar>(CGRect{{0, 556}, {400, 44}});
  auto done = item("Done"), off = item("Off");
  off->setEnabled(false);
  // The flexible space pushes Done to the right end and leaves the disabled Off at the left.
  toolbar->setItems({off, UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace), done});
  content()->addSubview(toolbar);
  auto navigation = std::make_shared<UINavigationBar>(CGRect{{0, 0}, {400, 44}});
  auto lower = std::make_shared<UINavigationItem>("Lower"), upper = std::make_shared<UINavigationItem>("Upper");
  upper->setRightBarButtonItem(item("Edit"));
  // With two items pushed, Upper is on top and a back item leads to Lower. Its click runs the back
  // action rather than an item action.
  navigation->setItems({lower, upper});
  navigation->setBackAction([&ran] { ran.push_back("back"); });
  content()->addSubview(navigation);
  // Lays out the bars so the item views exist and have frames before their centres are taken.
  window->layoutIfNeeded();

  // Converts the item's view bounds to window coordinates (a null target view) and returns the
  // middle. It returns the origin and fails the test if the item has no view.
  auto centre = [](const std::shared_ptr<UIBarButtonItem>& i) {
    auto view = i->view();
    EXPECT_TRUE(view);
    CGRect r = view ? view->convertRectToView(view->bounds(), nullptr) : CGRectZero;
    return CGPoint{CGRectGetMidX(r), CGRectGetMidY(r)};
  };
  click(centre(done));
  click(centre(off));
  click(centre(upper->rightBarButtonItems()[0]));
  click(centre(navigation->backButtonItem()));
  // The drag starts on Done and moves 100 points left in five steps. It must run nothing even
  // though the release is on the toolbar.
  drag(centre(done), {centre(done).x - 100, centre(done).y}, 5, 0.02);
  EXPECT_EQ(ran, (std::vector<std::string>{"Done", "Edit", "back"}));
}

// The button lies inside a 200-high holder carrying a long-press recognizer. Holding 0.6 s gives
// the long press and no tap, and releasing at 0.3 s gives the tap instead. Moving to (50, 190)
// before the time, still inside the holder but below the button, gives neither.
TEST_F(InputMapperTest, ALeftPressHeldStillBecomesALongPressThatTakesTheTouchFromTheButton) {
  const struct {
    const char* name;
    double hold;
    CGPoint moveTo;
    bool longPress;
    int buttonTaps;
  } cases[] = {
      {"held long enough", 0.6, {50, 30}, true, 0},
      {"released too early", 0.3, {50, 30}, false, 1},
      {"moved away before the time", 0.6, {50, 190}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UIGestureRecognizerState> states;
    auto holder = UIView::create({{0, 0}, {400, 200}});
    holder->addGestureRecognizer(std::make_shared<UILongPressGestureRecognizer>(
        [&](UIGestureRecognizer& r) { states.push_back(r.state()); }));
    int taps = 0;
    holder->addSubview(countingButton({{10, 10}, {100, 40}}, taps));
    content()->addSubview(holder);

    mapper->pointerDown(Button::Left, {50, 30});
    // The move is sent only when the case goes somewhere, so the still cases have no pointer
    // movement at all.
    if (c.moveTo != CGPoint{50, 30}) mapper->pointerMoved(c.moveTo);
    RunLoop::main().advance(c.hold);
    // Released where the pointer ended, so the moved case lets go outside the button.
    mapper->pointerUp(Button::Left, c.moveTo);
    std::vector<UIGestureRecognizerState> expected;
    if (c.longPress) expected = {UIGestureRecognizerState::Began, UIGestureRecognizerState::Ended};
    EXPECT_EQ(states, expected);
    EXPECT_EQ(taps, c.buttonTaps);
    holder->removeFromSuperview();
  }
}

// Each peek records its point and builds a new controller kept in `shown`, so the checks after a
// later peek see the newest preview.
struct PreviewRecorder : UIViewControllerPreviewingDelegate {
  std::vector<CGPoint> peeks;
  int commits = 0;
  std::shared_ptr<UIViewController> shown;
  std::shared_ptr<UIViewController> viewControllerForLocation(const std::shared_ptr<UIViewControllerPreviewing>&,
                                                              CGPoint location) override {
    peeks.push_back(location);
    shown = std::make_shared<UIViewController>();
    return shown;
  }
  void commitViewController(const std::shared_ptr<UIViewControllerPreviewing>&,
                            const std::shared_ptr<UIViewController>&) override {
    ++commits;
  }
};

// Right presses on `source` (y 100–300) go to the previewing delegate, and right presses on
// `other` (y 300–500) go to its long-press recognizer.
TEST_F(InputMapperTest, ARightPressPeeksAtPreviewContentAndIsALongPressElsewhere) {
  auto source = UIView::create({{0, 100}, {400, 200}});
  auto other = UIView::create({{0, 300}, {400, 200}});
  content()->addSubview(source);
  content()->addSubview(other);
  auto previews = std::make_shared<PreviewRecorder>();
  auto context = root->registerForPreviewingWithDelegate(previews, source);
  std::vector<UIGestureRecognizerState> presses;
  other->addGestureRecognizer(std::make_shared<UILongPressGestureRecognizer>(
      [&](UIGestureRecognizer& r) { presses.push_back(r.state()); }));

  // Released over the source: the preview, shown while the button is held, opens for real.
  mapper->pointerDown(Button::Right, {30, 150});
  // The peek happens on the press itself, with no wait.
  ASSERT_EQ(previews->peeks.size(), 1u);
  // The location is in the source's own coordinates: window (30, 150) minus the source's origin at
  // y 100 gives (30, 50).
  EXPECT_EQ(previews->peeks[0], (CGPoint{30, 50}));
  ASSERT_TRUE(previews->shown->isViewLoaded());
  EXPECT_EQ(previews->shown->view()->window(), window);
  EXPECT_EQ(previews->shown->appearance(), UIViewController::Appearance::Appeared);
  // The release at (32, 152) is still over the source, so the preview is committed.
  mapper->pointerUp(Button::Right, {32, 152});
  EXPECT_EQ(previews->commits, 1);
  // After the commit the preview's view is out of the hierarchy, so the delegate could present it
  // elsewhere.
  EXPECT_EQ(previews->shown->view()->superview(), nullptr) << "free for whoever opens it";
  EXPECT_EQ(previews->shown->appearance(), UIViewController::Appearance::Disappeared);
  // Dragged off the source before letting go: the preview goes away unopened.
  mapper->pointerDown(Button::Right, {30, 150});
  mapper->pointerMoved({30, 350});
  mapper->pointerUp(Button::Right, {30, 350});
  EXPECT_EQ(previews->peeks.size(), 2u);
  EXPECT_EQ(previews->commits, 1);
  // Leaving the source clears the context's previewed controller, and the window's subviews drop
  // back to the root's view alone.
  EXPECT_EQ(context->previewedViewController(), nullptr);
  EXPECT_EQ(previews->shown->view()->window(), nullptr);
  EXPECT_EQ(window->subviews().size(), 1u) << "the dimmed backdrop is gone";

  // Elsewhere a right press is a long press at once, without waiting.
  mapper->pointerDown(Button::Right, {30, 350});
  // The long press begins on the press and ends on the release, with no hold time in between.
  EXPECT_EQ(presses, std::vector<UIGestureRecognizerState>{UIGestureRecognizerState::Began});
  mapper->pointerUp(Button::Right, {30, 350});
  EXPECT_EQ(presses.back(), UIGestureRecognizerState::Ended);
}

// A preview that offers actions and records how it was taken down.
class ActionPreview : public UIViewController {
 public:
  // Returns the actions the delegate filled in, which the mapper shows as a menu under the
  // preview.
  std::vector<std::shared_ptr<UIPreviewAction>> previewActionItems() const override { return actions; }
  // Records whether each dismissal was animated, then calls the base so the preview really goes
  // away.
  void dismissViewControllerAnimated(bool animated, Completion completion = {}) override {
    dismissals.push_back(animated);
    UIViewController::dismissViewControllerAnimated(animated, std::move(completion));
  }
  std::vector<std::shared_ptr<UIPreviewAction>> actions;
  std::vector<bool> dismissals;
};

// Each peek builds a fresh ActionPreview offering Play and Delete. The handler reports whether it
// was given the current preview. Its lambdas capture `this`, so the delegate must outlive the
// actions.
struct ActionPreviews : UIViewControllerPreviewingDelegate {
  std::shared_ptr<ActionPreview> shown;
  std::vector<std::string> performed;
  int commits = 0;
  std::shared_ptr<UIViewController> viewControllerForLocation(const std::shared_ptr<UIViewControllerPreviewing>&,
                                                              CGPoint) override {
    shown = std::make_shared<ActionPreview>();
    for (const char* title : {"Play", "Delete"})
      shown->actions.push_back(UIPreviewAction::actionWithTitle(
          title, UIPreviewActionStyle::Default,
          [this](UIPreviewAction& a, const std::shared_ptr<UIViewController>& c) {
            // Produces for example "Delete on the preview" when the handler receives the same
            // controller the peek returned.
            performed.push_back(a.title() + (c == shown ? " on the preview" : " elsewhere"));
          }));
    return shown;
  }
  void commitViewController(const std::shared_ptr<UIViewControllerPreviewing>&,
                            const std::shared_ptr<UIViewController>&) override {
    ++commits;
  }
};

TEST_F(InputMapperTest, APreviewWithActionsIsPresentedWithItsMenuAndClosedByAClickOnItOrOutside) {
  auto source = UIView::create({{0, 100}, {400, 200}});
  content()->addSubview(source);
  auto previews = std::make_shared<ActionPreviews>();
  auto context = root->registerForPreviewingWithDelegate(previews, source);

  // A right press on the source, with its action preview then presented from the root.
  mapper->pointerDown(Button::Right, {30, 150});
  auto preview = previews->shown;
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->presentingViewController(), root) << "really presented";
  EXPECT_EQ(preview->appearance(), UIViewController::Appearance::Appeared);
  // The release does not commit a preview that has actions: it stays up for its menu.
  mapper->pointerUp(Button::Right, {30, 150});
  EXPECT_EQ(preview->appearance(), UIViewController::Appearance::Appeared) << "stays for its menu";
  EXPECT_EQ(previews->commits, 0);
  // The menu lies under the preview: a click on its second row runs "Delete" after the preview went.
  CGRect frame = preview->view()->frame();
  // The point lies 8 points below the preview's bottom, plus one 44-point row, plus half a row:
  // the middle of the menu's second row, Delete.
  CGPoint second{CGRectGetMidX(frame), CGRectGetMaxY(frame) + 8 + 44 + 22};
  mapper->pointerDown(Button::Left, second);
  mapper->pointerUp(Button::Left, second);
  EXPECT_EQ(previews->performed, std::vector<std::string>{"Delete on the preview"});
  // One animated dismissal. The handler sees the preview as its controller even though it has
  // already gone.
  EXPECT_EQ(preview->dismissals, std::vector<bool>{true});
  EXPECT_EQ(preview->appearance(), UIViewController::Appearance::Disappeared);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(window->subviews().size(), 1u) << "backdrop and menu gone";

  // A click outside the menu closes the next one without running anything.
  mapper->pointerDown(Button::Right, {30, 150});
  mapper->pointerUp(Button::Right, {30, 150});
  preview = previews->shown;
  // (2, 2) lies outside both the preview and its menu.
  mapper->pointerDown(Button::Left, {2, 2});
  mapper->pointerUp(Button::Left, {2, 2});
  EXPECT_EQ(previews->performed.size(), 1u);
  // The new preview was also dismissed exactly once, animated, and no action ran.
  EXPECT_EQ(preview->dismissals, std::vector<bool>{true});
  EXPECT_EQ(context->previewedViewController(), nullptr);
  EXPECT_EQ(window->subviews().size(), 1u);
  EXPECT_EQ(previews->commits, 0);

  // A click on the preview itself opens it for real (pop) once it has gone.
  mapper->pointerDown(Button::Right, {30, 150});
  mapper->pointerUp(Button::Right, {30, 150});
  preview = previews->shown;
  CGRect shown = preview->view()->frame();
  // A left click on the middle of the preview closes it and commits it, running no action.
  mapper->pointerDown(Button::Left, {CGRectGetMidX(shown), CGRectGetMidY(shown)});
  mapper->pointerUp(Button::Left, {CGRectGetMidX(shown), CGRectGetMidY(shown)});
  EXPECT_EQ(previews->commits, 1);
  EXPECT_EQ(previews->performed.size(), 1u);
  EXPECT_EQ(preview->dismissals, std::vector<bool>{true});
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(window->subviews().size(), 1u);
}

TEST_F(InputMapperTest, DraggingScrollsUnderThePointerAndTakesTheTouchFromAButtonInside) {
  auto scroll = std::make_shared<UIScrollView>(CGRect{{0, 0}, {400, 300}});
  scroll->setContentSize({400, 2000});
  auto recorder = std::make_shared<ScrollRecorder>();
  scroll->setScrollViewDelegate(recorder);
  int taps = 0;
  // The button covers content y 100–150, so the drag from (200, 120) starts on it.
  scroll->addSubview(countingButton({{0, 100}, {400, 50}}, taps));
  content()->addSubview(scroll);

  // Slowly, so nothing coasts afterwards.
  drag({200, 120}, {200, 20}, 10, 0.05, false);
  EXPECT_TRUE(scroll->isDragging());
  // The content follows the pointer one for one: 120 − 20 = 100.
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 100);
  // The pointer rests for 0.2 s before the release, and the drag ends as plain "end" with no
  // coasting. The offset stays 100 a second later.
  RunLoop::main().advance(0.2);
  mapper->pointerUp(Button::Left, {200, 20});
  // The drag took the touch, so the button under the start point got no tap.
  EXPECT_EQ(taps, 0);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"begin", "end"}));
  RunLoop::main().advance(1);
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 100);
}

TEST_F(InputMapperTest, AFlingCoastsToAStopAndAPullPastTheTopSpringsBack) {
  auto scroll = std::make_shared<UIScrollView>(CGRect{{0, 0}, {400, 300}});
  scroll->setContentSize({400, 2000});
  auto recorder = std::make_shared<ScrollRecorder>();
  scroll->setScrollViewDelegate(recorder);
  content()->addSubview(scroll);

  // 100 points in 0.1 s: about 1000 points per second at release.
  drag({200, 200}, {200, 100}, 5, 0.02);
  // Released at speed, so the drag end reports deceleration.
  EXPECT_EQ(recorder->calls.back(), "end decelerating");
  EXPECT_TRUE(scroll->isDecelerating());
  RunLoop::main().advance(0.1);
  CGFloat early = scroll->contentOffset().y;
  // 0.1 s later the content has already moved past the 100 points that were dragged.
  EXPECT_GT(early, 100);
  RunLoop::main().advance(5);
  CGFloat rest = scroll->contentOffset().y;
  EXPECT_GT(rest, early);
  // The rest point is expected near 100 plus the release speed of about 1000 points per second
  // times ScrollAnimator::kCoast, within 100 points.
  EXPECT_NEAR(rest, 100 + 1000 * ScrollAnimator::kCoast, 100);
  EXPECT_FALSE(scroll->isDecelerating());
  // The glide has ended: no timer keeps running.
  size_t seen = recorder->offsets.size();
  RunLoop::main().advance(1);
  // No more scroll callbacks arrive once the glide stops.
  EXPECT_EQ(recorder->offsets.size(), seen);

  // Pulling down at the top shows the content past its top, with resistance, then springs back.
  scroll->setContentOffset({0, 0});
  recorder->offsets.clear();
  // A 150-point pull down from the top, held for 0.2 s before the release.
  drag({200, 100}, {200, 250}, 10, 0.05, false);
  RunLoop::main().advance(0.2);
  mapper->pointerUp(Button::Left, {200, 250});
  // The content went past the top by more than 20 points but less than the 150 dragged, which is
  // the resistance.
  EXPECT_LT(recorder->lowest(), -20);
  EXPECT_GT(recorder->lowest(), -150);
  RunLoop::main().advance(2);
  // Two seconds later the spring has returned exactly to 0.
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
}

TEST_F(InputMapperTest, WheelStepsGlideToTheirTargetAndScrollingUpAtTheTopReadsAsAPull) {
  auto scroll = std::make_shared<UIScrollView>(CGRect{{0, 0}, {400, 300}});
  scroll->setContentSize({400, 2000});
  auto recorder = std::make_shared<ScrollRecorder>();
  scroll->setScrollViewDelegate(recorder);
  content()->addSubview(scroll);

  // Three wheel steps of 40 points over the middle of the view, with a total target of 120. They
  // count as dragging while the glide runs.
  for (int i = 0; i < 3; ++i) mapper->wheel({0, 40}, {200, 150});
  EXPECT_TRUE(scroll->isDragging());
  RunLoop::main().advance(0.05);
  CGFloat midway = scroll->contentOffset().y;
  // After 0.05 s the offset is between its start and its target.
  EXPECT_GT(midway, 0);
  EXPECT_LT(midway, 120);
  RunLoop::main().advance(2);
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 120);
  // The glide lands exactly on 120 and the dragging ends.
  EXPECT_FALSE(scroll->isDragging());

  // Back to the top and beyond: the delegate sees the offset above the top while the burst lasts.
  for (int i = 0; i < 6; ++i) {
    // Six 40-point steps up, 0.03 s apart. That is 240 points against an offset of 120, so the
    // burst goes past the top.
    mapper->wheel({0, -40}, {200, 150});
    RunLoop::main().advance(0.03);
  }
  RunLoop::main().advance(0.1);
  // 0.1 s after the last step the burst still counts as dragging.
  EXPECT_TRUE(scroll->isDragging());
  EXPECT_LT(recorder->lowest(), -30);
  RunLoop::main().advance(2);
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
  // Both bursts ended while the content still moved.
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"begin", "end decelerating", "begin", "end decelerating"}));

  // A view that does not bounce stops at its ends.
  scroll->setBounces(false);
  // With bouncing off, one step up from the top never gives a negative offset.
  recorder->offsets.clear();
  mapper->wheel({0, -40}, {200, 150});
  RunLoop::main().advance(2);
  EXPECT_GE(recorder->lowest(), 0);
}

// Three moves and a release give four callbacks: Began first and Ended last.
TEST_F(InputMapperTest, ADragOverAPanRecognizerReportsTheTranslation) {
  auto pad = UIView::create({{0, 0}, {400, 300}});
  std::vector<std::pair<UIGestureRecognizerState, CGPoint>> steps;
  auto pan = std::make_shared<UIPanGestureRecognizer>([&](UIGestureRecognizer& r) {
    steps.emplace_back(r.state(), static_cast<UIPanGestureRecognizer&>(r).translationInView(nullptr));
  });
  pad->addGestureRecognizer(pan);
  content()->addSubview(pad);
  drag({100, 100}, {160, 140}, 3, 0.02);
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps.front().first, UIGestureRecognizerState::Began);
  EXPECT_EQ(steps.back().first, UIGestureRecognizerState::Ended);
  // translationInView(nullptr) is in window points: (160 − 100, 140 − 100).
  EXPECT_EQ(steps.back().second, (CGPoint{60, 40}));
}

TEST_F(InputMapperTest, TypedTextEditingKeysAndTheClipboardReachTheEditedField) {
  auto field = UITextField::create({{10, 10}, {300, 30}});
  content()->addSubview(field);
  // The text sent before any field is focused is dropped; the first step shows the field held
  // nothing before it.
  mapper->textInput("lost");  // no field is edited yet
  // (20, 20) lies in the field at x 10–310 and y 10–40, so the click focuses it.
  click({20, 20});
  ASSERT_TRUE(field->isFirstResponder());
  const struct {
    const char* name;
    std::vector<Key> keys;
    std::string typed;
    std::string text;
    std::string clipboard;
  } steps[] = {
      {"non-Latin text and an emoji", {}, "Привет 😀", "Привет 😀", ""},
      {"left over the emoji, backspace", {Key::Left, Key::Backspace}, "", "Привет😀", ""},
      {"delete the emoji after the caret", {Key::Delete}, "", "Привет", ""},
      {"home then type", {Key::Home}, "¡", "¡Привет", ""},
      {"copy everything, end, paste", {Key::SelectAll, Key::Copy, Key::End, Key::Paste}, "", "¡Привет¡Привет", "¡Привет"},
      {"cut everything", {Key::SelectAll, Key::Cut}, "", "", "¡Привет¡Привет"},
  };
  // Each step presses its keys and then types its text. The field's text and the clipboard must
  // match after every step. Left moves over the whole emoji, so Backspace removes the space before
  // it. Delete then removes the emoji after the caret. SelectAll, Copy, End and Paste double the
  // text, and Cut empties the field and leaves the doubled text on the clipboard.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    for (Key key : step.keys) mapper->keyDown(key);
    mapper->textInput(step.typed);
    EXPECT_EQ(field->text(), step.text);
    EXPECT_EQ(clipboard, step.clipboard);
  }
  // Nothing leaves a secure field.
  field->setSecureTextEntry(true);
  // The text is set directly, with everything then selected.
  field->setText("secret");
  mapper->keyDown(Key::SelectAll);
  // keyDown reports false for Copy and Cut in a secure field. The text stays and the clipboard
  // keeps what the last cut put there.
  EXPECT_FALSE(mapper->keyDown(Key::Copy));
  EXPECT_FALSE(mapper->keyDown(Key::Cut));
  EXPECT_EQ(field->text(), "secret");
  EXPECT_EQ(clipboard, "¡Привет¡Привет");
}

TEST_F(InputMapperTest, TabMovesBetweenTheVisibleFieldsOfTheTopmostScreenAndWraps) {
  std::vector<std::shared_ptr<UITextField>> fields;
  for (int i = 0; i < 3; ++i) {
    fields.push_back(UITextField::create({{10, 10 + 40.0 * i}, {300, 30}}));
    content()->addSubview(fields.back());
  }
  // The hidden field is never reached by Tab: the cycle runs 0, 1, 2 and back to 0.
  auto hidden = UITextField::create({{10, 200}, {300, 30}});
  hidden->setHidden(true);
  content()->addSubview(hidden);
  // The index of the focused field among the three visible ones, or −1 when none is focused.
  auto current = [&] {
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i]->isFirstResponder()) return static_cast<int>(i);
    return -1;
  };
  // The first Tab, with nothing focused, goes to the first field.
  mapper->keyDown(Key::Tab);
  EXPECT_EQ(current(), 0);
  mapper->keyDown(Key::Tab);
  mapper->keyDown(Key::Tab);
  EXPECT_EQ(current(), 2);
  mapper->keyDown(Key::Tab);
  EXPECT_EQ(current(), 0);
  // The second argument is shift: Shift+Tab from field 0 wraps backwards to field 2.
  mapper->keyDown(Key::Tab, true);
  EXPECT_EQ(current(), 2);

  // With an alert on top only its fields take part, and then its enabled buttons.
  auto alert = UIAlertController::alertControllerWithTitle("Name", "", UIAlertControllerStyle::Alert);
  // The alert has one field and one button.
  alert->addTextFieldWithConfigurationHandler([](UITextField&) {});
  alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::Default));
  root->presentViewController(alert, false);
  mapper->keyDown(Key::Tab);
  // Tab moves from the alert's field, shown first, to its button at index 0. The root's fields
  // stay out of the cycle, so none of them is focused.
  EXPECT_EQ(alert->focusedActionIndex(), 0) << "from the field shown first to the button";
  EXPECT_FALSE(alert->textFields()[0]->isFirstResponder());
  EXPECT_EQ(current(), -1);
  mapper->keyDown(Key::Tab);
  // The next Tab wraps from the button back to the alert's field and clears the button focus.
  EXPECT_TRUE(alert->textFields()[0]->isFirstResponder());
  EXPECT_EQ(alert->focusedActionIndex(), -1);
}

// Return picks the preferred action, and Escape picks the Cancel-style one. With no such action
// the key does nothing and the alert stays.
TEST_F(InputMapperTest, ReturnChoosesTheAlertsPreferredActionAndEscapeItsCancelAction) {
  const struct {
    const char* name;
    Key key;
    bool preferred;
    bool cancel;
    std::string chosen;
  } cases[] = {
      {"return, preferred set", Key::Return, true, true, "Save"},
      {"return, no preferred action", Key::Return, false, true, ""},
      {"escape", Key::Escape, true, true, "Cancel"},
      {"escape, no cancel action", Key::Escape, true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string chosen;
    auto alert = UIAlertController::alertControllerWithTitle("Save?", "", UIAlertControllerStyle::Alert);
    auto record = [&chosen](UIAlertAction& a) { chosen = a.title(); };
    if (c.cancel) alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel, record));
    auto save = UIAlertAction::actionWithTitle("Save", UIAlertActionStyle::Default, record);
    alert->addAction(save);
    if (c.preferred) alert->setPreferredAction(save);
    root->presentViewController(alert, false);
    // keyDown reports true exactly when it chose an action.
    EXPECT_EQ(mapper->keyDown(c.key), !c.chosen.empty());
    // Lets queued work run before the chosen action and the dismissal are checked.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(root->presentedViewController() == nullptr, !c.chosen.empty());
    // Takes down an alert left up, so the next case presents onto a clear root.
    if (root->presentedViewController()) root->dismissViewControllerAnimated(false);
    RunLoop::main().runUntilIdle();
  }
}

// Rows are 44 high from y 0, with 30 of them so the table can scroll. Sideways drags open a row's
// actions, while vertical ones still scroll.
TEST_F(InputMapperTest, ASidewaysDragOpensARowsActionsAndAClickRunsOneOrClosesThem) {
  struct Rows : UITableViewDataSource, UITableViewDelegate {
    std::vector<NSInteger> deleted, selected;
    NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return 30; }
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
      return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "row");
    }
    void commitEditingStyle(UITableView&, UITableViewCellEditingStyle, const NSIndexPath& indexPath) override {
      deleted.push_back(indexPath.row);
    }
    void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override {
      selected.push_back(indexPath.row);
    }
  };
  auto rows = std::make_shared<Rows>();
  auto table = addTable({{0, 0}, {400, 440}}, rows);
  // The vertical centre of a row: row 2 is at 44 × 2 + 22 = 110.
  auto rowY = [](int row) { return 44.0 * row + 22; };

  // Ten points left with one point down is too little to open anything.
  drag({300, rowY(2)}, {290, rowY(2) + 1}, 1, 0.02);  // too short
  EXPECT_FALSE(table->swipedRow().has_value());
  // 100 points left with 3 points of drift opens row 2's actions without scrolling.
  drag({300, rowY(2)}, {200, rowY(2) + 3}, 5, 0.02);
  ASSERT_TRUE(table->swipedRow().has_value());
  EXPECT_EQ(table->swipedRow()->row, 2);
  EXPECT_DOUBLE_EQ(table->contentOffset().y, 0) << "a swipe does not scroll";
  // The middle of the action at the right edge, kActionWidth wide; the click commits the delete
  // for row 2.
  click({400 - RowActionLayout::kActionWidth / 2, rowY(2)});  // the standard "Delete"
  EXPECT_EQ(rows->deleted, std::vector<NSInteger>{2});

  drag({300, rowY(3)}, {150, rowY(3)}, 5, 0.02);
  ASSERT_TRUE(table->swipedRow().has_value());
  // A click at x 50, away from the actions, only closes them: no row is selected and nothing more
  // is deleted.
  click({50, rowY(3)});
  EXPECT_FALSE(table->swipedRow().has_value());
  EXPECT_TRUE(rows->selected.empty()) << "the click only closed the actions";
  EXPECT_EQ(rows->deleted.size(), 1u);

  // Up and down still scrolls.
  drag({300, rowY(5)}, {290, rowY(5) - 100}, 10, 0.05);
  EXPECT_FALSE(table->swipedRow().has_value());
  EXPECT_NEAR(table->contentOffset().y, 100, 1);
}

// The centre of action `title` of a presented alert, in window points, where it is drawn.
CGPoint actionCentre(UIAlertController& alert, const std::string& title) {
  // Uses the same alert layout the overlay draws and takes the rect of the first action with that
  // title. If none matches, it fails the test and returns a point off the window.
  AlertGeometry g = OverlayGeometry::alertInWindow(alert);
  for (size_t i = 0; i < alert.actions().size(); ++i)
    if (alert.actions()[i]->title() == title) return {CGRectGetMidX(g.actionRects[i]), CGRectGetMidY(g.actionRects[i])};
  ADD_FAILURE() << "no action " << title;
  return {-1, -1};
}

// Alerts and sheets, with one, two and four actions, over a narrow window (the sheet at the
// bottom) and a wide one (the sheet in a popover at its button): a click on each action, Cancel
// included, runs that action and no other, once.
TEST_F(InputMapperTest, AClickOnEachActionOfAnAlertOrSheetRunsThatAction) {
  const struct {
    const char* name;
    UIAlertControllerStyle style;
    UIUserInterfaceSizeClass sizeClass;
    std::vector<std::string> titles;  // the last is the cancel action
    bool popover;
  } cases[] = {
      {"alert, one action", UIAlertControllerStyle::Alert, UIUserInterfaceSizeClass::Compact, {"OK"}, false},
      {"alert, side by side", UIAlertControllerStyle::Alert, UIUserInterfaceSizeClass::Regular, {"Delete", "Cancel"}, false},
      {"alert, stacked", UIAlertControllerStyle::Alert, UIUserInterfaceSizeClass::Regular, {"A", "B", "C", "Cancel"}, false},
      {"sheet at the bottom", UIAlertControllerStyle::ActionSheet, UIUserInterfaceSizeClass::Compact,
       {"WAV", "MP3", "M4A", "Cancel"}, false},
      {"sheet in a popover", UIAlertControllerStyle::ActionSheet, UIUserInterfaceSizeClass::Regular,
       {"WAV", "MP3", "M4A", "Cancel"}, true},
  };
  // The anchor is the popover's source for sheets shown in regular width.
  auto anchor = UIButton::buttonWithType(UIButtonTypeSystem);
  anchor->setFrame({{300, 10}, {60, 40}});
  content()->addSubview(anchor);
  for (const auto& c : cases) {
    // The size class is a shared trait, changed per case and reset after the loop.
    UITraitCollection::current().horizontalSizeClass = c.sizeClass;
    for (const auto& clicked : c.titles) {
      SCOPED_TRACE(std::string(c.name) + ": " + clicked);
      std::vector<std::string> ran;
      auto alert = UIAlertController::alertControllerWithTitle("Convert", "Choose a format", c.style);
      // The last title is Cancel-style only when there are several; a lone "OK" stays Default.
      for (size_t i = 0; i < c.titles.size(); ++i)
        alert->addAction(UIAlertAction::actionWithTitle(
            c.titles[i], i + 1 == c.titles.size() && c.titles.size() > 1 ? UIAlertActionStyle::Cancel : UIAlertActionStyle::Default,
            [&ran](UIAlertAction& a) { ran.push_back(a.title()); }));
      // When the alert has a popover controller, it is anchored to the button.
      if (auto popover = alert->popoverPresentationController()) {
        popover->setSourceView(anchor);
        popover->setSourceRect(anchor->bounds());
      }
      root->presentViewController(alert, false);
      // The case decides the presentation: only the regular-width sheet becomes a popover.
      ASSERT_EQ(OverlayGeometry::isPopoverSheet(*alert), c.popover);
      if (c.popover) {
        CGRect frame = alert->view()->frame();
        // The popover is under half the 600-point window high, so its height follows its rows
        // rather than filling the window.
        EXPECT_LT(frame.size.height, 600 / 2) << "the popover is as high as its rows";
      }
      // A press on one action released over another chooses nothing.
      if (c.titles.size() > 1) {
        // Another action: the first one, or the second when the first is the one being clicked.
        CGPoint other = actionCentre(*alert, clicked == c.titles[0] ? c.titles[1] : c.titles[0]);
        mapper->pointerDown(Button::Left, actionCentre(*alert, clicked));
        mapper->pointerMoved(other);
        mapper->pointerUp(Button::Left, other);
        RunLoop::main().runUntilIdle();
        EXPECT_TRUE(ran.empty());
        EXPECT_EQ(root->presentedViewController(), alert);
      }
      // A clean click on the action runs it alone, once, and dismisses the alert.
      click(actionCentre(*alert, clicked));
      RunLoop::main().runUntilIdle();
      EXPECT_EQ(ran, std::vector<std::string>{clicked});
      EXPECT_FALSE(root->presentedViewController());
      // Takes down an alert left up, so the next case does not fail just because of it.
      if (root->presentedViewController()) root->dismissViewControllerAnimated(false);
      RunLoop::main().runUntilIdle();
    }
  }
  UITraitCollection::current() = {};
}

// Outside the card an alert keeps the press (nothing beneath is touched); outside a sheet's popover
// the press is a tap outside: the sheet's cancel action runs. Beside a plain popover the press
// closes it; beside a popover that adapted to full screen there is no outside at all.
TEST_F(InputMapperTest, APressOutsideIsATapOutsideOnlyWhereAPopoverIs) {
  // The button beneath spans y 560–600, and `outside` at (200, 580) lies on it. It must never be
  // tapped by any of the four presentations.
  int beneath = 0;
  auto button = countingButton({{0, 560}, {400, 40}}, beneath);
  content()->addSubview(button);
  auto anchor = UIButton::buttonWithType(UIButtonTypeSystem);
  anchor->setFrame({{300, 10}, {60, 40}});
  content()->addSubview(anchor);
  const CGPoint outside{200, 580};
  std::vector<std::string> ran;
  auto make = [&](UIAlertControllerStyle style) {
    auto alert = UIAlertController::alertControllerWithTitle("", "", style);
    alert->addAction(UIAlertAction::actionWithTitle("Go", UIAlertActionStyle::Default, [&ran](UIAlertAction& a) { ran.push_back(a.title()); }));
    alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel, [&ran](UIAlertAction& a) { ran.push_back(a.title()); }));
    if (auto popover = alert->popoverPresentationController()) popover->setSourceView(anchor);
    return alert;
  };

  // An alert keeps the press: it stays up and runs nothing, so the test dismisses it itself.
  root->presentViewController(make(UIAlertControllerStyle::Alert), false);
  click(outside);
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(root->presentedViewController()) << "an alert stays";
  EXPECT_TRUE(ran.empty());
  root->dismissViewControllerAnimated(false);

  // The outside press on a sheet runs its Cancel action and dismisses it.
  root->presentViewController(make(UIAlertControllerStyle::ActionSheet), false);
  click(outside);
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(root->presentedViewController());
  EXPECT_EQ(ran, std::vector<std::string>{"Cancel"});

  // A plain 200 × 200 popover at the anchor closes on the outside click, already gone without
  // running the loop.
  auto plain = std::make_shared<UIViewController>();
  plain->setModalPresentationStyle(UIModalPresentationStyle::Popover);
  plain->setPreferredContentSize({200, 200});
  plain->popoverPresentationController()->setSourceView(anchor);
  root->presentViewController(plain, false);
  click(outside);
  EXPECT_FALSE(root->presentedViewController());

  // In compact width the popover adapts to full screen. The outside point then lands on the
  // presented screen's own button, at the same frame as the one beneath.
  UITraitCollection::current().horizontalSizeClass = UIUserInterfaceSizeClass::Compact;
  auto adapted = std::make_shared<UIViewController>();
  adapted->setModalPresentationStyle(UIModalPresentationStyle::Popover);
  adapted->popoverPresentationController()->setSourceView(anchor);
  int inside = 0;
  adapted->view()->addSubview(countingButton({{0, 560}, {400, 40}}, inside));
  root->presentViewController(adapted, false);
  click(outside);
  EXPECT_EQ(root->presentedViewController(), adapted);
  EXPECT_EQ(inside, 1) << "the full-screen screen's own button takes the click";
  root->dismissViewControllerAnimated(false);
  UITraitCollection::current() = {};
  EXPECT_EQ(beneath, 0);
}

// A screen inside the root (a child) presents its own alert: clicks and keys reach that alert.
TEST_F(InputMapperTest, InputReachesAnAlertPresentedByAScreenInsideTheRoot) {
  // Adds the child with the usual containment sequence: add it, add its view, then report the
  // move.
  auto child = std::make_shared<UIViewController>();
  root->addChildViewController(child);
  content()->addSubview(child->view());
  child->didMoveToParentViewController(root);
  std::vector<std::string> ran;
  // Presents from the child and runs the loop so the alert's first field is focused before typing.
  auto present = [&] {
    auto alert = UIAlertController::alertControllerWithTitle("Passcode", "", UIAlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler([](UITextField& f) { f.setSecureTextEntry(true); });
    alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::Default, [&ran](UIAlertAction& a) { ran.push_back(a.title()); }));
    alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel, [&ran](UIAlertAction& a) { ran.push_back(a.title()); }));
    child->presentViewController(alert, false);
    RunLoop::main().runUntilIdle();
    return alert;
  };
  auto alert = present();
  // The topmost controller is the child's alert even though the root presented nothing.
  EXPECT_EQ(mapper->topmostViewController(), alert);
  EXPECT_TRUE(alert->textFields()[0]->isFirstResponder()) << "the first field has the focus once shown";
  mapper->textInput("1234");
  EXPECT_EQ(alert->textFields()[0]->text(), "1234");
  // Escape runs Cancel and the child's alert goes away.
  EXPECT_TRUE(mapper->keyDown(Key::Escape));
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(child->presentedViewController());
  alert = present();
  click(actionCentre(*alert, "OK"));
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"Cancel", "OK"}));
  // After OK, nothing is presented and the root is topmost again.
  EXPECT_EQ(mapper->topmostViewController(), root);
}

// Return in an alert's field goes to the field's delegate first: a delegate that refuses keeps the
// alert up (and hears every Return); one that agrees lets the preferred action run, if enabled.
TEST_F(InputMapperTest, ReturnInAnAlertsFieldAsksTheFieldsDelegateBeforeThePreferredAction) {
  // Counts each Return the field sends and answers with `agree`.
  struct Counting : UITextFieldDelegate {
    bool agree = true;
    int returns = 0;
    bool textFieldShouldReturn(UITextField&) override {
      ++returns;
      return agree;
    }
  };
  // "agreed, enabled" chooses on the first Return, so the loop stops after one. "refused" and
  // "agreed, disabled" both hear all three Returns. With an empty field and
  // enablesReturnKeyAutomatically, Return is off and the delegate is never asked.
  const struct {
    const char* name;
    bool agree, enabled;
    std::string typed;
    int returns;
    bool chosen;
  } cases[] = {
      {"agreed, enabled", true, true, "1234", 1, true},
      {"refused", false, true, "1234", 3, false},
      {"agreed, disabled", true, false, "1234", 3, false},
      {"return key off while empty", true, true, "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto delegate = std::make_shared<Counting>();
    delegate->agree = c.agree;
    bool chosen = false;
    auto alert = UIAlertController::alertControllerWithTitle("Passcode", "", UIAlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler([&](UITextField& f) {
      f.setDelegate(delegate);
      f.setEnablesReturnKeyAutomatically(true);
    });
    auto ok = UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::Default, [&chosen](UIAlertAction&) { chosen = true; });
    ok->setEnabled(c.enabled);
    alert->addAction(ok);
    alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel));
    alert->setPreferredAction(ok);
    root->presentViewController(alert, false);
    RunLoop::main().runUntilIdle();
    mapper->textInput(c.typed);
    // At most three Returns, stopping once the alert has gone.
    for (int i = 0; i < 3 && root->presentedViewController(); ++i) mapper->keyDown(Key::Return);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate->returns, c.returns);
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(root->presentedViewController() == nullptr, c.chosen);
    if (root->presentedViewController()) root->dismissViewControllerAnimated(false);
    RunLoop::main().runUntilIdle();
  }
}

// The keyboard alone works an alert or sheet: Tab, Shift+Tab and the arrows move a visible focus
// through the enabled buttons in their drawn order (Cancel last), Return or Space choose it.
TEST_F(InputMapperTest, TheKeysMoveAFocusThroughTheButtonsAndReturnOrSpaceChooseIt) {
  // The drawn order is Share, Off (disabled), Delete, then Cancel, even though Cancel is added
  // first. Tab goes to Share and a second Tab skips Off to Delete. Three Downs go Share, Delete,
  // Cancel. Shift+Tab from no focus starts at the last. Down then Up wraps from the first to the
  // last.
  const struct {
    const char* name;
    std::vector<Key> keys;
    bool shift;
    Key choose;
    std::string chosen;
  } cases[] = {
      {"tab", {Key::Tab}, false, Key::Return, "Share"},
      {"tab twice skips the disabled one", {Key::Tab, Key::Tab}, false, Key::Space, "Delete"},
      {"down three times is Cancel, drawn last", {Key::Down, Key::Down, Key::Down}, false, Key::Return, "Cancel"},
      {"shift+tab wraps to the last", {Key::Tab}, true, Key::Space, "Cancel"},
      {"up from the first wraps to the last", {Key::Down, Key::Up}, false, Key::Return, "Cancel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string chosen;
    auto sheet = UIAlertController::alertControllerWithTitle("", "", UIAlertControllerStyle::ActionSheet);
    auto record = [&chosen](UIAlertAction& a) { chosen = a.title(); };
    sheet->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel, record));
    sheet->addAction(UIAlertAction::actionWithTitle("Share", UIAlertActionStyle::Default, record));
    auto off = UIAlertAction::actionWithTitle("Off", UIAlertActionStyle::Default, record);
    off->setEnabled(false);
    sheet->addAction(off);
    sheet->addAction(UIAlertAction::actionWithTitle("Delete", UIAlertActionStyle::Destructive, record));
    // Compact width, so the sheet is not shown as a popover.
    UITraitCollection::current().horizontalSizeClass = UIUserInterfaceSizeClass::Compact;
    root->presentViewController(sheet, false);
    // With no focused button, Space is refused and chooses nothing.
    EXPECT_FALSE(mapper->keyDown(Key::Space)) << "no focus yet";
    // Each move key is accepted; shift is applied to all of a case's keys.
    for (Key k : c.keys) EXPECT_TRUE(mapper->keyDown(k, c.shift));
    EXPECT_GE(sheet->focusedActionIndex(), 0);
    EXPECT_TRUE(mapper->keyDown(c.choose));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_FALSE(root->presentedViewController());
    if (root->presentedViewController()) root->dismissViewControllerAnimated(false);
    RunLoop::main().runUntilIdle();
  }
  UITraitCollection::current() = {};
}

// The edit menu is drawn over a button: a click on an item runs that item (even when two items
// share a title) and closes the menu, never touching the button; a press elsewhere closes it and
// goes on to what it pressed; Escape closes it; a menu whose target left the window is not drawn.
TEST_F(InputMapperTest, TheEditMenusItemsTakeClicksAndNothingFallsThroughToWhatIsBeneath) {
  // The menu controller is shared, so it is reset before and after the test.
  auto menu = UIMenuController::sharedMenuController();
  menu->resetForTesting();
  int beneath = 0;
  auto target = UIView::create({{150, 200}, {40, 40}});
  content()->addSubview(target);
  std::vector<std::string> ran;
  // The tag tells apart the two items titled "Delete".
  auto item = [&ran](const std::string& title, const std::string& tag) {
    return UIMenuItem::itemWithTitle(title, [&ran, tag] { ran.push_back(tag); });
  };
  menu->setMenuItems({item("Name", "name"), item("Play", "play"), item("Delete", "first delete"), item("Delete", "second delete")});
  menu->setTargetRect(target->bounds(), target);
  // Shows the menu without animation and returns its item rects from the same geometry the overlay
  // draws.
  auto show = [&] {
    menu->setMenuVisible(true, false);
    std::vector<CGRect> items;
    OverlayGeometry::editMenuFrame(*menu, &items);
    return items;
  };
  auto items = show();
  ASSERT_EQ(items.size(), 4u);
  // A button exactly under the last item.
  content()->addSubview(countingButton(CGRectInset(items[3], -4, -4), beneath));
  auto centre = [](CGRect r) { return CGPoint{CGRectGetMidX(r), CGRectGetMidY(r)}; };
  // The click runs the second "Delete" only and hides the menu, and the button under it is not
  // tapped.
  click(centre(items[3]));
  EXPECT_EQ(ran, std::vector<std::string>{"second delete"});
  EXPECT_FALSE(menu->isMenuVisible());
  items = show();
  click(centre(items[1]));
  EXPECT_EQ(ran, (std::vector<std::string>{"second delete", "play"}));
  items = show();
  int elsewhere = 0;
  content()->addSubview(countingButton({{0, 560}, {100, 40}}, elsewhere));
  // A press away from the menu closes it and still taps the button at (10, 580).
  click({10, 580});
  EXPECT_FALSE(menu->isMenuVisible());
  EXPECT_EQ(elsewhere, 1);
  items = show();
  // Escape is consumed and closes the menu without running an item.
  EXPECT_TRUE(mapper->keyDown(Key::Escape));
  EXPECT_FALSE(menu->isMenuVisible());
  EXPECT_EQ(ran.size(), 2u);
  EXPECT_EQ(beneath, 0);

  show();
  target->removeFromSuperview();
  std::vector<CGRect> none;
  // Once the target has left the window, the menu frame is empty and no item rects are reported.
  EXPECT_TRUE(CGRectIsEmpty(OverlayGeometry::editMenuFrame(*menu, &none)));
  EXPECT_TRUE(none.empty());
  menu->resetForTesting();
}

// A date picker inside a scrolling list turns with the pointer (the list does not take the drag),
// a click on a row picks that row, the wheel turns it a row per row's height, and once clicked
// Up and Down step it; each user change reports ValueChanged; the bounds hold.
TEST_F(InputMapperTest, ADatePickerTurnsWithADragAClickOnARowTheWheelAndTheArrowKeys) {
  // A full-window scrolling list with the picker inside it, so the list and the picker compete for
  // drags and wheel steps.
  auto list = std::make_shared<UIScrollView>(CGRect{{0, 0}, {400, 600}});
  list->setContentSize({400, 2000});
  content()->addSubview(list);
  auto picker = std::make_shared<UIDatePicker>(CGRect{{0, 100}, {400, 216}});
  picker->setDatePickerMode(UIDatePickerMode::DateAndTime);
  picker->setMinuteInterval(5);
  // 1 800 000 000 / 300 = 6 000 000, so start falls on a whole five minutes and every step lands
  // on the interval.
  const NSDate start = NSDate::dateWithTimeIntervalSince1970(1'800'000'000);  // a whole five minutes
  // The bounds are one hour each side, so minutes() stays between −60 and 60.
  picker->setMinimumDate(start.dateByAddingTimeInterval(-3600));
  picker->setMaximumDate(start.dateByAddingTimeInterval(3600));
  picker->setDate(start);
  int changes = 0;
  picker->addTarget(std::weak_ptr<void>(), [&changes](UIControl&) { ++changes; }, UIControlEventValueChanged);
  list->addSubview(picker);
  // The picker's date as whole minutes after start.
  auto minutes = [&] { return std::lround((picker->date().timeIntervalSince1970() - start.timeIntervalSince1970()) / 60); };
  // The picker's middle band is at 100 + 216 / 2 = 208.
  const CGFloat centre = 100 + 108, row = UIDatePicker::kRowHeight;

  // Dragging up two rows moves the date two 5-minute steps later, and the list keeps its offset.
  drag({200, centre}, {200, centre - 2 * row}, 8, 0.02);
  EXPECT_EQ(minutes(), 10) << "dragged up two rows: two steps later";
  EXPECT_DOUBLE_EQ(list->contentOffset().y, 0) << "the list did not scroll";
  drag({200, centre}, {200, centre + row}, 8, 0.02);
  EXPECT_EQ(minutes(), 5);
  // Clicking one row above the band goes one step back, from 5 to 0. Clicking two rows below then
  // gives 10.
  click({200, centre - row});
  EXPECT_EQ(minutes(), 0) << "the row above the band";
  click({200, centre + 2 * row});
  EXPECT_EQ(minutes(), 10) << "two rows below";
  EXPECT_TRUE(picker->isFirstResponder());
  // The clicks made the picker first responder, so the arrow keys step it: Down, Down, Up from 10
  // gives 15.
  EXPECT_TRUE(mapper->keyDown(Key::Down));
  EXPECT_TRUE(mapper->keyDown(Key::Down));
  EXPECT_TRUE(mapper->keyDown(Key::Up));
  EXPECT_EQ(minutes(), 15);
  // A wheel step of one row up goes one step back. Half-row steps add up until a whole row is
  // reached.
  mapper->wheel({0, -row}, {200, centre});
  EXPECT_EQ(minutes(), 10);
  mapper->wheel({0, row / 2}, {200, centre});
  EXPECT_EQ(minutes(), 10) << "half a row is kept for later";
  mapper->wheel({0, row / 2}, {200, centre});
  EXPECT_EQ(minutes(), 15);
  EXPECT_DOUBLE_EQ(list->contentOffset().y, 0);
  // Twenty Downs from 15 would pass 60, but the date stops at the maximum.
  for (int i = 0; i < 20; ++i) mapper->keyDown(Key::Down);
  EXPECT_EQ(minutes(), 60) << "held at the maximum";
  EXPECT_EQ(picker->titleForRow(1), "") << "nothing beyond the maximum is offered";
  EXPECT_EQ(changes, 2 + 1 + 2 + 3 + 2 + 9) << "one for each value the picker passed";
  // Gives up the focus the clicks gave the picker.
  picker->resignFirstResponder();
}

}  // namespace
