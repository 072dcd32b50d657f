/*
 * These tests exercise MarkerScrubber, a slider that shows a value bubble over its thumb, lays
 * marker images along its track at their times, opens a menu to name, play or delete a marker, and
 * has tappable end images. Owner serves as both data source and delegate and records every
 * callback it receives in vectors, which the tests compare afterwards. SliderTest builds a fresh
 * slider running 0...100, 300 points wide, wired to a fresh Owner. Markers are handed in as shared
 * lists, so a deletion or rename the slider makes can be checked in the caller's own list.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "library/Helper.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/uikit/DisplayDamage.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UIScreen.h"
#include "screens/MarkerScrubber.h"
#include "tests/screens/ScreensTestSupport.h"

namespace {

// giveText switches stringForValue between supplying the time text and supplying nothing.
struct Owner : MarkerScrubberDataSource, MarkerScrubberDelegate {
  bool giveText = true;
  std::vector<std::string> events;   // bubble and end buttons
  std::vector<std::string> updates;  // marker lists changed
  std::vector<double> playTimes;
  // Returning nullopt makes the slider write the bubble's text with its own number formatter, as
  // the test of the formatter below relies on.
  std::optional<std::string> stringForValue(MarkerScrubber&, float value) override {
    if (!giveText) return std::nullopt;
    return Helper::shared().displayTime(value);
  }
  void sliderWillDisplayPopUpView(MarkerScrubber&) override { events.push_back("willDisplay"); }
  void sliderWillHidePopUpView(MarkerScrubber&) override { events.push_back("willHide"); }
  void sliderDidHidePopUpView(MarkerScrubber&) override { events.push_back("didHide"); }
  void sliderMinButtonDidTouch(MarkerScrubber&) override { events.push_back("min"); }
  void sliderMaxButtonDidTouch(MarkerScrubber&) override { events.push_back("max"); }
  // The slider gives only a time here, not itself, so playTimes holds just the times asked for.
  void sliderNeedPlayAtTime(double time) override { playTimes.push_back(time); }
  void sliderNeedNeedUpdateTags(MarkerScrubber&) override { updates.push_back("tags"); }
  void sliderNeedNeedUpdateSplit(MarkerScrubber&) override { updates.push_back("split"); }
};

// When the name is empty it is left unset, so name() gives an empty optional rather than "".
MarkerItem marker(double time, const std::string& name = "") {
  MarkerItem m;
  m.setTime(time);
  if (!name.empty()) m.setName(name);
  return m;
}

// The returned pointer is shared with the slider, so edits the slider makes to the vector are
// visible through the test's copy.
MarkerList list(std::vector<MarkerItem> items) { return std::make_shared<std::vector<MarkerItem>>(std::move(items)); }

class SliderTest : public ControlTest {
 protected:
  // The data source and delegate are set before the range and placement, so the first layout
  // already has a source of text.
  void SetUp() override {
    ControlTest::SetUp();
    slider_ = MarkerScrubber::create();
    owner_ = std::make_shared<Owner>();
    slider_->setDataSource(owner_);
    slider_->setDelegate(owner_);
    slider_->setMaximumValue(100);
    place(slider_, CGRectMake(20, 300, 300, 44));
  }
  // This asks the slider for the thumb rect it would use for a value, so positions are compared
  // without fixed pixel numbers.
  CGRect thumbFor(float value) const {
    return slider_->thumbRectForBounds(slider_->bounds(), slider_->trackRectForBounds(slider_->bounds()), value);
  }
  // A touch down and up at one point, with no move between them, counts as a tap.
  void tapAt(CGPoint p) {
    slider_->touchDown(p);
    slider_->touchUp(p);
  }
  // When the shared menu is hidden this returns nothing, so items left over from an earlier menu
  // are never reported.
  std::vector<std::string> menuTitles() const {
    std::vector<std::string> out;
    auto menu = UIMenuController::sharedMenuController();
    if (!menu->isMenuVisible()) return out;
    for (const auto& item : menu->menuItems()) out.push_back(item->title());
    return out;
  }
  // Marker image views are subviews of the slider, so the centre of a frame is already in the
  // slider's own coordinates, which touchDown takes.
  CGPoint centreOf(const std::shared_ptr<UIView>& v) const { return {CGRectGetMidX(v->frame()), CGRectGetMidY(v->frame())}; }

  std::shared_ptr<MarkerScrubber> slider_;
  std::shared_ptr<Owner> owner_;
};

// The bubble's layer stays at opacity 0 until a touch on the thumb. The touch sends willDisplay
// and shows it, and dragging to the thumb position for 30 sets a value within 0.5 of 30.
TEST_F(SliderTest, DraggingShowsTheBubbleOverTheThumbAndTheValueFollows) {
  auto bubble = slider_->popUpView();
  EXPECT_FLOAT_EQ(bubble->pathLayer()->opacity(), 0) << "hidden until the first drag";
  slider_->touchDown({CGRectGetMidX(thumbFor(0)), CGRectGetMidY(thumbFor(0))});
  EXPECT_EQ(owner_->events, std::vector<std::string>{"willDisplay"});
  EXPECT_FLOAT_EQ(bubble->pathLayer()->opacity(), 1);
  CGRect target = thumbFor(30);
  slider_->touchMoved({CGRectGetMidX(target), CGRectGetMidY(target)});
  slider_->layoutIfNeeded();
  EXPECT_NEAR(slider_->value(), 30, 0.5);
  EXPECT_EQ(bubble->text(), Helper::shared().displayTime(slider_->value()));
  EXPECT_NEAR(bubble->pathLayer()->position().x, CGRectGetMidX(thumbFor(slider_->value())), 1e-6)
      << "the arrow tip points at the thumb";
  // The bubble's layer is positioned with its y at 0 on the slider and its x at the thumb's
  // middle.
  EXPECT_DOUBLE_EQ(bubble->pathLayer()->position().y, 0);
  EXPECT_EQ(bubble->pathLayer()->bounds().size, bubble->popUpSizeForString(bubble->text())) << "sized for the text alone";
  // On release, willHide is sent at once and didHide only after the hide animation, which
  // advancing one second of test time lets finish.
  slider_->touchUp({CGRectGetMidX(target), CGRectGetMidY(target)});
  EXPECT_EQ(owner_->events.back(), "willHide");
  UITestDriver::advance(1);
  EXPECT_EQ(owner_->events.back(), "didHide");
  EXPECT_FLOAT_EQ(bubble->pathLayer()->opacity(), 0);

  // After showPopUpViewAnimated the bubble belongs to the caller, so a drag ending no longer hides
  // it.
  slider_->showPopUpViewAnimated(false);
  ASSERT_TRUE(UITestDriver::dragSlider(slider_, 80));
  UITestDriver::advance(1);
  EXPECT_FLOAT_EQ(bubble->pathLayer()->opacity(), 1) << "a bubble shown on request stays after the drag";
}

// On a long recording a pixel of the track spans several seconds: the player's ticks change the
// value without moving the thumb, which asks for no new layout. A bubble shown then (the thumb
// pressed and held, or shown on request) still reads the thumb's own time.
TEST_F(SliderTest, TheBubbleReadsTheThumbsTimeWhenTheValueMovedWithinItsPixel) {
  // The pixel lambda turns the thumb's left edge into a device pixel. Over 0...3600 a track
  // narrower than 300 points gives more than 12 seconds per point, so several whole seconds share
  // a pixel.
  const CGFloat scale = UIScreen::mainScreen().scale();
  auto pixel = [&](float v) { return std::lround(thumbFor(v).origin.x * scale); };
  // Both passes reset the range and value, and each one ends with the bubble hidden, so the second
  // pass does not inherit a shown bubble.
  for (bool onRequest : {false, true}) {
    SCOPED_TRACE(onRequest ? "shown on request" : "the thumb pressed");
    slider_->setMaximumValue(3600);
    slider_->setValue(0);
    window_->layoutIfNeeded();
    slider_->setValue(600);
    window_->layoutIfNeeded();
    auto bubble = slider_->popUpView();
    ASSERT_EQ(bubble->text(), "10:00");
    // The next ticks of the player: a later time on the same pixel.
    float later = 600;
    while (pixel(later + 1) == pixel(600) && later < 700) ++later;
    // The loop above leaves later at the last whole second whose thumb shares the pixel of 600. At
    // least 602 makes later − 1 differ from 600 while still sitting on that pixel.
    ASSERT_GE(later, 602) << "a pixel spans more than two seconds";
    // The value moves to later − 1 before the bubble appears, so the thumb's layout is unchanged
    // and the bubble must still read the new time.
    slider_->setValue(later - 1);
    if (onRequest) slider_->showPopUpViewAnimated(false);
    CGRect thumb = thumbFor(later - 1);
    if (!onRequest) slider_->touchDown({CGRectGetMidX(thumb), CGRectGetMidY(thumb)});
    window_->layoutIfNeeded();
    ASSERT_EQ(pixel(slider_->value()), pixel(600)) << "the thumb has not moved";
    EXPECT_NE(slider_->value(), 600.f);
    EXPECT_EQ(bubble->text(), Helper::shared().displayTime(slider_->value()));
    slider_->setValue(later);  // a tick while the bubble shows
    window_->layoutIfNeeded();
    EXPECT_EQ(bubble->text(), Helper::shared().displayTime(later));
    if (onRequest) slider_->hidePopUpViewAnimated(false);
    else slider_->touchUp({CGRectGetMidX(thumb), CGRectGetMidY(thumb)});
    // Advancing one second lets the hide animation end before the next pass.
    UITestDriver::advance(1);
  }
}

// At both ends the bubble body is kept within the slider's width, with 1e-9 of slack. The arrow is
// moved instead: tip = body's left + half its width + arrowCenterOffset, which lands on the
// thumb's middle.
TEST_F(SliderTest, BubbleNearTheEndsStaysInsideTheSlider) {
  for (float v : {0.f, 100.f}) {
    slider_->setValue(v);
    slider_->layoutIfNeeded();
    CGRect body = slider_->popUpView()->pathLayer()->frame();
    EXPECT_GE(body.origin.x, -1e-9) << v;
    EXPECT_LE(CGRectGetMaxX(body), slider_->bounds().size.width + 1e-9) << v;
    double tip = CGRectGetMinX(body) + body.size.width / 2 + slider_->popUpView()->arrowCenterOffset();
    EXPECT_NEAR(tip, CGRectGetMidX(thumbFor(v)), 1e-6) << v;
  }
}

// Without text from the data source, the formatter writes two fraction digits, so 3 becomes
// "3.00". The bubble is sized for the widest bound, "100.00", so its width does not change as the
// value moves.
TEST_F(SliderTest, WithoutTextTheFormatterWritesItAndTheWidestBoundSizesTheBubble) {
  owner_->giveText = false;
  slider_->setValue(3);
  slider_->layoutIfNeeded();
  auto bubble = slider_->popUpView();
  EXPECT_EQ(bubble->text(), "3.00");
  CGSize widest = bubble->popUpSizeForString("100.00");
  EXPECT_EQ(bubble->pathLayer()->bounds().size, widest);
  // With no fraction digits allowed, 4 is written as "4".
  slider_->setMaxFractionDigitsDisplayed(0);
  slider_->setValue(4);
  slider_->layoutIfNeeded();
  EXPECT_EQ(bubble->text(), "4");
}

// Each marker image is 24 points wide, centred on the thumb's middle for its time, and top-aligned
// with the thumb.
TEST_F(SliderTest, MarkersSitAtTheirTimesPerSliderAndMoveOnlyWithTheWidth) {
  auto markers = list({marker(10), marker(50, "Chorus")});
  slider_->setMarkers(markers);
  ASSERT_EQ(slider_->markerImageViews().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    CGRect thumb = thumbFor(static_cast<float>((*markers)[i].time()));
    CGRect f = slider_->markerImageViews()[i]->frame();
    EXPECT_DOUBLE_EQ(f.size.width, 24);
    EXPECT_DOUBLE_EQ(CGRectGetMidX(f), CGRectGetMidX(thumb));
    EXPECT_DOUBLE_EQ(f.origin.y, thumb.origin.y);
  }
  // The second marker is the slider's first subview, so the marker images lie under everything
  // else the slider holds.
  EXPECT_EQ(slider_->subviews().front(), slider_->markerImageViews()[1]) << "behind the track and thumb";

  // A second slider of another width lays its own markers out; neither moves the other's.
  auto other = MarkerScrubber::create();
  other->setMaximumValue(100);
  other->setMarkers(list({marker(50)}));
  place(other, CGRectMake(20, 400, 200, 44));
  slider_->setFrame(CGRectMake(20, 300, 200, 44));
  window_->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(CGRectGetMidX(slider_->markerImageViews()[1]->frame()), CGRectGetMidX(thumbFor(50)))
      << "re-laid at the new width although another slider was last laid out at it";
  EXPECT_DOUBLE_EQ(CGRectGetMidX(other->markerImageViews()[0]->frame()),
                   CGRectGetMidX(other->thumbRectForBounds(other->bounds(), other->trackRectForBounds(other->bounds()), 50)));

  double before = slider_->markerImageViews()[1]->frame().origin.x;
  slider_->setMaximumValue(200);
  window_->layoutIfNeeded();
  // Changing only the maximum leaves the markers where they were; they move to the new range only
  // when setMarkers is called again. That call puts 50 on 0...200, a quarter of the way along.
  EXPECT_DOUBLE_EQ(slider_->markerImageViews()[1]->frame().origin.x, before) << "a new range alone moves nothing";
  slider_->setMarkers(markers);
  EXPECT_DOUBLE_EQ(CGRectGetMidX(slider_->markerImageViews()[1]->frame()), CGRectGetMidX(thumbFor(50)));
}

// Tapping a marker opens a menu of three items. The first is titled with the marker's name when it
// has one ("Chorus") and the localized "Name" otherwise, then come Play and Delete.
TEST_F(SliderTest, MarkerMenuPlaysAndDeletesFromTheCallersList) {
  auto markers = list({marker(10), marker(50, "Chorus")});
  slider_->setMarkers(markers);
  tapAt(centreOf(slider_->markerImageViews()[0]));
  EXPECT_EQ(menuTitles(), (std::vector<std::string>{NSLocalizedString("Name"), NSLocalizedString("Play"),
                                                     NSLocalizedString("Delete")}));
  EXPECT_TRUE(UITestDriver::chooseMenuItem(NSLocalizedString("Play")));
  // Play asks the owner to play at the marker's time, 10.
  EXPECT_EQ(owner_->playTimes, std::vector<double>{10});

  tapAt(centreOf(slider_->markerImageViews()[1]));
  EXPECT_EQ(slider_->currentIndex(), 1);
  EXPECT_EQ(menuTitles().front(), "Chorus");
  // Delete removes the entry from the very vector handed in, rebuilds the image views and reports
  // "tags" once.
  EXPECT_TRUE(UITestDriver::chooseMenuItem(NSLocalizedString("Delete")));
  ASSERT_EQ(markers->size(), 1u) << "deleted in the caller's own list";
  EXPECT_DOUBLE_EQ(markers->front().time(), 10);
  EXPECT_EQ(slider_->markerImageViews().size(), 1u);
  EXPECT_EQ(owner_->updates, std::vector<std::string>{"tags"});

  UIMenuController::sharedMenuController()->setMenuVisible(false);
  // A tap at the thumb position for 90, halfway down the 44-point-high slider, finds no marker: no
  // menu opens, and currentIndex keeps the marker last tapped.
  tapAt({CGRectGetMidX(thumbFor(90)), 22});
  EXPECT_TRUE(menuTitles().empty()) << "no marker there";
  EXPECT_EQ(slider_->currentIndex(), 1) << "left as it was";
}

// A normal marker and a split marker both sit at 40. The split one takes the tap, its menu offers
// only Delete, and deleting it leaves the normal marker in place while the owner is told "split",
// not "tags".
TEST_F(SliderTest, ASplitMarkerUnderTheTouchWinsAndIsTheOneDeleted) {
  auto markers = list({marker(40)});
  auto splits = list({marker(20), marker(40)});
  slider_->setMarkers(markers);
  slider_->setSplitMarkers(splits);
  tapAt(centreOf(slider_->markerImageViews()[0]));
  EXPECT_EQ(menuTitles(), std::vector<std::string>{NSLocalizedString("Delete")});
  EXPECT_TRUE(UITestDriver::chooseMenuItem(NSLocalizedString("Delete")));
  EXPECT_EQ(markers->size(), 1u);
  ASSERT_EQ(splits->size(), 1u);
  EXPECT_DOUBLE_EQ(splits->front().time(), 20);
  EXPECT_EQ(owner_->updates, std::vector<std::string>{"split"});
}

// The menu is tied to the marker item, not to its index. After "new" is put in front, index 1
// would point at "a", yet Delete still removes "b", the marker the menu was opened for.
TEST_F(SliderTest, MenuActsOnTheMarkerItWasOpenedFor) {
  auto markers = list({marker(10, "a"), marker(50, "b")});
  slider_->setMarkers(markers);
  tapAt(centreOf(slider_->markerImageViews()[1]));
  // The owner adds a marker in front while the menu is up, and hands the list in again.
  markers->insert(markers->begin(), marker(5, "new"));
  slider_->setMarkers(markers);
  EXPECT_TRUE(UITestDriver::chooseMenuItem(NSLocalizedString("Delete")));
  ASSERT_EQ(markers->size(), 2u);
  EXPECT_EQ(*(*markers)[0].name(), "new");
  EXPECT_EQ(*(*markers)[1].name(), "a");

  // Here the menu's marker "a" is removed from the list while the menu is up. Delete then finds
  // nothing to remove, deletes no other marker and reports no change.
  tapAt(centreOf(slider_->markerImageViews()[1]));
  markers->erase(markers->begin() + 1);
  slider_->setMarkers(markers);
  owner_->updates.clear();
  EXPECT_TRUE(UITestDriver::chooseMenuItem(NSLocalizedString("Delete")));
  EXPECT_EQ(markers->size(), 1u) << "its marker is gone: nothing else is deleted";
  EXPECT_TRUE(owner_->updates.empty());
}

// Renaming trims spaces at both ends and removes colons and line breaks. For example, "  Verse:
// two  " becomes "Verse two", and ":::" is accepted but stores an empty name. All-space text keeps
// OK disabled.
TEST_F(SliderTest, RenameTrimsDropsColonsAndLineBreaksAndCancelKeepsTheName) {
  struct Case {
    const char* typed;
    bool okEnabled;
    const char* stored;
  } cases[] = {
      {"  Verse: two  ", true, "Verse two"},
      {":::", true, ""},
      {"   ", false, nullptr},
      {"Line\nbreak", true, "Linebreak"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto markers = list({marker(30, "old")});
    slider_->setMarkers(markers);
    owner_->updates.clear();
    tapAt(centreOf(slider_->markerImageViews()[0]));
    // The menu's first item carries the marker's name, "old", so choosing it opens the rename
    // alert.
    ASSERT_TRUE(UITestDriver::chooseMenuItem("old"));
    UITestDriver::pump();
    auto alert = UITestDriver::presentedAlert(root_);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), NSLocalizedString("Rename"));
    ASSERT_TRUE(slider_->textField() && slider_->doneAction());
    EXPECT_EQ(slider_->textField()->text(), "old");
    // The field opens holding the current name, and OK stays disabled until the user edits it.
    EXPECT_FALSE(slider_->doneAction()->isEnabled()) << "until the user edits";
    ASSERT_TRUE(UITestDriver::typeText(slider_->textField(), c.typed));
    EXPECT_EQ(slider_->textField()->text(), c.typed) << "the typing replaced the selected name";
    EXPECT_EQ(slider_->doneAction()->isEnabled(), c.okEnabled);
    if (!c.okEnabled) {
      ASSERT_TRUE(UITestDriver::chooseAlertAction(root_, NSLocalizedString("Cancel")));
      EXPECT_EQ(*markers->front().name(), "old");
      EXPECT_TRUE(owner_->updates.empty());
    } else {
      ASSERT_TRUE(UITestDriver::chooseAlertAction(root_, NSLocalizedString("OK")));
      EXPECT_EQ(markers->front().name().value_or(""), c.stored);
      EXPECT_EQ(owner_->updates, std::vector<std::string>{"tags"});
    }
    // When the alert closes, by OK or by Cancel, the slider lets go of both its text field and its
    // OK action.
    EXPECT_FALSE(slider_->textField());
    EXPECT_FALSE(slider_->doneAction());
  }
}

// Playing moves the thumb a pixel at a time. Each move reports only the thumb's stretch of the
// slider as changed, never the whole slider with its end buttons and markers (laying them out
// again must not count as a change of the slider's look).
TEST_F(SliderTest, APlayedValueReportsOnlyTheThumbsStretchOfTheSliderAsChanged) {
  // With both end buttons on and a marker at 33 near the thumb, any relayout of buttons or markers
  // that counted as a change would show up in the damage.
  slider_->setIsShowAbRepeatButton(true);
  slider_->setIsShowMarkersButton(true);
  slider_->setMarkers(list({marker(10), marker(33, "Chorus")}));
  slider_->setValue(30);
  window_->layoutIfNeeded();
  // Taking the damage once drains what the setup and the first layout reported, so each step below
  // sees only its own change.
  DisplayDamage::take();
  for (float value : {30.5f, 31.0f, 32.0f, 33.5f, 35.0f}) {
    SCOPED_TRACE(value);
    slider_->setValue(value);
    window_->layoutIfNeeded();
    const DisplayDamage::Damage damage = DisplayDamage::take();
    // Each step must report exactly one rect on the slider. That rect holds the thumb's new place
    // and is narrower than a third of the slider.
    EXPECT_FALSE(damage.whole);
    for (const auto& view : damage.views) EXPECT_NE(view.lock(), slider_) << "the whole slider was reported";
    ASSERT_EQ(damage.parts.size(), 1u);
    EXPECT_EQ(damage.parts[0].view.lock(), slider_);
    const CGRect thumb = thumbFor(value), part = damage.parts[0].rect;
    EXPECT_TRUE(CGRectContainsRect(part, thumb)) << "the thumb's new place is drawn";
    EXPECT_LT(part.size.width, slider_->bounds().size.width / 3);
  }
}

TEST_F(SliderTest, EndButtonsCoverTheEndImagesAndSwitchForSplitMode) {
  slider_->setIsShowAbRepeatButton(true);
  slider_->setIsShowMarkersButton(true);
  window_->layoutIfNeeded();
  EXPECT_TRUE(slider_->minimumValueImage());
  EXPECT_TRUE(slider_->maximumValueImage());
  // Each end button covers its end image's rect grown by 8 points on every side.
  EXPECT_EQ(slider_->minButton()->frame(),
            CGRectInset(slider_->minimumValueImageRectForBounds(slider_->bounds()), -8, -8));
  EXPECT_EQ(slider_->maxButton()->frame(),
            CGRectInset(slider_->maximumValueImageRectForBounds(slider_->bounds()), -8, -8));
  EXPECT_TRUE(UITestDriver::tap(slider_->minButton()));
  EXPECT_TRUE(UITestDriver::tap(slider_->maxButton()));
  EXPECT_EQ(owner_->events, (std::vector<std::string>{"min", "max"}));

  // Turning off the markers button hides the max button and removes its end image.
  slider_->setIsShowMarkersButton(false);
  EXPECT_TRUE(slider_->maxButton()->isHidden());
  EXPECT_FALSE(slider_->maximumValueImage());
  // Split mode shows the max button even without markers. It fades the min button to alpha 0 and
  // disables it, yet keeps the A-B image on the slider; leaving split mode enables the min button
  // again.
  slider_->setIsShowSplitButton(true);
  EXPECT_FALSE(slider_->maxButton()->isHidden()) << "split shows the button even without markers";
  EXPECT_DOUBLE_EQ(slider_->minButton()->alpha(), 0);
  EXPECT_FALSE(slider_->minButton()->isEnabled());
  EXPECT_TRUE(slider_->minimumValueImage()) << "the A-B image stays on the slider";
  slider_->setIsShowSplitButton(false);
  EXPECT_TRUE(slider_->maxButton()->isHidden());
  EXPECT_TRUE(slider_->minButton()->isEnabled());
}

// The Blue theme sets the slider's tint to the appearance tint and its maximum track to the
// disabled tint. Track auto-adjust starts off; once turned on, the minimum track takes the
// bubble's opaque colour.
TEST_F(SliderTest, ThemeRecoloursTrackAndTint) {
  switchTheme("Blue");
  EXPECT_EQ(slider_->tintColor(), UIAppearance::shared().tintColor());
  EXPECT_EQ(*slider_->maximumTrackTintColor(), UIAppearance::shared().disabledTintColor());
  EXPECT_FALSE(slider_->autoAdjustTrackColor());
  slider_->setAutoAdjustTrackColor(true);
  EXPECT_EQ(*slider_->minimumTrackTintColor(), *slider_->popUpView()->opaqueColor());
}

}  // namespace
