// The skip-interval button and its chooser: the stored intervals, the long-press popover and its
// stepper, the artwork by direction.
#include <memory>
#include <string>

#include "library/UIAppearance.h"
#include "platform/foundation/NSLocale.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UITestDriver.h"
#include "screens/AdjustButton.h"
#include "screens/AdjustViewController.h"
#include "tests/screens/ScreensFixture.h"

namespace {

// Each test reads and writes this one shared defaults store, so a value stored with
// "RewindSeconds" or "ForwardSeconds" is what every button built later in the same test reads
// back.
NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

// Type 0 is the back button, kept under "RewindSeconds"; type 1 is the forward one, under
// "ForwardSeconds". With nothing stored, both report 5 seconds and show "5" as their title.
TEST_F(ScreensTest, SkipIntervalsReadAsFiveWhenMissingOrZeroAndRefuseValuesBelowOne) {
  auto back = AdjustButton::initWithType(0);
  auto forward = AdjustButton::initWithType(1);
  EXPECT_EQ(back->seconds(), 5);
  EXPECT_EQ(forward->seconds(), 5);
  EXPECT_EQ(back->currentTitle(), "5");
  for (long stored : {0L, -15L}) {  // the player reads both as 5: so does the button
    defaults().setInteger(stored, "RewindSeconds");
    EXPECT_EQ(AdjustButton::initWithType(0)->currentTitle(), "5") << stored;
    // Comparing with Settings::shared().rewindSeconds() instead of a literal ties the button to
    // the player: if either one's reading of a stored 0 or negative count changes, the two
    // disagree and this fails.
    EXPECT_EQ(AdjustButton::initWithType(0)->seconds(), Settings::shared().rewindSeconds()) << stored;
  }

  struct Case {
    long given, stored;
  };
  // Each pair is {given, stored}. A count below 1 is written as 5, and 1 or more is written as
  // given. For example, setSeconds(-3) writes 5 and the title becomes "5", while 20 is written as
  // 20.
  const Case cases[] = {{12, 12}, {0, 5}, {-3, 5}, {1, 1}, {20, 20}};
  for (const Case& c : cases) {
    back->setSeconds(c.given);
    EXPECT_EQ(defaults().integerForKey("RewindSeconds"), c.stored) << c.given;
    EXPECT_EQ(back->currentTitle(), std::to_string(c.stored)) << c.given;
  }
  // Only the back button has written so far, and integerForKey reads an absent key as 0.
  EXPECT_EQ(defaults().integerForKey("ForwardSeconds"), 0) << "the other key is untouched";
  forward->setSeconds(9);
  EXPECT_EQ(defaults().integerForKey("ForwardSeconds"), 9);
  // The key is chosen by type: 0 selects "RewindSeconds", and every other value, 7 included,
  // selects "ForwardSeconds".
  EXPECT_EQ(AdjustButton::initWithType(7)->secondsKey(), "ForwardSeconds") << "any other type skips forward";
}

// A long press presents AdjustViewController as a popover of 120 by 44 points, anchored to the
// whole of the button's bounds. Its adaptive style of None keeps it a popover instead of letting
// it become a full-screen sheet on a narrow window.
TEST_F(ScreensTest, LongPressOpensTheChooserWhoseStepsAreWrittenAtOnce) {
  launchApp();
  auto back = AdjustButton::initWithType(0);
  auto host = ControllerFactory::presentedViewController();
  ASSERT_TRUE(host);
  host->view()->addSubview(back);
  ASSERT_TRUE(UITestDriver::longPress(back, CGPointMake(10, 10)));
  // The presentation finishes on the main run loop, so presentedViewController only returns the
  // chooser after the loop has gone idle.
  RunLoop::main().runUntilIdle();
  auto chooser = std::dynamic_pointer_cast<AdjustViewController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(chooser) << "the chooser is presented";
  EXPECT_EQ(chooser->popoverPresentationController()->sourceView(), back);
  EXPECT_EQ(chooser->popoverPresentationController()->sourceRect(), back->bounds());
  EXPECT_EQ(chooser->preferredContentSize(), CGSizeMake(120, 44));
  ASSERT_TRUE(chooser->adaptivePresentationStyleForPresentationController(*chooser->popoverPresentationController()));
  EXPECT_EQ(*chooser->adaptivePresentationStyleForPresentationController(*chooser->popoverPresentationController()),
            UIModalPresentationStyle::None);

  // The stepper starts at the button's stored 5. Each increment writes the new count to
  // "RewindSeconds" and retitles the button at once, giving 6, 7 and 8 without any confirm step.
  auto stepper = chooser->secondsStepper();
  EXPECT_EQ(stepper->value(), 5);
  for (int expected : {6, 7, 8}) {
    ASSERT_TRUE(stepper->increment());
    EXPECT_EQ(back->currentTitle(), std::to_string(expected)) << "the button follows each step";
    EXPECT_EQ(defaults().integerForKey("RewindSeconds"), expected);
  }
  EXPECT_EQ(defaults().integerForKey("ForwardSeconds"), 0);

  // The stepper's ends.
  chooser->setSeconds(20);
  // The stepper runs from 1 to 20: at 20 an increment is refused, and at 1 a decrement is refused.
  EXPECT_FALSE(stepper->increment());
  chooser->setSeconds(1);
  EXPECT_FALSE(stepper->decrement());
  // setSeconds on the chooser only moves the stepper, so the button keeps the 8 from the last real
  // step.
  EXPECT_EQ(back->currentTitle(), "8") << "setSeconds on the chooser tells nobody";
}

// The alpha (0...255) of the image's pixel at a point given in points.
int alphaAt(const UIImage& image, double x, double y) {
  // Points are turned into pixels by the image's scale; at scale 2 the point (35, 12) reads the
  // pixel at (70, 24).
  const double scale = image.scale();
  return int(image.CGImage()->pixel(int(x * scale), int(y * scale)) >> 24);
}

// The cases pair a locale and a button type with the artwork expected. Under ar_EG the back button
// takes "medium_forward" and the forward button takes "medium_rewind", so the arrow turns the
// other way. Type 2 has no artwork and gets no background image.
TEST_F(ScreensTest, SkipArtworkIsARingArrowMirroredUnderARightToLeftLanguage) {
  // The ring is open above and right of its centre when it turns clockwise (forward), above and
  // left when it turns counter-clockwise (back); the seconds are the title inside it.
  const double openForward[] = {35, 12}, openBack[] = {21, 12}, bottom[] = {28, 45};
  struct Case {
    const char* locale;
    long type;
    const char* artwork;
    bool clockwise;
  };
  const Case cases[] = {{"en_US", 0, "medium_rewind", false}, {"en_US", 1, "medium_forward", true},
                        {"ar_EG", 0, "medium_forward", true}, {"ar_EG", 1, "medium_rewind", false},
                        {"en_US", 2, "", false}};
  for (const Case& c : cases) {
    NSLocale::setCurrentForTesting(c.locale);
    auto button = AdjustButton::initWithType(c.type);
    EXPECT_EQ(button->artworkName(), c.artwork) << c.locale << " " << c.type;
    EXPECT_EQ(button->buttonType(), UIButtonTypeSystem);
    auto image = button->backgroundImageForState(UIControlStateNormal);
    if (!*c.artwork) {
      EXPECT_FALSE(image) << c.type;
      continue;
    }
    ASSERT_TRUE(image) << c.locale << " " << c.type;
    // For a clockwise ring the gap is at openForward and the solid ring at openBack; a
    // counter-clockwise ring swaps them. The bottom point at (28, 45) is on the ring in every
    // case.
    const double* open = c.clockwise ? openForward : openBack;
    const double* ring = c.clockwise ? openBack : openForward;
    // The thresholds of alpha below 40 for the gap and above 200 for the ring leave room for
    // anti-aliased edges.
    EXPECT_LT(alphaAt(*image, open[0], open[1]), 40) << c.locale << " " << c.type;
    EXPECT_GT(alphaAt(*image, ring[0], ring[1]), 200) << c.locale << " " << c.type;
    EXPECT_GT(alphaAt(*image, bottom[0], bottom[1]), 200) << c.locale << " " << c.type;
  }
  NSLocale::setCurrentForTesting("");
  auto medium = UIImage::imageNamed("medium_bg");
  ASSERT_TRUE(medium);
  // The button's frame takes its size from the "medium_bg" image, at origin zero.
  EXPECT_EQ(AdjustButton::initWithType(0)->frame(), CGRectMake(0, 0, medium->size().width, medium->size().height));
}

// Posting "SettingsThemeDidChange" after storing a theme makes the button take UIAppearance's bar
// background colour, both for its title and for its tint.
TEST_F(ScreensTest, SkipButtonTakesTheBarColourOnThemeChange) {
  auto back = AdjustButton::initWithType(0);
  for (const char* theme : {"Black", "Green"}) {
    defaults().setObject(PlistValue(std::string(theme)), "Theme");
    NSNotificationCenter::defaultCenter().postNotificationName("SettingsThemeDidChange");
    EXPECT_EQ(back->titleColorForState(UIControlStateNormal), UIAppearance::shared().barBackgroundColor()) << theme;
    EXPECT_EQ(back->tintColor(), UIAppearance::shared().barBackgroundColor()) << theme;
    // The arrow itself is drawn in the bar colour (a background image takes no tint of its own).
    auto image = back->backgroundImageForState(UIControlStateNormal);
    ASSERT_TRUE(image) << theme;
    // This samples the ring's bottom point (28, 45), scaled to pixels, from the redrawn background
    // image.
    const uint32_t pixel = image->CGImage()->pixel(int(28 * image->scale()), int(45 * image->scale()));
    const UIColor bar = UIAppearance::shared().barBackgroundColor();
    ASSERT_EQ(pixel >> 24, 255u) << theme;  // opaque: the premultiplied channels are the colour's
    // The red, green and blue bytes sit at bits 16, 8 and 0 of the pixel. They are compared with
    // the colour's components scaled to 0...255, with 2 allowed for rounding.
    EXPECT_NEAR(double((pixel >> 16) & 0xff), bar.red() * 255, 2) << theme;
    EXPECT_NEAR(double((pixel >> 8) & 0xff), bar.green() * 255, 2) << theme;
    EXPECT_NEAR(double(pixel & 0xff), bar.blue() * 255, 2) << theme;
  }
}

}  // namespace
