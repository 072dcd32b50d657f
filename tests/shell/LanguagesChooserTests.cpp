/*
 * Tests the language chooser against a fixed list of seven locales installed through a test hook,
 * so its rows do not depend on which speech models are installed; the last test clears the hook to
 * read the real ones. The fixture builds the chooser through the controller factory, pushes it
 * onto a navigation controller inside a visible window, and reads every row back through the
 * table's data-source methods as a "section: text [x]" string. The tests cover sectioning by
 * collation, names in the user's language, the check mark on the locale in use, and what a tap
 * changes, including the delegate callback.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/SFSpeechRecognizer.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIWindow.h"
#include "shell/ControllerFactory.h"
#include "shell/LanguagesViewController.h"
#include "shell/SettingDetailCell.h"
#include "tests/platform/foundation/PinnedLocale.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/Skips.h"

namespace {

// A plain function, so its address can be handed to setSupportedLocalesForTesting; the two English
// variants test the order inside one section.
std::vector<std::string> sevenLocales() {
  return {"en-US", "de-DE", "fr-FR", "sv-SE", "ru-RU", "ja-JP", "en-GB"};
}

// Records every locale the chooser reports, in order, together with the controller that reported
// it, so a test can check both the value and the sender.
class LanguagesDelegate : public LanguagesViewControllerDelegate {
 public:
  void localeDidChange(LanguagesViewController& controller, const NSLocale& locale) override {
    chosen.push_back(locale.localeIdentifier());
    chooser = &controller;
  }
  std::vector<std::string> chosen;
  LanguagesViewController* chooser = nullptr;
};

class LanguagesChooserTest : public SettingsScreenTest {
 protected:
  void SetUp() override {
    SettingsScreenTest::SetUp();
    // Installed after the base setup and cleared before the base teardown, so the hook holds only
    // for the lifetime of each test.
    LanguagesViewController::setSupportedLocalesForTesting(&sevenLocales);
  }
  void TearDown() override {
    LanguagesViewController::setSupportedLocalesForTesting(nullptr);
    SettingsScreenTest::TearDown();
  }

  // The chooser pushed in a navigation in a window, showing `locale` as in use.
  void show(const std::string& locale) {
    chooser = ControllerFactory::languagesViewController(NSLocale(locale), delegate);
    auto root = std::make_shared<UIViewController>();
    nav = UINavigationController::createWithRootViewController(root);
    window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // The toolbar is shown before the push so that the first test can see the chooser hide it.
    nav->setToolbarHidden(false, false);
    nav->showViewController(chooser, nullptr);
    // pump lets the push and layout finish, so the table has cells to read.
    UITestDriver::pump();
  }
  // Every row as "section title: text [x]".
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    auto& table = *chooser->tableView();
    for (NSInteger s = 0; s < chooser->numberOfSectionsInTableView(table); ++s)
      for (NSInteger r = 0; r < chooser->numberOfRowsInSection(table, s); ++r) {
        auto cell = std::dynamic_pointer_cast<SettingDetailCell>(
            chooser->cellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(r, s)));
        // A cell that is not a SettingDetailCell, or has no item, reads as "?", so a wrong cell
        // shows up in the compared list.
        auto item = cell ? cell->item() : nullptr;
        out.push_back(*chooser->titleForHeaderInSection(table, s) + ": " + (item ? item->text() : "?") +
                      (item && item->checked() ? " [x]" : ""));
      }
    return out;
  }
  // Searches the chooser's own section model rather than the table's cells and returns the first
  // match; a missing text fails the test and returns a default path.
  NSIndexPath pathOf(const std::string& text) {
    const auto& sections = chooser->sectionArray();
    for (size_t s = 0; s < sections.size(); ++s)
      for (size_t r = 0; r < sections[s].size(); ++r)
        if (sections[s][r]->text() == text) return NSIndexPath::indexPathForRow(NSInteger(r), NSInteger(s));
    ADD_FAILURE() << "no row " << text;
    return {};
  }

  std::shared_ptr<LanguagesDelegate> delegate = std::make_shared<LanguagesDelegate>();
  std::shared_ptr<LanguagesViewController> chooser;
  std::shared_ptr<UINavigationController> nav;
  std::shared_ptr<UIWindow> window;
};

TEST_F(LanguagesChooserTest, ListsTheLocalesInTheCollationsSectionsAndChecksTheOneInUse) {
  show("en_US");  // written with "_", held as "en-US"
  // Sorted by display name inside each section, so United Kingdom comes before United States under
  // E; only the locale in use carries the mark.
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "E: English (United Kingdom)", "E: English (United States) [x]", "F: French (France)",
                        "G: German (Germany)", "J: Japanese (Japan)", "R: Russian (Russia)", "S: Swedish (Sweden)"}));
  // The screen's title is the display name of the locale in use.
  EXPECT_EQ(chooser->title(), "English (United States)");
  EXPECT_TRUE(nav->isToolbarHidden());
  auto& table = *chooser->tableView();
  // Every section of the collation keeps its place in the index; empty ones show no header.
  ASSERT_EQ(chooser->numberOfSectionsInTableView(table), 27);
  EXPECT_EQ(chooser->sectionIndexTitlesForTableView(table).front(), "A");
  EXPECT_EQ(chooser->sectionIndexTitlesForTableView(table).back(), "#");
  EXPECT_EQ(chooser->heightForHeaderInSection(table, 0), 0.0);  // A
  EXPECT_EQ(chooser->heightForHeaderInSection(table, 4), 30.0);  // E
  EXPECT_EQ(*chooser->titleForHeaderInSection(table, 4), "E");
  EXPECT_EQ(chooser->sectionArray()[0].size(), 0u);
}

TEST_F(LanguagesChooserTest, NamesAndSectionsFollowTheUsersLanguage) {
  // With German as the user's language the names are German and the sections follow them: German
  // moves from G to D and both English variants stay under E.
  PinnedLocale pinned("de_DE", "UTC");
  show("de-DE");
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "D: Deutsch (Deutschland) [x]", "E: Englisch (Vereinigte Staaten)",
                        "E: Englisch (Vereinigtes Königreich)", "F: Französisch (Frankreich)",
                        "J: Japanisch (Japan)", "R: Russisch (Russland)", "S: Schwedisch (Schweden)"}));
}

TEST_F(LanguagesChooserTest, ALocaleThatIsNotOfferedChecksNothing) {
  // An identifier outside the seven offered leaves every row unchecked and the title empty.
  show("xx_YY");
  for (const auto& row : rows()) EXPECT_EQ(row.find("[x]"), std::string::npos) << row;
  EXPECT_EQ(chooser->title(), "");
}

TEST_F(LanguagesChooserTest, ATapMovesTheMarkTitlesTheScreenAndTellsTheDelegate) {
  show("en_US");
  // After the tap on Swedish the delegate gets exactly one callback, with the hyphenated
  // identifier and the chooser itself. The chooser's locale and title follow it, exactly one row
  // keeps the mark, the selection is cleared and the chooser stays on top.
  ASSERT_TRUE(UITestDriver::tapRow(chooser->tableView(), pathOf("Swedish (Sweden)")));
  UITestDriver::pump();
  EXPECT_EQ(delegate->chosen, std::vector<std::string>{"sv-SE"});
  EXPECT_EQ(delegate->chooser, chooser.get());
  EXPECT_EQ(chooser->locale()->localeIdentifier(), "sv-SE");
  EXPECT_EQ(chooser->title(), "Swedish (Sweden)");
  const auto all = rows();
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& r) { return r.find("[x]") != std::string::npos; }), 1);
  EXPECT_NE(std::find(all.begin(), all.end(), "S: Swedish (Sweden) [x]"), all.end());
  EXPECT_FALSE(chooser->tableView()->indexPathForSelectedRow());
  EXPECT_EQ(nav->topViewController(), chooser);  // the chooser stays until the user goes back
}

// The real speech layer: every installed model is offered, in the section of its name.
TEST_F(LanguagesChooserTest, OffersTheInstalledSpeechModels) {
  // With the hook cleared the chooser asks the speech recognizer; without any installed model the
  // test is skipped.
  LanguagesViewController::setSupportedLocalesForTesting(nullptr);
  const auto installed = SFSpeechRecognizer::supportedLocales();
  if (installed.empty()) SKIP_WITHOUT_SERVICE() << "no pocketsphinx model installed";
  show("en-US");
  size_t listed = 0;
  for (const auto& section : chooser->sectionArray()) listed += section.size();
  EXPECT_EQ(listed, installed.size());
  // Each model's English display name must be found as a row whose value is that identifier, in
  // the section the collation gives that name, and the total row count equals the number of
  // models.
  for (const auto& identifier : installed) {
    const std::string name = NSLocale("en_US").displayNameForLocaleIdentifier(identifier);
    const auto path = pathOf(name);
    EXPECT_EQ(chooser->sectionArray()[size_t(path.section)][size_t(path.row)]->value(), identifier);
    EXPECT_EQ(path.section, chooser->collation()->sectionForObject(name));
  }
}

}  // namespace
