// Every key the application's code looks up in the string table is in it: a missing key shows the
// key itself to the user and cannot be translated.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PropertyList.h"

namespace fs = std::filesystem;

namespace {

// The literal keys handed to the two lookups, with the first place each is used.
std::map<std::string, std::string> keysUsedIn(const fs::path& root) {
  static const std::regex lookup(R"re((?:NSLocalizedString|localizedString)\(\s*"((?:[^"\\]|\\.)*)")re");
  std::map<std::string, std::string> used;
  for (const char* folder : {"app", "audio", "browser", "extension", "library", "platform", "screens", "shell"}) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root / folder, ec), end; !ec && it != end; it.increment(ec)) {
      const auto ext = it->path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream in(it->path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = text.str();
      for (std::sregex_iterator m(source.begin(), source.end(), lookup), none; m != none; ++m)
        used.emplace((*m)[1].str(), fs::relative(it->path(), root).string());
    }
  }
  return used;
}

}  // namespace

TEST(StringTable, EveryKeyTheCodeLooksUpIsInTheTable) {
  const fs::path resources = NSBundle::mainBundle().resourcePath();
  const fs::path root = resources.parent_path();
  ASSERT_TRUE(fs::exists(root / "browser")) << "the string table is read from the source tree: " << resources;
  PropertyList::ReadStatus status;
  const PlistValue table = PropertyList::readFile((resources / "Localizable.plist").string(), &status);
  const PlistDictionary* strings = table.dictionaryValue();
  ASSERT_TRUE(strings) << "Localizable.plist does not read as a dictionary";

  const auto used = keysUsedIn(root);
  ASSERT_GT(used.size(), 50u) << "the scan found too few lookups to be reading the sources";
  std::string missing;
  for (const auto& [key, where] : used)
    if (!strings->count(key)) missing += "\n  \"" + key + "\" (" + where + ")";
  EXPECT_TRUE(missing.empty()) << "keys missing from resources/Localizable.plist:" << missing;
}
