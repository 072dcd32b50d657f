/*
 * Tests for the passcode screen opened from the settings list. The fixture builds the settings
 * controller with a stub authorizer that counts calls and replies with grant. It places the
 * controller in a navigation controller inside a window and taps the passcode row at section 1,
 * row 0. It then keeps the PasswordViewController that tap pushes. The helpers read the screen's
 * row tags, tap a row by its tag, type into the alert that row opens, press OK, and read the
 * detail text of the settings row. Tag 1 is the only row before a passcode exists; tags 2 and 3
 * (change and reset) follow once one is set. Passcode state is shared through Settings::shared().
 */
#include <atomic>
#include <memory>
#include <string>

#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIWindow.h"
#include "shell/ActionCell.h"
#include "shell/PasswordViewController.h"
#include "shell/SettingCell.h"
#include "shell/SettingsViewController.h"
#include "shell/wifi/WiFiTransferAuth.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/BasicCredentials.h"

namespace {

class PasswordScreenTest : public SettingsScreenTest {
 protected:
  void SetUp() override {
    SettingsScreenTest::SetUp();
    settings = SettingsViewController::create();
    // The reason string and the flag are ignored. The reply is given at once with the current
    // grant, so a test can refuse a reset by setting grant to false before tapping.
    settings->setAuthorizer([this](const std::string&, bool, std::function<void(bool)> reply) {
      ++authorizations;
      reply(grant);
    });
    nav = UINavigationController::createWithRootViewController(settings);
    window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    UITestDriver::pump();
    // indexPathForRow takes the row first: this is row 0 of section 1.
    passwordRow = NSIndexPath::indexPathForRow(0, 1);
    ASSERT_TRUE(UITestDriver::tapRow(settings->tableView(), passwordRow));
    screen = std::dynamic_pointer_cast<PasswordViewController>(nav->topViewController());
    ASSERT_NE(screen, nullptr);
    screen->loadViewIfNeeded();
  }

  // Flattens the tags section by section, in display order.
  std::vector<int> tags() {
    std::vector<int> out;
    for (const auto& section : screen->cellsGroup())
      for (const auto& cell : section) out.push_back(int(cell->tag()));
    return out;
  }
  // Finds the first row carrying the tag and taps it by its index path (row r, section s). If no
  // row matches, FAIL records the failure and returns from this helper only.
  void tapTag(int tag) {
    const auto& groups = screen->cellsGroup();
    for (size_t s = 0; s < groups.size(); ++s)
      for (size_t r = 0; r < groups[s].size(); ++r)
        if (groups[s][r]->tag() == tag) {
          ASSERT_TRUE(UITestDriver::tapRow(screen->tableView(), NSIndexPath::indexPathForRow(NSInteger(r), NSInteger(s))));
          UITestDriver::pump();
          return;
        }
    FAIL() << "no row tagged " << tag;
  }
  // Types into the alert's fields in order; returns whether OK is enabled afterwards.
  bool fill(const std::vector<std::string>& texts) {
    auto alert = screen->alert();
    EXPECT_NE(alert, nullptr);
    if (!alert) return false;
    for (size_t i = 0; i < texts.size(); ++i) {
      auto field = alert->textFields().at(i);
      field->setText("");
      UITestDriver::typeText(field, texts[i]);
    }
    return alert->actionWithTitle(NSLocalizedString("OK"))->isEnabled();
  }
  void pressOK() {
    ASSERT_TRUE(UITestDriver::chooseAlertAction(screen, NSLocalizedString("OK")));
    UITestDriver::pump();
  }
  std::string rowDetail() {
    // Returns an empty string when the row has no SettingCell, for example when its cell is not
    // loaded.
    auto cell = std::dynamic_pointer_cast<SettingCell>(settings->tableView()->cellForRowAtIndexPath(passwordRow));
    return cell ? cell->innerDetailTextLabel()->text() : "";
  }

  std::shared_ptr<SettingsViewController> settings;
  std::shared_ptr<UINavigationController> nav;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<PasswordViewController> screen;
  NSIndexPath passwordRow;
  bool grant = true;
  int authorizations = 0;
};

TEST_F(PasswordScreenTest, OKIsEnabledOnlyForANonEmptyPasscodeTypedTwiceAlike) {
  EXPECT_EQ(tags(), std::vector<int>{1});
  tapTag(1);
  struct Case {
    std::string passcode, repeat, hint;
    bool ok;
  };
  // Cases: both empty, repeat missing, repeat differing (a hint does not help), then matching with
  // and without a hint. This shows the hint is optional and only a matching, non-empty passcode
  // enables OK.
  const Case cases[] = {
      {"", "", "", false}, {"1234", "", "", false}, {"1234", "1243", "x", false},
      {"1234", "1234", "", true}, {"1234", "1234", "my year", true},
  };
  for (const Case& c : cases) EXPECT_EQ(fill({c.passcode, c.repeat, c.hint}), c.ok) << c.passcode << "/" << c.repeat;
  auto repeat = screen->alert()->textFields()[1];
  // A repeat of "12" against "1234" mismatches, and the repeat field is drawn in the tint color to
  // show it.
  fill({"1234", "12", ""});
  EXPECT_EQ(repeat->textColor(), UIAppearance::shared().tintColor());
}

TEST_F(PasswordScreenTest, SetChangeWithTheOldOneAndResetAreStoredHashedAndShownInTheList) {
  tapTag(1);
  ASSERT_TRUE(fill({"1234", "1234", "year"}));
  pressOK();
  EXPECT_TRUE(Settings::shared().verifyPassword("1234"));
  // What is stored under SavedPassword differs from the typed passcode, yet verifyPassword accepts
  // it: the passcode is stored hashed.
  EXPECT_NE(NSUserDefaults::standardUserDefaults().stringForKey("SavedPassword").value_or(""), "1234");
  EXPECT_EQ(Settings::shared().passwordHint(), "year");
  EXPECT_EQ(tags(), (std::vector<int>{2, 3}));
  EXPECT_EQ(rowDetail(), uppercaseString(NSLocalizedString("On")));

  tapTag(2);
  // The change alert has four fields: current passcode, new, repeat, and hint at index 3, which is
  // prefilled with the stored hint.
  EXPECT_EQ(screen->alert()->textFields()[3]->text(), "year") << "the hint starts with the stored one";
  // Fields 0 to 2 are filled; the hint keeps its prefilled text. A wrong current passcode alone
  // keeps OK disabled and tints field 0.
  EXPECT_FALSE(fill({"9999", "5678", "5678"})) << "a wrong current passcode is refused";
  EXPECT_EQ(screen->alert()->textFields()[0]->textColor(), UIAppearance::shared().tintColor());
  EXPECT_TRUE(fill({"1234", "5678", "5678"}));
  pressOK();
  EXPECT_TRUE(Settings::shared().verifyPassword("5678"));
  EXPECT_FALSE(Settings::shared().verifyPassword("1234"));

  // With the authorizer refusing, one tap of reset asks it once and leaves the passcode on.
  grant = false;
  tapTag(3);
  EXPECT_EQ(authorizations, 1);
  EXPECT_TRUE(Settings::shared().passwordEnabled()) << "a refused reset changes nothing";
  grant = true;
  tapTag(3);
  // The extra pump lets the granted reset finish before the settings and row tags are checked.
  UITestDriver::pump();
  EXPECT_FALSE(Settings::shared().passwordEnabled());
  EXPECT_EQ(tags(), std::vector<int>{1});
  EXPECT_EQ(rowDetail(), uppercaseString(NSLocalizedString("Off")));
}

// A passcode set or changed here is handed to the Wi-Fi pages' gate as proven: the gate tells the new
// passcode from others without its slow hash. Turned off, the pages ask for nothing; a passcode
// stored afterwards by other means is hashed again.
TEST_F(PasswordScreenTest, APasscodeSetOrChangedHereIsKnownToTheWiFiPagesWithoutTheHash) {
  auto gate = settings->wifiGate();
  ASSERT_TRUE(gate) << "the screen was opened with the gate of the Wi-Fi pages";
  std::atomic<int> hashed{0};
  // Wraps the gate's hash check so that each slow hash comparison is counted, while still
  // answering through passcodeMatchesHash.
  gate->setCheckForTesting([&hashed](const std::string& hash, const std::string& passcode) {
    ++hashed;
    return Settings::passcodeMatchesHash(hash, passcode);
  });
  int client = 0;
  auto ask = [&](const std::optional<std::string>& passcode) {
    const std::string from = "10.0.0." + std::to_string(++client);
    return gate->check(passcode ? std::optional(testsupport::basicCredentials(from, *passcode)) : std::nullopt, from)
        .verdict;
  };
  using Verdict = WiFiTransferAuth::Verdict;
  tapTag(1);
  ASSERT_TRUE(fill({"1234", "1234", ""}));
  pressOK();
  EXPECT_EQ(ask("1234"), Verdict::Allowed);
  EXPECT_EQ(ask("4321"), Verdict::Refused);
  tapTag(2);
  ASSERT_TRUE(fill({"1234", "5678", "5678"}));
  pressOK();
  EXPECT_EQ(ask("5678"), Verdict::Allowed);
  EXPECT_EQ(ask("1234"), Verdict::Refused) << "the old passcode";
  // Both the passcode set here and its replacement were told apart without a single hash
  // comparison, including the refused old passcode.
  EXPECT_EQ(hashed, 0) << "set and changed here: known without the hash";
  tapTag(3);
  UITestDriver::pump();
  EXPECT_EQ(ask(std::nullopt), Verdict::Allowed) << "no passcode: no gate";
  // Stored through Settings directly, not through the screen, so the gate has to hash to accept
  // it.
  Settings::shared().setPassword(std::string("5678"));
  EXPECT_EQ(ask("5678"), Verdict::Allowed);
  EXPECT_EQ(hashed, 1) << "stored by other means: hashed";
}

TEST_F(PasswordScreenTest, TheCurrentPasscodeIsHashedOnlyOnceTheRestIsValid) {
  Settings::shared().setPassword("1234");
  // The screen was built before this passcode was stored; configCells rebuilds the rows, so the
  // change row tagged 2 exists.
  screen->configCells();
  tapTag(2);
  auto fields = screen->alert()->textFields();
  // typeText appends to the field here, because fields are not cleared. Field 1 becomes "42", then
  // field 2 becomes "4" and later "42".
  UITestDriver::typeText(fields[0], "1234");
  EXPECT_EQ(screen->passwordChecks(), 0) << "no hash while the new passcode is missing";
  UITestDriver::typeText(fields[1], "42");
  UITestDriver::typeText(fields[2], "4");
  EXPECT_EQ(screen->passwordChecks(), 0);
  UITestDriver::typeText(fields[2], "2");
  // Only when new and repeat match ("42" and "42") is the current passcode hashed, once.
  EXPECT_EQ(screen->passwordChecks(), 1);
  UITestDriver::typeText(fields[3], "hint");
  EXPECT_EQ(screen->passwordChecks(), 1) << "an unchanged current passcode is not hashed again";
  EXPECT_TRUE(screen->alert()->actionWithTitle(NSLocalizedString("OK"))->isEnabled());
  // Return in the last field, the hint, is accepted while OK is enabled.
  EXPECT_TRUE(screen->textFieldShouldReturn(*fields[3]));
}

}  // namespace
