/*
 * Tests three unrelated UIKit-layer behaviours. A view with no answer of its own passes action and
 * key questions up to the controller that owns its root view. A bar button item's per-state title
 * attributes fall back to the normal state's. The application's preferred text-size category posts
 * one change notification per real change, and a desktop text scale factor maps to a category. The
 * text-size test resets the shared application before and after, because that singleton keeps its
 * category from one test to the next.
 */
#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

namespace {

// A screen that performs "copy:" and takes the arrow keys.
class Screen : public UIViewController {
 public:
  bool canPerformAction(const std::string& action) const override {
    // Only "copy:" is added here; every other action goes to the base class, which the test
    // expects to refuse "paste:".
    return action == "copy:" || UIViewController::canPerformAction(action);
  }
  bool handleKeyInput(UIKeyInput key) override {
    // Every key is recorded, refused ones included, so the test can see that Escape reached the
    // screen even though it returned false.
    keys.push_back(key);
    return key == UIKeyInput::UpArrow || key == UIKeyInput::DownArrow;
  }
  std::vector<UIKeyInput> keys;
};

TEST(Responder, ActionsAndKeysAreAnsweredUpTheChain) {
  auto screen = std::make_shared<Screen>();
  auto inner = std::make_shared<UIView>();
  screen->view()->addSubview(inner);
  // A view's question reaches the screen that owns its root view.
  EXPECT_TRUE(inner->canPerformAction("copy:"));
  EXPECT_FALSE(inner->canPerformAction("paste:"));
  EXPECT_TRUE(inner->handleKeyInput(UIKeyInput::DownArrow));
  EXPECT_FALSE(inner->handleKeyInput(UIKeyInput::Escape));
  // Both keys appear in order, so the question travelled up the chain whether the screen's answer
  // was yes or no.
  EXPECT_EQ(screen->keys, (std::vector<UIKeyInput>{UIKeyInput::DownArrow, UIKeyInput::Escape}));
  // Alone, nothing performs anything.
  auto lone = std::make_shared<UIView>();
  // lone belongs to no controller, so its chain ends at the view itself and both questions are
  // refused.
  EXPECT_FALSE(lone->canPerformAction("copy:"));
  EXPECT_FALSE(lone->handleKeyInput(UIKeyInput::Return));
}

TEST(BarButtonItem, TitleAttributesPerStateFallBackToNormal) {
  auto item = UIBarButtonItem::itemWithTitle("Save", UIBarButtonItemStyle::Plain);
  EXPECT_FALSE(item->titleTextAttributesForState(0).has_value());
  const UIBarButtonItem::TitleTextAttributes white{UIColor(1, 1, 1, 1), std::nullopt};
  const UIBarButtonItem::TitleTextAttributes grey{UIColor(0.5, 0.5, 0.5, 1), UIFont::systemFontOfSize(14)};
  item->setTitleTextAttributes(white, 0);
  // State 1u << 1 has nothing of its own yet, so the lookup returns the entry stored for state 0.
  EXPECT_EQ(item->titleTextAttributesForState(1u << 1), white) << "disabled falls back to normal";
  item->setTitleTextAttributes(grey, 1u << 1);
  EXPECT_EQ(item->titleTextAttributesForState(1u << 1), grey);
  // A per-state entry replaces the fallback only for its own state; state 0 still answers white.
  EXPECT_EQ(item->titleTextAttributesForState(0), white);
  // Passing nullopt for state 0 removes its entry, so state 0 again has no attributes.
  item->setTitleTextAttributes(std::nullopt, 0);
  EXPECT_FALSE(item->titleTextAttributesForState(0).has_value());
}

TEST(Application, ATextSizeChangeIsPostedOnceWithTheNewCategory) {
  // Puts the shared application back to its starting category, which the next check expects to be
  // Large.
  UIApplication::shared().resetForTesting();
  std::vector<std::string> posted;
  // The observer pulls the new category out of userInfo; any_cast throws if that entry is not a
  // std::string.
  auto token = NSNotificationCenter::defaultCenter().addObserverForName(
      UIContentSizeCategoryDidChangeNotification, [&](const NSNotification& n) {
        posted.push_back(std::any_cast<std::string>(n.userInfo.at(UIContentSizeCategoryNewValueKey)));
      });
  EXPECT_EQ(UIApplication::shared().preferredContentSizeCategory(), UIContentSizeCategoryLarge);
  UIApplication::shared().setPreferredContentSizeCategory("UICTContentSizeCategoryXL");
  // Setting the category it already has posts nothing, so three calls produce only two
  // notifications.
  UIApplication::shared().setPreferredContentSizeCategory("UICTContentSizeCategoryXL");
  UIApplication::shared().setPreferredContentSizeCategory(UIContentSizeCategoryLarge);
  EXPECT_EQ(posted, (std::vector<std::string>{"UICTContentSizeCategoryXL", UIContentSizeCategoryLarge}));
  UIApplication::shared().resetForTesting();
}

TEST(Application, TheDesktopsTextScaleMapsToTheNearestCategory) {
  const std::string p = "UICTContentSizeCategory";
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0, p + "L"},   {0.5, p + "XS"},   {0.9, p + "S"},    {0.95, p + "M"},
      {1.1, p + "XL"},  {1.25, p + "XXL"}, {1.5, p + "XXXL"}, {2.0, p + "AccessibilityL"},
      {3.0, p + "AccessibilityXXXL"},      {0.0, p + "L"},    {-1.0, p + "L"},
      {std::nan(""), p + "L"},             {HUGE_VAL, p + "L"}};
  // Each factor is printed on failure. Zero, negative, NaN and infinite factors all map to the
  // default Large category.
  for (const auto& [factor, category] : cases) EXPECT_EQ(UIContentSizeCategoryForTextScale(factor), category) << factor;
}

}  // namespace
