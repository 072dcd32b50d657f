// The view tree: order operations, moves between superviews and windows, coordinate conversion,
// hit testing, layout passes and tint inheritance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/platform/uikit/GeometryPrint.h"

namespace {

// Records the tree hooks and tint changes it receives.
class RecordingView : public UIView {
 public:
  using UIView::UIView;
  // log may stay null, as recording() allows by default. In that case note drops every event.
  std::vector<std::string>* log = nullptr;
  std::string name;
  int tintChanges = 0;
  int layouts = 0;
  void tintColorDidChange() override { ++tintChanges; }
  void layoutSubviews() override { ++layouts; }
  // A null superview means the view is being removed. The "(null)" suffix lets the expected logs
  // tell removal apart from insertion.
  void willMoveToSuperview(UIView* s) override { note(s ? "willMoveToSuperview" : "willMoveToSuperview(null)"); }
  void didMoveToSuperview() override { note("didMoveToSuperview"); }
  void willMoveToWindow(UIWindow* w) override { note(w ? "willMoveToWindow" : "willMoveToWindow(null)"); }
  void didMoveToWindow() override { note("didMoveToWindow"); }

 private:
  // The view's name is prefixed so that events from several views can share one log.
  void note(const std::string& what) {
    if (log) log->push_back(name + ":" + what);
  }
};

std::shared_ptr<RecordingView> recording(const std::string& name, std::vector<std::string>* log = nullptr,
                                         CGRect frame = CGRectZero) {
  auto v = std::make_shared<RecordingView>(frame);
  v->name = name;
  v->log = log;
  return v;
}

// Returns the subviews as raw pointers from back to front, so the order can be compared with
// EXPECT_EQ.
std::vector<UIView*> order(const UIView& v) {
  std::vector<UIView*> out;
  for (auto& s : v.subviews()) out.push_back(s.get());
  return out;
}

}  // namespace

TEST(ViewTree, SubviewOrderOperationsRearrangeSiblings) {
  auto root = UIView::create();
  auto a = UIView::create(), b = UIView::create(), c = UIView::create(), d = UIView::create();
  root->addSubview(a);
  root->addSubview(b);
  root->addSubview(c);
  EXPECT_EQ(order(*root), (std::vector<UIView*>{a.get(), b.get(), c.get()}));

  // Index 1 puts d between a and b.
  root->insertSubview(d, 1);
  EXPECT_EQ(order(*root), (std::vector<UIView*>{a.get(), d.get(), b.get(), c.get()}));
  // Bringing a view to the front moves it to the end of the list; sending one to the back moves it
  // to index 0.
  root->bringSubviewToFront(a);
  EXPECT_EQ(order(*root), (std::vector<UIView*>{d.get(), b.get(), c.get(), a.get()}));
  root->sendSubviewToBack(c);
  EXPECT_EQ(order(*root), (std::vector<UIView*>{c.get(), d.get(), b.get(), a.get()}));
  // Swapping indices 0 and 3 turns c,d,b,a into a,d,b,c.
  root->exchangeSubviewAtIndex(0, 3);
  EXPECT_EQ(order(*root), (std::vector<UIView*>{a.get(), d.get(), b.get(), c.get()}));
  // c is taken from the end and placed just before d, giving a,c,d,b. Next, a is taken from the
  // front and placed just after b, giving c,d,b,a.
  root->insertSubviewBelowSubview(c, d);
  EXPECT_EQ(order(*root), (std::vector<UIView*>{a.get(), c.get(), d.get(), b.get()}));
  root->insertSubviewAboveSubview(a, b);
  EXPECT_EQ(order(*root), (std::vector<UIView*>{c.get(), d.get(), b.get(), a.get()}));
  // Adding a present subview again brings it to the front, without a second copy.
  root->addSubview(c);
  EXPECT_EQ(order(*root), (std::vector<UIView*>{d.get(), b.get(), a.get(), c.get()}));
}

TEST(ViewTree, MovingAViewDetachesItFromItsOldSuperviewAndRefusesCycles) {
  auto first = UIView::create(), second = UIView::create(), child = UIView::create();
  first->addSubview(child);
  // Adding child to second also removes it from first, so a view has at most one superview.
  second->addSubview(child);
  EXPECT_TRUE(first->subviews().empty());
  EXPECT_EQ(child->superview(), second);

  // A view cannot become a subview of its own descendant.
  child->addSubview(second);
  // The refused add changes neither view.
  EXPECT_EQ(second->superview(), nullptr);
  EXPECT_TRUE(child->subviews().empty());

  child->removeFromSuperview();
  EXPECT_EQ(child->superview(), nullptr);
  EXPECT_TRUE(second->subviews().empty());
}

// Callers often hand over an element of another view's subview list; the move must not read that
// element after taking it out of the list.
TEST(ViewTree, AViewPassedStraightFromItsOldSuperviewsListMovesWhole) {
  auto first = UIView::create(), second = UIView::create();
  auto x = UIView::create(), y = UIView::create();
  first->addSubview(x);
  first->addSubview(y);
  // front() refers to an element inside first's list. x must be kept alive and moved whole even
  // though that element is erased.
  second->addSubview(first->subviews().front());
  EXPECT_EQ(order(*second), (std::vector<UIView*>{x.get()}));
  EXPECT_EQ(order(*first), (std::vector<UIView*>{y.get()}));
  EXPECT_EQ(x->superview(), second);
  EXPECT_EQ(y->superview(), first);

  // Owned by nothing but the old list.
  auto third = UIView::create();
  // This view is owned only by third's list. Tag 7 proves that the same view survives the move to
  // second.
  third->addSubview(UIView::create());
  third->subviews().front()->setTag(7);
  second->insertSubview(third->subviews().front(), 0);
  EXPECT_TRUE(third->subviews().empty());
  ASSERT_EQ(second->subviews().size(), 2u);
  EXPECT_EQ(second->subviews().front()->tag(), 7);
  EXPECT_EQ(second->subviews().front()->superview(), second);
}

TEST(ViewTree, MoveHooksArriveInOrderAndReachEveryViewOfAMovedSubtree) {
  std::vector<std::string> log;
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 100, 100));
  auto parent = recording("parent", &log);
  auto child = recording("child", &log);
  parent->addSubview(child);
  // parent is not in a window, so adding child fires only the superview hooks and no window hooks.
  EXPECT_EQ(log, (std::vector<std::string>{"child:willMoveToSuperview", "child:didMoveToSuperview"}));
  log.clear();

  window->addSubview(parent);
  // The will-hooks run first: the moved view's superview hook, then the window hook for each view
  // of the subtree. The did-hooks follow in the same order.
  EXPECT_EQ(log, (std::vector<std::string>{"parent:willMoveToSuperview", "parent:willMoveToWindow",
                                           "child:willMoveToWindow", "parent:didMoveToSuperview",
                                           "parent:didMoveToWindow", "child:didMoveToWindow"}));
  EXPECT_EQ(child->window(), window);
  log.clear();

  parent->removeFromSuperview();
  // Removal mirrors insertion with null arguments. The did-hooks take no argument, so they carry
  // no suffix.
  EXPECT_EQ(log, (std::vector<std::string>{"parent:willMoveToSuperview(null)", "parent:willMoveToWindow(null)",
                                           "child:willMoveToWindow(null)", "parent:didMoveToSuperview",
                                           "parent:didMoveToWindow", "child:didMoveToWindow"}));
  EXPECT_EQ(child->window(), nullptr);
}

TEST(ViewTree, ConvertsRectsAndPointsBetweenNestedAndScrolledViews) {
  auto root = UIView::create(CGRectMake(0, 0, 400, 400));
  auto outer = UIView::create(CGRectMake(10, 20, 200, 200));
  auto inner = UIView::create(CGRectMake(5, 5, 50, 50));
  auto other = UIView::create(CGRectMake(100, 100, 100, 100));
  root->addSubview(outer);
  outer->addSubview(inner);
  root->addSubview(other);

  struct Case {
    const char* what;
    CGRect got;
    CGRect want;
  };
  // inner's origin in root is (10+5, 20+5) = (15, 25). So (1, 2) maps to (16, 27), and relative to
  // other at (100, 100) the origin is (-85, -75). With no window, a null target gives root's
  // coordinates here.
  Case cases[] = {
      {"inner to root", inner->convertRectToView(CGRectMake(1, 2, 3, 4), root), CGRectMake(16, 27, 3, 4)},
      {"inner to window (null)", inner->convertRectToView(CGRectMake(0, 0, 10, 10), nullptr), CGRectMake(15, 25, 10, 10)},
      {"inner to cousin", inner->convertRectToView(CGRectMake(0, 0, 10, 10), other), CGRectMake(-85, -75, 10, 10)},
      {"root into inner", inner->convertRectFromView(CGRectMake(15, 25, 1, 1), root), CGRectMake(0, 0, 1, 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  // A scrolled bounds origin shifts what the children show.
  outer->setBounds(CGRectMake(0, 30, 200, 200));
  // outer's bounds origin y of 30 is subtracted: inner sits at (15, 25 - 30) = (15, -5) in root.
  EXPECT_EQ(inner->convertPointToView(CGPointMake(0, 0), root.get()), CGPointMake(15, -5));
  // Frame and bounds stay consistent: changing the frame keeps the bounds origin.
  outer->setFrame(CGRectMake(0, 0, 100, 80));
  // The bounds keep their (0, 30) origin and take the new 100x80 size. The center is the frame's
  // midpoint, (50, 40).
  EXPECT_EQ(outer->bounds(), CGRectMake(0, 30, 100, 80));
  EXPECT_EQ(outer->center(), CGPointMake(50, 40));
}

TEST(ViewTree, HitTestFindsTheFrontmostVisibleInteractiveView) {
  auto root = UIView::create(CGRectMake(0, 0, 100, 100));
  auto back = UIView::create(CGRectMake(0, 0, 100, 100));
  auto front = UIView::create(CGRectMake(50, 50, 50, 50));
  root->addSubview(back);
  root->addSubview(front);

  // (60, 60) lies inside both subviews, and front wins because it was added later. (150, 10) lies
  // outside root, so the result is null.
  EXPECT_EQ(root->hitTest(CGPointMake(60, 60)), front);
  EXPECT_EQ(root->hitTest(CGPointMake(10, 10)), back);
  EXPECT_EQ(root->hitTest(CGPointMake(150, 10)), nullptr);

  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"hidden", [&] { front->setHidden(true); }},
      {"transparent", [&] { front->setAlpha(0); }},
      {"no interaction", [&] { front->setUserInteractionEnabled(false); }},
  };
  // All three properties are restored before each case, so only that case's one change blocks
  // front.
  for (auto& c : cases) {
    front->setHidden(false);
    front->setAlpha(1);
    front->setUserInteractionEnabled(true);
    c.change();
    EXPECT_EQ(root->hitTest(CGPointMake(60, 60)), back) << c.what;
  }
}

TEST(ViewTree, ViewWithTagSearchesTheSubtreeDepthFirst) {
  auto root = UIView::create();
  auto a = UIView::create(), b = UIView::create(), deep = UIView::create();
  a->setTag(1);
  deep->setTag(2);
  b->setTag(2);
  root->addSubview(a);
  a->addSubview(deep);
  root->addSubview(b);
  // The search is depth-first, so deep, a child of a, is found before b even though both have tag
  // 2.
  EXPECT_EQ(root->viewWithTag(1), a);
  EXPECT_EQ(root->viewWithTag(2), deep);
  EXPECT_EQ(root->viewWithTag(3), nullptr);
}

TEST(ViewLayout, LayoutSubviewsRunsOnlyWhenNeededAndParentsFirst) {
  std::vector<std::string> order;
  // Each Ordered view appends its name to the shared vector when it lays out, which records the
  // order of the pass.
  struct Ordered : RecordingView {
    using RecordingView::RecordingView;
    std::vector<std::string>* seen;
    void layoutSubviews() override {
      RecordingView::layoutSubviews();
      seen->push_back(name);
    }
  };
  auto parent = std::make_shared<Ordered>(CGRectMake(0, 0, 100, 100));
  auto child = std::make_shared<Ordered>(CGRectMake(0, 0, 10, 10));
  parent->name = "parent";
  child->name = "child";
  parent->seen = child->seen = &order;
  parent->addSubview(child);

  // New views start out needing layout, so the first pass lays out the parent and then the child.
  parent->layoutIfNeeded();
  EXPECT_EQ(order, (std::vector<std::string>{"parent", "child"}));
  parent->layoutIfNeeded();
  EXPECT_EQ(order.size(), 2u) << "nothing changed, no second pass";

  child->setNeedsLayout();
  // Only the child is marked, so only the child lays out again. parent->layouts stays 1.
  parent->layoutIfNeeded();
  EXPECT_EQ(order.back(), "child");
  EXPECT_EQ(parent->layouts, 1);

  // A size change asks for layout; a move of the same size does not re-lay out the moved view.
  parent->setFrame(CGRectMake(0, 0, 200, 100));
  child->setFrame(CGRectMake(5, 5, 10, 10));
  // The parent's size change lays out the parent again, making 2. The child only moved, and the
  // parent's pass does not force it, so child->layouts stays at 2.
  parent->layoutIfNeeded();
  EXPECT_EQ(parent->layouts, 2);
  EXPECT_EQ(child->layouts, 2);
}

TEST(ViewLayout, AutoresizingMasksFollowTheSuperviewSize) {
  auto parent = UIView::create(CGRectMake(0, 0, 100, 100));
  struct Case {
    unsigned mask;
    CGRect want;
  } cases[] = {
      {UIViewAutoresizingNone, CGRectMake(10, 10, 20, 20)},
      {UIViewAutoresizingFlexibleWidth, CGRectMake(10, 10, 120, 20)},
      {UIViewAutoresizingFlexibleLeftMargin, CGRectMake(110, 10, 20, 20)},
      {UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight, CGRectMake(10, 10, 120, 70)},
      // Flexible parts share the change in proportion to their sizes (10 : 70 of 50).
      {UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin, CGRectMake(10, 16.25, 20, 20)},
  };
  for (const auto& c : cases) {
    // The parent is reset to 100x100 before each child is added, so every case sees the same
    // growth.
    parent->setFrame(CGRectMake(0, 0, 100, 100));
    auto child = UIView::create(CGRectMake(10, 10, 20, 20));
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    parent->setFrame(CGRectMake(0, 0, 200, 150));
    EXPECT_EQ(child->frame(), c.want) << "mask " << c.mask;
    child->removeFromSuperview();
  }
}

TEST(ViewTint, ATintChangeReachesEachInheritingViewOnceAndStopsWhenUnchanged) {
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 100, 100));
  auto parent = recording("parent");
  auto child = recording("child");
  auto ownTint = recording("own");
  ownTint->setTintColor(UIColor::greenColor());
  window->addSubview(parent);
  parent->addSubview(child);
  parent->addSubview(ownTint);
  // The counts are taken after setup because attaching the views to the window may already notify
  // them.
  int before[] = {parent->tintChanges, child->tintChanges, ownTint->tintChanges};

  // Red on the window reaches parent and child once each. ownTint keeps its green and is not
  // notified.
  window->setTintColor(UIColor::redColor());
  EXPECT_EQ(parent->tintChanges, before[0] + 1);
  EXPECT_EQ(child->tintChanges, before[1] + 1);
  EXPECT_EQ(ownTint->tintChanges, before[2]) << "a view with its own tint keeps it";
  EXPECT_EQ(child->tintColor(), UIColor::redColor());

  // Setting an equal colour again (as a theme re-applied after every choice does) is no change.
  window->setTintColor(UIColor::colorWithRed(1, 0, 0, 1));
  // parent taking its own red while it already inherits red is no effective change, so nobody is
  // notified.
  parent->setTintColor(UIColor::redColor());
  EXPECT_EQ(parent->tintChanges, before[0] + 1);
  EXPECT_EQ(child->tintChanges, before[1] + 1);

  // Clearing the window's tint brings back the default for every inheriting view, once.
  parent->setTintColor(std::nullopt);
  // Clearing parent's tint changes nothing while the window is still red. Clearing the window's
  // tint then turns the child to systemBlue, which is the child's second change.
  window->setTintColor(std::nullopt);
  EXPECT_EQ(child->tintColor(), UIColor::systemBlueColor());
  EXPECT_EQ(child->tintChanges, before[1] + 2);
}

TEST(ViewTint, MovingUnderADifferentTintRetintsOnlyWhenTheColourDiffers) {
  auto red = UIView::create(), alsoRed = UIView::create(), blue = UIView::create();
  red->setTintColor(UIColor::redColor());
  alsoRed->setTintColor(UIColor::redColor());
  blue->setTintColor(UIColor::blueColor());
  auto v = recording("v");
  // v starts with the default tint. Red makes the first change, alsoRed is the same colour and
  // adds none, and blue makes the second.
  red->addSubview(v);
  EXPECT_EQ(v->tintChanges, 1);
  alsoRed->addSubview(v);
  EXPECT_EQ(v->tintChanges, 1);
  blue->addSubview(v);
  EXPECT_EQ(v->tintChanges, 2);
  // Dimming turns the effective tint grey, and undimming back.
  blue->setTintAdjustmentMode(UIViewTintAdjustmentMode::Dimmed);
  EXPECT_EQ(v->tintChanges, 3);
  // Undimming restores blue, which counts as a fourth change.
  blue->setTintAdjustmentMode(UIViewTintAdjustmentMode::Normal);
  EXPECT_EQ(v->tintChanges, 4);
  EXPECT_EQ(v->tintColor(), UIColor::blueColor());
}

TEST(ViewAnimation, AnimationsApplyAtOnceAndCompleteFromTheMainQueue) {
  auto v = UIView::create();
  std::vector<std::string> events;
  // The animation block runs at once, so alpha is already 0.25 when the call returns. The
  // completion waits on the main run loop.
  UIView::animateWithDuration(0.3, [&] { v->setAlpha(0.25); }, [&](bool finished) {
    events.push_back(finished ? "completed(true)" : "completed(false)");
  });
  events.push_back("returned");
  EXPECT_EQ(v->alpha(), 0.25);
  // Running the loop until idle delivers the completion with finished set to true, after
  // "returned".
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"returned", "completed(true)"}));
}

TEST(ViewTint, TheWindowAppearanceTintAppliesToWindowsMadeAfterwards) {
  auto before = std::make_shared<UIWindow>(CGRectMake(0, 0, 10, 10));
  // The appearance tint applies only to windows created afterwards. before keeps systemBlue.
  UIWindow::setAppearanceTintColor(UIColor::redColor());
  auto after = std::make_shared<UIWindow>(CGRectMake(0, 0, 10, 10));
  auto child = recording("child");
  after->addSubview(child);
  EXPECT_EQ(child->tintColor(), UIColor::redColor());
  EXPECT_EQ(before->tintColor(), UIColor::systemBlueColor());
  // The reset clears the appearance tint so that later windows, and later tests, get systemBlue
  // again.
  UIWindow::resetForTesting();
  EXPECT_EQ(std::make_shared<UIWindow>()->tintColor(), UIColor::systemBlueColor());
}
