// Where the data lives: the data home and its folders, the XDG fallbacks and the cloud container.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/TestSupport.h"

namespace {

// Sets or clears environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void set(const char* name, std::optional<std::string> value) {
    if (!saved_.count(name)) {
      const char* old = getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Containers, TheDataHomeComesFromTheFirstSourceThatIsSet) {
  struct Case {
    const char* what;
    std::optional<std::string> murmelioHome, xdgDataHome, home;
    std::string expected;
  };
  const Case cases[] = {
      {"MURMELIO_HOME wins", "/data/m", "/xdg", "/home/u", "/data/m"},
      {"trailing slashes are dropped", "/data/m//", std::nullopt, "/home/u", "/data/m"},
      {"XDG_DATA_HOME next", std::nullopt, "/xdg/", "/home/u", "/xdg/murmelio"},
      {"empty values count as unset", "", "", "/home/u", "/home/u/.local/share/murmelio"},
      {"a relative XDG_DATA_HOME is ignored", std::nullopt, "rel/data", "/home/u", "/home/u/.local/share/murmelio"},
      {"HOME last", std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/murmelio"},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("MURMELIO_HOME", c.murmelioHome);
    env.set("XDG_DATA_HOME", c.xdgDataHome);
    env.set("HOME", c.home);
    EXPECT_EQ(MurmelioPaths::homeDirectory(), c.expected) << c.what;
  }
}

TEST(Containers, ARelativeMurmelioHomeIsMadeAbsolute) {
  ScopedEnv env;
  env.set("MURMELIO_HOME", "relative/home");
  EXPECT_EQ(MurmelioPaths::homeDirectory(), (std::filesystem::current_path() / "relative/home").string());
}

TEST(Containers, TheFoldersLieInTheDataHomeAndAreCreatedWithPrivateOnesClosed) {
  const std::string home = testsupport::home().string();
  EXPECT_EQ(MurmelioPaths::documentsDirectory(), home + "/Documents");
  EXPECT_EQ(MurmelioPaths::libraryDirectory(), home + "/Library");
  EXPECT_EQ(MurmelioPaths::settingsFile(), home + "/Library/Preferences/settings.plist");
  EXPECT_EQ(NSTemporaryDirectory(), home + "/tmp");
  EXPECT_EQ(MurmelioPaths::importDirectory(), home + "/group/Import");

  // A data home that does not exist yet is made with everything in it.
  ScopedEnv env;
  const std::string fresh = home + "/nested/fresh";
  env.set("MURMELIO_HOME", fresh);
  std::string error;
  ASSERT_TRUE(MurmelioPaths::createStandardDirectories(&error)) << error;
  for (const char* sub : {"Documents", "Library", "Library/Preferences", "tmp", "group", "group/Import"})
    EXPECT_TRUE(std::filesystem::is_directory(fresh + "/" + sub)) << sub;
  struct stat st {};
  ASSERT_EQ(stat((fresh + "/tmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Running it again is fine.
  EXPECT_TRUE(MurmelioPaths::createStandardDirectories());
}

TEST(Containers, AFolderThatCannotBeMadeIsReported) {
  testsupport::writeFile(testsupport::home() / "group", "a file where a folder belongs");
  std::string error;
  EXPECT_FALSE(MurmelioPaths::createStandardDirectories(&error));
  EXPECT_NE(error.find("group"), std::string::npos) << error;
}

TEST(Containers, TheCloudContainerComesFromTheEnvironmentOrTheSetting) {
  NSUserDefaults::standardUserDefaults().resetForTesting();
  ScopedEnv env;
  env.set("MURMELIO_CLOUD_DIR", std::nullopt);
  EXPECT_EQ(MurmelioPaths::cloudContainerDirectory(), std::nullopt);

  NSUserDefaults::standardUserDefaults().setObject("/sync/from-setting", MurmelioPaths::kCloudDirectoryKey);
  EXPECT_EQ(MurmelioPaths::cloudContainerDirectory(), "/sync/from-setting");

  env.set("MURMELIO_CLOUD_DIR", "/sync/from-env/");
  EXPECT_EQ(MurmelioPaths::cloudContainerDirectory(), "/sync/from-env");

  env.set("MURMELIO_CLOUD_DIR", "");
  NSUserDefaults::standardUserDefaults().setObject("", MurmelioPaths::kCloudDirectoryKey);
  EXPECT_EQ(MurmelioPaths::cloudContainerDirectory(), std::nullopt);
  NSUserDefaults::standardUserDefaults().resetForTesting();
}

// Atomic saves killed midway leave ".NAME.tmp-XXXXXX" files, repairs of audio files
// ".NAME.tmp-XXXXXX.EXT"; only those of an earlier process, in the library and documents folders at
// any depth, are removed.
TEST(Containers, StaleTemporaryFilesOfInterruptedSavesAreRemovedAndNothingElse) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(MurmelioPaths::createStandardDirectories());
  const std::string lib = MurmelioPaths::libraryDirectory(), docs = MurmelioPaths::documentsDirectory();
  const auto before = fs::file_time_type::clock::now() - std::chrono::hours(1);
  testsupport::TempDir outside;
  const struct {
    std::string path;
    bool older;  // than this process
    bool removed;
  } cases[] = {
      {lib + "/Preferences/.settings.plist.tmp-a1B2c3", true, true},
      {lib + "/.read.plist.tmp-Zz9Yy8", true, true},
      {docs + "/Talks/2024/.Properties.plist.tmp-000000", true, true},
      {docs + "/.Take 1.m4a.tmp-Qx81Lm.m4a", true, true},
      {docs + "/Talks/.Talk.mp4.tmp-a1b2c3.mp4", true, true},
      {docs + "/.Take 1.m4a.tmp-Qx81Lm.mp4", true, false},  // not the name's extension
      {docs + "/.m4a.tmp-Qx81Lm.m4a", true, false},         // no name before the extension
      {docs + "/.Take 1.m4a.tmp-Qx81L.m4a", true, false},
      {lib + "/.read.plist.tmp-Zz9Yy7", false, false},  // a writer of this process may still hold it
      {lib + "/read.plist.tmp-Zz9Yy8", true, false},    // not hidden
      {lib + "/.read.plist.tmp-Zz9Yy", true, false},    // five characters, not six
      {lib + "/.read.plist.tmp-Zz9-y8", true, false},
      {lib + "/.read.plist.bak-Zz9Yy8", true, false},
      {lib + "/.read.plist.tmp-Zz9Yy8.bak", true, false},
      {lib + "/..tmp-abcdef", true, false},             // no name before the mark
      {MurmelioPaths::temporaryDirectory() + "/.x.plist.tmp-abcdef", true, false},
      {(outside / ".linked.plist.tmp-abcdef").string(), true, false},  // only reached through a link
  };
  for (const auto& c : cases) {
    testsupport::writeFile(c.path, "half a save");
    if (c.older) fs::last_write_time(c.path, before);
  }
  fs::create_directories(lib + "/.folder.tmp-abcdef");
  fs::last_write_time(lib + "/.folder.tmp-abcdef", before);
  fs::create_directory_symlink(outside.path(), docs + "/link");

  EXPECT_EQ(MurmelioPaths::removeStaleTemporaryFiles(), 5u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
  EXPECT_TRUE(fs::is_directory(lib + "/.folder.tmp-abcdef"));
  EXPECT_EQ(MurmelioPaths::removeStaleTemporaryFiles(), 0u);
}

}  // namespace
