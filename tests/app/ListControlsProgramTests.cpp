// The library's lists, their search and in-place renaming in the real murmelio window on a private
// X server, used with xdotool as a user would: each swipe button of a row does its own thing, the
// search opens with Ctrl+F and is left with its Cancel button or Escape, End reaches the end of a
// long list, and a rename is cancelled, refused with a reason, or done (the file on disk follows).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/app/AppWindow.h"
#include "tests/app/LibraryWindowTest.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::AppWindow;
using testsupport::ViewNode;
using testsupport::ViewTree;

// The field of an in-place rename, inside a row.
const ViewNode* renameField(const ViewTree& tree) {
  auto field = tree.find([&tree](const ViewNode& n) {
    return n.type == "UITextField" && tree.ancestor(tree.indexOf(&n), "RecordCell");
  });
  return field ? &tree.nodes()[*field] : nullptr;
}

// The library list's search field, when the search bar is shown.
const ViewNode* searchField(const ViewTree& tree) {
  auto field = tree.find([&tree](const ViewNode& n) {
    return n.type == "UITextField" && tree.ancestor(tree.indexOf(&n), "UISearchBar");
  });
  return field ? &tree.nodes()[*field] : nullptr;
}

class ListControlsProgram : public testsupport::LibraryWindowTest {};

TEST_F(ListControlsProgram, EachSwipeButtonOfARecordingRunsItsOwnAction) {
  testsupport::writeFile(documents() / "Memo.wav", testsupport::silentWav(8000, 8000));
  start();
  if (IsSkipped() || HasFatalFailure()) return;

  // The third button renames in place; Escape gives the name back.
  swipeAndClick("Memo", 2);
  ViewTree tree = expectTree([](const ViewTree& t) { return renameField(t) && renameField(t)->text() == "Memo"; },
                             "the rename button opens the row's name for editing");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(app->key("ctrl+a"));
  ASSERT_TRUE(app->type("Other"));
  ASSERT_TRUE(app->key("Escape"));
  expectTree([](const ViewTree& t) { return !renameField(t) && nameLabel(t, "Memo"); },
             "Escape ends the rename with the name as it was");
  EXPECT_TRUE(fs::exists(documents() / "Memo.wav"));
  EXPECT_FALSE(fs::exists(documents() / "Other.wav"));

  // The second opens the recording's sheet, the fourth the share list (a list of its own); neither
  // touches the file. Each is presented over the window, beside the window's content.
  for (const auto& [index, shareList] : {std::pair{size_t{1}, false}, std::pair{size_t{3}, true}}) {
    SCOPED_TRACE(index);
    swipeAndClick("Memo", index);
    tree = expectTree(
        [shareList = shareList](const ViewTree& t) {
          auto presented = t.overContent();
          return presented && (presented->type == "UITableView") == shareList;
        },
        shareList ? "the share list is presented" : "the recording's sheet is presented");
    ASSERT_FALSE(HasFailure());
    EXPECT_FALSE(renameField(tree));
    ASSERT_TRUE(app->key("Escape"));
    expectTree([](const ViewTree& t) { return !t.overContent() && !t.findText("RowAction", ""); },
               "Escape closes it, and the row's actions are closed");
    EXPECT_TRUE(fs::exists(documents() / "Memo.wav"));
  }

  // The first moves it to the trash.
  swipeAndClick("Memo", 0);
  expectTree([](const ViewTree& t) { return !recordRow(t, "Memo"); }, "the trashed row leaves the list");
  EXPECT_TRUE(AppWindow::waitUntil([&] { return !fs::exists(documents() / "Memo.wav"); }));
  quit();
}

TEST_F(ListControlsProgram, CtrlFOpensTheSearchWhichItsCancelButtonAndEscapeLeave) {
  testsupport::writeFile(documents() / "Alpha.wav", testsupport::silentWav(8000, 800));
  testsupport::writeFile(documents() / "Beta.wav", testsupport::silentWav(8000, 800));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  expectRow("Alpha");
  expectRow("Beta");

  for (const std::string& leave : std::vector<std::string>{"button", "Escape"}) {
    SCOPED_TRACE(leave);
    ASSERT_TRUE(app->key("ctrl+f"));
    expectTree([](const ViewTree& t) { return searchField(t) != nullptr; }, "Ctrl+F shows the search field");
    ASSERT_TRUE(app->type("alp"));
    ViewTree tree = expectTree(
        [](const ViewTree& t) {
          auto field = searchField(t);
          return field && field->text() == "alp" && nameLabel(t, "Alpha") && !nameLabel(t, "Beta");
        },
        "typing goes to the search field and filters the list");
    ASSERT_FALSE(HasFailure());
    if (leave == "button") {
      auto cancel = tree.find([&tree](const ViewNode& n) {
        return n.type == "UIButton" && n.text() == "Cancel" && tree.ancestor(tree.indexOf(&n), "UISearchBar");
      });
      ASSERT_TRUE(cancel) << "the search bar shows its Cancel button\n" << tree.dump();
      ASSERT_TRUE(app->click(tree.nodes()[*cancel]));
    } else {
      ASSERT_TRUE(app->key("Escape"));
    }
    expectTree(
        [](const ViewTree& t) {
          auto field = searchField(t);
          return (!field || field->text().empty()) && nameLabel(t, "Alpha") && nameLabel(t, "Beta") &&
                 !t.findText("UIButton", "Cancel");
        },
        "leaving the search shows every row again");
    ASSERT_FALSE(HasFailure());
  }
  quit();
}

TEST_F(ListControlsProgram, EndReachesTheLastRowOfFiveThousandAndHomeTheFirst) {
  // Folders, so that nothing needs reading to show them; their names and times sort with their
  // numbers, so the list's two ends are the first and the last whichever order it uses.
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (int i = 0; i < 5000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Folder %04d", i);
    fs::create_directories(documents() / name);
    fs::last_write_time(documents() / name, base + std::chrono::seconds(i));
  }
  start({"--phone"});
  if (IsSkipped() || HasFatalFailure()) return;
  auto extremes = [](const ViewTree& t) {
    return std::pair{nameLabel(t, "Folder 0000") != nullptr, nameLabel(t, "Folder 4999") != nullptr};
  };
  ViewTree tree = expectTree([&](const ViewTree& t) { return extremes(t).first != extremes(t).second; },
                             "the list shows one end of the folders");
  ASSERT_FALSE(HasFailure());
  const bool firstOnTop = extremes(tree).first;
  ASSERT_TRUE(app->key("End"));
  expectTree([&](const ViewTree& t) { return extremes(t) == std::pair{!firstOnTop, firstOnTop}; },
             "End shows the list's last row");
  ASSERT_TRUE(app->key("Home"));
  expectTree([&](const ViewTree& t) { return extremes(t) == std::pair{firstOnTop, !firstOnTop}; },
             "Home shows its first row again");
  quit();
}

TEST_F(ListControlsProgram, ARenameIsCancelledByAClickElsewhereRefusedWithAReasonAndDoneOnDisk) {
  testsupport::writeFile(documents() / "Memo.wav", testsupport::silentWav(8000, 8000));
  testsupport::writeFile(documents() / "Taken.wav", testsupport::silentWav(8000, 800));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  auto beginRename = [&] {
    ViewTree tree = expectRow("Memo");
    const ViewNode* label = nameLabel(tree, "Memo");
    ASSERT_TRUE(label);
    ASSERT_TRUE(app->pointerDown(label->centerX(), label->centerY()));
    expectTree([](const ViewTree& t) { return renameField(t) != nullptr; }, "holding the row opens its name");
    ASSERT_TRUE(app->pointerUp());
  };

  // A click on the navigation bar ends the rename with the name unchanged.
  beginRename();
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(app->key("ctrl+a"));
  ASSERT_TRUE(app->type("Changed"));
  ViewTree tree = app->tree();
  auto bar = tree.find([](const ViewNode& n) { return n.type.find("NavigationBar") != std::string::npos; });
  ASSERT_TRUE(bar) << tree.dump();
  ASSERT_TRUE(app->click(tree.nodes()[*bar].centerX(), tree.nodes()[*bar].y + 4));
  expectTree([](const ViewTree& t) { return !renameField(t) && nameLabel(t, "Memo"); },
             "a click elsewhere ends the rename");
  EXPECT_TRUE(fs::exists(documents() / "Memo.wav"));

  // A taken name is refused: the field stays and an alert says why.
  beginRename();
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(app->key("ctrl+a"));
  ASSERT_TRUE(app->type("Taken"));
  ASSERT_TRUE(app->key("Return"));
  expectTree([](const ViewTree& t) { return renameField(t) && renameField(t)->text() == "Taken" && t.overContent(); },
             "the refused name stays in the field under an alert");
  ASSERT_TRUE(app->key("Return"));  // the alert's OK
  expectTree([](const ViewTree& t) { return renameField(t) && !t.overContent(); }, "the alert goes, the field stays");
  ASSERT_TRUE(app->key("ctrl+a"));
  ASSERT_TRUE(app->type("Bridge"));
  ASSERT_TRUE(app->key("Return"));
  expectTree([](const ViewTree& t) { return !renameField(t) && nameLabel(t, "Bridge"); }, "the new name is shown");
  EXPECT_TRUE(AppWindow::waitUntil([&] { return fs::exists(documents() / "Bridge.wav"); }))
      << "renamed on disk\n" << app->program().output();
  EXPECT_FALSE(fs::exists(documents() / "Memo.wav"));
  EXPECT_TRUE(fs::exists(documents() / "Taken.wav"));
  quit();
}

// On a two-hour recording a point of the position track spans about ten seconds, so while it plays
// the value moves on without the thumb moving. Pressing the thumb and holding it still shows the
// bubble with the time the thumb stands for, the one playing goes on from when it is let go.
TEST_F(ListControlsProgram, ThePositionBubbleShowsTheTimeOfTheThumbItIsPressedOn) {
  testsupport::writeFile(documents() / "Lecture.wav", testsupport::silentWav(1000, 2 * 3600 * 1000));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  auto scrubber = [](const ViewTree& t) { return t.findText("MarkerScrubber", ""); };
  auto value = [&](const ViewTree& t) {
    auto s = scrubber(t);
    auto v = s ? s->word("value") : std::nullopt;
    return v ? std::stod(*v) : -1.0;
  };
  auto bubble = [](const ViewTree& t) -> const ViewNode* {
    auto b = t.find([](const ViewNode& n) { return n.type == "ScrubberBubble" && n.says.ends_with(" shown"); });
    return b ? &t.nodes()[*b] : nullptr;
  };
  ViewTree tree = expectRow("Lecture");
  ASSERT_TRUE(app->click(*nameLabel(tree, "Lecture")));
  tree = expectTree([&](const ViewTree& t) { return scrubber(t) && t.findImage("large_play"); },
                    "the playback panel shows the recording");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(app->click(*nameLabel(tree, "Lecture")));
  tree = expectTree([&](const ViewTree& t) { return value(t) >= 3 && t.findImage("large_pause"); },
                    "the recording plays for three seconds");
  ASSERT_FALSE(HasFailure());

  int x = -1, y = -1;
  std::sscanf(scrubber(tree)->word("thumb").value_or("").c_str(), "%d,%d", &x, &y);
  ASSERT_GE(x, 0) << tree.dump();
  ASSERT_TRUE(app->pointerDown(x, y));
  tree = expectTree([&](const ViewTree& t) { return bubble(t) && t.findImage("large_play"); },
                    "the bubble shows over the pressed thumb and playing pauses");
  ASSERT_FALSE(HasFailure());
  const long seconds = std::lround(value(tree));
  char expected[48];
  std::snprintf(expected, sizeof expected, "%02ld:%02ld", seconds / 60, seconds % 60);
  EXPECT_EQ(bubble(tree)->text(), expected) << tree.dump();
  ASSERT_TRUE(app->pointerUp());
  quit();
}

TEST_F(ListControlsProgram, ThePositionSliderAndTheABHandlesFollowThePointerOneToOne) {
  testsupport::writeFile(documents() / "Lecture.wav", testsupport::silentWav(8000, 60 * 8000));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  ViewTree tree = expectRow("Lecture");
  ASSERT_TRUE(app->click(*nameLabel(tree, "Lecture")));
  auto scrubber = [](const ViewTree& t) { return t.findText("MarkerScrubber", ""); };
  // The A-B button is the slider's leading end button.
  auto abButton = [&](const ViewTree& t) -> const ViewNode* {
    auto s = scrubber(t);
    if (!s) return nullptr;
    auto button = t.find([](const ViewNode& n) { return n.type == "UIButton"; }, t.indexOf(s));
    return button && t.nodes()[*button].depth > s->depth ? &t.nodes()[*button] : nullptr;
  };
  tree = expectTree([&](const ViewTree& t) { return abButton(t) != nullptr; }, "the playback panel shows the recording");
  ASSERT_FALSE(HasFailure());

  // The position thumb lands where the pointer lets go.
  auto thumbAt = [&](const ViewTree& t) {
    int x = -1, y = -1;
    if (auto s = scrubber(t)) std::sscanf(s->word("thumb").value_or("").c_str(), "%d,%d", &x, &y);
    return std::pair{x, y};
  };
  auto [x0, y0] = thumbAt(tree);
  ASSERT_GE(x0, 0) << tree.dump();
  const int target = x0 + scrubber(tree)->width / 3;
  ASSERT_TRUE(app->drag(x0, y0, target, y0, 12));
  expectTree([&](const ViewTree& t) { return std::abs(thumbAt(t).first - target) <= 3; },
             "the thumb is under the pointer");

  // A-B: the ends of the range follow a drag as far as the pointer went.
  tree = app->tree();
  ASSERT_TRUE(abButton(tree)) << tree.dump();
  ASSERT_TRUE(app->click(*abButton(tree)));
  auto handles = [](const ViewTree& t) {
    std::vector<const ViewNode*> found;
    for (const auto& n : t.nodes())
      if (n.type == "UIImageView" && n.word("image") == "trim_slider" && t.ancestor(t.indexOf(&n), "RangeClipper"))
        found.push_back(&n);
    return found;
  };
  tree = expectTree([&](const ViewTree& t) { return handles(t).size() == 2; }, "the A-B range shows its two ends");
  ASSERT_FALSE(HasFailure());
  const ViewNode left = *handles(tree)[0];
  const int way = scrubber(tree) ? scrubber(tree)->width / 4 : 200;
  ASSERT_TRUE(app->drag(left.centerX(), left.centerY(), left.centerX() + way, left.centerY(), 12));
  tree = expectTree([&](const ViewTree& t) { return handles(t).size() == 2 && std::abs(handles(t)[0]->x - (left.x + way)) <= 3; },
             "the A end moved as far as the pointer");
  ASSERT_FALSE(HasFailure());

  // B dragged to about three seconds after A: the player plays the range and starts it again at A,
  // never leaving it (the range's current-position mark shows where it plays).
  const ViewNode a = *handles(tree)[0], b = *handles(tree)[1];
  const double secondsPerUnit = 60.0 / (b.centerX() - left.centerX());
  const int bTo = a.centerX() + static_cast<int>(std::lround(3 / secondsPerUnit));
  ASSERT_TRUE(app->drag(b.centerX(), b.centerY(), bTo, b.centerY(), 12));
  tree = expectTree([&](const ViewTree& t) { return handles(t).size() == 2 && std::abs(handles(t)[1]->centerX() - bTo) <= 3; },
                    "the B end moved");
  ASSERT_FALSE(HasFailure());
  const double aTime = (a.centerX() - left.centerX()) * secondsPerUnit, bTime = (bTo - left.centerX()) * secondsPerUnit;
  auto position = [&](const ViewTree& t) {
    auto mark = t.find([&t](const ViewNode& n) {
      return n.word("image") == "trim_slider_current.png" && t.ancestor(t.indexOf(&n), "RangeClipper");
    });
    return mark ? (t.nodes()[*mark].centerX() - left.centerX()) * secondsPerUnit : -1.0;
  };
  std::vector<double> seen;
  bool looped = false;
  AppWindow::waitUntil(
      [&] {
        ViewTree t = app->tree();
        const double v = position(t);
        if (v < 0 || !t.findImage("large_pause")) return false;
        if (!seen.empty() && v < seen.back() - 1) looped = true;
        seen.push_back(v);
        return looped && seen.size() > 3;
      },
      30);
  EXPECT_TRUE(looped) << "the range starts again at A; positions " << testing::PrintToString(seen) << "\n"
                      << app->tree().dump();
  for (double v : seen) {
    EXPECT_GE(v, aTime - 1) << "A at " << aTime;
    EXPECT_LE(v, bTime + 1) << "B at " << bTime;
  }
  quit();
}

}  // namespace
