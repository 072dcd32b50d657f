// Presentation: completions, unwinding chains of presented screens, refusal, popovers (placement,
// adaptation, tap outside), alerts and action sheets, pickers and the share sheet.
#include <gtest/gtest.h>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/MPMediaPickerController.h"
#include "platform/uikit/UIActivityViewController.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIDocumentPickerViewController.h"
#include "platform/uikit/UIKitFailure.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIView.h"
#include "tests/platform/uikit/ControllerLog.h"
#include "tests/platform/uikit/GeometryPrint.h"

namespace {

using Log = std::vector<std::string>;

// Puts the process-wide traits back however the test ends.
struct TraitsGuard {
  // Assigning a default-made value resets every trait, including the horizontalSizeClass the
  // popover and form-sheet tests set. The destructor runs even when an ASSERT ends the test early.
  ~TraitsGuard() { UITraitCollection::current() = {}; }
};

TEST(Presentation, CompletionsRunLaterFromTheMainQueueInRequestOrder) {
  Log log, done;
  auto root = LoggingController::make("root", &log);
  showAsRoot(root);
  auto a = LoggingController::make("A", &log);
  auto b = LoggingController::make("B", &log);
  // Drops root's own load and appear entries, so the log holds only the two presentations.
  log.clear();

  root->presentViewController(a, true, [&] { done.push_back("A presented"); });
  // A presents B while A's own completion is still pending; both transitions still run at once and
  // one after the other.
  a->presentViewController(b, true, [&] { done.push_back("B presented"); });
  // The state is final at once; the completions wait for the main queue.
  EXPECT_EQ(root->presentedViewController(), a);
  EXPECT_EQ(b->presentingViewController(), a);
  EXPECT_TRUE(done.empty());
  // For each presentation the new screen loads, then the calls alternate between the covered
  // screen and the new one: will, will, did, did.
  EXPECT_EQ(log, (Log{"A:didLoad", "root:willDisappear", "A:willAppear", "root:didDisappear", "A:didAppear",
                      "B:didLoad", "A:willDisappear", "B:willAppear", "A:didDisappear", "B:didAppear"}));
  UITestDriver::pump();
  EXPECT_EQ(done, (Log{"A presented", "B presented"}));

  log.clear();
  b->dismissViewControllerAnimated(true, [&] { done.push_back("B dismissed"); });
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_EQ(log, (Log{"B:willDisappear", "A:willAppear", "B:didDisappear", "A:didAppear"}));
  // Still only the two entries: the dismissal's completion also waits for the main queue.
  EXPECT_EQ(done.size(), 2u);
  UITestDriver::pump();
  EXPECT_EQ(done.back(), "B dismissed");
}

struct UnwindCase {
  const char* name;
  const char* dismisser;  // which controller is told to dismiss
  const char* stillOnTop; // the topmost controller afterwards
  // The exact appearance log expected after the dismissal, in order.
  Log calls;
};

class Unwind : public ::testing::TestWithParam<UnwindCase> {};

TEST_P(Unwind, DismissingTakesDownEveryScreenAboveThePresenter) {
  const auto& c = GetParam();
  Log log;
  auto root = LoggingController::make("root", &log);
  showAsRoot(root);
  auto a = LoggingController::make("A", &log);
  auto b = LoggingController::make("B", &log);
  auto inner = LoggingController::make("C", &log);
  // The chain is root, A, B and then nav holding C, so C is a leaf reached through a container
  // that B presented.
  auto nav = UINavigationController::createWithRootViewController(inner);
  root->presentViewController(a, false);
  a->presentViewController(b, false);
  b->presentViewController(nav, false);
  UITestDriver::pump();
  // nav is not in this map, so the check at the end covers only the four logging controllers.
  std::map<std::string, std::shared_ptr<UIViewController>> byName{{"root", root}, {"A", a}, {"B", b}, {"C", inner}};

  log.clear();
  bool completed = false;
  byName.at(c.dismisser)->dismissViewControllerAnimated(true, [&] { completed = true; });
  EXPECT_EQ(UITestDriver::topmostViewController(root), byName.at(c.stillOnTop));
  // Only C and the screen it uncovers log anything; screens in between were already covered and
  // log nothing while they are taken down.
  EXPECT_EQ(log, c.calls);
  EXPECT_FALSE(completed);
  UITestDriver::pump();
  EXPECT_TRUE(completed);
  // Every screen that went away lost its presenter link.
  for (auto& [name, controller] : byName) {
    // root is skipped because it never had a presenter. Every other controller left without one
    // must have disappeared.
    if (controller != root && !controller->presentingViewController()) {
      EXPECT_EQ(controller->appearance(), UIViewController::Appearance::Disappeared) << name;
    }
  }
}

// With root or A as dismisser, all of C's disappear calls come before the uncovered screen's
// appear calls. In the last row C presented nothing, so the dismissal goes to nav, the presented
// screen holding it, and B ends up on top.
INSTANTIATE_TEST_SUITE_P(
    Cases, Unwind,
    ::testing::Values(
        UnwindCase{"rootTakesDownAll", "root", "root",
                   {"C:willDisappear", "C:didDisappear", "root:willAppear", "root:didAppear"}},
        UnwindCase{"middleKeepsItself", "A", "A", {"C:willDisappear", "C:didDisappear", "A:willAppear", "A:didAppear"}},
        // One level: the leaving and the uncovered screen interleave, as when presenting.
        UnwindCase{"topmostDismissesItself", "B", "B", {"C:willDisappear", "B:willAppear", "C:didDisappear", "B:didAppear"}},
        UnwindCase{"childOfPresentedAsksItsContainer", "C", "B",
                   {"C:willDisappear", "B:willAppear", "C:didDisappear", "B:didAppear"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Presentation, PresentingOverAPresentingControllerIsRefused) {
  Log log;
  auto root = LoggingController::make("root", &log);
  auto a = LoggingController::make("A", &log);
  auto b = LoggingController::make("B", &log);
  // root is never shown as root here; the presentation still takes effect.
  root->presentViewController(a, false);
  // Captures log output from this point, so only the refusal message is counted.
  NSLogCapture capture;
  bool ran = false;
  root->presentViewController(b, false, [&] { ran = true; });
  UITestDriver::pump();
  EXPECT_FALSE(ran);
  EXPECT_EQ(root->presentedViewController(), a);
  EXPECT_EQ(b->presentingViewController(), nullptr);
  // The refusal is logged once, with text containing "already presenting", and its completion
  // never runs.
  EXPECT_EQ(capture.count("already presenting"), 1u);
  // Dismissing with nothing presented runs nothing either.
  bool dismissed = false;
  // b presents nothing and was never presented, so the call does nothing and its completion is
  // never run.
  b->dismissViewControllerAnimated(false, [&] { dismissed = true; });
  UITestDriver::pump();
  EXPECT_FALSE(dismissed);
}

// The screen a full-screen presentation covers is its presenter's outermost container, which the
// presenter does not own: it may be gone by the time the presented screen is dismissed.
TEST(Presentation, DismissingAfterTheCoveredContainerWentAwayTakesDownOnlyThePresentedScreen) {
  Log log;
  auto inner = LoggingController::make("inner", &log);
  auto presented = LoggingController::make("presented", &log);
  // Watches nav's lifetime without keeping it alive.
  std::weak_ptr<UIViewController> goneNav;
  {
    auto nav = UINavigationController::createWithRootViewController(inner);
    showAsRoot(nav);
    inner->presentViewController(presented, false);
    UITestDriver::pump();
    goneNav = nav;
  }
  // The end of the scope dropped the test's only strong reference; this checks nothing else kept
  // nav alive.
  ASSERT_TRUE(goneNav.expired());
  log.clear();
  // inner presented the screen, so it can dismiss it even though the container that was covered is
  // gone.
  inner->dismissViewControllerAnimated(false);
  UITestDriver::pump();
  EXPECT_EQ(inner->presentedViewController(), nullptr);
  EXPECT_EQ(presented->presentingViewController(), nullptr);
  EXPECT_EQ(presented->appearance(), UIViewController::Appearance::Disappeared);
  // Only the presented screen logs anything; nothing logs an appear, because the covered container
  // no longer exists.
  EXPECT_EQ(log, (Log{"presented:willDisappear", "presented:didDisappear"}));
}

// A popover delegate that notes every call it receives.
class PopoverDelegate : public UIPopoverPresentationControllerDelegate {
 public:
  // The name of each delegate call, in the order received.
  Log calls;
  UIModalPresentationStyle answer = UIModalPresentationStyle::None;
  // When false, the method returns nullopt; the full-screen test uses this to get the default
  // adaptation.
  bool implements = true;
  std::optional<UIModalPresentationStyle> adaptivePresentationStyleForPresentationController(
      UIPopoverPresentationController&) override {
    calls.push_back("adaptive");
    if (!implements) return std::nullopt;
    return answer;
  }
};

// Builds a root with an anchor subview and makes content a 320 x 200 popover pointing at that
// anchor.
struct PopoverFixture {
  Log log;
  std::shared_ptr<LoggingController> root = LoggingController::make("root", &log);
  std::shared_ptr<LoggingController> content = LoggingController::make("P", &log);
  std::shared_ptr<UIView> anchor = UIView::create(CGRectMake(100, 50, 40, 30));
  std::shared_ptr<PopoverDelegate> delegate = std::make_shared<PopoverDelegate>();

  PopoverFixture() {
    root->view()->addSubview(anchor);  // the root view is the 375 x 667 screen
    showAsRoot(root);
    content->setModalPresentationStyle(UIModalPresentationStyle::Popover);
    content->setPreferredContentSize({320, 200});
    auto popover = content->popoverPresentationController();
    popover->setDelegate(delegate);
    popover->setSourceView(anchor);
    // The source rect is in the source view's coordinates, so the anchor's bounds (0, 0, 40, 30)
    // cover the whole anchor.
    popover->setSourceRect(anchor->bounds());
  }
};

TEST(Popover, ClosedByTappingOutsideTellsTheDelegateNothing) {
  TraitsGuard guard;
  for (auto sizeClass : {UIUserInterfaceSizeClass::Regular, UIUserInterfaceSizeClass::Compact}) {
    SCOPED_TRACE(sizeClass == UIUserInterfaceSizeClass::Compact ? "compact" : "regular");
    // Set on the shared traits before the fixture is built, so each pass presents under that size
    // class.
    UITraitCollection::current().horizontalSizeClass = sizeClass;
    PopoverFixture f;
    f.log.clear();
    f.root->presentViewController(f.content, true);
    UITestDriver::pump();
    // The style stays Popover in both passes: in compact width the delegate is asked and its
    // default answer None keeps the popover.
    EXPECT_EQ(f.content->presentationStyleInEffect(), UIModalPresentationStyle::Popover);
    // In regular width the delegate is not asked at all.
    Log expectedCalls = sizeClass == UIUserInterfaceSizeClass::Compact ? Log{"adaptive"} : Log{};
    EXPECT_EQ(f.delegate->calls, expectedCalls);

    ASSERT_TRUE(UITestDriver::tapOutsidePopover(f.root));
    EXPECT_EQ(f.root->presentedViewController(), nullptr);
    EXPECT_EQ(f.delegate->calls, expectedCalls);  // nothing about the dismissal
    // A popover covers nothing: the presenter neither left nor came back.
    EXPECT_EQ(f.log, (Log{"P:didLoad", "P:willAppear", "P:didAppear", "P:willDisappear", "P:didDisappear"}));
  }
}

TEST(Popover, AdaptsToFullScreenInACompactWidthUnlessTheDelegateKeepsIt) {
  TraitsGuard guard;
  UITraitCollection::current().horizontalSizeClass = UIUserInterfaceSizeClass::Compact;
  PopoverFixture f;
  // Returning nullopt leaves the default adaptation, which makes the popover full screen in
  // compact width.
  f.delegate->implements = false;
  f.root->presentViewController(f.content, false);
  EXPECT_EQ(f.content->presentationStyleInEffect(), UIModalPresentationStyle::FullScreen);
  // The presented view fills root's 375 x 667 screen.
  EXPECT_EQ(f.content->view()->frame(), CGRectMake(0, 0, 375, 667));
  // Unlike a popover, a full-screen presentation covers its presenter.
  EXPECT_EQ(f.root->appearance(), UIViewController::Appearance::Disappeared);
  EXPECT_FALSE(UITestDriver::tapOutsidePopover(f.root));  // a full-screen screen has no outside
  EXPECT_EQ(f.root->presentedViewController(), f.content);
}

TEST(Presentation, FormSheetsFloatInARegularWidthAndFillACompactOne) {
  TraitsGuard guard;
  for (auto sizeClass : {UIUserInterfaceSizeClass::Regular, UIUserInterfaceSizeClass::Compact}) {
    const bool compact = sizeClass == UIUserInterfaceSizeClass::Compact;
    SCOPED_TRACE(compact ? "compact" : "regular");
    UITraitCollection::current().horizontalSizeClass = sizeClass;
    auto root = LoggingController::make("root", nullptr);
    // Enlarged to 1024 x 768 so the regular-width sheet has room to float.
    root->view()->setFrame(CGRectMake(0, 0, 1024, 768));
    showAsRoot(root);
    auto sheet = LoggingController::make("sheet", nullptr);
    sheet->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    root->presentViewController(sheet, false);
    EXPECT_EQ(sheet->presentationStyleInEffect(),
              compact ? UIModalPresentationStyle::FullScreen : UIModalPresentationStyle::FormSheet);
    // The 540 x 620 sheet is centred: (1024 - 540) / 2 = 242 and (768 - 620) / 2 = 74.
    EXPECT_EQ(sheet->view()->frame(), compact ? CGRectMake(0, 0, 1024, 768) : CGRectMake(242, 74, 540, 620));
    EXPECT_EQ(root->isShown(), !compact);  // only a full-screen presentation hides the presenter
  }
}

struct ArrowCase {
  const char* name;
  CGRect anchor;
  // A bitmask of UIPopoverArrowDirection flags; arrow is the side that should be chosen.
  unsigned permitted;
  UIPopoverArrowDirection arrow;
  CGRect frame;
};

class PopoverPlacement : public ::testing::TestWithParam<ArrowCase> {};

TEST_P(PopoverPlacement, PointsAtTheSourceFromAPermittedSide) {
  const auto& c = GetParam();
  PopoverFixture f;
  f.anchor->setFrame(c.anchor);
  // The anchor's frame changed, so the source rect is set again from its new bounds.
  f.content->popoverPresentationController()->setSourceRect(f.anchor->bounds());
  f.content->popoverPresentationController()->setPermittedArrowDirections(c.permitted);
  // Replaces the fixture's 320 x 200 size, so the row frames are 200 x 150.
  f.content->setPreferredContentSize({200, 150});
  f.root->presentViewController(f.content, false);
  EXPECT_EQ(f.content->popoverPresentationController()->arrowDirection(), c.arrow);
  EXPECT_EQ(f.content->view()->frame(), c.frame);
}

// In each row the popover sits 13 points off the source's edge and is centred on it along the
// other axis, then clamped: belowNearTop x = 120 - 100 = 20, y = 80 + 13 = 93; aboveNearBottom y =
// 600 - 13 - 150 = 437, x -70 clamped to 10; right edge x 260 clamped to 165; sideways x = 40 + 13
// = 53, y = 320 - 75 = 245.
INSTANTIATE_TEST_SUITE_P(
    Cases, PopoverPlacement,
    ::testing::Values(
        // Below a source near the top, centred on it.
        ArrowCase{"belowNearTop", CGRectMake(100, 50, 40, 30), UIPopoverArrowDirectionAny, UIPopoverArrowDirectionUp,
                  CGRectMake(20, 93, 200, 150)},
        // Above a source near the bottom; clamped into the screen on the left, 10 points from its edge.
        ArrowCase{"aboveNearBottom", CGRectMake(10, 600, 40, 30), UIPopoverArrowDirectionUp | UIPopoverArrowDirectionDown,
                  UIPopoverArrowDirectionDown, CGRectMake(10, 437, 200, 150)},
        // Below a source at the right edge of the 375-point screen: 10 points from its right side.
        ArrowCase{"belowAtTheRightEdge", CGRectMake(345, 50, 30, 30), UIPopoverArrowDirectionAny, UIPopoverArrowDirectionUp,
                  CGRectMake(375 - 10 - 200, 93, 200, 150)},
        // Only sideways permitted: to the right of a source at the left edge.
        ArrowCase{"sideways", CGRectMake(0, 300, 40, 40), UIPopoverArrowDirectionLeft | UIPopoverArrowDirectionRight,
                  UIPopoverArrowDirectionLeft, CGRectMake(53, 245, 200, 150)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Alert, OkFollowsTheTextThroughTheTextDidChangeNotification) {
  auto root = LoggingController::make("root", nullptr);
  showAsRoot(root);
  auto alert = UIAlertController::alertControllerWithTitle("Rename", "", UIAlertControllerStyle::Alert);
  std::shared_ptr<UITextField> field;
  // The handler only sets the placeholder; the field itself is read back from textFields.
  alert->addTextFieldWithConfigurationHandler([&](UITextField& f) { f.setPlaceholder("Name"); });
  field = alert->textFields().front();
  std::string handled;
  bool dismissedBeforeHandler = false;
  // Records the text at the moment OK runs and whether the alert had already been dismissed by
  // then.
  auto ok = UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::Default, [&](UIAlertAction&) {
    handled = field->text();
    dismissedBeforeHandler = root->presentedViewController() == nullptr;
  });
  // OK starts disabled because the field starts empty.
  ok->setEnabled(false);
  alert->addAction(ok);
  alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel));
  // The screen's own rule: OK is enabled exactly when the field holds text.
  auto token = NSNotificationCenter::defaultCenter().addObserverForName(
      UITextFieldTextDidChangeNotification, [&](const NSNotification&) { ok->setEnabled(!field->text().empty()); },
      field.get());
  root->presentViewController(alert, true);
  UITestDriver::pump();

  // Typing posts the text-did-change notification, and the observer enables OK before typeText
  // returns.
  ASSERT_TRUE(UITestDriver::typeText(field, "a"));
  EXPECT_TRUE(ok->isEnabled());
  // Deleting back to empty also posts it, which disables OK again.
  field->deleteBackward();
  EXPECT_FALSE(ok->isEnabled());
  // A disabled action cannot be chosen, so the alert stays presented.
  EXPECT_FALSE(UITestDriver::chooseAlertAction(root, "OK"));
  EXPECT_EQ(root->presentedViewController(), alert);

  // The result is not checked here; the ASSERT on the next line fails if the text did not arrive.
  UITestDriver::typeText(field, "Take 2");
  ASSERT_TRUE(UITestDriver::chooseAlertAction(root, "OK"));
  EXPECT_EQ(handled, "Take 2");
  EXPECT_TRUE(dismissedBeforeHandler);
}

TEST(Alert, ActionSheetPopoverTappedOutsideRunsItsCancelAction) {
  auto root = LoggingController::make("root", nullptr);
  showAsRoot(root);
  auto sheet = UIAlertController::alertControllerWithTitle("", "", UIAlertControllerStyle::ActionSheet);
  Log chosen;
  for (auto title : {"Share", "Move"})
    sheet->addAction(UIAlertAction::actionWithTitle(title, UIAlertActionStyle::Default,
                                                    [&](UIAlertAction& a) { chosen.push_back(a.title()); }));
  sheet->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel,
                                                  [&](UIAlertAction& a) { chosen.push_back(a.title()); }));
  {
    // Captures the two rejected calls: a second Cancel-style action, and a text field on an action
    // sheet.
    UIKitFailureCapture failures;
    sheet->addAction(UIAlertAction::actionWithTitle("Cancel again", UIAlertActionStyle::Cancel));
    sheet->addTextFieldWithConfigurationHandler({});
    EXPECT_EQ(failures.count(), 2u);
  }
  // Only the three earlier actions were kept.
  EXPECT_EQ(sheet->actions().size(), 3u);
  EXPECT_TRUE(sheet->textFields().empty());
  // The sheet gets a popover source, so tapping outside it can dismiss it.
  sheet->popoverPresentationController()->setSourceView(root->view());
  root->presentViewController(sheet, true);
  // Tapping outside runs the Cancel action's handler, and no other.
  ASSERT_TRUE(UITestDriver::tapOutsidePopover(root));
  EXPECT_EQ(chosen, Log{"Cancel"});
  EXPECT_EQ(root->presentedViewController(), nullptr);
  // A sheet that is gone takes no more choices.
  EXPECT_FALSE(sheet->chooseActionWithTitle("Share"));
}

TEST(Pickers, AnswersDismissThePickerBeforeTheDelegateHearsOfThem) {
  // The document callbacks add "(shown)" if root still presents something when they run; the media
  // callback dismisses the picker itself.
  struct Delegate : UIDocumentPickerDelegate, MPMediaPickerControllerDelegate {
    Log calls;
    std::shared_ptr<UIViewController> root;
    void didPickDocumentAtURL(UIDocumentPickerViewController&, const std::filesystem::path& url) override {
      calls.push_back("picked " + url.string() + (root->presentedViewController() ? " (shown)" : ""));
    }
    void documentPickerWasCancelled(UIDocumentPickerViewController&) override {
      calls.push_back(std::string("cancelled") + (root->presentedViewController() ? " (shown)" : ""));
    }
    void didPickMediaItems(MPMediaPickerController& picker, const MPMediaItemCollection& c) override {
      calls.push_back("media " + std::to_string(c.count()) + " " + c.items().front()->valueForProperty(MPMediaItemPropertyTitle));
      picker.dismissViewControllerAnimated(true);
    }
  };
  auto root = LoggingController::make("root", nullptr);
  auto delegate = std::make_shared<Delegate>();
  delegate->root = root;

  auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.audio"},
                                                                 UIDocumentPickerMode::Import);
  picker->setDelegate(delegate);
  // The picker has not been presented yet, so the pick is refused.
  EXPECT_FALSE(picker->pickDocumentAtURL("/tmp/x.m4a"));  // not shown yet
  root->presentViewController(picker, true);
  // The expected log has no "(shown)" suffix, so the picker is dismissed before the delegate hears
  // of the pick.
  ASSERT_TRUE(picker->pickDocumentAtURL("/music/take.m4a"));
  UITestDriver::pump();
  // The same picker is presented again so that it can be cancelled.
  root->presentViewController(picker, true);
  ASSERT_TRUE(picker->cancel());
  UITestDriver::pump();

  auto media = std::make_shared<MPMediaPickerController>(MPMediaTypeMusic);
  media->setDelegate(delegate);
  root->presentViewController(media, true);
  // Two items are passed, but the expected entry is count 1 with title Song.
  media->pickMediaItems({std::make_shared<MPMediaItem>("Song", "/music/song.mp3"),
                         std::make_shared<MPMediaItem>("Other", "/music/other.mp3")});
  EXPECT_EQ(delegate->calls, (Log{"picked /music/take.m4a", "cancelled", "media 1 Song"}));
  // Nothing is left presented: the media delegate dismissed its picker.
  EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST(ShareSheet, ReportsTheChosenActivityAfterItWent) {
  auto root = LoggingController::make("root", nullptr);
  auto sheet = std::make_shared<UIActivityViewController>(std::vector<std::any>{std::string("name"), std::string("link")});
  // AirDrop is excluded, so completing with it is refused below.
  sheet->setExcludedActivityTypes({UIActivityTypeAirDrop});
  Log outcome;
  sheet->setCompletionWithItemsHandler([&](const std::string& type, bool completed) {
    outcome.push_back(type + (completed ? " done" : " not done"));
  });
  sheet->popoverPresentationController()->setSourceView(root->view());
  root->presentViewController(sheet, true);
  EXPECT_FALSE(sheet->completeWithActivityType(UIActivityTypeAirDrop, true));
  EXPECT_TRUE(sheet->completeWithActivityType(UIActivityTypeMail, true));
  // The handler waits for the main queue even after a completion is accepted.
  EXPECT_TRUE(outcome.empty());
  UITestDriver::pump();
  EXPECT_EQ(outcome, Log{UIActivityTypeMail + " done"});
  // The sheet has gone by the time its handler has reported.
  EXPECT_EQ(root->presentedViewController(), nullptr);
}

}  // namespace
