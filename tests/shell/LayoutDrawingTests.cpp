// Screens drawn as their layouts say, judged from the drawn pixels and the views' frames: nothing
// covers what it must leave readable, nothing is cut that fits, and a sheet shows all its rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "audio/EditorAdapter.h"
#include "library/RecordsManager.h"
#include "library/Settings.h"
#include "library/UIAppearance.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/OverlayGeometry.h"
#include "platform/render/ViewRenderer.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewController.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIWindow.h"
#include "screens/PlaybackSpeedPopover.h"
#include "shell/Authorize.h"
#include "shell/ControllerFactory.h"
#include "shell/LaunchViewController.h"
#include "shell/NavigationBar.h"
#include "shell/ThemeViewController.h"
#include "shell/Toolbar.h"
#include "tests/audio/EditorJobs.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/TestSupport.h"

namespace {

struct Rgb {
  double r, g, b;
};

class LayoutDrawing : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ViewRenderer::installDesktopServices();
  }
  void TearDown() override {
    ShellTest::TearDown();
    TextMeasurer::setCurrent(nullptr);
  }
  // The key window drawn at one pixel per point.
  std::shared_ptr<UIImage> draw() {
    RunLoop::main().runUntilIdle();
    auto window = UIApplication::shared().keyWindow();
    if (!window) return nullptr;
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "w.png").string();
    EXPECT_TRUE(ViewRenderer::writeSnapshot(*window, path, 1));
    if (const char* keep = std::getenv("MURMELIO_KEEP_RENDER_PNG")) ViewRenderer::writeSnapshot(*window, keep, 2);
    return UIImage::imageWithContentsOfFile(path);
  }
  static Rgb at(const UIImage& image, double x, double y) {
    uint32_t px = image.CGImage()->pixel(int(x), int(y));
    return {((px >> 16) & 0xff) / 255.0, ((px >> 8) & 0xff) / 255.0, (px & 0xff) / 255.0};
  }
  static bool near(const Rgb& c, const UIColor& want, double tolerance = 0.06) {
    CGFloat r = 0, g = 0, b = 0, a = 0;
    want.getRed(&r, &g, &b, &a);
    return std::abs(c.r - r) < tolerance && std::abs(c.g - g) < tolerance && std::abs(c.b - b) < tolerance;
  }
  // How many pixels of the rectangle (window points) have the colour.
  static int count(const UIImage& image, CGRect r, const UIColor& colour) {
    int n = 0;
    for (double y = std::floor(r.origin.y); y < CGRectGetMaxY(r); ++y)
      for (double x = std::floor(r.origin.x); x < CGRectGetMaxX(r); ++x) n += near(at(image, x, y), colour);
    return n;
  }
  static CGRect inWindow(UIView& view) { return view.convertRectToView(view.bounds(), nullptr); }
};

// The speed chooser's value bubble, shown as while its slider is dragged, lies beside the thumb:
// none of its colour lands on the title above the slider.
TEST_F(LayoutDrawing, TheSpeedBubbleLeavesTheTitleAboveTheSliderClear) {
  launchToRoot();
  auto popover = PlaybackSpeedPopover::create();
  auto anchor = ControllerFactory::presentedViewController()->view();
  popover->popoverPresentationController()->setSourceView(anchor);
  popover->popoverPresentationController()->setSourceRect(CGRectMake(170, 600, 44, 44));
  popover->showWithSpeed(1.25f);
  RunLoop::main().runUntilIdle();
  popover->selectSlider()->showPopUpViewAnimated(false);
  auto image = draw();
  ASSERT_NE(image, nullptr);
  const UIColor bubble = *popover->selectSlider()->popUpViewColor();
  const CGRect title = inWindow(*popover->titleLabel());
  const CGRect slider = inWindow(*popover->selectSlider());
  ASSERT_GT(title.size.height, 0);
  EXPECT_EQ(count(*image, title, bubble), 0) << "the bubble covers the title";
  // The bubble is drawn: its colour shows in the slider's row above the track, where only the
  // bubble can put it.
  const CGRect track = popover->selectSlider()->convertRectToView(
      popover->selectSlider()->trackRectForBounds(popover->selectSlider()->bounds()), nullptr);
  const CGRect aboveTrack = CGRectMake(slider.origin.x, slider.origin.y, slider.size.width, track.origin.y - 1 - slider.origin.y);
  EXPECT_GT(count(*image, aboveTrack, bubble), 100) << "no bubble drawn";
}

// At first start on a tablet-wide window the theme chooser is a sheet that shows its last colour
// row whole above its toolbar, and what lies behind it (the recording bar too) is dimmed.
TEST_F(LayoutDrawing, TheThemeSheetShowsItsLastRowWholeAndDimsTheScreenBehindIt) {
  describeDevice(1180, 820);
  auto d = launchToRoot();
  auto sheet = std::dynamic_pointer_cast<ThemeViewController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(sheet);
  auto list = std::dynamic_pointer_cast<UITableViewController>(sheet->themeNavigationViewController()->topViewController());
  ASSERT_TRUE(list);
  auto table = list->tableView();
  const NSInteger rows = table->numberOfRowsInSection(0);
  ASSERT_GT(rows, 0);
  const CGRect last = table->convertRectToView(table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(rows - 1, 0)), nullptr);
  const CGRect visible = inWindow(*table);
  const CGRect toolbar = inWindow(*sheet->toolBar());
  EXPECT_LE(CGRectGetMaxY(last), std::min(CGRectGetMaxY(visible), toolbar.origin.y)) << "the last row is cut";
  const CGRect frame = sheet->view()->frame();
  const CGRect window = UIApplication::shared().keyWindow()->bounds();
  EXPECT_TRUE(CGRectContainsRect(window, frame));

  auto image = draw();
  ASSERT_NE(image, nullptr);
  // The last row's own colour shows down to its bottom edge.
  const Rgb middle = at(*image, CGRectGetMidX(last), CGRectGetMidY(last));
  const Rgb bottom = at(*image, CGRectGetMidX(last), CGRectGetMaxY(last) - 2);
  EXPECT_NEAR(bottom.r, middle.r, 0.02) << "the last row is not drawn whole";
  EXPECT_NEAR(bottom.g, middle.g, 0.02);
  EXPECT_NEAR(bottom.b, middle.b, 0.02);
  // Behind the sheet: the bottom right corner (the recording bar) drawn again once the sheet goes,
  // brighter by the dimming's 40 %.
  const CGPoint behind{window.size.width - 20, window.size.height - 20};
  const Rgb dimmed = at(*image, behind.x, behind.y);
  sheet->doneAction();
  auto after = draw();
  ASSERT_NE(after, nullptr);
  const Rgb plain = at(*after, behind.x, behind.y);
  EXPECT_NEAR(dimmed.r, plain.r * 0.6, 0.03);
  EXPECT_NEAR(dimmed.g, plain.g * 0.6, 0.03);
  EXPECT_NEAR(dimmed.b, plain.b * 0.6, 0.03);
}

// The lock's passcode card, centred in the window, leaves the logo and the spinner under it whole
// above it at both widths.
TEST_F(LayoutDrawing, TheLockScreensLogoStandsAboveThePasscodeCard) {
  for (double width : {390.0, 1180.0}) {
    SCOPED_TRACE(width);
    ShellTest::TearDown();
    ShellTest::SetUp();
    describeDevice(width, width > 768 ? 820 : 844);
    Settings::shared().setPassword("2468");
    Settings::shared().setThemeDidPrompt(true);
    launch(true);
    testsupport::runMainUntil([] { return Authorize::shared()->inputAlert() && Authorize::shared()->inputAlert()->presentingViewController(); });
    auto alert = Authorize::shared()->inputAlert();
    ASSERT_TRUE(alert);
    auto lock = ControllerFactory::lockViewController();
    ASSERT_TRUE(lock);
    auto window = UIApplication::shared().keyWindow();
    window->layoutIfNeeded();
    const CGRect card = OverlayGeometry::alert(*alert, window->bounds()).card;
    const CGRect logo = inWindow(*lock->logoView());
    EXPECT_LE(CGRectGetMaxY(logo), card.origin.y) << "the card covers the logo";
    EXPECT_LE(CGRectGetMaxY(inWindow(*lock->loadingView())), card.origin.y) << "the spinner sticks out of the card";
    EXPECT_GE(logo.origin.y, 0);
    // Unlocked, so no prompt of the shared one stays open for the next test.
    ASSERT_TRUE(UITestDriver::typeText(alert->textFields().at(0), "2468"));
    testsupport::runMainUntil([&] { return alert->actionWithTitle("OK")->isEnabled(); });
    ASSERT_TRUE(alert->chooseActionWithTitle("OK"));
    testsupport::runMainUntil([this] { return delegate_->didLoad(); });
  }
}

// A finished job's notice shows its mark alone: the Cancel it offered while running is gone.
TEST_F(LayoutDrawing, AFinishedJobsNoticeShowsItsMarkWithoutCancel) {
  launchToRoot();
  const auto memo = std::filesystem::path(RecordsManager::shared().documentRoot()) / "Memo.wav";
  testsupport::writeFile(memo, testsupport::silentWav(8000, 8000));
  auto adapter = EditorAdapter::shared();
  adapter->executeWithEditor(Editor::createInstanceWithFormat("WAV"), EditorJobTypeConvert,
                             {RecordItem::initWithPath(memo.string())});
  testsupport::runMainUntil([&] { return adapter->hud() != nullptr || adapter->lastMark() != EditorJobMark::None; });
  ASSERT_TRUE(adapter->hud());
  adapter->hud()->layoutIfNeeded();
  EXPECT_FALSE(adapter->hud()->button()->isHidden()) << "Cancel while the job runs";
  // The job's runner polls on the run loop's clock: the clock moves in steps well under the mark's
  // one second on screen.
  for (int i = 0; i < 3000 && adapter->lastMark() != EditorJobMark::Success; ++i) {
    RunLoop::main().runUntil([&] { return adapter->lastMark() == EditorJobMark::Success; }, 0.01);
    if (adapter->lastMark() != EditorJobMark::Success) RunLoop::main().advance(0.05);
  }
  auto hud = adapter->hud();
  ASSERT_TRUE(hud) << "the notice shows its mark for a while";
  hud->layoutIfNeeded();
  ASSERT_TRUE(hud->customView() && !hud->customView()->isHidden());
  EXPECT_TRUE(hud->button()->isHidden()) << "Cancel under the mark";
  EXPECT_LE(CGRectGetMaxY(hud->customView()->frame()) + 20, hud->bezelView()->bounds().size.height + 0.5)
      << "the panel is sized for the mark alone";
  EXPECT_TRUE(testsupport::runUntilEditorJobEnds(*adapter));
}

// A bar title too long to stand centred between the back button and the right edge moves aside
// and is drawn whole when it fits beside the back button.
TEST_F(LayoutDrawing, ALongBarTitleMovesAsideInsteadOfBeingCut) {
  auto window = UIWindow::create(CGRectMake(0, 0, 390, 844));
  auto nav = std::make_shared<UINavigationController>([] { return std::shared_ptr<UINavigationBar>(NavigationBar::create()); },
                                                      [] { return std::shared_ptr<UIToolbar>(Toolbar::create()); });
  auto first = std::make_shared<UIViewController>();
  first->setTitle("Settings");
  auto second = std::make_shared<UIViewController>();
  second->setTitle("English (United States)");
  nav->pushViewController(first, false);
  nav->pushViewController(second, false);
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  auto image = draw();
  ASSERT_NE(image, nullptr);
  auto bar = nav->navigationBar();
  const UIColor ink = bar->titleTextAttributes().foregroundColor.value_or(UIColor::blackColor());
  const UIFont font = bar->titleTextAttributes().font.value_or(UIFont::systemFontOfSize(17, UIFontWeight::Semibold));
  const CGRect b = inWindow(*bar);
  // The title's ink: from right of the back button to the bar's end.
  double leftEnd = 0;
  if (auto back = bar->backButtonItem(); back && back->view()) leftEnd = CGRectGetMaxX(inWindow(*back->view()));
  double low = b.size.width, high = 0;
  for (double x = leftEnd + 1; x < b.size.width; ++x)
    for (double y = b.origin.y + 8; y < CGRectGetMaxY(b) - 8; ++y)
      if (near(at(*image, x, y), ink, 0.2)) {
        low = std::min(low, x);
        high = std::max(high, x);
      }
  const double full = TextMeasurer::current().sizeOfText("English (United States)", font).width;
  ASSERT_LT(full, b.size.width - leftEnd - 16) << "the title fits beside the back button";
  EXPECT_GE(high - low, full - 6) << "the title is cut short";
}

}  // namespace
