// How the window host describes the device for a window size, and what resizing changes: the
// size class (a split view collapses and expands), never the idiom. No display is needed.
#include <gtest/gtest.h>

#include <memory>

#include "platform/render/WindowHost.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISplitViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// `describeDevice` and `resizeWindow` change process-wide state: windows, device, screen and the
// current traits. TearDown resets all of it so one test's device never leaks into the next.
class WindowHostTest : public testing::Test {
 protected:
  void TearDown() override {
    UIWindow::resetForTesting();
    UIDevice::currentDevice().resetForTesting();
    UIScreen::mainScreen().resetForTesting();
    UITraitCollection::current() = UITraitCollection();
  }
};

TEST_F(WindowHostTest, TheStartingWidthFixesTheIdiomAndSizeClass) {
  // The boundary cases pin the threshold: 768 points wide is Pad/Regular, 767 is Phone/Compact.
  const struct {
    const char* name;
    CGSize size;
    CGFloat scale;
    UIUserInterfaceIdiom idiom;
    UIUserInterfaceSizeClass sizeClass;
  } cases[] = {
      {"default window", WindowHost::kDefaultSize, 1, UIUserInterfaceIdiom::Pad, UIUserInterfaceSizeClass::Regular},
      {"--phone", WindowHost::kPhoneSize, 2, UIUserInterfaceIdiom::Phone, UIUserInterfaceSizeClass::Compact},
      {"exactly the tablet width", {768, 600}, 1, UIUserInterfaceIdiom::Pad, UIUserInterfaceSizeClass::Regular},
      {"a point narrower", {767, 600}, 1, UIUserInterfaceIdiom::Phone, UIUserInterfaceSizeClass::Compact},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One call sets the idiom, the size class and display scale of the current traits, and the
    // main screen's bounds and scale, all checked below.
    WindowHost::describeDevice(c.size, c.scale);
    EXPECT_EQ(UIDevice::currentDevice().userInterfaceIdiom(), c.idiom);
    EXPECT_EQ(UITraitCollection::current().horizontalSizeClass, c.sizeClass);
    EXPECT_EQ(UITraitCollection::current().displayScale, c.scale);
    EXPECT_EQ(UIScreen::mainScreen().bounds(), (CGRect{{0, 0}, c.size}));
    EXPECT_EQ(UIScreen::mainScreen().scale(), c.scale);
  }
}

TEST_F(WindowHostTest, ResizingAcrossTheTabletWidthCollapsesAndExpandsTheSplitViewButKeepsTheIdiom) {
  // Starts as a default-size Pad, so the split view begins expanded, as the assertion before the
  // loop requires.
  WindowHost::describeDevice(WindowHost::kDefaultSize, 1);
  auto window = std::make_shared<UIWindow>(CGRect{{0, 0}, WindowHost::kDefaultSize});
  auto split = std::make_shared<UISplitViewController>();
  auto primary = std::make_shared<UIViewController>();
  auto secondary = std::make_shared<UIViewController>();
  split->setViewControllers({primary, secondary});
  window->setRootViewController(split);
  ASSERT_FALSE(split->isCollapsed());

  // The widths go expanded (900), collapsed (500), collapsed again (400), then expanded (1180).
  // This checks both a repeated collapse and a re-expansion; collapsed shows one controller,
  // expanded two.
  const struct {
    CGSize size;
    bool collapsed;
    size_t shown;
  } steps[] = {
      {{900, 820}, false, 2},
      {{500, 820}, true, 1},
      {{400, 700}, true, 1},
      {{1180, 820}, false, 2},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.size.width);
    // Resizing changes the size class only: the idiom stays Pad even below 768, where
    // `describeDevice` would choose Phone.
    WindowHost::resizeWindow(*window, step.size);
    EXPECT_EQ(split->isCollapsed(), step.collapsed);
    EXPECT_EQ(split->viewControllers().size(), step.shown);
    // The window bounds and the split view's root view both take the new size exactly.
    EXPECT_EQ(window->bounds().size, step.size);
    EXPECT_EQ(split->view()->frame().size, step.size);
    EXPECT_EQ(UIDevice::currentDevice().userInterfaceIdiom(), UIUserInterfaceIdiom::Pad);
  }
}

}  // namespace
