// A take recorded through the window from the virtual input holds what the record panel's clock
// showed: stopped once the clock reads "0:02", the decoded file lasts at least two seconds and no
// more than the time between the clicks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "tests/app/AppWindow.h"
#include "tests/app/LibraryWindowTest.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::AppWindow;
using testsupport::ViewTree;

// The decoded length of `file` in seconds, as ffmpeg decodes it; -1 when it cannot.
double decodedSeconds(const fs::path& file, const fs::path& raw) {
  const std::string command = "ffmpeg -loglevel error -y -i '" + file.string() + "' -ac 1 -ar 48000 -f f32le '" +
                              raw.string() + "'";
  if (std::system(command.c_str()) != 0) return -1;
  return double(fs::file_size(raw)) / sizeof(float) / 48000;
}

class VirtualTakeProgram : public testsupport::LibraryWindowTest {};

TEST_F(VirtualTakeProgram, ATakeStoppedAtTwoSecondsOnThePanelsClockHoldsTwoSeconds) {
  SKIP_UNDER_SANITIZERS() << "timed against the clock only in the plain build";
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  ViewTree tree = app->tree();
  const testsupport::ViewNode* record = tree.findImage("large_record");
  ASSERT_NE(record, nullptr) << tree.dump();
  const auto recorded = Clock::now();
  ASSERT_TRUE(app->click(*record));
  tree = expectTree(testsupport::recordedTwoSeconds, "the clock reads two seconds");
  ASSERT_FALSE(HasFailure());
  const auto shown = Clock::now();
  ASSERT_TRUE(app->click(*tree.findImage("large_stop")));
  const auto stopped = Clock::now();
  std::set<std::string> taken;
  ASSERT_TRUE(AppWindow::waitUntil([&] { return !(taken = testsupport::filesIn(documents())).empty(); }, 30))
      << "no take was filed\n" << app->program().output();
  const fs::path take = documents() / *taken.begin();
  // The file is finished once its length stops changing.
  AppWindow::waitUntil([&] {
    const uintmax_t before = fs::file_size(take);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return before > 0 && before == fs::file_size(take);
  }, 30);
  const double length = decodedSeconds(take, dir.path() / "take.raw");
  ASSERT_GT(length, 0) << "ffmpeg could not decode " << take;
  const double clicked = std::chrono::duration<double>(stopped - recorded).count();
  const double seen = std::chrono::duration<double>(shown - recorded).count();
  // The clock showed whole seconds recorded: the file holds them (less an encoder's frame at
  // most), and nothing the clicks did not span.
  EXPECT_GE(length, 2.0 - 0.03) << take << ": the clock read 0:02 " << seen << " s after Record";
  EXPECT_LE(length, clicked + 0.05) << take << ": " << clicked << " s between the clicks";
}

}  // namespace
