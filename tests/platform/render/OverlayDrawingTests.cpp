// Overlays drawn where their geometry says: the alert's card, its text field and its buttons, the
// action sheet at the bottom, the edit menu above its target.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/RunLoop.h"
#include "platform/render/OverlayGeometry.h"
#include "platform/render/ViewRenderer.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/TestSupport.h"

namespace {

// Channels hold the pixel's raw bytes scaled to 0...1.
struct Rgba {
  double r, g, b, a;
};

// The window is 400 × 600 with a white root view, so any pixel that is not white was drawn by the
// overlay under test.
class Overlays : public testing::Test {
 protected:
  void SetUp() override {
    ViewRenderer::installDesktopServices();
    window = UIWindow::create(CGRectMake(0, 0, 400, 600));
    root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    root->view()->setBackgroundColor(UIColor::whiteColor());
  }
  // The shared menu, window state and text measurer touched by these tests are reset so later
  // tests do not inherit them.
  void TearDown() override {
    UIMenuController::sharedMenuController()->resetForTesting();
    UIWindow::resetForTesting();
    TextMeasurer::setCurrent(nullptr);
  }
  // Writes the window at scale 1 to a temporary PNG and reads it back while `dir` is still in
  // scope. If the environment variable is set, a second scale-2 copy is written to its path; that
  // copy is not read.
  std::shared_ptr<UIImage> draw() {
    testsupport::TempDir dir;
    std::string path = (dir.path() / "w.png").string();
    EXPECT_TRUE(ViewRenderer::writeSnapshot(*window, path, 1));
    if (const char* keep = std::getenv("MURMELIO_KEEP_RENDER_PNG")) ViewRenderer::writeSnapshot(*window, keep, 2);
    return UIImage::imageWithContentsOfFile(path);
  }
  // Points are used directly as pixel indices, which matches draw()'s scale of 1. Channels are not
  // divided by alpha, which is fine because the window's pixels are opaque.
  static Rgba at(const UIImage& image, CGPoint p) {
    uint32_t px = image.CGImage()->pixel(int(p.x), int(p.y));
    double a = ((px >> 24) & 0xff) / 255.0;
    return {((px >> 16) & 0xff) / 255.0, ((px >> 8) & 0xff) / 255.0, (px & 0xff) / 255.0, a};
  }
  // Whether any pixel in the rectangle is darker or more coloured than the card around it.
  static bool hasInk(const UIImage& image, CGRect r) {
    // Steps one pixel at a time and returns at the first pixel with any channel under 0.8. An
    // empty rectangle gives false.
    for (double y = r.origin.y; y < CGRectGetMaxY(r); ++y)
      for (double x = r.origin.x; x < CGRectGetMaxX(r); ++x) {
        Rgba c = at(image, {x, y});
        if (c.r < 0.8 || c.b < 0.8 || c.g < 0.8) return true;
      }
    return false;
  }
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UIViewController> root;
};

TEST_F(Overlays, AlertDimsTheScreenAndDrawsItsPartsWhereTheGeometryPutsThem) {
  auto alert = UIAlertController::alertControllerWithTitle("Rename", "Give the recording a new name.",
                                                           UIAlertControllerStyle::Alert);
  alert->addTextFieldWithConfigurationHandler([](UITextField& f) { f.setPlaceholder("Name"); });
  alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel));
  alert->addAction(UIAlertAction::actionWithTitle("Rename", UIAlertActionStyle::Default));
  root->presentViewController(alert, false);
  RunLoop::main().runUntilIdle();
  auto image = draw();
  ASSERT_NE(image, nullptr);
  AlertGeometry g = OverlayGeometry::alert(*alert, window->bounds());
  // The point (5, 5) lies outside the card. White under 40 % black gives 1 × (1 − 0.4) = 0.6 in
  // each channel.
  Rgba dim = at(*image, {5, 5});
  EXPECT_NEAR(dim.r, 0.6, 0.03) << "white under 40 % black";
  // The probe sits 4 points below the card's top edge, at its horizontal middle.
  Rgba card = at(*image, {CGRectGetMidX(g.card), g.card.origin.y + 4});
  EXPECT_GT(card.r, 0.95) << "the card is light";
  ASSERT_EQ(g.actionRects.size(), 2u);
  EXPECT_TRUE(g.actionsSideBySide);
  // The probe skips a 4-point margin on every side, so only the inner part of each button has to
  // carry ink.
  for (const auto& r : g.actionRects) EXPECT_TRUE(hasInk(*image, CGRectInset(r, 4, 4))) << "a button's title";
  ASSERT_EQ(g.fieldRects.size(), 1u);
  // The field's bounds, converted to window coordinates (a nullptr target), must equal the
  // geometry's rectangle.
  EXPECT_EQ(alert->textFields().front()->convertRectToView(alert->textFields().front()->bounds(), nullptr),
            g.fieldRects.front())
      << "the text field sits where it is drawn, so clicks reach it";
  // A hit at the middle of the second action gives index 1. A point near the window's corner, off
  // the card, gives -1.
  EXPECT_EQ(OverlayGeometry::alertActionAtPoint(*alert, window->bounds(),
                                                {CGRectGetMidX(g.actionRects[1]), CGRectGetMidY(g.actionRects[1])}),
            1);
  EXPECT_EQ(OverlayGeometry::alertActionAtPoint(*alert, window->bounds(), {2, 2}), -1);
}

// In a narrow window a sheet sits at the bottom over the dimmed window, Cancel in a card apart; in
// a wide one it is a popover at its source, as high as its rows, Cancel the last row, and the
// window around it is not dimmed.
TEST_F(Overlays, ActionSheetSitsAtTheBottomWithCancelApartOrInAPopoverAtItsSource) {
  // Compact runs first, then Regular. The trait is global, so it is reset after the loop.
  for (auto sizeClass : {UIUserInterfaceSizeClass::Compact, UIUserInterfaceSizeClass::Regular}) {
    const bool popover = sizeClass == UIUserInterfaceSizeClass::Regular;
    SCOPED_TRACE(popover ? "popover" : "bottom");
    UITraitCollection::current().horizontalSizeClass = sizeClass;
    // The source spans y 40...70, so its bottom edge is at 70.
    auto source = UIView::create(CGRectMake(250, 40, 60, 30));
    root->view()->addSubview(source);
    auto sheet = UIAlertController::alertControllerWithTitle("", "", UIAlertControllerStyle::ActionSheet);
    for (auto title : {"Share", "Move"}) sheet->addAction(UIAlertAction::actionWithTitle(title, UIAlertActionStyle::Default));
    sheet->addAction(UIAlertAction::actionWithTitle("Delete", UIAlertActionStyle::Destructive));
    sheet->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel));
    sheet->popoverPresentationController()->setSourceView(source);
    sheet->popoverPresentationController()->setSourceRect(source->bounds());
    root->presentViewController(sheet, false);
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(OverlayGeometry::isPopoverSheet(*sheet), popover);
    AlertGeometry g = OverlayGeometry::alertInWindow(*sheet);
    if (popover) {
      CGRect frame = sheet->view()->frame();
      // The expected origin is the source's bottom (70) plus 13 points for the arrow, which gives
      // 83.
      EXPECT_NEAR(frame.origin.y, 70 + 13, 0.5) << "under its source, past the arrow";
      // Four actions, each a sheet row, set the height.
      EXPECT_NEAR(frame.size.height, 4 * UIAlertController::kSheetRowHeight, 0.5);
      EXPECT_EQ(g.actionRects[0].origin.y, frame.origin.y);
      EXPECT_NEAR(CGRectGetMaxY(g.actionRects[3]), CGRectGetMaxY(frame), 0.5) << "Cancel is the last row";
    } else {
      // The Cancel card ends 8 points above the window's 600-point bottom, and the main card ends
      // above it.
      EXPECT_NEAR(CGRectGetMaxY(g.cancelCard), 600 - 8, 0.5);
      EXPECT_LT(CGRectGetMaxY(g.card), g.cancelCard.origin.y);
      // Index 3 is Cancel, the last action added.
      EXPECT_EQ(g.actionRects[3], g.cancelCard);
    }
    auto image = draw();
    ASSERT_NE(image, nullptr);
    // The destructive title is red: some pixel in its row is clearly redder than blue.
    CGRect del = g.actionRects[2];
    bool red = false;
    // Scans the Delete row's middle line and stops at the first clearly red pixel.
    for (double x = del.origin.x; x < CGRectGetMaxX(del) && !red; ++x) {
      Rgba c = at(*image, {x, CGRectGetMidY(del)});
      red = c.r > 0.8 && c.b < 0.5;
    }
    EXPECT_TRUE(red);
    // At (5, 595) the corner is white when undimmed, so red above 0.9 marks the popover case.
    Rgba corner = at(*image, {5, 595});
    EXPECT_EQ(corner.r > 0.9, popover) << "only a sheet at the bottom dims the window";
    // Dismissing the sheet and removing the source leaves the root bare for the next size class.
    root->dismissViewControllerAnimated(false);
    source->removeFromSuperview();
  }
  UITraitCollection::current() = {};
}

// A popover hides what lies under it, even when its content is see-through (a translucent bar, a
// clear view): the dark bar beneath does not show inside it.
TEST_F(Overlays, APopoverHidesWhatLiesUnderItEvenWithClearContent) {
  UITraitCollection::current().horizontalSizeClass = UIUserInterfaceSizeClass::Regular;
  // The dark view spans y 100...300, so the probes at y 180 fall inside it.
  auto under = UIView::create(CGRectMake(0, 100, 400, 200));
  under->setBackgroundColor(UIColor::blackColor());
  root->view()->addSubview(under);
  auto source = UIView::create(CGRectMake(180, 40, 40, 30));
  root->view()->addSubview(source);
  // Both a fully clear background and 30 % white are tried.
  for (const UIColor& content : {UIColor::clearColor(), UIColor(1, 1, 1, 0.3)}) {
    auto popover = std::make_shared<UIViewController>();
    popover->setModalPresentationStyle(UIModalPresentationStyle::Popover);
    popover->setPreferredContentSize(CGSizeMake(240, 200));
    popover->popoverPresentationController()->setSourceView(source);
    popover->popoverPresentationController()->setSourceRect(source->bounds());
    popover->view()->setBackgroundColor(content);
    root->presentViewController(popover, false);
    RunLoop::main().runUntilIdle();
    // The popover's frame is taken in window coordinates so it can be compared with the snapshot's
    // pixels.
    const CGRect frame = popover->view()->convertRectToView(popover->view()->bounds(), nullptr);
    ASSERT_GT(CGRectGetMaxY(frame), 160) << "the popover lies over the dark view";
    auto image = draw();
    ASSERT_NE(image, nullptr);
    // The probe is at the popover's horizontal middle, at the dark view's height, and it is
    // expected to read light.
    Rgba inside = at(*image, {CGRectGetMidX(frame), 180});
    EXPECT_GT(inside.r, 0.9) << "the dark view shows through the popover";
    // The point (10, 180) lies in the dark view away from the popover and must stay black.
    Rgba beside = at(*image, {10, 180});
    EXPECT_LT(beside.r, 0.1) << "beside the popover the dark view shows";
    root->dismissViewControllerAnimated(false);
    // Letting the dismissal finish keeps it from mixing with the next iteration's presentation.
    RunLoop::main().runUntilIdle();
  }
  UITraitCollection::current() = {};
}

TEST_F(Overlays, EditMenuItemsAreLaidOutAboveTheTarget) {
  auto menu = UIMenuController::sharedMenuController();
  // The last item's action is one nothing on screen performs: it is not drawn.
  menu->setMenuItems({UIMenuItem::itemWithTitle("Cut", {}), UIMenuItem::itemWithTitle("Copy", {}),
                      UIMenuItem::itemWithTitle("Paste", {}), UIMenuItem::itemWithTitle("Share", "shareAction:", {})});
  // The target's top edge is at y 300 in the root view.
  menu->setTargetRect(CGRectMake(150, 300, 100, 30), root->view());
  menu->setMenuVisible(true);
  std::vector<CGRect> items;
  CGRect frame = OverlayGeometry::editMenuFrame(*menu, &items);
  // Only the three items without an action are laid out.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_LT(CGRectGetMaxY(frame), 300);
  // The first item starts at the frame's left edge and the last ends at its right edge, so the
  // items fill the frame's width.
  EXPECT_EQ(items.front().origin.x, frame.origin.x);
  EXPECT_NEAR(CGRectGetMaxX(items.back()), CGRectGetMaxX(frame), 1e-9);
  auto image = draw();
  // The probe is 3 points in from the menu's left edge, at its vertical middle.
  Rgba dark = at(*image, {frame.origin.x + 3, CGRectGetMidY(frame)});
  EXPECT_LT(dark.r, 0.2) << "the menu is dark";
  menu->setMenuVisible(false);
  // A hidden menu gives an empty frame and clears the item list it was given.
  EXPECT_TRUE(CGRectIsEmpty(OverlayGeometry::editMenuFrame(*menu, &items)));
  EXPECT_TRUE(items.empty());
}

}  // namespace

namespace {

TEST_F(Overlays, ProgressOverlayShowsADarkIndicatorOnItsLightBezel) {
  auto hud = ProgressHUD::showHUDAddedTo(root->view(), false);
  hud->label()->setText("Saving");
  window->layoutIfNeeded();
  auto image = draw();
  // The bezel's bounds are converted to window coordinates to match the snapshot.
  CGRect bezel = hud->bezelView()->convertRectToView(hud->bezelView()->bounds(), nullptr);
  EXPECT_GT(at(*image, {CGRectGetMidX(bezel), bezel.origin.y + 3}).r, 0.7) << "light bezel";
  CGRect spinner = hud->indicator()->convertRectToView(hud->indicator()->bounds(), nullptr);
  bool dark = false;
  // Scans the spinner's rectangle pixel by pixel and stops at the first pixel with red under 0.35.
  for (double y = spinner.origin.y; y < CGRectGetMaxY(spinner) && !dark; ++y)
    for (double x = spinner.origin.x; x < CGRectGetMaxX(spinner) && !dark; ++x) dark = at(*image, {x, y}).r < 0.35;
  EXPECT_TRUE(dark) << "the spokes stand out from the bezel";
  EXPECT_TRUE(hasInk(*image, hud->label()->convertRectToView(hud->label()->bounds(), nullptr))) << "the label";
}

}  // namespace
