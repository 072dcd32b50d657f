// Containers: the navigation stack (lifecycle order, pops, replacement, bars), the split view
// (collapse and expand with the delegate's choices, column widths), showViewController and peeks.
#include <gtest/gtest.h>

#include "platform/uikit/DisplayInvalidation.h"
#include "platform/uikit/UIKitFailure.h"
#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPreviewAction.h"
#include "platform/uikit/UISplitViewController.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIViewControllerPreviewing.h"
#include "platform/uikit/UIWindow.h"
#include "tests/platform/uikit/ControllerLog.h"
#include "tests/platform/uikit/GeometryPrint.h"

namespace {

using Log = std::vector<std::string>;

// Logs "didShow <name>" so its place among the lifecycle calls can be checked. The controller is
// cast to LoggingController, so every screen shown through a delegated stack here must be one.
class NavDelegate : public UINavigationControllerDelegate {
 public:
  Log* log = nullptr;
  void didShowViewController(UINavigationController&, const std::shared_ptr<UIViewController>& vc, bool) override {
    log->push_back("didShow " + std::static_pointer_cast<LoggingController>(vc)->name());
  }
};

// Three logging controllers share one log, with A as the stack's root and the delegate writing to
// the same log. The delegate's log pointer is set in the constructor body, once the member log
// exists.
struct NavFixture {
  Log log;
  std::shared_ptr<LoggingController> a = LoggingController::make("A", &log);
  std::shared_ptr<LoggingController> b = LoggingController::make("B", &log);
  std::shared_ptr<LoggingController> c = LoggingController::make("C", &log);
  std::shared_ptr<UINavigationController> nav = UINavigationController::createWithRootViewController(a);
  std::shared_ptr<NavDelegate> delegate = std::make_shared<NavDelegate>();
  NavFixture() {
    delegate->log = &log;
    nav->setDelegate(delegate);
  }
};

TEST(Navigation, PushAndPopCallTheLifecycleInOrder) {
  NavFixture f;
  // The log was not cleared after construction, so it holds everything from building the fixture
  // through showing it, with the delegate's didShow last.
  showAsRoot(f.nav);
  EXPECT_EQ(f.log, (Log{"A:willMove", "A:didMove", "A:didLoad", "A:willAppear", "A:didAppear", "didShow A"}));

  f.log.clear();
  // An animated push: B joins and loads, the appearance calls of A and B interleave as will, will,
  // did, did, the delegate hears didShow, and B's didMove comes last.
  f.nav->pushViewController(f.b, true);
  EXPECT_EQ(f.log, (Log{"B:willMove", "B:didLoad", "A:willDisappear", "B:willAppear", "A:didDisappear",
                        "B:didAppear", "didShow B", "B:didMove"}));
  EXPECT_EQ(f.b->navigationController(), f.nav);
  // Only the top screen's view is inside the stack's view; A's view is taken out.
  EXPECT_EQ(f.b->view()->superview(), f.nav->view());
  EXPECT_EQ(f.a->view()->superview(), nullptr);

  f.log.clear();
  // The pop returns the removed controller, and its calls mirror the push, with null-parent moves
  // at both ends.
  EXPECT_EQ(f.nav->popViewControllerAnimated(true), f.b);
  EXPECT_EQ(f.log, (Log{"B:willMove(null)", "B:willDisappear", "A:willAppear", "B:didDisappear", "A:didAppear",
                        "didShow A", "B:didMove(null)"}));
  EXPECT_EQ(f.b->parentViewController(), nullptr);
  EXPECT_EQ(f.nav->popViewControllerAnimated(true), nullptr);  // the root stays
}

// On a stack that is not shown, a push logs only the containment pair, with no loading and no
// appearance calls.
TEST(Navigation, StackChangesOffScreenMakeNoAppearanceCalls) {
  NavFixture f;
  // Discards anything logged while the fixture was built.
  f.log.clear();
  f.nav->pushViewController(f.b, false);
  EXPECT_EQ(f.log, (Log{"B:willMove", "B:didMove"}));
  EXPECT_EQ(f.nav->topViewController(), f.b);
}

TEST(Navigation, PopToRootHidesOnlyTheTopAndReleasesEveryPoppedScreen) {
  NavFixture f;
  showAsRoot(f.nav);
  f.nav->pushViewController(f.b, false);
  f.nav->pushViewController(f.c, false);
  f.log.clear();
  // B and C come back in stack order. Only C, the visible screen, gets disappearance calls, while
  // B gets just its pair of moves to null.
  auto popped = f.nav->popToRootViewControllerAnimated(true);
  EXPECT_EQ(popped, (std::vector<std::shared_ptr<UIViewController>>{f.b, f.c}));
  EXPECT_EQ(f.log, (Log{"B:willMove(null)", "C:willMove(null)", "C:willDisappear", "A:willAppear", "C:didDisappear",
                        "A:didAppear", "didShow A", "B:didMove(null)", "C:didMove(null)"}));
  EXPECT_EQ(f.nav->viewControllers(), (std::vector<std::shared_ptr<UIViewController>>{f.a}));
  // With only the root left, a second pop to root returns an empty list.
  EXPECT_TRUE(f.nav->popToRootViewControllerAnimated(true).empty());
}

TEST(Navigation, SetViewControllersSwapsTheShownScreen) {
  NavFixture f;
  showAsRoot(f.nav);
  f.log.clear();
  // Replacing [A] with [C] announces the removal first, then the addition and C's load, then the
  // transition from A to C, then the delegate, and finally the didMove calls of both.
  f.nav->setViewControllers({f.c}, false);
  EXPECT_EQ(f.log, (Log{"A:willMove(null)", "C:willMove", "C:didLoad", "A:willDisappear", "C:willAppear",
                        "A:didDisappear", "C:didAppear", "didShow C", "A:didMove(null)", "C:didMove"}));
  EXPECT_EQ(f.a->parentViewController(), nullptr);
  EXPECT_EQ(f.nav->childViewControllers().size(), 1u);
}

TEST(Navigation, BarsShowTheTopScreensItemsAndTheBackItemPops) {
  NavFixture f;
  // The fixed 320x480 frame gives the numbers below: a 44-point toolbar at y 436 (480-44), and B's
  // view between the 44-point navigation bar and the toolbar, with a height of 480-44-44=392.
  f.nav->view()->setFrame(CGRectMake(0, 0, 320, 480));
  showAsRoot(f.nav);
  int edits = 0;
  auto edit = UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::Edit, [&](UIBarButtonItem&) { ++edits; });
  f.b->navigationItem()->setRightBarButtonItem(edit);
  auto play = UIBarButtonItem::itemWithTitle("Play", UIBarButtonItemStyle::Plain);
  // The toolbar items belong to B, so the toolbar shows them only while B is on top.
  f.b->setToolbarItems({play, UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace)});
  f.nav->pushViewController(f.b, false);
  f.nav->setToolbarHidden(false, false);
  f.nav->view()->layoutIfNeeded();

  EXPECT_EQ(f.nav->toolbar()->items().front(), play);
  EXPECT_EQ(f.nav->navigationBar()->topItem(), f.b->navigationItem());
  EXPECT_EQ(f.nav->toolbar()->frame(), CGRectMake(0, 436, 320, 44));
  EXPECT_EQ(f.b->view()->frame(), CGRectMake(0, 44, 320, 392));
  ASSERT_NE(edit->view(), nullptr);  // the bar made a view a popover can point at
  EXPECT_EQ(edit->displayTitle(), "Edit");
  // Tapping an enabled item fires its action and returns true; once disabled, the tap returns
  // false and edits stays at 1.
  EXPECT_TRUE(UITestDriver::tapBarItem(edit));
  edit->setEnabled(false);
  EXPECT_FALSE(UITestDriver::tapBarItem(edit));
  EXPECT_EQ(edits, 1);

  // Items set later reach the bar at once.
  auto done = UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::Done);
  // Items set on a navigation item that is already on the bar reach the bar immediately.
  f.b->navigationItem()->setRightBarButtonItems({done, edit});
  ASSERT_NE(done->view(), nullptr);
  EXPECT_GT(done->view()->frame().origin.x, edit->view()->frame().origin.x);  // the first item is outermost
  EXPECT_EQ(done->view()->superview(), f.nav->navigationBar());

  // The bar has a back item because A lies under B.
  auto back = f.nav->navigationBar()->backButtonItem();
  ASSERT_NE(back, nullptr);
  // The bar settles: laying it out again keeps the back item and its view and changes nothing
  // (a new item each time made every frame ask for the next).
  auto backView = back->view();
  f.nav->navigationBar()->setNeedsLayout();
  f.nav->view()->layoutIfNeeded();
  // After one settling layout, a second layout must leave the invalidation count, the back item
  // and its view unchanged.
  const unsigned long changes = DisplayInvalidation::count();
  f.nav->view()->layoutIfNeeded();
  EXPECT_EQ(DisplayInvalidation::count(), changes);
  EXPECT_EQ(f.nav->navigationBar()->backButtonItem(), back);
  EXPECT_EQ(back->view(), backView);
  // Tapping back pops B and leaves A, which has no toolbar items, so the toolbar empties.
  EXPECT_TRUE(UITestDriver::tapBarItem(back));
  EXPECT_EQ(f.nav->topViewController(), f.a);
  EXPECT_TRUE(f.nav->toolbar()->items().empty());
}

// Inside a stack, showViewController pushes B. C was never added to a stack, so it presents lone
// instead.
TEST(Navigation, ShowViewControllerPushesInsideAStackAndPresentsElsewhere) {
  NavFixture f;
  f.a->showViewController(f.b, nullptr);
  EXPECT_EQ(f.nav->topViewController(), f.b);
  auto lone = LoggingController::make("lone", nullptr);
  f.c->showViewController(lone, nullptr);
  EXPECT_EQ(f.c->presentedViewController(), lone);
}

TEST(Containment, AnEmbeddedScreenAppearsAndDisappearsWithItsViewInAShownParent) {
  Log log;
  auto parent = LoggingController::make("parent", &log);
  auto child = LoggingController::make("child", &log);
  // The parent is the root of a window, so an embedded child gets appearance calls.
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
  window->setRootViewController(parent);
  log.clear();

  // The three-step embed: the appearance calls come as the child's view joins the shown parent's
  // views, between willMove and didMove.
  parent->addChildViewController(child);
  parent->view()->addSubview(child->view());
  child->didMoveToParentViewController(parent);
  EXPECT_EQ(log, (Log{"child:willMove", "child:didLoad", "child:willAppear", "child:didAppear", "child:didMove"}));

  log.clear();
  // The reverse steps: removing the view brings the disappearance calls, and
  // removeFromParentViewController brings didMove(null).
  child->willMoveToParentViewController(nullptr);
  child->view()->removeFromSuperview();
  child->removeFromParentViewController();
  EXPECT_EQ(log, (Log{"child:willMove(null)", "child:willDisappear", "child:didDisappear", "child:didMove(null)"}));

  // Under a full-screen presentation the parent is not shown: an embedded screen stays hidden.
  parent->presentViewController(LoggingController::make("cover", nullptr), false);
  log.clear();
  parent->addChildViewController(child);
  parent->view()->addSubview(child->view());
  // While the cover hides the parent, only willMove is logged and the child stays Disappeared.
  EXPECT_EQ(log, Log{"child:willMove"});
  EXPECT_EQ(child->appearance(), UIViewController::Appearance::Disappeared);
  parent->dismissViewControllerAnimated(false);
  EXPECT_EQ(child->appearance(), UIViewController::Appearance::Appeared);  // comes back with its parent
}

// The application's pattern: on collapse the main screen becomes the primary, on expansion the
// home stack comes back as primary and the main screen is separated again.
class SplitDelegate : public UISplitViewControllerDelegate {
 public:
  // The delegate methods record their names in the order the split view calls them.
  Log calls;
  ControllerPtr home, main;
  // On collapse, main becomes the only controller.
  ControllerPtr primaryViewControllerForCollapsingSplitViewController(UISplitViewController&) override {
    calls.push_back("collapsePrimary");
    return main;
  }
  ControllerPtr primaryViewControllerForExpandingSplitViewController(UISplitViewController&) override {
    calls.push_back("expandPrimary");
    return home;
  }
  // On expansion, main is returned as the separated secondary.
  ControllerPtr separateSecondaryViewControllerFromPrimaryViewController(UISplitViewController&,
                                                                         const ControllerPtr&) override {
    calls.push_back("separate");
    return main;
  }
  // Answers false, but the collapse still ends with main as the sole controller, which comes from
  // collapsePrimary.
  bool collapseSecondaryViewController(UISplitViewController&, const ControllerPtr&, const ControllerPtr&) override {
    calls.push_back("collapseSecondary");
    return false;
  }
};

TEST(SplitView, CollapsesAndExpandsWithTheDelegatesScreens) {
  Log log;
  auto home = LoggingController::make("home", &log);
  auto main = LoggingController::make("main", &log);
  auto delegate = std::make_shared<SplitDelegate>();
  delegate->home = home;
  delegate->main = main;
  auto split = std::make_shared<UISplitViewController>();
  split->setDelegate(delegate);
  split->setViewControllers({home, main});
  // With equal minimum and maximum widths, the primary column is pinned at 320 of the 1024 points.
  split->setMinimumPrimaryColumnWidth(320);
  split->setMaximumPrimaryColumnWidth(320);
  split->view()->setFrame(CGRectMake(0, 0, 1024, 768));
  showAsRoot(split);
  split->view()->layoutIfNeeded();
  EXPECT_EQ(split->displayMode(), UISplitViewControllerDisplayMode::AllVisible);
  EXPECT_EQ(home->view()->frame(), CGRectMake(0, 0, 320, 768));
  EXPECT_EQ(main->view()->frame().origin.x, 320.5);

  log.clear();
  // Going compact collapses the split view: the delegate is asked collapseSecondary and then
  // collapsePrimary, home disappears, and only then do both children hear the compact traits.
  split->setHorizontalSizeClass(UIUserInterfaceSizeClass::Compact);
  EXPECT_TRUE(split->isCollapsed());
  EXPECT_EQ(delegate->calls, (Log{"collapseSecondary", "collapsePrimary"}));
  EXPECT_EQ(split->viewControllers(), (std::vector<std::shared_ptr<UIViewController>>{main}));
  // The split view collapses as its traits change; its children hear of the new traits after.
  EXPECT_EQ(log, (Log{"home:willDisappear", "home:didDisappear", "home:traits:compact", "main:traits:compact"}));
  EXPECT_EQ(home->parentViewController(), split);  // kept for the expansion
  EXPECT_EQ(main->view()->frame(), CGRectMake(0, 0, 1024, 768));
  // Once collapsed, the primary column has no width and main fills the whole 1024x768.
  EXPECT_EQ(split->primaryColumnWidth(), 0);

  log.clear();
  delegate->calls.clear();
  // Going regular again asks for separate and then expandPrimary, which restores [home, main],
  // home's appearance and the 320-point column.
  split->setHorizontalSizeClass(UIUserInterfaceSizeClass::Regular);
  EXPECT_FALSE(split->isCollapsed());
  EXPECT_EQ(delegate->calls, (Log{"separate", "expandPrimary"}));
  EXPECT_EQ(split->viewControllers(), (std::vector<std::shared_ptr<UIViewController>>{home, main}));
  EXPECT_EQ(log, (Log{"home:willAppear", "home:didAppear", "home:traits:regular", "main:traits:regular"}));
  EXPECT_EQ(split->primaryColumnWidth(), 320);
}

// Without a delegate, collapsing keeps only the first controller and hides the primary, and
// expanding brings back both in their original order.
TEST(SplitView, WithoutADelegateKeepsThePrimaryAndBringsTheSecondaryBack) {
  auto primary = LoggingController::make("p", nullptr);
  auto secondary = LoggingController::make("s", nullptr);
  auto split = std::make_shared<UISplitViewController>();
  split->setViewControllers({primary, secondary});
  split->setHorizontalSizeClass(UIUserInterfaceSizeClass::Compact);
  EXPECT_EQ(split->viewControllers(), (std::vector<std::shared_ptr<UIViewController>>{primary}));
  EXPECT_EQ(split->displayMode(), UISplitViewControllerDisplayMode::PrimaryHidden);
  split->setHorizontalSizeClass(UIUserInterfaceSizeClass::Regular);
  EXPECT_EQ(split->viewControllers(), (std::vector<std::shared_ptr<UIViewController>>{primary, secondary}));
}

// When the delegate returns no value, the split view's own mask applies; once the delegate returns
// a mask, that mask is used.
TEST(SplitView, OrientationsAreTheDelegatesAnswerElseItsOwn) {
  struct Delegate : UISplitViewControllerDelegate {
    std::optional<unsigned> mask;
    std::optional<unsigned> splitViewControllerSupportedInterfaceOrientations(UISplitViewController&) override {
      return mask;
    }
  };
  auto delegate = std::make_shared<Delegate>();
  auto split = std::make_shared<UISplitViewController>();
  split->setDelegate(delegate);
  EXPECT_EQ(split->supportedInterfaceOrientations(), unsigned(UIInterfaceOrientationMaskAllButUpsideDown));
  delegate->mask = UIInterfaceOrientationMaskPortrait;
  EXPECT_EQ(split->supportedInterfaceOrientations(), unsigned(UIInterfaceOrientationMaskPortrait));
}

TEST(Preview, LongPressAsksTheDelegateAndCommitHandsThePreviewBack) {
  struct Delegate : UIViewControllerPreviewingDelegate {
    Log calls;
    std::shared_ptr<UIViewController> preview = LoggingController::make("preview", nullptr);
    std::shared_ptr<UIViewController> viewControllerForLocation(const std::shared_ptr<UIViewControllerPreviewing>& ctx,
                                                                CGPoint p) override {
      calls.push_back("peek " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
      ctx->setSourceRect(CGRectMake(0, p.y, 100, 10));
      // The source rect is set from the touch point, and a preview is given only above y 100, so a
      // press at 40 peeks and one at 300 does not.
      return p.y < 100 ? preview : nullptr;
    }
    void commitViewController(const std::shared_ptr<UIViewControllerPreviewing>&,
                              const std::shared_ptr<UIViewController>& vc) override {
      calls.push_back(vc == preview ? "commit preview" : "commit other");
    }
  };
  auto screen = LoggingController::make("screen", nullptr);
  auto delegate = std::make_shared<Delegate>();
  // Registering returns a context whose recognizer is available for failure relationships with
  // other gestures.
  auto context = screen->registerForPreviewingWithDelegate(delegate, screen->view());
  ASSERT_NE(context, nullptr);
  ASSERT_NE(context->previewingGestureRecognizerForFailureRelationship(), nullptr);

  // The long press at (10,40) asks the delegate once and keeps its preview and the rect
  // (0,40,100,10).
  EXPECT_TRUE(UITestDriver::longPress(screen->view(), {10, 40}));
  EXPECT_EQ(context->previewedViewController(), delegate->preview);
  EXPECT_EQ(context->sourceRect(), CGRectMake(0, 40, 100, 10));
  // commit hands the kept preview back to the delegate and returns true.
  EXPECT_TRUE(context->commit());
  // A peek at y 300 gets no preview, so the following commit returns false without calling the
  // delegate.
  EXPECT_EQ(UITestDriver::peek(context, {10, 300}), nullptr);
  EXPECT_FALSE(context->commit());
  EXPECT_EQ(delegate->calls, (Log{"peek 10,40", "commit preview", "peek 10,300"}));

  // After unregistering, a long press no longer reaches the delegate: it returns false and the
  // calls stay at three.
  screen->unregisterForPreviewingWithContext(context);
  EXPECT_TRUE(screen->previewingContexts().empty());
  EXPECT_FALSE(UITestDriver::longPress(screen->view(), {10, 40}));
  EXPECT_EQ(delegate->calls.size(), 3u);
}

}  // namespace
