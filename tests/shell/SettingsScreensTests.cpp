/*
 * Drives the settings screens in a real window through the test driver: the root list checked
 * against the Settings model, choice lists opened from keyed rows, the location list's cloud
 * choice and its footer, theme changes, action rows, document import and the first-run theme
 * chooser. The fixture swaps the application's URL opener for a recorder in SetUp and removes it
 * in TearDown. show() must run before any row is read or tapped, because it builds the controller,
 * navigation and window that the helpers use. Rows are found by their localized title in the
 * shared model, except the rate row, which is found by its action in section 5.
 */
#include <memory>
#include <string>

#include "library/Helper.h"
#include "library/RecordsManager.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIActivityViewController.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIWindow.h"
#include "shell/NavigationBar.h"
#include "shell/PasswordViewController.h"
#include "shell/SettingCell.h"
#include "shell/ShareAdapter.h"
#include "shell/SettingsDetailViewController.h"
#include "shell/SettingsViewController.h"
#include "shell/ThemeViewController.h"
#include "shell/Toolbar.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

class SettingsScreensTest : public SettingsScreenTest {
 protected:
  // The application is reset before the recorder is installed. The recorder keeps every opened URL
  // in order and reports each one as opened.
  void SetUp() override {
    SettingsScreenTest::SetUp();
    UIApplication::shared().resetForTesting();
    UIApplication::shared().setURLOpener([this](const std::string& url) {
      opened.push_back(url);
      return true;
    });
  }
  void TearDown() override {
    // The opener is removed before the base teardown so no later test reaches this fixture's
    // recorder.
    UIApplication::shared().setURLOpener(nullptr);
    SettingsScreenTest::TearDown();
  }

  // The settings list at the root of a navigation with the themed bars, in a window.
  void show() {
    settings = SettingsViewController::create();
    // The navigation builds its bars through these factories, so it gets the themed bar and
    // toolbar.
    nav = std::make_shared<UINavigationController>([] { return std::shared_ptr<UINavigationBar>(NavigationBar::create()); },
                                                   [] { return std::shared_ptr<UIToolbar>(Toolbar::create()); });
    nav->pushViewController(settings, false);
    window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // Pumping once lets layout and appearance settle before any cell is read.
    UITestDriver::pump();
  }
  NSIndexPath rowWithText(const std::string& key) {
    // The localized title is cut to its first line, because a row shows only that line.
    const std::string text = NSLocalizedTitle(key);  // a row shows a text's first line
    const auto& sections = Settings::shared().settingItems();
    for (size_t s = 0; s < sections.size(); ++s)
      for (size_t r = 0; r < sections[s].size(); ++r)
        if (sections[s][r]->text() == text) return NSIndexPath::indexPathForRow(NSInteger(r), NSInteger(s));
    // A missing row records a failure but returns a default index path, so the calling test's own
    // assertion decides what happens next.
    ADD_FAILURE() << "no row " << text;
    return {};
  }
  // Searches only section 5 and matches the row by its action, not by text.
  NSIndexPath rowWithRate() {
    const auto& rows = Settings::shared().settingItems()[5];
    for (size_t r = 0; r < rows.size(); ++r)
      if (rows[r]->action() == SettingItem::ActionRate) return NSIndexPath::indexPathForRow(NSInteger(r), 5);
    ADD_FAILURE() << "no rate row";
    return {};
  }
  std::string detailOf(const NSIndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<SettingCell>(settings->tableView()->cellForRowAtIndexPath(ip));
    // A row without a SettingCell yields "<no cell>", so a mismatch shows up in the failure
    // message instead of crashing the test.
    return cell ? cell->innerDetailTextLabel()->text() : "<no cell>";
  }

  // URLs handed to the recording opener, in the order they were opened.
  std::vector<std::string> opened;
  std::shared_ptr<SettingsViewController> settings;
  std::shared_ptr<UINavigationController> nav;
  std::shared_ptr<UIWindow> window;
};

// Every section and row of the model appears in the table. Sections 0 to 3 carry disclosure
// indicators and the rest carry none.
TEST_F(SettingsScreensTest, TheTableHasExactlyTheModelsRowsWithIndicatorsInTheFirstFourSections) {
  show();
  auto table = settings->tableView();
  const auto& sections = Settings::shared().settingItems();
  ASSERT_EQ(table->numberOfSections(), NSInteger(sections.size()));
  for (size_t s = 0; s < sections.size(); ++s) {
    ASSERT_EQ(table->numberOfRowsInSection(NSInteger(s)), NSInteger(sections[s].size()));
    for (size_t r = 0; r < sections[s].size(); ++r) {
      auto cell = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(NSInteger(r), NSInteger(s)));
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->accessoryType(), s < 4 ? UITableViewCellAccessoryType::DisclosureIndicator
                                            : UITableViewCellAccessoryType::None);
    }
  }
}

TEST_F(SettingsScreensTest, RateAndMoreAreOfferedOnlyWithAConfiguredAddress) {
  struct Case {
    const char* review;
    const char* more;
    bool rate, moreRow;
  };
  // Both addresses empty gives neither row. With both set, the test expects the rate row and no
  // ActionMore row. With only the second address set, it expects the ActionMore row alone.
  const Case cases[] = {
      {"", "", false, false},
      {"https://example.org/review", "http://example.org/maker", true, false},
      {"", "https://example.org/maker", false, true},
  };
  for (const Case& c : cases) {
    NSUserDefaults::standardUserDefaults().setObject(PlistValue(std::string(c.review)), Settings::kReviewURLKey);
    NSUserDefaults::standardUserDefaults().setObject(PlistValue(std::string(c.more)), "MoreURL");
    // The model is rebuilt after the defaults are written, so each case sees only its own
    // addresses.
    Settings::resetForTesting();
    std::vector<long> actions;
    for (const auto& item : Settings::shared().settingItems()[5]) actions.push_back(item->action());
    EXPECT_EQ(std::count(actions.begin(), actions.end(), SettingItem::ActionRate), c.rate ? 1 : 0) << c.review;
    EXPECT_EQ(std::count(actions.begin(), actions.end(), SettingItem::ActionMore), c.moreRow ? 1 : 0) << c.more;
  }
}

TEST_F(SettingsScreensTest, AKeyedRowOpensItsChoiceListAndAChoiceReloadsThatRow) {
  show();
  auto format = rowWithText("Format");
  EXPECT_EQ(detailOf(format), "MP3");
  ASSERT_TRUE(UITestDriver::tapRow(settings->tableView(), format));
  auto list = std::dynamic_pointer_cast<SettingsDetailViewController>(nav->topViewController());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->title(), NSLocalizedString("Format"));
  EXPECT_EQ(list->tableView()->separatorStyle(), UITableViewCellSeparatorStyle::SingleLine);
  // Opening the choice list leaves no row selected in the root list.
  EXPECT_FALSE(settings->tableView()->indexPathForSelectedRow().has_value());

  size_t notes = 0;
  auto token = NSNotificationCenter::defaultCenter().addObserverForName("SettingsThemeDidChange",
                                                                        [&](const NSNotification&) { ++notes; });
  auto items = list->detailItems();
  size_t wav = 0;
  while (wav < items.size() && items[wav]->value() != "WAV") ++wav;
  ASSERT_LT(wav, items.size());
  ASSERT_TRUE(UITestDriver::tapRow(list->tableView(), NSIndexPath::indexPathForRow(NSInteger(wav), 0)));
  // Tapping a choice writes its value under the row's key and checks it, and it posts no theme
  // notification.
  EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey("RecordingFormat"), "WAV");
  EXPECT_TRUE(items[wav]->checked());
  EXPECT_EQ(notes, 0u) << "only a theme choice posts the theme notification";
  // Back at the root, the Format row's detail already shows the new value, so that row was
  // reloaded.
  EXPECT_EQ(detailOf(format), "WAV");
}

TEST_F(SettingsScreensTest, TheLocationListOffersTheCloudFolderOnlyWhenOneIsConfigured) {
  for (bool configured : {false, true}) {
    SCOPED_TRACE(configured ? "a cloud folder is configured" : "no cloud folder");
    testsupport::TempDir container;
    // The folder variable is set before RecordsManager is reset, so the reset picks it up.
    if (configured) setenv("MURMELIO_CLOUD_DIR", container.path().c_str(), 1);
    RecordsManager::shared().resetForTesting();
    show();
    ASSERT_TRUE(UITestDriver::tapRow(settings->tableView(), rowWithText("Location")));
    auto list = std::dynamic_pointer_cast<SettingsDetailViewController>(nav->topViewController());
    ASSERT_NE(list, nullptr);
    std::vector<std::string> texts;
    for (const auto& choice : list->detailItems()) texts.push_back(choice->text());
    // The device entry is always first; the cloud folder is added as a second entry only when one
    // is configured.
    std::vector<std::string> expected{Helper::shared().deviceName()};
    if (configured) expected.push_back(NSLocalizedString("CloudFolder"));
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), NSInteger(expected.size()));
    // The footer says which folder to name for it, whether or not one is configured.
    EXPECT_EQ(list->titleForFooterInSection(*list->tableView(), 0), NSLocalizedString("CloudFolderFooter"));
    // It is shown whole, on several lines, in a footer as high as it needs.
    auto footer = list->viewForFooterInSection(*list->tableView(), 0).value_or(nullptr);
    ASSERT_TRUE(footer && !footer->subviews().empty());
    auto label = std::dynamic_pointer_cast<UILabel>(footer->subviews().front());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), NSLocalizedString("CloudFolderFooter"));
    // With a 10000-point height limit, sizeThatFits gives the full height the text needs at the
    // label's current width; the label must be at least that tall.
    const CGSize needed = label->sizeThatFits(CGSizeMake(label->frame().size.width, 10000));
    EXPECT_GE(label->frame().size.height, needed.height);
    // More than two line heights means the footer wraps onto several lines.
    EXPECT_GT(needed.height, 2 * label->font().lineHeight()) << "several lines, not one cut line";
    // The footer must reach at least the label's bottom edge, so no part of the label is clipped.
    EXPECT_GE(list->heightForFooterInSection(*list->tableView(), 0).value_or(0), CGRectGetMaxY(label->frame()));
    // The variable is removed and the manager reset, so the next pass and later tests start
    // without a cloud folder.
    unsetenv("MURMELIO_CLOUD_DIR");
    RecordsManager::shared().resetForTesting();
  }
}

TEST_F(SettingsScreensTest, AThemeChoiceRecoloursOpenScreensAndRetintsWindows) {
  show();
  switchTheme("Black");
  ASSERT_TRUE(UITestDriver::tapRow(settings->tableView(), rowWithText("Themes")));
  auto list = std::dynamic_pointer_cast<SettingsDetailViewController>(nav->topViewController());
  ASSERT_NE(list, nullptr);
  // The theme list has no separators, unlike the Format list's single lines.
  EXPECT_EQ(list->tableView()->separatorStyle(), UITableViewCellSeparatorStyle::None);
  auto bar = nav->navigationBar();
  auto items = list->detailItems();
  // Tapping the theme that is already checked must still post exactly one notification and
  // re-apply the colours.
  for (const char* theme : {"Green", "Green"}) {  // the checked one again re-applies too
    size_t row = 0;
    while (row < items.size() && items[row]->value() != theme) ++row;
    ASSERT_LT(row, items.size());
    // A fresh counter and observer for each tap, so each tap's single notification is counted on
    // its own.
    size_t notes = 0;
    auto token = NSNotificationCenter::defaultCenter().addObserverForName("SettingsThemeDidChange",
                                                                          [&](const NSNotification&) { ++notes; });
    ASSERT_TRUE(UITestDriver::tapRow(list->tableView(), NSIndexPath::indexPathForRow(NSInteger(row), 0)));
    EXPECT_EQ(notes, 1u);
    // After the tap the bar shows the current theme's colour and the window's tint matches the
    // appearance tint.
    EXPECT_EQ(bar->barTintColor(), Settings::shared().colorWithTheme(Settings::shared().currentTheme()));
    EXPECT_EQ(window->tintColor(), UIAppearance::shared().tintColor());
  }
}

TEST_F(SettingsScreensTest, ActionRowsRunTheirActions) {
  NSUserDefaults::standardUserDefaults().setObject(PlistValue(std::string("https://example.org/review")), Settings::kReviewURLKey);
  NSUserDefaults::standardUserDefaults().setObject(PlistValue(std::string("https://example.org/maker")), "MoreURL");
  // Both addresses are stored before the model is rebuilt and shown, so the root list includes
  // both action rows.
  Settings::resetForTesting();
  show();
  int wifiStarts = 0;
  // The Wi-Fi starter is injected so the row's action is counted and nothing is really started.
  settings->setWifiStarter([&] { ++wifiStarts; });

  ASSERT_TRUE(UITestDriver::tapRow(settings->tableView(), rowWithText("Password")));
  auto password = std::dynamic_pointer_cast<PasswordViewController>(nav->topViewController());
  ASSERT_NE(password, nullptr) << "an on/off row opens the passcode screen, no choice list";
  // The passcode screen is bound to the same item as the row, keyed "SavedPassword".
  EXPECT_EQ(password->settingItem()->key(), "SavedPassword");
  // Popping returns to the root list so the next taps reach its rows.
  nav->popViewControllerAnimated(false);

  ASSERT_TRUE(UITestDriver::tapRow(settings->tableView(), rowWithText("WiFiFileSharing")));
  EXPECT_EQ(wifiStarts, 1);

  ASSERT_TRUE(UITestDriver::tapRow(settings->tableView(), rowWithText("MoreFromUs")));
  ASSERT_TRUE(UITestDriver::tapRow(settings->tableView(), rowWithRate()));
  UITestDriver::pump();
  // The pump lets the openings run; the order recorded matches the order the rows were tapped.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/maker", "https://example.org/review"}));

  // Tell a Friend hands the name and the link, as texts, to the share sheet at the navigation bar.
  std::vector<ShareAdapter::ActivityItem> shared;
  std::shared_ptr<UIView> sharedFrom;
  ShareAdapter::Presenters presenters;
  presenters.activity = [&](const std::vector<ShareAdapter::ActivityItem>& items, const std::shared_ptr<UIView>& view, CGRect) {
    shared = items;
    sharedFrom = view;
  };
  ShareAdapter::shared().setPresenters(presenters);
  ASSERT_TRUE(UITestDriver::tapRow(settings->tableView(), rowWithText("TellFriend")));
  UITestDriver::pump();
  // The presenters are cleared at once, because the lambda captures locals by reference and must
  // not be called after they are gone.
  ShareAdapter::shared().setPresenters({});
  ASSERT_FALSE(shared.empty());
  // The first shared item is the app's name as text, not as a file.
  EXPECT_EQ(shared[0], (ShareAdapter::ActivityItem{"Murmelio", false}));
  for (const auto& item : shared) EXPECT_FALSE(item.isFile) << item.value;
  // The share sheet is anchored at the navigation bar, and the tapped row does not stay selected.
  EXPECT_EQ(sharedFrom, nav->navigationBar());
  EXPECT_FALSE(settings->tableView()->indexPathForSelectedRow().has_value());
}

TEST_F(SettingsScreensTest, TheImportMarkShowsOnlyWhenAFileReallyCameIn) {
  show();
  for (bool accepted : {true, false}) {
    SCOPED_TRACE(accepted);
    std::vector<std::filesystem::path> handed;
    // The handler receives each picked path, and its result decides whether the import counts as
    // done.
    settings->setImportHandler([&](const std::filesystem::path& url) {
      handed.push_back(url);
      return accepted;
    });
    ASSERT_TRUE(UITestDriver::tapRow(settings->tableView(), rowWithText("Import")));
    UITestDriver::pump();
    auto picker = settings->documentPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->pickDocumentAtURL("/elsewhere/take.wav"));
    UITestDriver::pump();
    // After a pick the controller no longer holds the picker, and the handler has run exactly
    // once.
    EXPECT_EQ(settings->documentPicker(), nullptr);
    EXPECT_EQ(handed.size(), 1u);
    auto hud = ProgressHUD::HUDForView(nav->view());
    auto alert = UITestDriver::presentedAlert(settings);
    // An accepted file shows a progress HUD on the navigation view and no alert, and the HUD is
    // gone after 1.1 s of driven time. A rejected file shows an alert instead, which is closed
    // with its first action.
    if (accepted) {
      ASSERT_NE(hud, nullptr);
      EXPECT_EQ(alert, nullptr);
      UITestDriver::advance(1.1);
      EXPECT_EQ(ProgressHUD::HUDForView(nav->view()), nullptr);
    } else {
      EXPECT_EQ(hud, nullptr);
      ASSERT_NE(alert, nullptr);
      UITestDriver::chooseAlertAction(settings, alert->actions().front()->title());
    }
  }
  ASSERT_TRUE(UITestDriver::tapRow(settings->tableView(), rowWithText("Import")));
  UITestDriver::pump();
  // Cancelling also drops the picker and shows no HUD, because no file came in.
  ASSERT_TRUE(settings->documentPicker()->cancel());
  UITestDriver::pump();
  EXPECT_EQ(settings->documentPicker(), nullptr);
  EXPECT_EQ(ProgressHUD::HUDForView(nav->view()), nullptr);
}

TEST_F(SettingsScreensTest, TheFirstRunChooserAppliesAThemeAtOnceAndDoneRecordsIt) {
  show();
  auto chooser = ThemeViewController::create();
  nav->presentViewController(chooser, false);
  UITestDriver::pump();
  auto list = std::dynamic_pointer_cast<SettingsDetailViewController>(chooser->themeNavigationViewController()->topViewController());
  ASSERT_NE(list, nullptr);
  auto items = list->detailItems();
  size_t row = 0;
  while (row < items.size() && items[row]->value() != "Blue") ++row;
  ASSERT_LT(row, items.size());
  ASSERT_TRUE(UITestDriver::tapRow(list->tableView(), NSIndexPath::indexPathForRow(NSInteger(row), 0)));
  // Picking a theme writes it at once and recolours the chooser: the background becomes the bar
  // colour at 0.3 alpha and the toolbar takes the tint.
  EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey("Theme"), "Blue");
  EXPECT_EQ(chooser->view()->backgroundColor(), UIAppearance::shared().barBackgroundColor().colorWithAlphaComponent(0.3));
  EXPECT_EQ(chooser->toolBar()->tintColor(), UIAppearance::shared().tintColor());
  // The prompt is recorded as done only after the middle toolbar item is tapped, which also
  // dismisses the chooser.
  EXPECT_FALSE(Settings::shared().themeDidPrompt());
  ASSERT_EQ(chooser->toolBar()->items().size(), 3u);
  ASSERT_TRUE(UITestDriver::tapBarItem(chooser->toolBar()->items()[1]));
  UITestDriver::pump();
  EXPECT_TRUE(Settings::shared().themeDidPrompt());
  EXPECT_EQ(nav->presentedViewController(), nullptr);
}

}  // namespace
