// Layout is asked for many times a frame (drawing, hit tests, table look-ups): the constraints are
// solved again only when something the solver reads changed, and then the frames are those a
// solve from scratch gives.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/LayoutSolver.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIView.h"
#include "tests/platform/uikit/GeometryPrint.h"

namespace {

// A view with a natural size that counts how often the solver asks for it.
class CountingView : public UIView {
 public:
  CGSize intrinsicContentSize() const override {
    ++asked;
    return size;
  }
  void setSize(CGSize s) {
    size = s;
    invalidateIntrinsicContentSize();
  }
  CGSize size{40, 20};
  mutable int asked = 0;
};

// A view that places its only subview by hand, like a slider its thumb.
class HandPlacedView : public UIView {
 public:
  void layoutSubviews() override {
    ++layouts;
    if (!subviews().empty()) subviews()[0]->setFrame(CGRectMake(position, 0, 10, 10));
  }
  double position = 0;
  int layouts = 0;
};

// A root with a container pinned inside its margins, a sized view at the container's top left, a
// follower after it, a free view placed by frame, a view constrained below the free one, and a
// hand-placed view that is constrained itself.
struct Scene {
  std::shared_ptr<UIView> root = UIView::create(CGRectMake(0, 0, 400, 300));
  std::shared_ptr<UIView> container = UIView::create();
  std::shared_ptr<CountingView> sized = std::make_shared<CountingView>();
  std::shared_ptr<UIView> follower = UIView::create();
  std::shared_ptr<UIView> free = UIView::create(CGRectMake(20, 200, 50, 30));
  std::shared_ptr<UIView> belowFree = UIView::create();
  std::shared_ptr<HandPlacedView> slider = std::make_shared<HandPlacedView>();
  std::shared_ptr<UIView> thumb = UIView::create();
  std::shared_ptr<NSLayoutConstraint> gap;

  Scene() {
    root->addSubview(container);
    container->addSubview(sized);
    container->addSubview(follower);
    root->addSubview(free);
    root->addSubview(belowFree);
    root->addSubview(slider);
    slider->addSubview(thumb);
    gap = follower->leadingAnchor().constraintEqualToAnchor(sized->trailingAnchor(), 8);
    NSLayoutConstraint::activateConstraints({
        container->leadingAnchor().constraintEqualToAnchor(root->layoutMarginsGuide().leadingAnchor()),
        container->trailingAnchor().constraintEqualToAnchor(root->layoutMarginsGuide().trailingAnchor()),
        container->topAnchor().constraintEqualToAnchor(root->layoutMarginsGuide().topAnchor()),
        container->heightAnchor().constraintEqualToConstant(100),
        sized->leadingAnchor().constraintEqualToAnchor(container->leadingAnchor(), 4),
        sized->topAnchor().constraintEqualToAnchor(container->topAnchor(), 4),
        gap,
        follower->topAnchor().constraintEqualToAnchor(sized->topAnchor()),
        follower->widthAnchor().constraintEqualToConstant(30),
        follower->heightAnchor().constraintEqualToAnchor(sized->heightAnchor()),
        belowFree->topAnchor().constraintEqualToAnchor(free->bottomAnchor(), 6),
        belowFree->leadingAnchor().constraintEqualToAnchor(free->leadingAnchor()),
        belowFree->widthAnchor().constraintEqualToConstant(60),
        belowFree->heightAnchor().constraintEqualToConstant(10),
        slider->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 200),
        slider->topAnchor().constraintEqualToAnchor(root->topAnchor(), 250),
        slider->widthAnchor().constraintEqualToConstant(150),
        slider->heightAnchor().constraintEqualToConstant(20),
    });
    root->layoutIfNeeded();
  }

  std::vector<CGRect> frames() const {
    return {container->frame(), sized->frame(), follower->frame(), free->frame(),
            belowFree->frame(), slider->frame(), thumb->frame()};
  }
};

}  // namespace

TEST(LayoutReuse, NothingIsSolvedAgainWhileNothingTheSolverReadsChanged) {
  Scene s;
  const int asked = s.sized->asked;
  const auto frames = s.frames();
  for (int i = 0; i < 5; ++i) s.root->layoutIfNeeded();
  s.follower->layoutIfNeeded();  // a look-up from deep in the tree
  EXPECT_EQ(s.sized->asked, asked) << "asking again re-solves nothing";

  // A hand-placed subview moves on every frame, like a slider's thumb: its parent lays out again,
  // the constraints are not solved again.
  for (double x : {10.0, 20.0, 30.0}) {
    const int before = s.slider->layouts;
    s.slider->position = x;
    s.slider->setNeedsLayout();
    s.root->layoutIfNeeded();
    EXPECT_GT(s.slider->layouts, before);
    EXPECT_EQ(s.thumb->frame(), CGRectMake(x, 0, 10, 10));
  }
  EXPECT_EQ(s.sized->asked, asked);
  EXPECT_EQ(s.frames()[1], frames[1]);
}

TEST(LayoutReuse, EveryChangeTheSolverReadsGivesTheFramesOfAFreshSolve) {
  struct Case {
    const char* change;
    std::function<void(Scene&)> apply;
  };
  const Case cases[] = {
      {"a natural size", [](Scene& s) { s.sized->setSize({70, 26}); }},
      {"a constant", [](Scene& s) { s.gap->setConstant(20); }},
      {"a constraint deactivated", [](Scene& s) { s.gap->setActive(false); }},
      {"the root resized", [](Scene& s) { s.root->setFrame(CGRectMake(0, 0, 500, 320)); }},
      {"the root's margins", [](Scene& s) { s.root->setLayoutMargins({30, 40, 8, 8}); }},
      {"the root's safe area", [](Scene& s) { s.root->setSafeAreaInsets({44, 0, 0, 0}); }},
      {"a referenced view placed by frame moved", [](Scene& s) { s.free->setFrame(CGRectMake(70, 150, 50, 40)); }},
      {"a constrained view moved by hand", [](Scene& s) { s.follower->setFrame(CGRectMake(0, 0, 5, 5)); }},
      {"a new constrained subview", [](Scene& s) {
         auto extra = UIView::create();
         s.container->addSubview(extra);
         NSLayoutConstraint::activateConstraints({
             extra->leadingAnchor().constraintEqualToAnchor(s.follower->trailingAnchor(), 2),
             extra->topAnchor().constraintEqualToAnchor(s.container->topAnchor()),
             extra->widthAnchor().constraintEqualToConstant(11),
             extra->heightAnchor().constraintEqualToConstant(12),
         });
       }},
      {"a referenced view removed", [](Scene& s) { s.free->removeFromSuperview(); }},
      {"right to left", [](Scene& s) { s.root->setSemanticContentAttribute(UISemanticContentAttribute::ForceRightToLeft); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Scene s;
    c.apply(s);
    s.root->layoutIfNeeded();
    const auto incremental = s.frames();
    LayoutSolver::inputsChanged();
    s.root->layoutIfNeeded();
    EXPECT_EQ(incremental, s.frames());
  }
}

// A label's text changes its natural width, but where a stronger constraint fixes the width (the
// player's time labels) the new width decides nothing: the tree is not solved again for it. A natural
// size that does decide a frame is solved again, and the frames are then those of a fresh solve.
TEST(LayoutReuse, ANaturalSizeIsSolvedAgainOnlyAlongAnAxisItDecides) {
  // Beside the scene: a view whose width a constraint fixes and one no constraint places.
  struct Extra {
    std::shared_ptr<CountingView> fixedWidth = std::make_shared<CountingView>();
    std::shared_ptr<CountingView> loose = std::make_shared<CountingView>();
  };
  struct Case {
    const char* change;
    std::function<void(Scene&, Extra&)> apply;
    bool solvedAgain;
    bool changesSized = false;  // else one of the extra views
  };
  const Case cases[] = {
      {"the width of the view whose width a constraint fixes", [](Scene&, Extra& e) { e.fixedWidth->setSize({75, 20}); },
       false},
      {"the same size again", [](Scene&, Extra& e) { e.fixedWidth->setSize({40, 20}); }, false},
      {"the height of that view", [](Scene&, Extra& e) { e.fixedWidth->setSize({40, 26}); }, true},
      {"the width of a view its natural size sizes", [](Scene& s, Extra&) { s.sized->setSize({70, 20}); }, true, true},
      {"a view no constraint places", [](Scene&, Extra& e) { e.loose->setSize({90, 90}); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Scene s;
    Extra e;
    s.container->addSubview(e.fixedWidth);
    s.root->addSubview(e.loose);
    NSLayoutConstraint::activateConstraints({
        e.fixedWidth->leadingAnchor().constraintEqualToAnchor(s.follower->trailingAnchor(), 8),
        e.fixedWidth->topAnchor().constraintEqualToAnchor(s.container->topAnchor()),
        e.fixedWidth->widthAnchor().constraintEqualToConstant(48),
    });
    s.root->layoutIfNeeded();
    ASSERT_EQ(e.fixedWidth->frame().size, CGSizeMake(48, 20));
    // A view the case leaves alone is asked once a solve (the changed one is also asked whether its
    // change matters).
    CountingView& other = c.changesSized ? *e.fixedWidth : *s.sized;
    const int before = other.asked;
    c.apply(s, e);
    s.root->layoutIfNeeded();
    EXPECT_EQ(other.asked > before, c.solvedAgain);
    const auto incremental = s.frames();
    const CGRect fixedFrame = e.fixedWidth->frame();
    LayoutSolver::inputsChanged();
    s.root->layoutIfNeeded();
    EXPECT_EQ(incremental, s.frames());
    EXPECT_EQ(fixedFrame, e.fixedWidth->frame());
  }
}
