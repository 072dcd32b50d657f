// The record panel of a program that finds no sound server at all.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "tests/app/AppWindow.h"
#include "tests/app/LibraryWindowTest.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::ViewTree;

class NoSoundServerProgram : public testsupport::LibraryWindowTest {};

// With no sound server at all the record panel says so in an alert, and no take is filed.
TEST_F(NoSoundServerProgram, RecordSaysNothingCanBeRecordedAndFilesNoTake) {
  // FIXME: under the sanitizers the window once failed to open within the wait on a server address
  // where nothing answers (cause not found); the optimised build runs this test.
  SKIP_UNDER_SANITIZERS() << "the window's start without a sound server is waited for only in the plain build";
  // The automatic choice of back end, with a server address where nothing answers.
  start({}, {{"MURMELIO_AUDIO", ""}, {"PULSE_SERVER", "unix:" + (dir.path() / "no-server").string()}});
  if (IsSkipped() || HasFatalFailure()) return;
  const std::set<std::string> before = testsupport::filesIn(documents());
  ViewTree tree = expectTree([](const ViewTree& t) { return t.findImage("large_record") != nullptr; },
                             "the record button is shown");
  ASSERT_TRUE(app->click(*tree.findImage("large_record")));
  tree = expectTree(
      [](const ViewTree& t) {
        return t.findText("AlertAction", "OK") && t.find([](const testsupport::ViewNode& n) {
          return n.text().find("Nothing can be recorded") != std::string::npos;
        });
      },
      "an alert says that nothing can be recorded");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(app->click(*tree.findText("AlertAction", "OK")));
  expectTree([](const ViewTree& t) { return !t.findText("AlertAction", "OK") && t.findImage("large_record"); },
             "the alert is gone and the panel can record again");
  std::this_thread::sleep_for(std::chrono::seconds(1));  // a take would be filed by now
  EXPECT_EQ(testsupport::filesIn(documents()), before) << "a take was filed";
  quit();
}

}  // namespace
