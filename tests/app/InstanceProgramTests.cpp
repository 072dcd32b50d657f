// One murmelio per user: a second process hands its files and quick actions to the running one
// over the private socket and exits; an unknown action is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "tests/app/Program.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::Program;

TEST(InstanceProgram, ASecondProcessHandsItsRequestToTheRunningOne) {
  testsupport::TempDir dir;
  const std::string home = (dir.path() / "home").string();
  const std::map<std::string, std::string> env{{"MURMELIO_HOME", home}, {"XDG_RUNTIME_DIR", ""}};
  Program first(testsupport::murmelioBinary(), {"--headless"}, env);
  ASSERT_TRUE(first.waitForLine("data folder")) << first.output();

  const fs::path socket = fs::path(home) / "run" / "murmelio.socket";
  struct stat st {};
  ASSERT_EQ(stat(socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(socket.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  struct Case {
    const char* type;
    int status;
  };
  for (const Case& c : {Case{"record", 0}, Case{"pause-record", 0}, Case{"stop-record", 0}, Case{"pause-play", 0},
                        Case{"bogus", 2}}) {
    SCOPED_TRACE(c.type);
    auto status = testsupport::runCommand({testsupport::murmelioBinary(), "--action", c.type}, env);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, c.status);
    if (c.status == 0) {
      EXPECT_TRUE(first.waitForLine(std::string("Quick action ") + c.type)) << first.output();
    }
  }

  // An opened file goes to the library of the running instance.
  const fs::path outside = dir.path() / "take.wav";
  testsupport::writeFile(outside, testsupport::silentWav(8000, 800));
  auto status = testsupport::runCommand({testsupport::murmelioBinary(), outside.string()}, env);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  const fs::path imported = fs::path(home) / "Documents" / "take.wav";
  for (int i = 0; i < 500 && !fs::exists(imported); ++i) first.waitForLine("\x01", 0.01);
  EXPECT_TRUE(fs::exists(imported));
  EXPECT_TRUE(fs::exists(outside)) << "copied: a file opened from elsewhere stays with its owner";

  first.signal(SIGTERM);
  auto end = first.waitForExit();
  ASSERT_TRUE(end.has_value());
  EXPECT_TRUE(WIFEXITED(*end) && WEXITSTATUS(*end) == 0) << first.output();
  EXPECT_FALSE(fs::exists(socket)) << "the socket goes with the instance";
}
