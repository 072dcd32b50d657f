// The peek preview in a launched application: a list stand-in previews a recording and plays it
// through the shared player; the preview registers with the playback panel while shown, shows the
// player's times and the recording's name, feeds its bars with every 30th level, offers the list's
// actions (which act on the previewed recording), and pauses on its way out only when the peek
// started the playback and went away animated. The bar widget keeps its bars within its height.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/PlayingCenter.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/InputMapper.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UIViewControllerPreviewing.h"
#include "screens/EQVisualizer.h"
#include "screens/EffectViewController.h"
#include "shell/ControllerFactory.h"
#include "screens/PlayViewController.h"
#include "shell/RootViewController.h"
#include "tests/screens/ScreensFixture.h"

namespace fs = std::filesystem;

namespace {

// What a list does on a firm press on a recording row: the preview, playing the pressed item.
class PeekingList : public UIViewControllerPreviewingDelegate, public EffectViewControllerDataSource {
 public:
  std::shared_ptr<UIViewController> viewControllerForLocation(const std::shared_ptr<UIViewControllerPreviewing>&,
                                                              CGPoint) override {
    auto center = PlayingCenter::shared();
    auto preview = EffectViewController::init();
    preview->setDataSource(std::shared_ptr<EffectViewControllerDataSource>(self.lock(), this));
    preview->setAutoPuase(!center->isPlaying());
    if (center->currentItem() != item) {
      center->setItems(std::make_shared<PlayingCenter::Items>(PlayingCenter::Items{item}));
      center->playWithIndex(0, true);
    }
    return preview;
  }
  void commitViewController(const std::shared_ptr<UIViewControllerPreviewing>&,
                            const std::shared_ptr<UIViewController>&) override {}
  std::vector<std::shared_ptr<UIPreviewAction>> previewWithItem(EffectViewController&,
                                                                const RecordItem::Ptr& current) override {
    asked.push_back(current);
    if (!current) return {};
    std::weak_ptr<RecordItem> weak = current;
    return {UIPreviewAction::actionWithTitle("Trash", UIPreviewActionStyle::Destructive,
                                             [weak](UIPreviewAction&, const std::shared_ptr<UIViewController>&) {
                                               if (auto target = weak.lock()) target->moveToTrash();
                                             })};
  }
  RecordItem::Ptr item;
  std::vector<RecordItem::Ptr> asked;
  std::weak_ptr<PeekingList> self;
};

class PeekScreenTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    launchToLibrary();
    list_->self = list_;
    source_ = UIView::create(CGRectMake(0, 100, 300, 60));
    ControllerFactory::rootViewController()->view()->addSubview(source_);
    context_ = ControllerFactory::rootViewController()->registerForPreviewingWithDelegate(list_, source_);
  }
  void TearDown() override {
    // A preview left on screen goes before the player and the screens.
    if (auto root = ControllerFactory::rootViewController(); root && root->presentedViewController())
      root->dismissViewControllerAnimated(false);
    RunLoop::main().runUntilIdle();
    PlayingCenter::shared()->stop();
    ScreensTest::TearDown();
  }
  // A firm press on the row; the preview is presented over the screens, as the window host does.
  std::shared_ptr<EffectViewController> peek() {
    auto preview = std::dynamic_pointer_cast<EffectViewController>(UITestDriver::peek(context_, CGPointMake(20, 20)));
    EXPECT_TRUE(preview);
    if (!preview) return nullptr;
    context_->cancel();
    preview->setModalPresentationStyle(UIModalPresentationStyle::OverFullScreen);
    ControllerFactory::rootViewController()->presentViewController(preview, false);
    return preview;
  }

  std::shared_ptr<PeekingList> list_ = std::make_shared<PeekingList>();
  std::shared_ptr<UIView> source_;
  std::shared_ptr<UIViewControllerPreviewing> context_;
};

}  // namespace

TEST_F(PeekScreenTest, APreviewShowsThePlayingItemsTimesAndItsActionsActOnIt) {
  list_->item = recording("Talk.wav", {{90, 440, 0.3}});
  auto preview = peek();
  ASSERT_TRUE(preview);
  auto panel = ControllerFactory::playViewController();
  EXPECT_EQ(panel->effectViewController(), preview) << "registered while on screen";
  EXPECT_TRUE(PlayingCenter::shared()->isPlaying());
  EXPECT_EQ(preview->nameLabel()->text(), "") << "empty until the first level";

  PlayingCenter::shared()->setCurrentTimeNotUpdateStatus(30);
  preview->setEffectValue(0.2f);
  EXPECT_EQ(preview->currentTimeLabel()->text(), "00:30");
  EXPECT_EQ(preview->overTimeLabel()->text(), "-01:00");
  EXPECT_EQ(preview->nameLabel()->text(), "Talk");

  auto actions = preview->previewActionItems();
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(list_->asked, std::vector<RecordItem::Ptr>{list_->item}) << "asked for the player's current item";
  EXPECT_EQ(actions[0]->title(), "Trash");
  actions[0]->perform(preview);
  EXPECT_FALSE(fs::exists(documentsPath() / "Talk.wav")) << "the action acted on the previewed recording";

  preview->dismissViewControllerAnimated(true);
  UITestDriver::pump();
  EXPECT_EQ(panel->effectViewController(), nullptr) << "unregistered once gone";
}

TEST_F(PeekScreenTest, TheBarsTakeTheFirstLevelAndThenEveryThirtiethNormalisedToTheLoudest) {
  list_->item = recording("Talk.wav", {{5, 440, 0.3}});
  auto preview = peek();
  ASSERT_TRUE(preview);
  auto bars = preview->effectView();
  ASSERT_EQ(bars->barArray().size(), 40u);
  EXPECT_EQ(preview->count(), 29);
  // Feeding levels 0.2, 0.8 and 0.4 thirty updates apart; 0.9 in between is never fed.
  const struct {
    float level;
    double value, maxValue;
  } feeds[] = {{0.2f, 1.0, 0.2}, {0.8f, 1.0, 0.8}, {0.4f, 0.5, 0.8}};
  for (const auto& f : feeds) {
    preview->setEffectValue(f.level);
    EXPECT_DOUBLE_EQ(bars->value(), f.value);
    EXPECT_NEAR(bars->maxValue(), f.maxValue, 1e-6);
    for (int i = 0; i < 29; ++i) preview->setEffectValue(0.9f);
    EXPECT_NEAR(bars->maxValue(), f.maxValue, 1e-6) << "the 29 updates after a feed only move the times";
  }
}

TEST_F(PeekScreenTest, APeekPausesOnItsWayOutOnlyWhenItStartedThePlaybackAndLeftAnimated) {
  const struct {
    bool playingBefore, animated, pausedAfter;
  } cases[] = {{false, true, true}, {false, false, false}, {true, true, false}, {true, false, false}};
  list_->item = recording("Talk.wav", {{20, 440, 0.3}});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.playingBefore) + " " + std::to_string(c.animated));
    auto center = PlayingCenter::shared();
    center->stop();
    if (c.playingBefore) {
      center->setItems(std::make_shared<PlayingCenter::Items>(PlayingCenter::Items{list_->item}));
      center->playWithIndex(0, true);
    }
    auto preview = peek();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->autoPuase(), !c.playingBefore);
    ASSERT_TRUE(center->isPlaying());
    preview->dismissViewControllerAnimated(c.animated);
    EXPECT_TRUE(center->isPlaying()) << "dismissed, not yet gone";
    preview.reset();
    EXPECT_EQ(center->isPlaying(), !c.pausedAfter) << "as it is destroyed";
    UITestDriver::pump();
    EXPECT_EQ(center->isPlaying(), !c.pausedAfter);
  }
}

TEST(EQVisualizerTest, BarsStayBetweenOnePointAndTheHeightLessOne) {
  auto widget = EQVisualizer::initWithNumberOfBars(40);
  widget->setFrame(CGRectMake(0, 0, 321, 100));
  widget->layoutIfNeeded();
  // With n bars the row spans the widget less one point.
  EXPECT_NEAR(CGRectGetMaxX(widget->barArray().back()->frame()), 320, 1e-6);
  const struct {
    uint32_t random;
    double level;
    double expected;  // every bar's height
  } cases[] = {
      {99, 1.0, 99},   // 2 × 100 × 1 × 0.99 = 198, cut to the height less one
      {20, 1.0, 40},   // 2 × 100 × 1 × 0.20
      {0, 1.0, 1},     // raised to one point
      {50, 0.0, 1},    // silence: all at one point (the loudest so far is 1)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.random);
    Random::setSourceForTesting([&] { return c.random; });
    widget->setValue(c.level);
    widget->layoutIfNeeded();
    for (const auto& bar : widget->barArray()) EXPECT_NEAR(bar->frame().size.height, c.expected, 1e-6);
    for (const auto& bar : widget->barArray()) EXPECT_NEAR(CGRectGetMaxY(bar->frame()), 100, 1e-6) << "standing on the bottom";
  }
  Random::setSourceForTesting({});
  // A level of 0 from the start leaves every bar one point high.
  auto quiet = EQVisualizer::initWithNumberOfBars(3);
  quiet->setFrame(CGRectMake(0, 0, 60, 50));
  quiet->setValue(0);
  quiet->layoutIfNeeded();
  EXPECT_EQ(quiet->value(), 0);
  for (const auto& bar : quiet->barArray()) EXPECT_EQ(bar->frame().size.height, 1);
}

TEST_F(PeekScreenTest, OnTheDesktopARightPressPresentsThePreviewWithItsActionsAsAMenu) {
  list_->item = recording("Talk.wav", {{10, 440, 0.3}});
  auto window = delegate_->window();
  ASSERT_TRUE(window);
  InputMapper mapper(window);
  CGPoint row = source_->convertPointToView(CGPointMake(20, 20), window.get());
  mapper.pointerDown(InputMapper::Button::Right, row);
  auto preview = std::dynamic_pointer_cast<EffectViewController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(preview) << "really presented";
  EXPECT_EQ(ControllerFactory::playViewController()->effectViewController(), preview);
  mapper.pointerUp(InputMapper::Button::Right, row);
  ASSERT_EQ(ControllerFactory::presentedViewController(), preview) << "open for its menu after the release";
  EXPECT_TRUE(PlayingCenter::shared()->isPlaying());

  // The menu's one row, "Trash", lies under the preview.
  CGRect frame = preview->view()->frame();
  CGPoint trash{CGRectGetMidX(frame), CGRectGetMaxY(frame) + 8 + 22};
  std::weak_ptr<EffectViewController> weak = preview;
  preview.reset();
  mapper.pointerDown(InputMapper::Button::Left, trash);
  mapper.pointerUp(InputMapper::Button::Left, trash);
  UITestDriver::pump();
  EXPECT_FALSE(fs::exists(documentsPath() / "Talk.wav")) << "the action acted on the previewed recording";
  EXPECT_TRUE(weak.expired()) << "the preview is gone";
  EXPECT_FALSE(PlayingCenter::shared()->isPlaying()) << "it started the playback and left animated";
}

TEST_F(PeekScreenTest, ThePlaybackPanelFeedsTheShownPreviewAtEachStatusUpdate) {
  list_->item = recording("Talk.wav", {{10, 440, 0.3}});
  auto preview = peek();
  ASSERT_TRUE(preview);
  ASSERT_EQ(ControllerFactory::playViewController()->effectViewController(), preview);
  RunLoop::main().advance(1.5);  // the panel's 0.01 s status updates while the recording plays
  EXPECT_EQ(preview->nameLabel()->text(), "Talk");
  EXPECT_EQ(preview->currentTimeLabel()->text(), "00:01");
  EXPECT_EQ(preview->overTimeLabel()->text().substr(0, 5), "-00:0") << "counting up to 0";
  EXPECT_GT(preview->effectView()->maxValue(), 0) << "the bars were fed the playing level";
}
