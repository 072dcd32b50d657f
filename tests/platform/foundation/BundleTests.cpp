// The bundle's resources, the string table and UUIDs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>
#include <set>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUUID.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::writeFile;

class BundleTest : public testing::Test {
 protected:
  // Removing the variable sends later tests back to the shipped resources.
  void TearDown() override { unsetenv("MURMELIO_RESOURCES"); }
  // Points the bundle at a folder with the given string table.
  void useStrings(const std::string& entries) {
    // The variable points the bundle at the temporary folder; overwrite 1 replaces any earlier
    // value.
    setenv("MURMELIO_RESOURCES", resources_.path().c_str(), 1);
    writeFile(resources_ / "Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key>"
              "<string>Test</string></dict></plist>");
    writeFile(resources_ / "Localizable.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + entries + "</dict></plist>");
  }
  testsupport::TempDir resources_;
};

TEST_F(BundleTest, TheShippedResourcesCarryTheInfoValuesAndSeedTexts) {
  NSBundle& b = NSBundle::mainBundle();
  EXPECT_EQ(b.objectForInfoDictionaryKey("CFBundleName").stringValue(), "Murmelio");
  EXPECT_EQ(b.objectForInfoDictionaryKey("CFBundleDisplayName").stringValue(), "Murmelio");
  EXPECT_EQ(b.shortVersionString(), "1.0");
  EXPECT_FALSE(b.bundleIdentifier().empty());
  EXPECT_TRUE(b.objectForInfoDictionaryKey("MurmelioAppGroupIdentifier").stringValue().has_value());
  EXPECT_EQ(b.deviceModel(), "Computer");
  EXPECT_TRUE(b.pathForResource("Localizable", "plist").has_value());
  EXPECT_FALSE(b.pathForResource("NoSuchImage", "png").has_value());
  // Singular and plural are separate keys; the count is filled into the text.
  EXPECT_EQ(NSLocalizedStringWithFormat("RecordingCountFormat", 1), "1 recording");
  EXPECT_EQ(NSLocalizedStringWithFormat("RecordingsCountFormat", 12), "12 recordings");
  EXPECT_EQ(NSLocalizedString("NoRecordings"), "No recordings");
  // The cloud root's key maps to the desktop's own name for it.
  EXPECT_EQ(NSLocalizedString("iCloud Drive"), "Cloud Folder");  // the cloud root, by the desktop's name
}

TEST_F(BundleTest, LookupsAnswerTheTextTheKeyOrAFilledFormat) {
  useStrings(
      "<key>OK</key><string>Okay</string>"
      "<key>CountFormat</key><string>%@ of %@ (100%%)</string>"
      "<key>NotText</key><integer>3</integer>");
  struct Case {
    const char* what;
    std::string actual, expected;
  };
  const Case cases[] = {
      {"known key", NSLocalizedString("OK"), "Okay"},
      {"missing key shows the key", NSLocalizedString("NoSuchKey"), "NoSuchKey"},
      {"an entry that is not text shows the key", NSLocalizedString("NotText"), "NotText"},
      {"arguments with printf directives stay literal", NSLocalizedStringWithFormat("CountFormat", "%d", "%s%n"),
       "%d of %s%n (100%)"},
      {"an argument with %@ is not substituted again", NSLocalizedStringWithFormat("CountFormat", "%@", 2),
       "%@ of 2 (100%)"},
      {"missing format key shows the key", NSLocalizedStringWithFormat("MissingFormat", 5), "MissingFormat"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST_F(BundleTest, ABrokenStringTableShowsKeysAndLogsOnce) {
  setenv("MURMELIO_RESOURCES", resources_.path().c_str(), 1);
  writeFile(resources_ / "Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict></dict></plist>");
  // The string table ends inside its dict and cannot be parsed.
  writeFile(resources_ / "Localizable.plist", "<?xml version=\"1.0\"?><plist><dict><key>OK</key>");
  NSLogCapture log;
  EXPECT_EQ(NSLocalizedString("OK"), "OK");
  EXPECT_EQ(NSLocalizedString("Cancel"), "Cancel");
  // Both lookups fall back to their keys, yet the unreadable table is logged once, not once per
  // lookup.
  EXPECT_EQ(log.count("Localizable.plist"), 1u);
}

TEST(UUID, StringsAreUpperCaseVersion4AndDistinct) {
  // Version 4 means the third group starts with 4; the fourth group starts with 8, 9, A or B.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string s = NSUUID::UUID().UUIDString();
    EXPECT_TRUE(std::regex_match(s, form)) << s;
    seen.insert(s);
  }
  // All 100 strings must differ, so the set holds 100.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(UUID, ParsingAcceptsEitherCaseAndRejectsOtherText) {
  // Lower-case input parses and is shown again in upper case.
  auto u = NSUUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->UUIDString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  // Rejected: empty text, no hyphens, a last group one digit short, and non-hex text.
  for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "not-a-uuid"})
    EXPECT_FALSE(NSUUID::fromString(bad).has_value()) << bad;
}

}  // namespace
