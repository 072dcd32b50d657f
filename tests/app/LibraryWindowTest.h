#pragma once
// The program tests that work through the library's lists in the real window: the fixture starts
// the application past the theme chooser of a first start, waits for conditions on its view tree
// and finds the list's rows by the names they show.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/app/AppWindow.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

// The regular files directly in `folder`.
std::set<std::string> filesIn(const std::filesystem::path& folder);

// The list row (a RecordCell) whose name label reads `name`.
const ViewNode* recordRow(const ViewTree& tree, const std::string& name);
// The label showing that row's name (clicking it taps the row, not its play button).
const ViewNode* nameLabel(const ViewTree& tree, const std::string& name);

// The recording panel has recorded for two seconds or more and its stop button takes a click.
bool recordedTwoSeconds(const ViewTree& tree);

// The application with its data in a home of the test's own.
class LibraryWindowTest : public testing::Test {
 protected:
  std::filesystem::path home() const { return dir.path() / "home"; }
  std::filesystem::path documents() const { return home() / "Documents"; }
  // Before start(): the settings the application finds choose `format` ("WAV") for new takes.
  void chooseRecordingFormat(const std::string& format);

  // Starts the application and closes the theme chooser a first start shows over the library.
  // `environment`: more variables of the program's (e.g. its sound server).
  void start(const std::vector<std::string>& arguments = {},
             const std::map<std::string, std::string>& environment = {});
  // Waits for `condition` on the tree; fails the test with the last tree when it does not come.
  ViewTree expectTree(const std::function<bool(const ViewTree&)>& condition, const std::string& what,
                      double seconds = 20);
  ViewTree expectRow(const std::string& name);
  // Drags across the row named `name` towards its leading side and clicks its open action
  // `index` (the first is outermost).
  void swipeAndClick(const std::string& name, size_t index);
  // Asks for the view tree one request after another for `seconds`: the longest any request waited
  // for its answer, measured from outside (the window's thread answers between its events: one that
  // waits on something answers late). `last` gets the last tree answered.
  double longestAnswer(double seconds, ViewTree* last = nullptr);
  // Clicks the enabled button showing `image` once it shows (fails the test when it does not);
  // the click's moment, halfway through the click's request.
  std::chrono::steady_clock::time_point clickImage(const std::string& image);
  // Clicks segment `index` of the library home's segmented control.
  void openSegment(int index);
  // Ends the application with SIGTERM; it must exit with status 0.
  void quit();

  // Shown each tree while expectTree waits; true when it clicked something out of the way (the
  // tree is then asked for again).
  virtual bool clearAway(const ViewTree&) { return false; }
  // For clearAway: declines the review prompt that may come up over anything after a take.
  bool declineReviewPrompt(const ViewTree& tree);

  TempDir dir;
  std::unique_ptr<AppWindow> app;
};

}  // namespace testsupport
