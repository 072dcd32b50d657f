/*
 * Checks the settings cells one at a time, each built straight from a reuse identifier and given
 * an item, with no table around it. It covers the theme row's colour swatch and how a reused cell
 * loses it, how a choice formats its text, check mark tints by colour kind and checked state, the
 * bold font of a recommended choice, the switch cell's inverted mode and its writes to user
 * defaults, the input cell's return key and the action cell's tint. Themes change through the
 * fixture's switchTheme, and colours are compared with UIAppearance's current values, so each
 * expectation follows whichever theme is active.
 */
#include <memory>

#include "library/Helper.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITestDriver.h"
#include "shell/ActionCell.h"
#include "shell/InputCell.h"
#include "shell/SettingCell.h"
#include "shell/SettingDetailCell.h"
#include "shell/SwitchCell.h"
#include "tests/shell/ShellTestSupport.h"

namespace {

using SettingsCellsTest = SettingsScreenTest;

// The theme row's detail is five spaces painted with the bar background, which makes a colour
// block rather than text.
TEST_F(SettingsCellsTest, TheThemeRowShowsASwatchThatFollowsTheThemeAndAReusedCellLosesIt) {
  switchTheme("Black");
  auto themeRow = Settings::shared().themeItem();
  ASSERT_NE(themeRow, nullptr);
  auto cell = SettingCell::initWithReuseIdentifier("Cell");
  cell->setItem(themeRow);
  EXPECT_EQ(cell->innerDetailTextLabel()->text(), "     ");
  EXPECT_EQ(cell->innerDetailTextLabel()->backgroundColor(), UIAppearance::shared().barBackgroundColor());
  EXPECT_EQ(cell->accessoryType(), UITableViewCellAccessoryType::DisclosureIndicator);

  // The same cell, with no new setItem, takes the new theme's colours for both the swatch and the
  // image tint.
  switchTheme("Green");
  EXPECT_EQ(cell->innerDetailTextLabel()->backgroundColor(), UIAppearance::shared().barBackgroundColor());
  EXPECT_EQ(cell->innerImageView()->tintColor(), UIAppearance::shared().barBackgroundColor());

  auto plain = SettingItem::create();
  plain->setText("Rate");
  // Reusing the cell for a plain item must clear the swatch background, or the old colour block
  // would show on an unrelated row.
  cell->setItem(plain);
  EXPECT_EQ(cell->innerDetailTextLabel()->backgroundColor(), UIColor::clearColor());
  EXPECT_EQ(cell->innerTextLabel()->text(), "Rate");
}

TEST_F(SettingsCellsTest, AChoiceShowsSecondsUpTo59AndOtherTextsByItsKey) {
  struct Case {
    const char* text;
    bool hasKey;
    std::string expected;
  };
  // Numeric texts from 1 to 59 are shown through displaySeconds whether or not there is a key; 0,
  // 60, 120 and -5 stay as typed. Other texts are shown as they are without a key and upper-cased
  // with one, so "High" with a key becomes "HIGH".
  const Case cases[] = {
      {"30", false, Helper::shared().displaySeconds(30)},
      {"1", true, Helper::shared().displaySeconds(1)},
      {"59", false, Helper::shared().displaySeconds(59)},
      {"60", false, "60"},
      {"120", true, "120"},
      {"0", false, "0"},
      {"High", false, "High"},
      {"High", true, "HIGH"},
      {"-5", false, "-5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh item and cell for each case, so nothing carries over from the case before.
    auto item = SettingDetailItem::create();
    item->setText(c.text);
    if (c.hasKey) item->setKey("SomeKey");
    auto cell = SettingDetailCell::initWithReuseIdentifier("Cell");
    cell->setItem(item);
    EXPECT_EQ(cell->innerTextLabel()->text(), c.expected);
  }
}

TEST_F(SettingsCellsTest, ACheckMarkIsTintedByKindAndStateAndARecommendedChoiceIsBold) {
  struct Case {
    bool color, checked;
    UIColor expected;
  };
  // Colour items are tinted white, opaque when checked and at alpha 0.5 when not. Other items use
  // the appearance tint when checked and its disabled tint when not.
  const Case cases[] = {
      {true, true, UIColor(1, 1, 1, 1)},
      {true, false, UIColor(1, 1, 1, 0.5)},
      {false, true, UIAppearance::shared().tintColor()},
      {false, false, UIAppearance::shared().disabledTintColor()},
  };
  for (const Case& c : cases) {
    auto item = SettingDetailItem::create();
    item->setText("Gold");
    item->setIsColor(c.color);
    item->setChecked(c.checked);
    auto cell = SettingDetailCell::initWithReuseIdentifier("Cell");
    cell->setItem(item);
    EXPECT_EQ(cell->innerImageView()->tintColor(), c.expected) << c.color << c.checked;
    // Colour choices get no selection highlight; other choices keep the default one.
    EXPECT_EQ(cell->selectionStyle(), c.color ? UITableViewCellSelectionStyle::None : UITableViewCellSelectionStyle::Default);
    if (c.color) {
      // A colour choice shows no text, even though "Gold" was set on the item.
      EXPECT_EQ(cell->innerTextLabel()->text(), "");
    }
    // In all four cases the highlighted image keeps its own colours instead of taking the tint.
    EXPECT_EQ(cell->innerImageView()->highlightedImage()->renderingMode(), UIImageRenderingMode::AlwaysOriginal);
  }
  auto recommended = SettingDetailItem::create();
  recommended->setText("MP3");
  recommended->setIsRecommend(true);
  auto cell = SettingDetailCell::initWithReuseIdentifier("Cell");
  // Before any item the label uses the 14-point system font; a recommended item switches it to the
  // bold 14-point font.
  EXPECT_EQ(cell->innerTextLabel()->font(), UIFont::systemFontOfSize(14));
  cell->setItem(recommended);
  EXPECT_EQ(cell->innerTextLabel()->font(), UIFont::boldSystemFontOfSize(14));
}

// Accepts both switch callbacks and counts each one.
class RecordingDelegate : public SwitchCellDelegate {
 public:
  bool switchCellOn(SwitchCell&) override { return ++ons, true; }
  bool switchCellOff(SwitchCell&) override { return ++offs, true; }
  int ons = 0, offs = 0;
};

// Overrides only the on callback, so switching off goes through SwitchCellDelegate's own
// switchCellOff.
class OnOnlyDelegate : public SwitchCellDelegate {
 public:
  bool switchCellOn(SwitchCell&) override { return ++ons, true; }
  int ons = 0;
};

// With setIsOFF the switch is inverted: a key with no stored value reads as on, and switching off
// stores true.
TEST_F(SettingsCellsTest, AnInvertedSwitchShowsOnForAMissingKeyAndStoresTheInverse) {
  auto cell = SwitchCell::initWithReuseIdentifier("Cell");
  auto delegate = std::make_shared<OnOnlyDelegate>();
  cell->setDelegate(delegate);
  cell->setIsOFF(true);
  cell->setKey("TouchIdOff");
  EXPECT_TRUE(cell->on());
  ASSERT_TRUE(UITestDriver::tap(cell->innerSwitch()));  // off: the delegate does not take it
  EXPECT_FALSE(cell->on());
  EXPECT_TRUE(NSUserDefaults::standardUserDefaults().boolForKey("TouchIdOff"));
  // Switching back on is taken by the delegate's switchCellOn, which returns true, so the stored
  // true is left as it was.
  ASSERT_TRUE(UITestDriver::tap(cell->innerSwitch()));  // on: the delegate takes it, nothing written
  EXPECT_EQ(delegate->ons, 1);
  EXPECT_TRUE(NSUserDefaults::standardUserDefaults().boolForKey("TouchIdOff"));
}

// setOn writes the bound key directly and calls neither delegate method, so the counts stay at
// zero.
TEST_F(SettingsCellsTest, SetOnWritesTheDefaultAndNeverAsksTheDelegate) {
  auto cell = SwitchCell::initWithReuseIdentifier("Cell");
  auto delegate = std::make_shared<RecordingDelegate>();
  cell->setDelegate(delegate);
  cell->setKey("Bound");
  cell->setOn(true);
  EXPECT_TRUE(NSUserDefaults::standardUserDefaults().boolForKey("Bound"));
  cell->setOn(false);
  EXPECT_FALSE(NSUserDefaults::standardUserDefaults().boolForKey("Bound"));
  EXPECT_EQ(delegate->ons + delegate->offs, 0);

  // Without a key, setOn still changes the state the cell reports.
  auto unbound = SwitchCell::initWithReuseIdentifier("Cell");
  unbound->setOn(true);
  EXPECT_TRUE(unbound->on());
}

TEST_F(SettingsCellsTest, DoneInAnInputCellEndsEditing) {
  auto cell = InputCell::initWithReuseIdentifier("CellInput");
  // Typing into the field makes it first responder; pressing return must resign it and keep the
  // typed text.
  ASSERT_TRUE(UITestDriver::typeText(cell->innerTextField(), "Dentist"));
  EXPECT_TRUE(cell->innerTextField()->isFirstResponder());
  UITestDriver::pressReturn(cell->innerTextField());
  EXPECT_FALSE(cell->innerTextField()->isFirstResponder());
  EXPECT_EQ(cell->text(), "Dentist");
  EXPECT_EQ(cell->innerTextField()->returnKeyType(), UIReturnKeyType::Done);
}

// The cell exists before the theme changes. The text colour must equal the current tint for both
// destructive values, so a destructive row gets no colour of its own.
TEST_F(SettingsCellsTest, AnActionCellKeepsTheTintForEitherDestructiveValue) {
  auto cell = ActionCell::initWithReuseIdentifier("Cell");
  switchTheme("Blue");
  for (bool destructive : {true, false}) {
    cell->setIsDestructive(destructive);
    EXPECT_EQ(cell->isDestructive(), destructive);
    EXPECT_EQ(cell->innerTextLabel()->textColor(), UIAppearance::shared().tintColor());
  }
}

}  // namespace
