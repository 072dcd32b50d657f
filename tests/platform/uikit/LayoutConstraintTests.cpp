// Constraints solve into frames for the forms the screens use.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/NSLog.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIView.h"
#include "tests/platform/uikit/GeometryPrint.h"

namespace {

using Constraints = std::vector<std::shared_ptr<NSLayoutConstraint>>;

// A view with a natural size, like a label or a button.
class SizedView : public UIView {
 public:
  // Stores the size reported as the view's natural size, which the solver uses on any axis that no
  // stronger constraint fixes.
  explicit SizedView(CGSize size) : size_(size) {}
  CGSize intrinsicContentSize() const override { return size_; }

 private:
  CGSize size_;
};

// A 300 × 200 superview with two subviews `a` and `b` (b has a natural size of 120 × 30).
struct Scene {
  // Each subview starts at 1, 1, 1, 1. Cases that leave a unconstrained expect that frame back,
  // which shows the solver did not move it.
  std::shared_ptr<UIView> super = UIView::create(CGRectMake(0, 0, 300, 200));
  std::shared_ptr<UIView> a = UIView::create(CGRectMake(1, 1, 1, 1));
  std::shared_ptr<UIView> b = std::make_shared<SizedView>(CGSizeMake(120, 30));
  Scene() {
    super->addSubview(a);
    super->addSubview(b);
  }
};

// Describes one layout form. make builds its constraints for a fresh Scene, and a wantB with zero
// width means b's frame is not checked.
struct Case {
  const char* form;
  std::function<Constraints(Scene&)> make;
  CGRect wantA;
  CGRect wantB;
};

}  // namespace

TEST(LayoutConstraints, CommonFormsSolveToTheExpectedFrames) {
  const Case cases[] = {
      {"edges pinned to the superview with insets",
       [](Scene& s) {
         // The width is 300 - 10 - 20 = 270 and the height 200 - 5 - 15 = 180; the negative
         // trailing and bottom constants move those edges inward.
         return Constraints{s.a->leadingAnchor().constraintEqualToAnchor(s.super->leadingAnchor(), 10),
                            s.a->trailingAnchor().constraintEqualToAnchor(s.super->trailingAnchor(), -20),
                            s.a->topAnchor().constraintEqualToAnchor(s.super->topAnchor(), 5),
                            s.a->bottomAnchor().constraintEqualToAnchor(s.super->bottomAnchor(), -15)};
       },
       CGRectMake(10, 5, 270, 180), CGRectMake(0, 0, 0, 0)},
      {"fixed size centred in the superview",
       [](Scene& s) {
         // x is 150 - 100 / 2 = 100. The centre y of 100 + 10 = 110 gives y = 110 - 40 / 2 = 90.
         return Constraints{s.a->widthAnchor().constraintEqualToConstant(100),
                            s.a->heightAnchor().constraintEqualToConstant(40),
                            s.a->centerXAnchor().constraintEqualToAnchor(s.super->centerXAnchor()),
                            s.a->centerYAnchor().constraintEqualToAnchor(s.super->centerYAnchor(), 10)};
       },
       CGRectMake(100, 90, 100, 40), CGRectMake(0, 0, 0, 0)},
      {"a sibling placed after another, natural size for the rest",
       [](Scene& s) {
         // b starts at 50 + 8 = 58 and centres on a's middle at y 25, so its top is 25 - 30 / 2 =
         // 10. Its size comes from its natural 120 × 30.
         return Constraints{s.a->leftAnchor().constraintEqualToAnchor(s.super->leftAnchor()),
                            s.a->topAnchor().constraintEqualToAnchor(s.super->topAnchor()),
                            s.a->widthAnchor().constraintEqualToConstant(50),
                            s.a->heightAnchor().constraintEqualToConstant(50),
                            s.b->leadingAnchor().constraintEqualToAnchor(s.a->trailingAnchor(), 8),
                            s.b->centerYAnchor().constraintEqualToAnchor(s.a->centerYAnchor())};
       },
       CGRectMake(0, 0, 50, 50), CGRectMake(58, 10, 120, 30)},
      {"aspect ratio from the view's own width",
       [](Scene& s) {
         // a's height is 0.25 × its own width of 300 = 75, given through the general item and
         // attribute form rather than an anchor.
         return Constraints{
             s.a->leftAnchor().constraintEqualToAnchor(s.super->leftAnchor()),
             s.a->topAnchor().constraintEqualToAnchor(s.super->topAnchor()),
             s.a->widthAnchor().constraintEqualToAnchor(s.super->widthAnchor()),
             NSLayoutConstraint::constraintWithItem(s.a, NSLayoutAttributeHeight, NSLayoutRelationEqual, s.a,
                                                    NSLayoutAttributeWidth, 0.25, 0)};
       },
       CGRectMake(0, 0, 300, 75), CGRectMake(0, 0, 0, 0)},
      {"a width as a multiple of a sibling's width",
       [](Scene& s) {
         // b's width is 0.5 × 300 - 10 = 140, so with its right edge at 300 it sits at x 160. a's
         // width is 0.5 × 140 = 70, and its top and bottom pins make it 200 tall. b's height is
         // its natural 30.
         return Constraints{s.a->leftAnchor().constraintEqualToAnchor(s.super->leftAnchor()),
                            s.a->topAnchor().constraintEqualToAnchor(s.super->topAnchor()),
                            s.a->bottomAnchor().constraintEqualToAnchor(s.super->bottomAnchor()),
                            s.a->widthAnchor().constraintEqualToAnchorMultiplier(s.b->widthAnchor(), 0.5),
                            s.b->rightAnchor().constraintEqualToAnchor(s.super->rightAnchor()),
                            s.b->topAnchor().constraintEqualToAnchor(s.super->topAnchor()),
                            s.b->widthAnchor().constraintEqualToAnchor(s.super->widthAnchor(), 0.5, -10)};
       },
       CGRectMake(0, 0, 70, 200), CGRectMake(160, 0, 140, 30)},
      {"the superview pinned to the subview, written the other way round",
       [](Scene& s) {
         // The superview's edge is the first item, so the constants measure outward from b. b's
         // trailing edge is at 300 - 12 = 288, giving x = 168, and its bottom is at 200 - 20 =
         // 180, giving y = 150.
         return Constraints{s.super->trailingAnchor().constraintEqualToAnchor(s.b->trailingAnchor(), 12),
                            s.super->bottomAnchor().constraintEqualToAnchor(s.b->bottomAnchor(), 20)};
       },
       CGRectMake(1, 1, 1, 1), CGRectMake(168, 150, 120, 30)},
      {"a required <= edge shrinks a view below its natural width",
       [](Scene& s) {
         // Leading at 220 with trailing at most 290 allows a width of at most 70, below b's
         // natural 120. The required inequality wins, so the width becomes 70.
         return Constraints{s.b->leadingAnchor().constraintEqualToAnchor(s.super->leadingAnchor(), 220),
                            s.b->trailingAnchor().constraintLessThanOrEqualToAnchor(s.super->trailingAnchor(), -10),
                            s.b->topAnchor().constraintEqualToAnchor(s.super->topAnchor())};
       },
       CGRectMake(1, 1, 1, 1), CGRectMake(220, 0, 70, 30)},
      {"a satisfied >= leaves the natural width alone; a violated one widens",
       [](Scene& s) {
         // The natural width of 120 already meets >= 100 and stays. The natural height of 30
         // breaks >= 44 and is raised to 44.
         return Constraints{s.b->leadingAnchor().constraintEqualToAnchor(s.super->leadingAnchor()),
                            s.b->widthAnchor().constraintGreaterThanOrEqualToConstant(100),
                            s.b->topAnchor().constraintEqualToAnchor(s.super->topAnchor()),
                            s.b->heightAnchor().constraintGreaterThanOrEqualToConstant(44)};
       },
       CGRectMake(1, 1, 1, 1), CGRectMake(0, 0, 120, 44)},
      {"the required constraint wins over a weaker one on the same attribute",
       [](Scene& s) {
         // Two equal-width constraints conflict here, and the one at UILayoutPriorityDefaultHigh
         // gives way to the required 60.
         auto weak = s.a->widthAnchor().constraintEqualToConstant(100);
         weak->setPriority(UILayoutPriorityDefaultHigh);
         return Constraints{weak, s.a->widthAnchor().constraintEqualToConstant(60),
                            s.a->leftAnchor().constraintEqualToAnchor(s.super->leftAnchor()),
                            s.a->topAnchor().constraintEqualToAnchor(s.super->topAnchor()),
                            s.a->heightAnchor().constraintEqualToConstant(10)};
       },
       CGRectMake(0, 0, 60, 10), CGRectMake(0, 0, 0, 0)},
      {"edges pinned to the safe area and the margins",
       [](Scene& s) {
         // Top and bottom follow the safe area, at 20 and 200 - 34 = 166, so the height is 146.
         // The sides follow the margins, at 16 and 300 - 16, so the width is 268.
         s.super->setSafeAreaInsets(UIEdgeInsetsMake(20, 0, 34, 0));
         s.super->setLayoutMargins(UIEdgeInsetsMake(0, 16, 0, 16));
         return Constraints{s.a->topAnchor().constraintEqualToAnchor(s.super->safeAreaLayoutGuide().topAnchor()),
                            s.a->bottomAnchor().constraintEqualToAnchor(s.super->safeAreaLayoutGuide().bottomAnchor()),
                            s.a->leadingAnchor().constraintEqualToAnchor(s.super->layoutMarginsGuide().leadingAnchor()),
                            s.a->trailingAnchor().constraintEqualToAnchor(s.super->layoutMarginsGuide().trailingAnchor())};
       },
       CGRectMake(16, 20, 268, 146), CGRectMake(0, 0, 0, 0)},
      {"leading and trailing swap sides right to left",
       [](Scene& s) {
         // Right to left, leading means the superview's right edge, so b's right edge is at 300 -
         // 10 = 290 and x = 290 - 120 = 170.
         s.super->setSemanticContentAttribute(UISemanticContentAttribute::ForceRightToLeft);
         return Constraints{s.b->leadingAnchor().constraintEqualToAnchor(s.super->leadingAnchor(), 10),
                            s.b->topAnchor().constraintEqualToAnchor(s.super->topAnchor())};
       },
       CGRectMake(1, 1, 1, 1), CGRectMake(170, 0, 120, 30)},
  };
  for (const auto& c : cases) {
    // A new Scene for each case keeps earlier constraints and insets from carrying into the next
    // case.
    Scene s;
    NSLayoutConstraint::activateConstraints(c.make(s));
    // Frames are checked only after layoutIfNeeded; activating constraints alone is not relied on
    // to move the views.
    s.super->layoutIfNeeded();
    EXPECT_EQ(s.a->frame(), c.wantA) << c.form;
    if (c.wantB.size.width > 0) {
      EXPECT_EQ(s.b->frame(), c.wantB) << c.form;
    }
  }
}

// The steps run in order on one scene, so each builds on the last. The height stays 80 after the
// resize, and the right pin uses the new width of 400.
TEST(LayoutConstraints, ChangesAfterTheFirstPassRelayOut) {
  Scene s;
  auto height = s.a->heightAnchor().constraintEqualToConstant(50);
  auto top = s.a->topAnchor().constraintEqualToAnchor(s.super->topAnchor(), 10);
  auto pinLeft = s.a->leftAnchor().constraintEqualToAnchor(s.super->leftAnchor());
  auto fixedWidth = s.a->widthAnchor().constraintEqualToConstant(30);
  NSLayoutConstraint::activateConstraints({height, top, pinLeft, fixedWidth});
  s.super->layoutIfNeeded();
  ASSERT_EQ(s.a->frame(), CGRectMake(0, 10, 30, 50));

  struct Step {
    const char* what;
    std::function<void()> change;
    CGRect want;
  } steps[] = {
      {"a constant changed later", [&] { height->setConstant(80); }, CGRectMake(0, 10, 30, 80)},
      {"the superview resized", [&] { s.super->setFrame(CGRectMake(0, 0, 400, 300)); }, CGRectMake(0, 10, 30, 80)},
      {"a constraint deactivated and another activated",
       [&] {
         // Without this deactivation the fixed width of 30 would conflict with the span pinned
         // left at 0 and right at 400. With it gone, that span gives a width of 400.
         fixedWidth->setActive(false);
         s.a->rightAnchor().constraintEqualToAnchor(s.super->rightAnchor())->setActive(true);
       },
       CGRectMake(0, 10, 400, 80)},
  };
  for (auto& step : steps) {
    step.change();
    s.super->layoutIfNeeded();
    EXPECT_EQ(s.a->frame(), step.want) << step.what;
  }
  EXPECT_FALSE(fixedWidth->isActive());
}

TEST(LayoutConstraints, ActivationNeedsACommonAncestorAndRemovalDeactivates) {
  auto a = UIView::create(), b = UIView::create();
  NSLogCapture log;
  // a and b share no ancestor, so activating their constraint is refused: it stays inactive and
  // one "no common ancestor" message is logged.
  auto unrelated = a->leftAnchor().constraintEqualToAnchor(b->leftAnchor());
  unrelated->setActive(true);
  EXPECT_FALSE(unrelated->isActive());
  EXPECT_EQ(log.count("no common ancestor"), 1u);

  // Held by the closest common ancestor; removing a view from the tree deactivates what tied it.
  auto root = UIView::create(CGRectMake(0, 0, 100, 100));
  auto group = UIView::create();
  root->addSubview(group);
  group->addSubview(a);
  root->addSubview(b);
  // With a under group and b directly under root, the tie lands in root's list, not in group's or
  // a's.
  auto tie = a->leftAnchor().constraintEqualToAnchor(b->leftAnchor());
  tie->setActive(true);
  ASSERT_TRUE(tie->isActive());
  EXPECT_EQ(root->constraints().size(), 1u);
  // A constraint on a alone is held by a itself.
  auto own = a->widthAnchor().constraintEqualToConstant(5);
  own->setActive(true);
  EXPECT_EQ(a->constraints().size(), 1u);

  // a is no longer in root's tree, so the tie is deactivated and dropped from root's list.
  a->removeFromSuperview();
  EXPECT_FALSE(tie->isActive());
  EXPECT_TRUE(root->constraints().empty());
  EXPECT_TRUE(own->isActive()) << "a view's constraint on itself travels with it";
}

// A view's own constraint list handed back to the calls that change it: every constraint in it is
// affected, none skipped or mixed up with its neighbour.
TEST(LayoutConstraints, AViewsOwnListCanBeHandedToTheCallsThatChangeIt) {
  struct Case {
    const char* what;
    std::function<void(const std::shared_ptr<UIView>& holder)> change;
  };
  // Each case passes the holder's own list, or an element of it, while that same list is being
  // changed.
  const Case cases[] = {
      {"removeConstraints", [](const auto& holder) { holder->removeConstraints(holder->constraints()); }},
      {"deactivateConstraints", [](const auto& holder) { NSLayoutConstraint::deactivateConstraints(holder->constraints()); }},
      {"removeConstraint of each front",
       [](const auto& holder) {
         while (!holder->constraints().empty()) holder->removeConstraint(holder->constraints().front());
       }},
  };
  for (const auto& c : cases) {
    auto v = UIView::create();
    // All three constraints involve only v, so v holds all three, and two of them share the width
    // attribute.
    std::vector<std::shared_ptr<NSLayoutConstraint>> made = {v->widthAnchor().constraintEqualToConstant(1),
                                                             v->heightAnchor().constraintEqualToConstant(2),
                                                             v->widthAnchor().constraintGreaterThanOrEqualToConstant(0)};
    NSLayoutConstraint::activateConstraints(made);
    ASSERT_EQ(v->constraints().size(), 3u) << c.what;
    c.change(v);
    EXPECT_TRUE(v->constraints().empty()) << c.what;
    // Every constraint that was made, not just the list's size, must end up inactive.
    for (size_t i = 0; i < made.size(); ++i) EXPECT_FALSE(made[i]->isActive()) << c.what << " #" << i;
  }

  // Moving a constraint from one holder to another by handing over the old holder's element.
  auto from = UIView::create(), to = UIView::create();
  auto moved = from->widthAnchor().constraintEqualToConstant(3);
  auto stays = from->heightAnchor().constraintEqualToConstant(4);
  moved->setActive(true);
  stays->setActive(true);
  // front() relies on from keeping activation order, so it is moved. Adding it to to takes it out
  // of from's list while it stays active.
  to->addConstraint(from->constraints().front());
  ASSERT_EQ(to->constraints().size(), 1u);
  EXPECT_EQ(to->constraints().front().get(), moved.get());
  ASSERT_EQ(from->constraints().size(), 1u);
  EXPECT_EQ(from->constraints().front().get(), stays.get());
  EXPECT_TRUE(moved->isActive());
  EXPECT_TRUE(stays->isActive());
}
