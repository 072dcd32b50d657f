// The real murmelio window on a private X server, used as a new user would with xdotool: record
// from the panel and see the take in the list, open a folder, play a row and drag the position
// slider, rename in place, move to the trash and put back, open the moments list, and the import
// plug-in's copies taken in when the window becomes active again. After each step the library
// folder on disk is checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/app/AppWindow.h"
#include "tests/app/LibraryWindowTest.h"
#include "tests/app/Program.h"
#include "tests/app/X11Window.h"
#include "tests/support/FullDisk.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::AppWindow;
using testsupport::filesIn;
using testsupport::ViewNode;
using testsupport::ViewTree;

// Every path below `folder` whose file name is `name`.
std::vector<fs::path> findBelow(const fs::path& folder, const std::string& name) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() == name) found.push_back(it->path());
  return found;
}

const ViewNode* slider(const ViewTree& tree) { return tree.findText("MarkerScrubber", ""); }

// A slider's value as a fraction of its range, or -1.
double sliderFraction(const ViewNode* node) { return node ? node->fraction() : -1; }

class LibraryProgram : public testsupport::LibraryWindowTest {};

TEST_F(LibraryProgram, ATakeIsRecordedPlayedFromItsFolderRenamedAndTrashedThroughTheWindow) {
  // A minute of audio in a folder, long enough that a position past a quarter can only come from
  // the drag.
  testsupport::writeFile(documents() / "Talks" / "Lecture.wav", testsupport::silentWav(8000, 60 * 8000));
  const auto lectureSize = fs::file_size(documents() / "Talks" / "Lecture.wav");
  start();
  if (IsSkipped() || HasFatalFailure()) return;

  // Record about two seconds from the panel, then stop: the take is a file of the device root and
  // a row of the list.
  ViewTree tree = app->tree();
  ASSERT_TRUE(app->click(*tree.findImage("large_record")));
  tree = expectTree(testsupport::recordedTwoSeconds, "recording for two seconds");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(app->click(*tree.findImage("large_stop")));
  std::set<std::string> taken;
  ASSERT_TRUE(AppWindow::waitUntil([&] { return !(taken = filesIn(documents())).empty(); }))
      << "the take was not filed in " << documents() << "\n" << app->program().output();
  ASSERT_EQ(taken.size(), 1u);
  const fs::path take = documents() / *taken.begin();
  const std::string takeName = take.stem().string();
  // The name can be typed in a shell: the time's no-break spaces became plain ones.
  EXPECT_EQ(takeName.find("\u202F"), std::string::npos) << takeName;
  EXPECT_EQ(takeName.find("\u00A0"), std::string::npos) << takeName;
  EXPECT_GT(fs::file_size(take), 1000u) << take;
  expectRow(takeName);
  ASSERT_TRUE(fs::is_directory(documents() / "Talks"));

  // Open the folder and play its recording by clicking the row.
  tree = expectRow("Talks");
  ASSERT_TRUE(app->click(*nameLabel(tree, "Talks")));
  // The first click puts the recording in the playback panel (nothing was playing); the second
  // click on the panel's current recording plays it.
  tree = expectRow("Lecture");
  ASSERT_TRUE(app->click(*nameLabel(tree, "Lecture")));
  tree = expectTree(
      [](const ViewTree& t) {
        return t.findText("UILabel", "Lecture") && sliderFraction(slider(t)) == 0 && t.findImage("large_play");
      },
      "the playback panel shows the recording");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(app->click(*nameLabel(tree, "Lecture")));
  tree = expectTree(
      [](const ViewTree& t) {
        double f = sliderFraction(slider(t));
        return t.findText("UILabel", "Lecture") && f > 0 && f < 0.2 && t.findImage("large_pause");
      },
      "the playback panel plays the recording from its start");
  ASSERT_FALSE(HasFailure());

  // Drag the position slider's thumb to the middle of its track.
  const ViewNode* position = slider(tree);
  int thumbX = 0, thumbY = 0;
  ASSERT_EQ(std::sscanf(position->word("thumb").value_or("").c_str(), "%d,%d", &thumbX, &thumbY), 2) << tree.dump();
  ASSERT_TRUE(app->drag(thumbX, thumbY, position->x + position->width / 2, thumbY));
  tree = expectTree(
      [](const ViewTree& t) {
        double f = sliderFraction(slider(t));
        return f > 0.3 && f < 0.75;
      },
      "the position follows the drag to the middle");
  const double dropped = sliderFraction(slider(tree));
  expectTree([dropped](const ViewTree& t) { return sliderFraction(slider(t)) > dropped + 0.01; },
             "playing goes on from there");
  EXPECT_EQ(fs::file_size(documents() / "Talks" / "Lecture.wav"), lectureSize) << "playing leaves the file as it was";

  // Rename it in place: hold the row until its name becomes a field, type, Return.
  tree = expectRow("Lecture");
  const ViewNode* label = nameLabel(tree, "Lecture");
  ASSERT_TRUE(app->pointerDown(label->centerX(), label->centerY()));
  tree = expectTree([](const ViewTree& t) { return t.findText("UITextField", "Lecture") != nullptr; },
                    "holding the row opens its name for editing");
  ASSERT_TRUE(app->pointerUp());
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(app->key("ctrl+a"));
  ASSERT_TRUE(app->type("Keynote"));
  ASSERT_TRUE(app->key("Return"));
  expectTree([](const ViewTree& t) { return nameLabel(t, "Keynote") && !t.findText("UITextField", ""); },
             "the row shows the new name");
  expectTree(
      [](const ViewTree& t) {
        auto title = t.find([&t](const ViewNode& n) {
          return n.type == "UILabel" && n.text() == "Keynote" && !t.ancestor(t.indexOf(&n), "RecordCell");
        });
        return title && slider(t);
      },
      "the playback panel shows the new name");
  EXPECT_TRUE(AppWindow::waitUntil([&] { return fs::exists(documents() / "Talks" / "Keynote.wav"); }))
      << "renamed on disk\n" << app->program().output();
  EXPECT_FALSE(fs::exists(documents() / "Talks" / "Lecture.wav"));

  // Move it to the trash with the row's first swipe action.
  swipeAndClick("Keynote", 0);
  expectTree([](const ViewTree& t) { return !recordRow(t, "Keynote"); }, "the trashed row leaves the list");
  EXPECT_TRUE(AppWindow::waitUntil([&] { return !fs::exists(documents() / "Talks" / "Keynote.wav"); }));
  auto trashed = findBelow(home() / "Library", "Keynote.wav");
  ASSERT_EQ(trashed.size(), 1u) << "the file is kept in the trash";
  EXPECT_EQ(fs::file_size(trashed[0]), lectureSize);
  EXPECT_TRUE(fs::exists(take)) << "the take stays";

  quit();
}

// A take that fills the disk under the library: the user is told, and what was written until then
// is a row of the list at once (before, it showed only after the next launch).
TEST_F(LibraryProgram, ATakeThatFillsTheDiskIsListedAtOnceAndTheUserIsTold) {
  chooseRecordingFormat("WAV");
  fs::create_directories(documents());
  testsupport::SmallDisk disk(documents());  // 256 KiB: full within two seconds of WAV
  if (!disk.mounted()) SKIP_WITHOUT_SERVICE() << "no volume of its own can be mounted here";
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  ViewTree tree = app->tree();
  ASSERT_TRUE(app->click(*tree.findImage("large_record")));
  tree = expectTree([](const ViewTree& t) { return t.findText("", "The recording failed") && t.findText("AlertAction", "OK"); },
                    "the failure is shown");
  ASSERT_FALSE(HasFailure());
  std::set<std::string> taken = filesIn(documents());
  ASSERT_EQ(taken.size(), 1u) << "the take stays on disk";
  const fs::path take = documents() / *taken.begin();
  EXPECT_GT(fs::file_size(take), 100u * 1024) << take;
  ASSERT_TRUE(app->click(*tree.findText("AlertAction", "OK")));
  expectRow(take.stem().string());
  quit();
}

TEST_F(LibraryProgram, ATrashedRecordingIsPutBackFromTheTrashListAndTheMomentsListShowsIt) {
  testsupport::writeFile(documents() / "Memo.wav", testsupport::silentWav(8000, 8000));
  start();
  if (IsSkipped() || HasFatalFailure()) return;

  swipeAndClick("Memo", 0);
  expectTree([](const ViewTree& t) { return !recordRow(t, "Memo"); }, "the trashed row leaves the list");
  ASSERT_TRUE(AppWindow::waitUntil([&] { return !fs::exists(documents() / "Memo.wav"); }));
  ASSERT_EQ(findBelow(home() / "Library", "Memo.wav").size(), 1u);

  // The trash is the last segment; its row's inner action puts the recording back.
  openSegment(4);
  expectRow("Memo");
  swipeAndClick("Memo", 1);
  expectTree([](const ViewTree& t) { return !recordRow(t, "Memo"); }, "the put-back row leaves the trash list");
  EXPECT_TRUE(AppWindow::waitUntil([&] { return fs::exists(documents() / "Memo.wav"); }))
      << "put back into its folder\n" << app->program().output();
  EXPECT_TRUE(findBelow(home() / "Library", "Memo.wav").empty()) << "nothing of it stays in the trash";
  EXPECT_EQ(fs::file_size(documents() / "Memo.wav"), testsupport::silentWav(8000, 8000).size());

  // The calendar segment: a click on the month's title opens the moments list of that month, which
  // shows today's recording.
  openSegment(3);
  auto monthTitle = [](const ViewTree& t) -> const ViewNode* {
    auto button = t.find([&t](const ViewNode& n) {
      return n.type == "UIButton" && !n.text().empty() && t.ancestor(t.indexOf(&n), "MonthGridHeaderCell");
    });
    return button ? &t.nodes()[*button] : nullptr;
  };
  ViewTree tree = expectTree([&](const ViewTree& t) { return monthTitle(t) != nullptr; }, "the month grid's title");
  ASSERT_TRUE(monthTitle(tree));
  ASSERT_TRUE(app->click(*monthTitle(tree)));
  expectTree([](const ViewTree& t) {
    auto label = t.find([](const ViewNode& n) { return n.type == "UILabel" && n.text() == "Memo"; });
    return label && t.ancestor(*label, "MomentCell");
  }, "the moments list shows the recording");

  app->program().signal(SIGTERM);
  EXPECT_TRUE(app->program().waitForExit(30).has_value());
}

TEST_F(LibraryProgram, TheRunningApplicationImportsThePlugInsCopiesWhenItBecomesActiveAgain) {
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  const fs::path group = home() / "group", import = group / "Import";
  testsupport::writeFile(dir.path() / "a" / "memo.wav", testsupport::silentWav(8000, 800));
  testsupport::writeFile(dir.path() / "b" / "memo.wav", testsupport::silentWav(8000, 1600));
  testsupport::writeFile(dir.path() / "take.wav", testsupport::silentWav(8000, 2400));
  // A copy the plug-in is still writing: it has its temporary name in the group folder.
  testsupport::writeFile(group / ".import-Ab12Cd", testsupport::silentWav(8000, 400));

  // The plug-in cannot reach the application's socket (another runtime folder): the copies wait
  // for the application to become active.
  std::string out;
  fs::create_directories(dir.path() / "elsewhere");
  auto status = testsupport::runCommand(
      {testsupport::importBinary(), (dir.path() / "a" / "memo.wav").string(), (dir.path() / "b" / "memo.wav").string(),
       (dir.path() / "take.wav").string()},
      {{"MURMELIO_HOME", home().string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
       {"XDG_RUNTIME_DIR", (dir.path() / "elsewhere").string()}},
      &out, 30);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(filesIn(import), (std::set<std::string>{"memo.wav", "memo 1.wav", "take.wav"}))
      << "the copies wait in the Import folder";

  // The window loses the focus and gets it back: the application becomes active again.
  ASSERT_TRUE(testsupport::setInputFocus(app->display(), 0));
  ASSERT_TRUE(testsupport::setInputFocus(app->display(), app->windowId()));
  EXPECT_TRUE(AppWindow::waitUntil([&] { return filesIn(import).empty(); }))
      << "the Import folder is drained\n" << app->program().output();
  EXPECT_EQ(filesIn(documents()), (std::set<std::string>{"memo.wav", "memo 1.wav", "take.wav"}));
  EXPECT_EQ(fs::file_size(documents() / "memo 1.wav"), testsupport::silentWav(8000, 1600).size());
  for (const char* name : {"memo", "memo 1", "take"}) expectRow(name);
  EXPECT_TRUE(fs::exists(group / ".import-Ab12Cd")) << "a copy in progress is left alone";
  EXPECT_TRUE(findBelow(documents(), ".import-Ab12Cd").empty()) << "and not imported";

  app->program().signal(SIGTERM);
  EXPECT_TRUE(app->program().waitForExit(30).has_value());
}

// The plug-in hands its copy to the running application over its instance socket: the row comes
// while another window has the focus, without the application becoming active again.
TEST_F(LibraryProgram, TheRunningApplicationTakesInThePlugInsCopyWithoutTheFocus) {
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(testsupport::setInputFocus(app->display(), 0));
  expectTree([](const ViewTree& t) { return t.dump().rfind("application state: inactive", 0) == 0; },
             "the application is inactive");
  testsupport::writeFile(dir.path() / "handed.wav", testsupport::silentWav(8000, 800));
  std::string out;
  auto status = testsupport::runCommand({testsupport::importBinary(), (dir.path() / "handed.wav").string()},
                                        {{"MURMELIO_HOME", home().string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
                                         {"XDG_RUNTIME_DIR", ""}},
                                        &out, 30);
  ASSERT_EQ(status, 0) << out;
  ViewTree tree = expectRow("handed");
  EXPECT_EQ(tree.dump().rfind("application state: inactive", 0), 0u) << "still without the focus";
  EXPECT_TRUE(fs::exists(documents() / "handed.wav"));
  EXPECT_TRUE(filesIn(home() / "group" / "Import").empty());
  app->program().signal(SIGTERM);
  EXPECT_TRUE(app->program().waitForExit(30).has_value());
}

}  // namespace

// A playlist made in edit mode, played from a row's icon, its share sheet cancelled and an entry
// removed by its row action: the files stay where they are.
TEST_F(LibraryProgram, APlaylistIsPlayedFromARowsIconSharedAndThinnedThroughTheWindow) {
  for (const char* name : {"Alpha", "Beta", "Gamma"})
    testsupport::writeFile(documents() / "Tour" / (std::string(name) + ".wav"), testsupport::silentWav(8000, 30 * 8000));
  start();
  if (IsSkipped() || HasFatalFailure()) return;

  ViewTree tree = expectRow("Tour");
  ASSERT_TRUE(app->click(*nameLabel(tree, "Tour")));
  expectRow("Gamma");
  tree = expectTree([](const ViewTree& t) { return t.findText("", "Edit") != nullptr; }, "the folder's Edit item");
  ASSERT_TRUE(app->click(*tree.findText("", "Edit")));
  expectTree([](const ViewTree& t) { return t.findText("", "Done") != nullptr; }, "edit mode");
  for (const char* name : {"Alpha", "Gamma"}) {
    tree = expectRow(name);
    ASSERT_TRUE(app->click(*nameLabel(tree, name)));
  }
  auto playItem = [](const ViewTree& t) -> const ViewNode* {
    auto found = t.find([](const ViewNode& n) { return n.quoted("item") && n.word("image") == "play" && !n.disabled(); });
    return found ? &t.nodes()[*found] : nullptr;
  };
  tree = expectTree([&](const ViewTree& t) { return playItem(t) != nullptr; }, "the toolbar's play item is enabled");
  ASSERT_TRUE(playItem(tree));
  ASSERT_TRUE(app->click(*playItem(tree)));
  // The playlist plays its first entry with the panel in its playlist mode (up and down buttons).
  expectTree([](const ViewTree& t) { return t.findImage("up") && t.findImage("down") && t.findImage("large_pause"); },
             "the playlist plays its first entry");
  ASSERT_FALSE(HasFailure());

  // The play icon of a row plays that entry within the playlist.
  tree = expectRow("Alpha");
  const ViewNode* alpha = recordRow(tree, "Alpha");
  auto icon = tree.find([](const ViewNode& n) { return n.type == "UIButton"; }, tree.indexOf(alpha));
  ASSERT_TRUE(icon) << tree.dump();
  ASSERT_TRUE(app->click(tree.nodes()[*icon]));
  expectTree(
      [](const ViewTree& t) {
        auto title = t.find([&t](const ViewNode& n) {
          return n.type == "UILabel" && n.text() == "Alpha" && !t.ancestor(t.indexOf(&n), "RecordCell");
        });
        return title && t.findImage("large_pause");
      },
      "the playback panel plays the pressed entry");

  // The panel's share button opens the titled share sheet; its Cancel closes it.
  auto shareItem = [](const ViewTree& t) -> const ViewNode* {
    auto found = t.find([](const ViewNode& n) { return n.quoted("item") && n.word("image") == "share"; });
    return found ? &t.nodes()[*found] : nullptr;
  };
  tree = expectTree([&](const ViewTree& t) { return shareItem(t) != nullptr; }, "the panel's share button");
  ASSERT_TRUE(shareItem(tree));
  ASSERT_TRUE(app->click(*shareItem(tree)));
  tree = expectTree([](const ViewTree& t) { return t.findText("", "Cancel") && t.findText("", "Open With…"); },
                    "the share sheet with its Cancel row");
  ASSERT_TRUE(tree.findText("", "Cancel"));
  ASSERT_TRUE(app->click(*tree.findText("", "Cancel")));
  expectTree([](const ViewTree& t) { return !t.findText("", "Cancel"); }, "the share sheet closes");

  // The remove action takes the entry out of the playlist, not off the disk.
  swipeAndClick("Gamma", 0);
  expectTree([](const ViewTree& t) { return !recordRow(t, "Gamma") && recordRow(t, "Alpha"); }, "the removed entry's row goes");
  EXPECT_TRUE(fs::exists(documents() / "Tour" / "Gamma.wav"));

  app->program().signal(SIGTERM);
  EXPECT_TRUE(app->program().waitForExit(30).has_value());
}

// The settings' Location list offers the cloud folder only when one is configured, under its
// desktop name.
class LocationProgram : public LibraryProgram, public testing::WithParamInterface<bool> {};

TEST_P(LocationProgram, TheLocationListOffersTheCloudFolderOnlyWhenOneIsConfigured) {
  const bool configured = GetParam();
  testsupport::TempDir container;
  if (configured) setenv("MURMELIO_CLOUD_DIR", container.path().c_str(), 1);
  start();
  unsetenv("MURMELIO_CLOUD_DIR");
  if (IsSkipped() || HasFatalFailure()) return;
  ViewTree tree = expectTree([](const ViewTree& t) { return t.findText("UILabel", "Location") != nullptr; },
                             "the settings' Location row");
  ASSERT_TRUE(tree.findText("UILabel", "Location"));
  ASSERT_TRUE(app->click(*tree.findText("UILabel", "Location")));
  // The choices read in capitals.
  tree = expectTree([](const ViewTree& t) { return t.findText("UILabel", "COMPUTER") != nullptr; },
                    "the Location list with this computer");
  EXPECT_EQ(configured, tree.findText("UILabel", "CLOUD FOLDER") != nullptr) << tree.dump();
  EXPECT_FALSE(tree.findText("UILabel", "ICLOUD DRIVE"));

  app->program().signal(SIGTERM);
  EXPECT_TRUE(app->program().waitForExit(30).has_value());
}

INSTANTIATE_TEST_SUITE_P(CloudFolder, LocationProgram, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Configured" : "None"; });
