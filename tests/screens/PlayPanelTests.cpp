// The playback panel driven as a user would, on the virtual speaker and the virtual clock: the
// player's events and how they reach the list, the times, scrubbing, the transport, playlists mode,
// the options (repeat, random, speed, sleep timer), markers, the editing modes and their jobs, and
// the review prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <filesystem>
#include <tuple>

#include "audio/EditorAdapter.h"
#include "library/Helper.h"
#include "library/Settings.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/SKStoreReviewController.h"
#include "platform/uikit/DisplayInvalidation.h"
#include "platform/uikit/LayoutSolver.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "screens/ProgressView.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/media/AudioOutputs.h"
#include "screens/AdjustButton.h"
#include "screens/PlaybackSpeedPopover.h"
#include "screens/VolumeView.h"
#include "shell/BarButtonItem.h"
#include "shell/ControllerFactory.h"
#include "shell/MainViewController.h"
#include "shell/RootViewController.h"
#include "shell/Toolbar.h"
#include "tests/platform/media/MediaFixtures.h"
#include "tests/screens/PlayPanelFixture.h"
#include "tests/support/TestSupport.h"

namespace {

// Uses the same helper the panel formats its times with, so the expected texts match whatever
// format that helper uses.
std::string shown(double seconds) { return Helper::shared().displayTime(seconds); }

std::shared_ptr<UIViewController> root() { return ControllerFactory::rootViewController(); }

// Compares the items by pointer, so only that very item object counts as being on the bar.
bool onBar(const std::shared_ptr<UIToolbar>& bar, const std::shared_ptr<UIBarButtonItem>& item) {
  for (const auto& i : bar->items())
    if (i == item) return true;
  return false;
}

// The option bar's items that are not spaces.
std::vector<std::shared_ptr<UIBarButtonItem>> buttons(const std::shared_ptr<UIToolbar>& bar) {
  // Spaces are skipped, so tests tap and compare only the real buttons, in bar order.
  std::vector<std::shared_ptr<UIBarButtonItem>> out;
  for (const auto& i : bar->items())
    if (!i->isSpace()) out.push_back(i);
  return out;
}

}  // namespace

TEST_F(PlayPanelTest, PlayingPausingAndClosingReachTheListAfterThePanel) {
  auto a = recording("A.wav", 2.0);
  // Marked unread so that the first play has a read flag to set, which brings the one extra reload
  // counted below.
  a->setIsRead(false);
  load({a}, false);
  EXPECT_EQ(panel->nameLabel()->text(), a->displayFilename());
  EXPECT_EQ(list->count("didChange"), 1u);

  const int reloadsBefore = list->reloads;  // a stored duration the player corrected reloads too
  // The play button is the bar item's custom view; tapping it as a control runs the panel's own
  // handler.
  auto play = std::static_pointer_cast<UIControl>(panel->playOrPauseButtonItem()->customView());
  ASSERT_TRUE(UITestDriver::tap(play));
  EXPECT_TRUE(center->isPlaying());
  EXPECT_EQ(std::static_pointer_cast<UIButton>(play)->imageForState(UIControlStateNormal),
            UIImage::imageNamed("large_pause"));
  EXPECT_TRUE(a->isRead()) << "the first play marks the item read";
  EXPECT_EQ(list->reloads, reloadsBefore + 1);
  // Half a second is about 50 status ticks of 0.01 s, so at least 40 status events leave room for
  // ticks lost while the sound starts.
  runFor(0.5);
  EXPECT_GT(panel->progressView()->progress(), 0.01f) << "the level follows the sound";
  EXPECT_GE(list->statusEvents, 40);

  ASSERT_TRUE(UITestDriver::tap(play));
  EXPECT_FALSE(center->isPlaying());
  // Pausing drops the level meter to zero at once, without waiting for a tick.
  EXPECT_EQ(panel->progressView()->progress(), 0);
  EXPECT_EQ(std::static_pointer_cast<UIButton>(play)->imageForState(UIControlStateNormal),
            UIImage::imageNamed("large_play"));
  // The third tap plays again; the item is already read, so no reload follows.
  ASSERT_TRUE(UITestDriver::tap(play));
  EXPECT_EQ(list->reloads, reloadsBefore + 1) << "a read item is not reloaded again";

  ASSERT_TRUE(UITestDriver::tap(panel->doneButton()));
  // Runs the main loop until idle, so whatever the close scheduled there has finished before the
  // checks.
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(list->playingAtWillHide) << "the list hears of the close before the player stops";
  EXPECT_FALSE(center->isPlaying());
  EXPECT_EQ(center->currentItem(), nullptr);
  EXPECT_TRUE(panel->view()->isHidden());
  // The load gives didChange and index, the three taps give play, pause and play, and the close
  // gives willHide before the pause and stop it causes.
  const std::vector<std::string> expected{"didChange", "index", "play", "pause", "play", "willHide", "pause", "stop"};
  EXPECT_EQ(list->events, expected);
}

TEST_F(PlayPanelTest, TheTimesShowElapsedAndRemainingAndTheStoredDurationFollowsThePlayer) {
  auto a = recording("A.wav", 3.0);
  a->setDuration(1.0);  // a stale stored length
  load({a}, false);
  // Loading alone corrects the stored 1 s to the file's 3 s and reloads the item once.
  EXPECT_NEAR(a->duration(), 3.0, 1e-3) << "corrected from the player";
  EXPECT_EQ(list->reloads, 1);
  EXPECT_EQ(panel->currentTimeLabel()->text(), shown(0));
  // The elapsed and remaining times always sum to the length: 0 and -3 before playing, 1 and -2
  // after one second.
  EXPECT_EQ(panel->overTimeLabel()->text(), shown(-3)) << "the whole length, negative";
  center->play();
  EXPECT_TRUE(center->isPlaying());
  runFor(1.0);
  EXPECT_EQ(panel->currentTimeLabel()->text(), shown(1));
  EXPECT_EQ(panel->overTimeLabel()->text(), shown(-2));
  EXPECT_NEAR(panel->playSlider()->value(), 1.0, 0.05);
  EXPECT_FLOAT_EQ(panel->playSlider()->maximumValue(), 3.0f);
  EXPECT_LE(list->reloads, 2) << "one reload per correction, not one per tick";
}

// The player's status tick comes a hundred times a second; what the panel shows changes far less
// often. A tick that changes nothing shown (the times' texts, the thumb's pixel, the level meter's
// pixel) asks for no frame, and no tick needs the constraints solved again: the time labels have a
// fixed width, so their new texts change no frame.
TEST_F(PlayPanelTest, AStatusTickAsksForAFrameOnlyWhenWhatItShowsChangedAndNeverForLayout) {
  auto a = recording("A.wav", 20.0);
  load({a}, true);
  runFor(0.3);
  ASSERT_TRUE(center->isPlaying());
  // The scale turns points into device pixels, so two thumb or meter positions that round to the
  // same pixel count as unchanged.
  const double scale = UIScreen::mainScreen().scale();
  // Captures everything a tick can change on screen: both time texts, the thumb's x and the
  // meter's filled width in pixels; equal tuples mean nothing visible moved.
  auto shownState = [&] {
    const auto& slider = *panel->playSlider();
    const auto& meter = *panel->progressView()->progressView();
    const CGRect thumb = slider.thumbRectForBounds(slider.bounds(), slider.trackRectForBounds(slider.bounds()), slider.value());
    return std::make_tuple(panel->currentTimeLabel()->text(), panel->overTimeLabel()->text(),
                           std::lround(thumb.origin.x * scale),
                           std::lround(meter.progress() * meter.bounds().size.width * scale));
  };
  int quietTicks = 0, textTicks = 0;
  // Laid out once before the loop, so a layout still pending from the load is not counted against
  // the first tick.
  panel->view()->layoutIfNeeded();
  for (int tick = 0; tick < 300; ++tick) {
    SCOPED_TRACE("tick " + std::to_string(tick));
    const auto before = shownState();
    // Both counters are read before each tick, so every tick is judged on its own.
    const unsigned long reports = DisplayInvalidation::count(), solves = LayoutSolver::solveCount();
    RunLoop::main().advance(0.01);
    // Laying out after each tick makes any constraint solve the tick caused show up in that tick's
    // count, not in a later one.
    panel->view()->layoutIfNeeded();
    const auto after = shownState();
    // Only ticks with an unchanged tuple must leave the invalidation count alone; a tick that
    // changed something may ask for a frame.
    if (after == before) {
      ++quietTicks;
      EXPECT_EQ(DisplayInvalidation::count(), reports) << "nothing shown changed";
    }
    if (std::get<0>(after) != std::get<0>(before) || std::get<1>(after) != std::get<1>(before)) ++textTicks;
    EXPECT_EQ(LayoutSolver::solveCount(), solves);
  }
  EXPECT_TRUE(center->isPlaying());
  // 300 ticks are 3 s of playing, which crosses at least two whole-second boundaries, hence at
  // least two text changes.
  EXPECT_GT(quietTicks, 100) << "most ticks change nothing shown";
  EXPECT_GE(textTicks, 2) << "the times changed during the run";
}

TEST_F(PlayPanelTest, DraggingTheSliderSeeksAndResumesOnlyWhatPlayed) {
  auto a = recording("A.wav", 4.0);
  load({a}, true);
  // Played for 0.3 s first, so the first drag starts while the player is playing.
  runFor(0.3);
  ASSERT_TRUE(UITestDriver::dragSlider(panel->playSlider(), 2.5f));
  EXPECT_TRUE(center->isPlaying()) << "playing before the drag: playing after";
  EXPECT_NEAR(center->currentTime(), 2.5, 0.05);
  // One pause event: the drag pauses while the thumb moves and resumes afterwards without another
  // pause.
  EXPECT_EQ(list->count("pause"), 1u) << "paused while the thumb moved";

  // The second drag starts from a paused player, so it must only move the position.
  center->pause();
  ASSERT_TRUE(UITestDriver::dragSlider(panel->playSlider(), 1.0f));
  EXPECT_FALSE(center->isPlaying()) << "paused before the drag: only seeks";
  EXPECT_NEAR(center->currentTime(), 1.0, 0.05);
  EXPECT_EQ(panel->currentTimeLabel()->text(), shown(1));
}

TEST_F(PlayPanelTest, TheTransportSkipsWithinAnItemAndStepsThroughTheQueue) {
  // Skip lengths are set before the load so the buttons use them: from 0, forward gives 2 s and
  // rewind then gives 1 s.
  NSUserDefaults::standardUserDefaults().setInteger(1, "RewindSeconds");
  NSUserDefaults::standardUserDefaults().setInteger(2, "ForwardSeconds");
  auto a = recording("A.wav", 6.0);
  auto b = recording("B.wav", 1.0);
  auto c = recording("C.wav", 1.0);
  load({a, b, c}, false);
  auto tapItem = [](const std::shared_ptr<UIBarButtonItem>& item) {
    return UITestDriver::tap(std::static_pointer_cast<UIControl>(item->customView()));
  };
  ASSERT_TRUE(tapItem(panel->forwardButtonItem()));
  EXPECT_NEAR(center->currentTime(), 2.0, 1e-3);
  ASSERT_TRUE(tapItem(panel->rewindButtonItem()));
  EXPECT_NEAR(center->currentTime(), 1.0, 1e-3);
  ASSERT_TRUE(tapItem(panel->nextButtonItem()));
  EXPECT_EQ(center->currentItem(), b);
  EXPECT_EQ(panel->nameLabel()->text(), b->displayFilename());
  // Two previous taps go from B back to A and then wrap from A to the last item, C.
  ASSERT_TRUE(tapItem(panel->previousButtonItem()));
  ASSERT_TRUE(tapItem(panel->previousButtonItem()));
  EXPECT_EQ(center->currentItem(), c) << "previous from the first wraps to the last";
  // Four changes: the load of A, next to B, previous to A and previous to C.
  EXPECT_EQ(list->count("didChange"), 4u);
}

TEST_F(PlayPanelTest, ActionBarButtonsReportTheirCodeAndPlaylistsModeSwapsThem) {
  auto a = recording("A.wav", 1.0);
  load({a}, false);
  // Taps the bar items themselves, so each item's action fires once, in bar order.
  auto tapAll = [&] {
    for (const auto& item : buttons(panel->actionToolBar())) item->tap();
  };
  tapAll();
  EXPECT_EQ(list->actions, (std::vector<PlayViewAction>{PlayViewActionShare, PlayViewActionRename,
                                                         PlayViewActionOperate, PlayViewActionTrash}));
  list->actions.clear();
  panel->setPlaylistsMode(true);
  tapAll();
  // Playlists mode keeps Share but puts Up, Down and Remove in place of Rename, Operate and Trash.
  EXPECT_EQ(list->actions, (std::vector<PlayViewAction>{PlayViewActionShare, PlayViewActionUp, PlayViewActionDown,
                                                         PlayViewActionRemove}));
  panel->setPlaylistsMode(false);
}

TEST_F(PlayPanelTest, PlaylistsModeForcesAListModeAndGivesTheUsersModeBack) {
  const struct {
    PlayerRepeatMode before, during;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    // The user's mode is set through the panel, so it is the one saved when playlists mode turns
    // on.
    panel->repeatWithMode(c.before);
    panel->setPlaylistsMode(true);
    EXPECT_EQ(center->repeatMode(), c.during);
    panel->setPlaylistsMode(true);  // the playlists list may say so twice
    EXPECT_EQ(panel->playRepeatMode(), c.before) << "the second YES keeps the first saved mode";
    panel->setPlaylistsMode(false);
    EXPECT_EQ(center->repeatMode(), c.before);
    panel->repeatWithMode(PlayerRepeatModeList);
    panel->setPlaylistsMode(false);
    EXPECT_EQ(center->repeatMode(), PlayerRepeatModeList) << "a second NO keeps a mode chosen since";
  }
}

TEST_F(PlayPanelTest, RepeatCyclesThroughTheFourModesWithItsTipAndTint) {
  panel->repeatWithMode(PlayerRepeatModeNone);
  const struct {
    PlayerRepeatMode mode;
    const char* tip;
    bool selected;
  } steps[] = {{1, "1", true}, {2, "", false}, {3, "", true}, {0, "1", false}};
  for (const auto& s : steps) {
    ASSERT_TRUE(panel->repeatButtonItem()->tap());
    EXPECT_EQ(center->repeatMode(), s.mode);
    EXPECT_EQ(panel->repeatButtonItem()->tip(), s.tip);
    EXPECT_EQ(panel->repeatButtonItem()->selected(), s.selected);
  }
}

TEST_F(PlayPanelTest, EachRepeatModeAndRandomOrderPlayTheQueueAsChosen) {
  auto a = recording("A.wav", 0.3);
  auto b = recording("B.wav", 0.3);
  auto c = recording("C.wav", 0.3);
  // Which items become current while 2 s of audio pass from A; `finish` when a natural end came.
  const struct {
    PlayerRepeatMode mode;
    std::string order;
    bool finish;
  } cases[] = {{0, "A", true}, {1, "A", false}, {2, "ABC", true}, {3, "ABCABC", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.mode);
    panel->repeatWithMode(k.mode);
    load({a, b, c}, false);
    std::string order;
    list->events.clear();
    // A letter is added only when the current item's first letter differs from the last one added,
    // so A repeating in mode 1 stays a single A.
    auto note = [&] {
      if (auto item = center->currentItem(); order.empty() || order.back() != item->displayFilename()[0])
        order += item->displayFilename()[0];
    };
    center->play();
    note();
    runFor(2.0, [&] {
      if (center->currentItem()) note();
      return false;
    });
    // Only a prefix is compared, since looping modes keep adding letters; mode 1 must stay exactly
    // "A".
    EXPECT_EQ(order.substr(0, k.order.size()), k.order);
    if (k.mode == 1) {
      EXPECT_EQ(order, "A");
    }
    EXPECT_EQ(list->count("finish") > 0, k.finish);
    center->stop();
    // A natural end asks for a review once; answer so that later cases do not stack alerts.
    if (UITestDriver::presentedAlert(root())) UITestDriver::chooseAlertAction(root(), NSLocalizedString("Later"));
  }

  // Random order over the list once: every item plays exactly once, in the drawn order.
  panel->repeatWithMode(PlayerRepeatModeListOnce);
  ASSERT_TRUE(panel->randomButtonItem()->tap());
  EXPECT_TRUE(center->isRandom());
  EXPECT_TRUE(panel->randomButtonItem()->selected());
  load({a, b, c}, true);
  std::string seen;
  runFor(2.0, [&] {
    // Each letter is recorded at its first appearance only, so the string holds the items in the
    // order they first played.
    if (auto item = center->currentItem(); item && seen.find(item->displayFilename()[0]) == std::string::npos)
      seen += item->displayFilename()[0];
    return false;
  });
  // Sorting before the comparison lets any drawn order pass, as long as all three items played.
  std::string sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, "ABC");
  // A second tap turns random order off again and clears the button's tint.
  ASSERT_TRUE(panel->randomButtonItem()->tap());
  EXPECT_FALSE(panel->randomButtonItem()->selected());
}

TEST_F(PlayPanelTest, TheSpeedChooserSetsTheSpeedShownRoundedAndStartsPlayback) {
  auto a = recording("A.wav", 2.0);
  load({a}, false);
  ASSERT_TRUE(panel->speedButtonItem()->tap());
  UITestDriver::pump();
  // The pump lets the presentation finish, so the chooser is the topmost controller.
  auto chooser = std::dynamic_pointer_cast<PlaybackSpeedPopover>(UITestDriver::topmostViewController(root()));
  ASSERT_TRUE(chooser) << "the speed chooser is shown";
  EXPECT_EQ(chooser->popoverPresentationController()->sourceView(), panel->speedButtonItem()->customView());
  chooser->view()->layoutIfNeeded();
  auto tapPreset = [&](NSInteger index) {
    auto control = chooser->segmentedControl();
    CGRect b = control->bounds();
    // Taps the middle of segment index: width / segments × (index + 0.5); with four segments over
    // 200 points, index 1 lies at x = 75.
    CGPoint p{b.size.width / control->numberOfSegments() * (index + 0.5), CGRectGetMidY(b)};
    control->touchDown(p);
    control->touchUp(p);
  };
  // Presets 0.85 and 1, then the free slider.
  const struct {
    std::function<void()> choose;
    float speed;
    const char* title;
    bool selected;
  } cases[] = {
      {[&] { tapPreset(1); }, 0.85f, "×0.85", true},
      {[&] { tapPreset(2); }, 1.0f, "×1", false},
      {[&] { tapPreset(3); }, 1.25f, "×1.25", true},
      {[&] { UITestDriver::dragSlider(chooser->selectSlider(), 2.0f); }, 2.0f, "×2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Paused before every choice, so each case checks that a change of speed starts playback.
    center->pause();
    c.choose();
    EXPECT_NEAR(center->rate(), c.speed, 0.01);
    // The title shows the speed rounded, as ×1 for 1.0; the button is tinted only while the speed
    // differs from 1.
    EXPECT_EQ(panel->speedButtonItem()->title(), c.title);
    EXPECT_EQ(panel->speedButtonItem()->selected(), c.selected);
    EXPECT_TRUE(center->isPlaying()) << "a change while paused starts playback";
  }
}

TEST_F(PlayPanelTest, TheSleepTimerCountsDownOnTheBarAndPausesAtItsEnd) {
  auto a = recording("A.wav", 1.0);
  // Repeat-one keeps the 1 s recording playing for the whole countdown.
  panel->repeatWithMode(PlayerRepeatModeOne);
  load({a}, true);
  EXPECT_TRUE(onBar(panel->optionsToolBar(), panel->timingButtonItem()));

  ASSERT_TRUE(panel->timingButtonItem()->tap());
  RunLoop::main().runUntilIdle();
  auto sheet = UITestDriver::presentedAlert(root());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->title(), NSLocalizedString("StopPlayback"));
  std::vector<std::string> titles;
  for (const auto& action : sheet->actions()) titles.push_back(action->title());
  const std::string ten = NSLocalizedStringWithFormat("InMinutesFormat", Helper::shared().displayInteger(10));
  // Seven rows: the minute choices with ten minutes second and Cancel last, but no Off row.
  ASSERT_EQ(titles.size(), 7u) << "no Off row while the timer is off";
  EXPECT_EQ(titles[1], ten);
  EXPECT_EQ(titles.back(), NSLocalizedString("Cancel"));
  ASSERT_TRUE(UITestDriver::chooseAlertAction(root(), ten));
  // After ten minutes are chosen the player reads 599 s left, and the countdown button takes the
  // sleep button's place on the bar.
  EXPECT_DOUBLE_EQ(center->autoPauseTime(), 599);
  EXPECT_TRUE(onBar(panel->optionsToolBar(), panel->overAutoPauseTimeButtonItem()));
  EXPECT_FALSE(onBar(panel->optionsToolBar(), panel->timingButtonItem()));
  EXPECT_EQ(panel->overAutoPauseTimeButtonItem()->title(), shown(599));
  runFor(1.0);
  // One second of ticks brings the countdown from 599 to 598.
  EXPECT_EQ(panel->overAutoPauseTimeButtonItem()->title(), shown(598));
  EXPECT_EQ(list->count("autoPause"), 0u) << "the sleep timer's ticks stay with the panel";
  // The countdown is drawn in the 12-point time font, in the tint of the theme in use.
  for (const char* theme : {"Black", "Green"}) {
    NSUserDefaults::standardUserDefaults().setObject(PlistValue(std::string(theme)), "Theme");
    // Posting the theme change makes the panel restyle the countdown's title for the new theme.
    NSNotificationCenter::defaultCenter().postNotificationName("SettingsThemeDidChange");
    auto attributes = panel->overAutoPauseTimeButtonItem()->titleTextAttributesForState(UIControlStateNormal);
    ASSERT_TRUE(attributes && attributes->font) << theme;
    EXPECT_EQ(attributes->font->pointSize(), 12) << theme;
    EXPECT_EQ(attributes->font->fontName(), UIAppearance::shared().timeFontName()) << theme;
    EXPECT_EQ(attributes->foregroundColor, std::optional<UIColor>(UIAppearance::shared().tintColor())) << theme;
  }

  ASSERT_TRUE(panel->overAutoPauseTimeButtonItem()->tap());
  RunLoop::main().runUntilIdle();
  sheet = UITestDriver::presentedAlert(root());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->actions().front()->title(), NSLocalizedString("Off")) << "Off first while the timer runs";
  const std::string five = NSLocalizedStringWithFormat("InMinutesFormat", Helper::shared().displayInteger(5));
  ASSERT_TRUE(UITestDriver::chooseAlertAction(root(), five));
  EXPECT_DOUBLE_EQ(center->autoPauseTime(), 299) << "a new time replaces the running one";
  // Five minutes read as 299 s, so 300 s of clock reach the end; the run stops as soon as the
  // player pauses.
  runFor(300.0, [&] { return !center->isPlaying(); });
  EXPECT_FALSE(center->isPlaying()) << "paused at the end";
  EXPECT_TRUE(onBar(panel->optionsToolBar(), panel->timingButtonItem())) << "the sleep button returns";
}

TEST_F(PlayPanelTest, TheReviewPromptFollowsTheAnswersOfThisVersion) {
  ControllerFactory::dismissViewController();  // the first launch's theme chooser
  RunLoop::main().runUntilIdle();
  auto a = recording("A.wav", 0.2);
  int cancelled = 0;
  // Counts review-cancel notifications: Later posts one, and No thanks posts none, so the count
  // stays at 1.
  auto token = NSNotificationCenter::defaultCenter().addObserverForName(
      SettingsReviewCancelled, [&](const NSNotification&) { ++cancelled; });
  // Loads and plays A until its natural end, clears the log, then runs until idle so a prompt has
  // time to be presented, and returns any alert.
  auto finish = [&] {
    load({a}, true);
    runFor(1.0, [&] { return list->count("finish") > 0; });
    list->events.clear();
    RunLoop::main().runUntilIdle();
    return UITestDriver::presentedAlert(root());
  };
  EXPECT_FALSE(finish()) << "without a review address nothing is asked";
  NSUserDefaults::standardUserDefaults().setObject(std::string("https://example.org/review"), Settings::kReviewURLKey);
  auto alert = finish();
  ASSERT_TRUE(alert) << "the first natural end asks";
  EXPECT_EQ(alert->title(), "✎ ★★★★★");
  EXPECT_TRUE(alert->actionWithTitle(NSLocalizedString("Rate")));
  ASSERT_TRUE(UITestDriver::chooseAlertAction(root(), NSLocalizedString("Later")));
  EXPECT_TRUE(Settings::shared().isReviewCancelled());
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(finish()) << "Later silences the version";

  // Removing the stored answer makes the prompt possible again for this version.
  NSUserDefaults::standardUserDefaults().removeObjectForKey("IsReviewCancelled");
  alert = finish();
  ASSERT_TRUE(alert);
  ASSERT_TRUE(UITestDriver::chooseAlertAction(root(), NSLocalizedString("NoThanks")));
  EXPECT_TRUE(Settings::shared().isReviewed());
  EXPECT_TRUE(Settings::shared().isNoThanks());
  // After "no thanks" the system prompt is asked for once, at the third natural end.
  for (int end = 1; end <= 4; ++end) {
    SCOPED_TRACE(end);
    EXPECT_FALSE(finish());
    // The system requests counted over ends 1 to 4 are 0, 0, 1 and 1.
    EXPECT_EQ(SKStoreReviewController::requestCount(), end >= 3 ? 1 : 0);
  }
  EXPECT_EQ(cancelled, 1);
}

TEST_F(PlayPanelTest, TheReviewPromptWaitsWhileSomethingElseIsPresented) {
  NSUserDefaults::standardUserDefaults().setObject(std::string("https://example.org/review"), Settings::kReviewURLKey);
  ControllerFactory::dismissViewController();  // the first launch's theme chooser
  RunLoop::main().runUntilIdle();
  auto a = recording("A.wav", 0.2);
  auto other = std::make_shared<UIViewController>();
  // Another controller is presented first, so the prompt has something to wait for.
  root()->presentViewController(other, false);
  ASSERT_EQ(root()->presentedViewController(), other);
  load({a}, true);
  runFor(1.0, [&] { return list->count("finish") > 0; });
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(root()->presentedViewController(), other) << "no prompt over an open popover or sheet";
  EXPECT_FALSE(Settings::shared().isReviewCancelled());
  // Once it is dismissed, nothing is presented and the next natural end may ask.
  root()->dismissViewControllerAnimated(false);
  RunLoop::main().runUntilIdle();

  list->events.clear();
  load({a}, true);
  runFor(1.0, [&] { return list->count("finish") > 0; });
  RunLoop::main().runUntilIdle();
  auto alert = UITestDriver::presentedAlert(root());
  ASSERT_TRUE(alert) << "the next natural end with nothing presented asks";
  EXPECT_TRUE(alert->actionWithTitle(NSLocalizedString("Rate")));
}

TEST_F(PlayPanelTest, AMarkerTapWritesAMarkerIntoTheFileAndConfirmsIt) {
  auto a = recording("A.wav", 3.0);
  load({a}, false);
  ASSERT_TRUE(panel->markers()) << "a WAV holds markers";
  EXPECT_TRUE(panel->markers()->empty());

  // At time 0 no marker is added and no overlay appears.
  tapMarkerButton();
  EXPECT_TRUE(a->markers().empty()) << "at the start nothing is added";
  EXPECT_FALSE(panel->markerHUD());

  // Markers added at 2 s and then at 1 s are stored sorted as 1 and 2.
  center->setCurrentTime(2.0);
  tapMarkerButton();
  center->setCurrentTime(1.0);
  tapMarkerButton();
  auto stored = a->markers();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_NEAR(stored[0].time(), 1.0, 1e-3) << "kept sorted by time";
  EXPECT_NEAR(stored[1].time(), 2.0, 1e-3);
  EXPECT_FALSE(stored[0].name());
  EXPECT_EQ(panel->markers()->size(), 2u);
  auto hud = panel->markerHUD();
  ASSERT_TRUE(hud);
  EXPECT_TRUE(hud->isShowing());
  // The overlay hides after about a second; 1.1 s leaves a margin over that.
  runFor(1.1);
  EXPECT_FALSE(hud->isShowing()) << "gone after a second";
  EXPECT_FALSE(hud->superview());
}

TEST_F(PlayPanelTest, AMarkerThatCouldNotBeWrittenIsShownAsFailed) {
  auto a = recording("A.wav", 3.0);
  load({a}, false);
  // The file is deleted before the tap, so writing the marker fails.
  std::filesystem::remove(a->fullPath());
  center->setCurrentTime(1.5);
  tapMarkerButton();
  auto hud = panel->markerHUD();
  ASSERT_TRUE(hud);
  ASSERT_TRUE(hud->customView());
  bool failedText = false;
  // Each label overwrites the flag, so the last label in the overlay decides the result.
  for (const auto& sub : hud->customView()->subviews())
    if (auto label = std::dynamic_pointer_cast<UILabel>(sub))
      failedText = label->text() == NSLocalizedString("NewTagFailed");
  EXPECT_TRUE(failedText) << "the overlay says the marker was not saved";
  EXPECT_TRUE(panel->markers()->empty()) << "the slider shows what the file holds";
}

TEST_F(PlayPanelTest, ItemsWithoutMarkerSupportHaveNoMarkers) {
  // The tone is written as WAV and renamed to a .caf name, so the item carries an extension the
  // panel gives no markers.
  mediafixtures::writeSineWav(std::filesystem::path(documents->fullPath()) / "tone.wav", 1.0, 8000);
  std::filesystem::rename(std::filesystem::path(documents->fullPath()) / "tone.wav",
                          std::filesystem::path(documents->fullPath()) / "B.caf");
  auto b = documents->insertChild("B.caf");
  ASSERT_TRUE(b);
  load({b}, false);
  EXPECT_FALSE(panel->markers());
}

TEST_F(PlayPanelTest, TheModesRebuildTheBarsAndTheContainerEndsThem) {
  auto a = recording("A.wav", 3.0);
  load({a}, false);
  struct Mode {
    const char* name;
    std::function<void()> enter;
    std::shared_ptr<UIBarButtonItem> cancel;
  };
  // Each mode with its way in and its cancel button; A-B is entered by the slider's minimum-end
  // button.
  const Mode modes[] = {
      {"trim", [&] { panel->setIsTrimming(true); }, panel->cancelTrimButtonItem()},
      {"A-B", [&] { UITestDriver::tap(panel->playSlider()->minButton()); }, panel->cancelAbRepeatButtonItem()},
      {"split", [&] { panel->setIsSplit(true); }, panel->cancelSplitButtonItem()},
  };
  // The normal bar is captured before any mode, so the bar after each cancel can be compared with
  // it.
  const auto normal = buttons(panel->optionsToolBar());
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    m.enter();
    EXPECT_TRUE(onBar(panel->optionsToolBar(), m.cancel));
    EXPECT_FALSE(onBar(panel->optionsToolBar(), panel->repeatButtonItem()));
    EXPECT_FALSE(panel->repeatButtonItem()->customView()->superview()) << "what left the bar is not drawn";
    ASSERT_TRUE(m.cancel->tap());
    EXPECT_FALSE(panel->isTrimming() || panel->isAbRepeat() || panel->isSplit());
    EXPECT_EQ(buttons(panel->optionsToolBar()), normal);
    EXPECT_FALSE(panel->playSlider()->isHidden());
    EXPECT_FALSE(center->isAbRepeatON());
    EXPECT_FALSE(center->ignoreRepeatMode());
  }

  // A-B: the whole recording loops until the mode ends.
  ASSERT_TRUE(UITestDriver::tap(panel->playSlider()->minButton()));
  // Entered from the button, the A-B range spans the whole 3 s recording.
  EXPECT_DOUBLE_EQ(center->aTime(), 0);
  EXPECT_NEAR(center->bTime(), 3.0, 1e-3);
  EXPECT_TRUE(panel->isAbRepeat());
  // Split ends A-B first.
  panel->setIsSplit(true);
  EXPECT_FALSE(panel->isAbRepeat());
  EXPECT_FALSE(center->isAbRepeatON());
  EXPECT_FALSE(panel->splitButtonItem()->isEnabled());
  // Trimming sets the player's ignore-repeat setting; every NO clears it.
  panel->setIsTrimming(true);
  EXPECT_TRUE(center->ignoreRepeatMode());
  // Showing the panel again ends whichever mode is on.
  ControllerFactory::mainViewController()->showPlayView(false);
  EXPECT_FALSE(panel->isTrimming() || panel->isAbRepeat() || panel->isSplit());
  // Setting the flag directly shows that a NO to trimming clears it however it was set.
  center->setIgnoreRepeatMode(true);
  panel->setIsTrimming(false);
  EXPECT_FALSE(center->ignoreRepeatMode());
}

TEST_F(PlayPanelTest, SplitAtTwoPointsGivesThreeFilesAndKeepsThePointsInTheirOrder) {
  auto a = recording("A.wav", 3.0);
  load({a}, false);
  panel->setIsSplit(true);
  // Without split points, the split action starts no job.
  panel->splitAction();
  EXPECT_FALSE(EditorAdapter::shared()->isRunning()) << "nothing to split without points";
  // Points added at 2 s and then 1 s stay in that order on the panel, but the job receives them
  // ascending as 1 and 2.
  for (double at : {2.0, 1.0}) {
    center->setCurrentTime(at);
    tapMarkerButton();
  }
  EXPECT_TRUE(panel->splitButtonItem()->isEnabled());
  EXPECT_TRUE(a->markers().empty()) << "split points are not markers";
  ASSERT_EQ(panel->splitMarkers()->size(), 2u);
  EXPECT_NEAR(panel->splitMarkers()->at(0).time(), 2.0, 1e-3) << "in the order they were added";
  ASSERT_TRUE(panel->splitButtonItem()->tap());
  auto adapter = EditorAdapter::shared();
  // Waits for the job to start before reading its editor.
  testsupport::runMainUntil([&] { return adapter->isRunning(); });
  ASSERT_TRUE(adapter->editor());
  EXPECT_EQ(adapter->type(), EditorJobTypeSplit);
  const auto times = adapter->editor()->splitTimes();
  ASSERT_EQ(times.size(), 2u);
  EXPECT_NEAR(times[0], 1.0, 1e-3) << "handed over ascending";
  EXPECT_NEAR(times[1], 2.0, 1e-3);
  runJob();
  EXPECT_EQ(adapter->lastMark(), EditorJobMark::Success);
  EXPECT_TRUE(panel->isSplit()) << "split mode stays on";
  EXPECT_EQ(panel->splitMarkers()->size(), 2u);
  // The pieces are filed beside the recording, in a folder named after it.
  const std::filesystem::path parts = std::filesystem::path(documents->fullPath()) / "A";
  ASSERT_TRUE(std::filesystem::is_directory(parts));
  size_t pieces = 0;
  // Two split points give three regular files in the folder.
  for (const auto& entry : std::filesystem::directory_iterator(parts)) pieces += entry.is_regular_file();
  EXPECT_EQ(pieces, 3u);
}

TEST_F(PlayPanelTest, AnIntervalChosenOnOneSkipButtonRetitlesAllSixAndTheTrimNudgesUseIt) {
  auto a = recording("A.wav", 20.0);
  load({a}, false);
  auto button = [](const std::shared_ptr<UIBarButtonItem>& item) {
    return std::static_pointer_cast<AdjustButton>(item->customView());
  };
  button(panel->rewindButtonItem())->setSeconds(8);  // what the long press's chooser does
  button(panel->forwardButtonItem())->setSeconds(3);
  const struct {
    std::shared_ptr<UIBarButtonItem> item;
    const char* title;
  } skips[] = {{panel->rewindButtonItem(), "8"},     {panel->leftRewindButtonItem(), "8"},
               {panel->rightRewindButtonItem(), "8"}, {panel->forwardButtonItem(), "3"},
               {panel->leftForwardButtonItem(), "3"}, {panel->rightForwardButtonItem(), "3"}};
  // All three buttons of each direction show the chosen seconds: 8 back, 3 forward.
  for (const auto& skip : skips) EXPECT_EQ(button(skip.item)->currentTitle(), skip.title);

  // Each nudge moves its end by the value its button shows.
  panel->setIsTrimming(true);
  auto tap = [&](const std::shared_ptr<UIBarButtonItem>& item) { return UITestDriver::tap(button(item)); };
  // On the 20 s recording the left end moves forward from 0 to 3, and the right end moves back
  // from 20 to 20 − 8 = 12.
  ASSERT_TRUE(tap(panel->leftForwardButtonItem()));
  EXPECT_NEAR(panel->trimControl()->leftValue(), 3.0, 1e-3);
  ASSERT_TRUE(tap(panel->rightRewindButtonItem()));
  EXPECT_NEAR(panel->trimControl()->rightValue(), 12.0, 1e-3);
}

TEST_F(PlayPanelTest, TrimModeHearsTheRangeAndCropAndCutMakeNewRecordingsOfIt) {
  // With 1 s steps the nudges below take the range from 0–6 to 1–5.
  NSUserDefaults::standardUserDefaults().setInteger(1, "RewindSeconds");
  NSUserDefaults::standardUserDefaults().setInteger(1, "ForwardSeconds");
  auto a = recording("A.wav", 6.0);
  load({a}, false);
  panel->setIsTrimming(true);
  EXPECT_NEAR(panel->trimControl()->length(), 6.0, 1e-3);
  EXPECT_FALSE(panel->trimControl()->isHidden());
  EXPECT_TRUE(panel->playSlider()->isHidden());
  EXPECT_FALSE(panel->cropButtonItem()->isEnabled()) << "the whole recording is no crop";
  EXPECT_FALSE(panel->cutButtonItem()->isEnabled());
  for (const auto& item : {panel->leftRewindButtonItem(), panel->leftForwardButtonItem(),
                           panel->rightRewindButtonItem(), panel->rightForwardButtonItem()})
    EXPECT_TRUE(onBar(panel->playToolBar(), item));

  auto tap = [](const std::shared_ptr<UIBarButtonItem>& item) {
    return UITestDriver::tap(std::static_pointer_cast<UIControl>(item->customView()));
  };
  ASSERT_TRUE(tap(panel->leftForwardButtonItem()));
  EXPECT_NEAR(panel->trimControl()->leftValue(), 1.0, 1e-3);
  EXPECT_NEAR(center->currentTime(), 1.0, 1e-3) << "a left nudge replays from the new left end";
  EXPECT_TRUE(center->isPlaying());
  EXPECT_TRUE(panel->cropButtonItem()->isEnabled());
  ASSERT_TRUE(tap(panel->rightRewindButtonItem()));
  EXPECT_NEAR(panel->trimControl()->rightValue(), 5.0, 1e-3);
  // The right end is now 5, so playback replays from 5 − 1 = 4.
  EXPECT_NEAR(center->currentTime(), 4.0, 1e-3) << "a right nudge replays the last skip before the end";

  // At the right end playback pauses and goes back to the left end.
  runFor(2.0, [&] { return !center->isPlaying(); });
  EXPECT_FALSE(center->isPlaying());
  EXPECT_NEAR(center->currentTime(), 1.0, 1e-3);
  EXPECT_FALSE(list->count("finish")) << "no natural end in trim mode";

  const struct {
    const char* name;
    std::shared_ptr<UIBarButtonItem> button;
    bool cut;
    double length;
  } jobs[] = {{"crop", panel->cropButtonItem(), false, 4.0}, {"cut", panel->cutButtonItem(), true, 2.0}};
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.name);
    if (!panel->isTrimming()) {  // the last result opened in the panel, as a new recording does
      load({a}, false);
      panel->setIsTrimming(true);
      ASSERT_TRUE(tap(panel->leftForwardButtonItem()));
      ASSERT_TRUE(tap(panel->rightRewindButtonItem()));
    }
    // deviceFiles is sorted, which set_difference needs; exactly one new file must appear.
    const auto before = deviceFiles();
    ASSERT_TRUE(tap(job.button));
    EXPECT_TRUE(panel->isTrimming()) << "trim mode stays on";
    auto adapter = EditorAdapter::shared();
    testsupport::runMainUntil([&] { return adapter->isRunning(); });
    ASSERT_TRUE(adapter->editor());
    EXPECT_EQ(adapter->type(), EditorJobTypeTrim);
    EXPECT_NEAR(adapter->editor()->startTime(), 1.0, 1e-3);
    EXPECT_NEAR(adapter->editor()->endTime(), 5.0, 1e-3);
    EXPECT_EQ(adapter->editor()->isCut(), job.cut);
    runJob();
    EXPECT_EQ(adapter->lastMark(), EditorJobMark::Success);
    auto after = deviceFiles();
    std::vector<std::string> made;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(made));
    ASSERT_EQ(made.size(), 1u);
    const auto path = std::filesystem::path(documents->fullPath()) / made[0];
    // The length measured from the new file must be within 0.05 s of the expected one.
    EXPECT_NEAR(Helper::shared().realDurationWithAudioUrl(path.string()), job.length, 0.05);
  }
}

TEST_F(PlayPanelTest, ABRepeatLoopsTheChosenRangeUntilItEnds) {
  NSUserDefaults::standardUserDefaults().setInteger(1, "RewindSeconds");
  NSUserDefaults::standardUserDefaults().setInteger(1, "ForwardSeconds");
  auto a = recording("A.wav", 4.0);
  load({a}, false);
  ASSERT_TRUE(UITestDriver::tap(panel->playSlider()->minButton()));
  ASSERT_TRUE(panel->isAbRepeat());
  EXPECT_TRUE(onBar(panel->optionsToolBar(), panel->speedButtonItem())) << "the A-B bar keeps the common options";
  auto tap = [](const std::shared_ptr<UIBarButtonItem>& item) {
    return UITestDriver::tap(std::static_pointer_cast<UIControl>(item->customView()));
  };
  // With 1 s steps on the 4 s recording the range goes from 0–4 to 1–3.
  ASSERT_TRUE(tap(panel->leftForwardButtonItem()));
  ASSERT_TRUE(tap(panel->rightRewindButtonItem()));
  EXPECT_NEAR(center->aTime(), 1.0, 1e-3);
  EXPECT_NEAR(center->bTime(), 3.0, 1e-3);
  // Played for longer than the range: still playing, and always inside it.
  double lowest = 10, highest = 0;
  // Five seconds is more than twice the 2 s range, so playback must loop to stay inside it.
  runFor(5.0, [&] {
    lowest = std::min(lowest, center->currentTime());
    highest = std::max(highest, center->currentTime());
    return false;
  });
  EXPECT_TRUE(center->isPlaying());
  EXPECT_GE(lowest, 1.0 - 0.05);
  EXPECT_LE(highest, 3.0 + 0.05);
  EXPECT_NEAR(panel->trimControl()->value(), center->currentTime(), 0.02) << "the marker follows the position";
  ASSERT_TRUE(panel->cancelAbRepeatButtonItem()->tap());
  // Cancelling clears both ends to 0.
  EXPECT_DOUBLE_EQ(center->aTime(), 0);
  EXPECT_DOUBLE_EQ(center->bTime(), 0);
}

TEST_F(PlayPanelTest, AnABRangeLeftOnWhenThePanelClosesDoesNotLoopTheNextRecording) {
  auto a = recording("A.wav", 4.0);
  auto b = recording("B.wav", 2.0);
  load({a, b}, false);
  ASSERT_TRUE(UITestDriver::tap(panel->playSlider()->minButton()));
  center->setATime(1.0);  // a range inside B's length too
  center->setBTime(3.0);
  ASSERT_TRUE(center->isAbRepeatON());
  // Next while the mode is on: B plays whole and the panel leaves the mode.
  center->nextItem();
  EXPECT_FALSE(center->isAbRepeatON());
  EXPECT_FALSE(panel->isAbRepeat());

  load({a}, false);
  ASSERT_TRUE(UITestDriver::tap(panel->playSlider()->minButton()));
  center->setATime(1.0);
  center->setBTime(3.0);
  ControllerFactory::mainViewController()->hidePlayView(false);  // the mode stays on as it closes
  // Another screen (the trash list, a peek) plays B on the shared player: it ends.
  center->setItems(std::make_shared<PlayingCenter::Items>(PlayingCenter::Items{b}));
  center->playWithIndex(0, true);
  EXPECT_FALSE(center->isAbRepeatON());
  // Four seconds are enough for the 2 s recording to reach its natural end once.
  runFor(4.0, [&] { return list->count("finish") > 0; });
  EXPECT_EQ(list->count("finish"), 1u) << "a 2 s recording finished";
}

TEST_F(PlayPanelTest, TheVolumeRowMovesTheOutputsVolume) {
  // The outputs are reset before and after, so the volume set here does not carry into other
  // tests.
  AudioOutputs::resetForTesting();
  ControllerFactory::mainViewController()->showPlayView(false);
  ControllerFactory::mainViewController()->view()->layoutIfNeeded();
  auto slider = panel->volumeSlider()->volumeSlider();
  ASSERT_TRUE(slider);
  EXPECT_GT(slider->frame().size.width, 100) << "the row spans the panel";
  ASSERT_TRUE(UITestDriver::dragSlider(slider, 0.3f));
  // The tolerance of 0.02 allows for the drag landing close to, not exactly at, 0.3.
  EXPECT_NEAR(AudioOutputs::volume(), 0.3, 0.02);
  AudioOutputs::resetForTesting();
}
