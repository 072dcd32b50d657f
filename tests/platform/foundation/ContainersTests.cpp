// Where the data lives: the data home and its folders, the XDG fallbacks and the cloud container.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/TemporaryFiles.h"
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

// Writers killed midway (atomic saves, tag writes, repairs of takes) leave their temporary files;
// the start-up clean-up removes those of an earlier process, wherever they lie, and never a file it
// did not make, whatever its name.
TEST(Containers, StaleTemporaryFilesOfInterruptedWritersAreRemovedAndNothingElse) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(MurmelioPaths::createStandardDirectories());
  const std::string lib = MurmelioPaths::libraryDirectory(), docs = MurmelioPaths::documentsDirectory();
  const auto before = fs::file_time_type::clock::now() - std::chrono::hours(1);
  testsupport::TempDir outside;
  const std::string longName = std::string(240, 'n') + ".m4a";
  fs::create_directories(docs + "/Talks/2024");
  struct Case {
    std::string target;  // a writer's temporary file beside it; "" for a file made by hand at `path`
    std::string suffix;
    std::string path;
    bool older;  // than this process
    bool removed;
  };
  std::vector<Case> cases = {
      {lib + "/Preferences/settings.plist", "", "", true, true},
      {lib + "/read.plist", "", "", true, true},
      {docs + "/Talks/2024/Properties.plist", "", "", true, true},
      {docs + "/Take 1.m4a", ".m4a", "", true, true},
      {docs + "/" + longName, ".m4a", "", true, true},  // its name cut to fit
      {outside.path().string() + "/Take.wav", "", "", true, true},  // outside the data home
      {lib + "/read.plist", "", "", false, false},  // a writer of this process may still hold it
      // A user's files named like temporary files: imports, copies, downloads.
      {"", "", docs + "/.take.mp3.tmp-ABC123.mp3", true, false},
      {"", "", docs + "/.Take 1.m4a.tmp-Qx81Lm.m4a", true, false},
      {"", "", lib + "/.read.plist.tmp-Zz9Yy8", true, false},
  };
  for (auto& c : cases) {
    if (!c.target.empty()) {
      const int fd = TemporaryFiles::create(c.target, c.suffix, c.path);
      ASSERT_GE(fd, 0) << c.target << ": " << strerror(errno);
      ASSERT_EQ(::write(fd, "half", 4), 4);
      ::close(fd);  // the writer is killed here: its file is never renamed or removed
      EXPECT_LE(fs::path(c.path).filename().string().size(), 255u);
    } else {
      testsupport::writeFile(c.path, "the user's");
    }
    if (c.older) fs::last_write_time(c.path, before);
  }
  // A temporary file that was renamed into place and a user's file later given its old name.
  std::string finished;
  const int fd = TemporaryFiles::create(docs + "/Talk.wav", "", finished);
  ASSERT_GE(fd, 0);
  ::close(fd);
  fs::rename(finished, docs + "/Talk.wav");
  TemporaryFiles::finished(finished);
  testsupport::writeFile(finished, "the user's");
  fs::last_write_time(finished, before);
  cases.push_back({"", "", finished, true, false});

  EXPECT_EQ(MurmelioPaths::removeStaleTemporaryFiles(), 6u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
  EXPECT_TRUE(fs::exists(docs + "/Talk.wav"));
  EXPECT_EQ(MurmelioPaths::removeStaleTemporaryFiles(), 0u);
  const auto left = TemporaryFiles::unfinished();
  EXPECT_EQ(left.size(), 1u) << "only the fresh one stays in the journal";
}

}  // namespace
