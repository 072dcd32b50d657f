/*
 * Checks the themed bar button item and the bars. It covers item colours by kind, selection and
 * theme, and how often the colours are applied. It also covers reuse of the tip label, the action
 * firing on touch down, and the tooltip menu turning the button's touches off and back on. The
 * navigation bar is checked to follow theme changes, while the toolbar keeps the colours it was
 * made with. makeItem builds either a titled or an image item whose action can count taps into a
 * caller's integer.
 */
#include <memory>

#include "library/UIAppearance.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITestDriver.h"
#include "shell/BarButtonItem.h"
#include "shell/NavigationBar.h"
#include "shell/TableBaseCell.h"
#include "shell/Toolbar.h"
#include "tests/shell/ShellTestSupport.h"

namespace {

using BarsTest = SettingsScreenTest;

// Titled items are labelled "Mark" and the others use the "play" image; with no counter passed,
// the action does nothing.
std::shared_ptr<BarButtonItem> makeItem(bool titled, int* taps = nullptr) {
  UIBarButtonItem::Action action = [taps](UIBarButtonItem&) {
    if (taps) ++*taps;
  };
  return titled ? BarButtonItem::initWithTitle("Mark", UIBarButtonItemStyle::Plain, action)
                : BarButtonItem::initWithImage(UIImage::imageNamed("play"), UIBarButtonItemStyle::Plain, action);
}

TEST_F(BarsTest, ItemColoursFollowSelectionAndKindAndTheTheme) {
  const auto& appearance = UIAppearance::shared();
  struct Case {
    bool titled;
    bool selected;
    UIColor (*expected)();
  };
  // Each expected colour is a function, so it is read after the theme switch and gives that
  // theme's value. Selected items of either kind take the tint colour. Unselected image items take
  // the light bar background, and unselected titled items take that same colour at alpha 0.35.
  const Case cases[] = {
      {false, true, [] { return UIAppearance::shared().tintColor(); }},
      {true, true, [] { return UIAppearance::shared().tintColor(); }},
      {false, false, [] { return UIAppearance::shared().lightBarBackgroundColor(); }},
      {true, false, [] { return UIAppearance::shared().lightBarBackgroundColor().colorWithAlphaComponent(0.35); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "titled " << c.titled << " selected " << c.selected);
    // Every item is made under Black, so the Blue check afterwards shows the existing button
    // recolours at the theme change without being rebuilt.
    switchTheme("Black");
    auto item = makeItem(c.titled);
    item->setSelected(c.selected);
    EXPECT_EQ(item->button()->tintColor(), c.expected());
    EXPECT_EQ(item->button()->titleLabel()->textColor(), c.expected());
    switchTheme("Blue");
    EXPECT_EQ(item->button()->tintColor(), c.expected()) << "recoloured at the theme change";
  }
  (void)appearance;
}

// themeApplications() counts colour passes: a repeated selection of true adds one, not two, and
// the change to false adds a second.
TEST_F(BarsTest, SettingTheSameSelectionAgainRecoloursOnlyOnce) {
  auto item = makeItem(false);
  int before = item->themeApplications();
  item->setSelected(true);
  item->setSelected(true);
  EXPECT_EQ(item->themeApplications(), before + 1);
  item->setSelected(false);
  EXPECT_EQ(item->themeApplications(), before + 2);
}

// A bar may set its own tint on the buttons it holds; after one pump the item has put its theme
// colour back, and a second pump that runs no jobs shows the re-application does not schedule
// itself again.
TEST_F(BarsTest, PlacingTheButtonInABarReappliesTheColoursOnceWithoutLooping) {
  auto item = makeItem(false);
  item->setSelected(true);
  auto bar = Toolbar::create();
  bar->setTintColor(UIColor(0, 1, 0, 1));
  bar->addSubview(item->button());
  item->button()->setTintColor(UIColor(0, 1, 0, 1));  // what a bar may do to its items
  UITestDriver::pump();
  EXPECT_EQ(item->button()->tintColor(), UIAppearance::shared().tintColor());
  int applied = item->themeApplications();
  EXPECT_EQ(UITestDriver::pump(), 0u) << "no re-application keeps queuing itself";
  EXPECT_EQ(item->themeApplications(), applied);
}

// The tip label is made only at the first non-empty tip; an empty tip hides it instead of removing
// it, so a later tip reuses the same label.
TEST_F(BarsTest, AnEmptyTipHidesTheLabelAndALaterTipShowsTheSameLabel) {
  auto item = makeItem(false);
  EXPECT_EQ(item->tipLabel(), nullptr);
  item->setTip("2x");
  auto label = item->tipLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_FALSE(label->isHidden());
  EXPECT_EQ(label->text(), "2x");
  EXPECT_EQ(label->superview().get(), static_cast<UIView*>(item->button().get()));
  item->setTip("");
  EXPECT_TRUE(label->isHidden());
  item->setTip("1.5x");
  EXPECT_EQ(item->tipLabel(), label);
  EXPECT_FALSE(label->isHidden());
  EXPECT_EQ(label->text(), "1.5x");
}

// The action fires on touchDown, before any touch up, and only while the item is enabled.
TEST_F(BarsTest, TheActionRunsWhenTheFingerLands) {
  int taps = 0;
  auto item = makeItem(true, &taps);
  item->button()->touchDown(CGPointMake(5, 5));
  EXPECT_EQ(taps, 1) << "before the finger lifts";
  item->setEnabled(false);
  item->button()->touchDown(CGPointMake(5, 5));
  EXPECT_EQ(taps, 1) << "a disabled item does nothing";
}

// setTooltipVisable (named as it stands) turns the button's touches off, and they come back only
// after a pump, both when showing and when hiding; a repeated request for the current state
// changes nothing.
TEST_F(BarsTest, TheTooltipShowsAndHidesOnceAndTheButtonComesBackToLife) {
  auto item = makeItem(false);
  item->setTooltip("Add a marker");
  auto button = item->button();
  auto menu = UIMenuController::sharedMenuController();

  item->setTooltipVisable(true, false);
  ASSERT_TRUE(menu->isMenuVisible());
  ASSERT_EQ(menu->menuItems().size(), 1u);
  EXPECT_EQ(menu->menuItems()[0]->title(), "Add a marker");
  EXPECT_EQ(menu->targetView(), button);
  EXPECT_FALSE(button->isUserInteractionEnabled()) << "until the menu says it is shown";
  UITestDriver::pump();
  EXPECT_TRUE(button->isUserInteractionEnabled());

  // Emptying the menu's items lets the test see whether the repeated call would fill them again.
  menu->setMenuItems({});
  item->setTooltipVisable(true, false);  // already visible: nothing changes
  EXPECT_TRUE(menu->menuItems().empty());
  EXPECT_TRUE(button->isUserInteractionEnabled());

  item->setTooltipVisable(false, false);
  EXPECT_FALSE(menu->isMenuVisible());
  EXPECT_FALSE(button->isUserInteractionEnabled());
  UITestDriver::pump();
  EXPECT_TRUE(button->isUserInteractionEnabled());
  EXPECT_EQ(button->menuController(), nullptr);

  item->setTooltipVisable(false, false);  // not visible: nothing changes
  EXPECT_TRUE(button->isUserInteractionEnabled());
}

// A responder that keeps the focus, so the tooltip's button cannot become first responder.
class StubbornField : public UIView {
 public:
  // It always accepts the focus but refuses to give it up while locked, so the tooltip cannot take
  // first responder.
  bool canBecomeFirstResponder() const override { return true; }
  bool canResignFirstResponder() const override { return !locked; }
  bool locked = false;
};

// With the focus held, the menu never shows, and the button must not stay stuck with its touches
// off; the field is unlocked and resigns at the end so the focus does not reach later tests.
TEST_F(BarsTest, ATooltipThatCannotShowLeavesItsButtonAlive) {
  auto field = std::make_shared<StubbornField>();
  ASSERT_TRUE(field->becomeFirstResponder());
  field->locked = true;
  auto item = makeItem(false);
  item->setTooltip("Speed");
  item->setTooltipVisable(true, false);
  EXPECT_FALSE(UIMenuController::sharedMenuController()->isMenuVisible());
  EXPECT_TRUE(item->button()->isUserInteractionEnabled());
  field->locked = false;
  field->resignFirstResponder();
}

// The navigation bar is recoloured at a theme change, while the toolbar keeps the tint it had at
// creation; hideShadow() still leaves a shadow image set on the toolbar.
TEST_F(BarsTest, TheNavigationBarFollowsTheThemeAndTheToolbarKeepsItsFirstColours) {
  switchTheme("Black");
  auto nav = NavigationBar::create();
  auto toolbar = Toolbar::create();
  EXPECT_FALSE(nav->isTranslucent());
  EXPECT_NE(nav->shadowImage(), nullptr);
  EXPECT_NE(nav->backgroundImageForBarPosition(UIBarPosition::Any, UIBarMetrics::CompactPrompt), nullptr);
  const UIColor blackTint = UIAppearance::shared().tintColor();
  EXPECT_EQ(toolbar->tintColor(), blackTint);

  switchTheme("Blue");
  EXPECT_EQ(nav->barTintColor(), UIAppearance::shared().barBackgroundColor());
  EXPECT_EQ(nav->titleTextAttributes().foregroundColor, UIAppearance::shared().lightTextColor());
  EXPECT_EQ(toolbar->tintColor(), blackTint);
  EXPECT_NE(blackTint, UIAppearance::shared().tintColor());
  toolbar->hideShadow();
  EXPECT_NE(toolbar->shadowImageForToolbarPosition(UIBarPosition::Any), nullptr);
}

// The cell's content background is read from the theme current at creation.
TEST_F(BarsTest, ABaseCellHasTheDefaultStyleAndTheThemeBackgroundOfItsCreation) {
  auto cell = TableBaseCell::initWithReuseIdentifier("Cell");
  EXPECT_EQ(cell->cellStyle(), UITableViewCellStyle::Default);
  EXPECT_EQ(cell->reuseIdentifier(), "Cell");
  EXPECT_EQ(cell->contentView()->backgroundColor(), UIAppearance::shared().backgroundColor());
}

}  // namespace
