// Edit mode of the playlist and the merge screen in the real murmelio window on a private X server,
// used with xdotool as a user would: a row dragged by its grip moves where it is let go, the red
// delete control opens the row's remove action, and the result is checked from outside — the order
// in which the player then plays the entries (the playback panel's title as it goes), the files on
// disk, and the tones of a merged file part by part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/app/AppWindow.h"
#include "tests/app/LibraryWindowTest.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToneAnalysis.h"

namespace fs = std::filesystem;

namespace {

using testsupport::AppWindow;
using testsupport::filesIn;
using testsupport::nameLabel;
using testsupport::recordRow;
using testsupport::ViewNode;
using testsupport::ViewTree;

// `seconds` of a sine at `frequency` Hz, mono 16-bit at 8 kHz.
std::string toneWav(double frequency, double seconds) {
  constexpr uint32_t kRate = 8000;
  std::vector<int16_t> samples(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * frequency * double(i) / kRate));
  return testsupport::pcmWav(kRate, 1, samples);
}

// The rows of one list whose names are among `names`, top to bottom, by the cells that show them.
std::vector<std::string> shownOrder(const ViewTree& tree, const std::set<std::string>& names,
                                    const std::string& cellType) {
  std::vector<std::pair<int, std::string>> rows;
  for (const auto& n : tree.nodes())
    if (n.type == "UILabel" && names.count(n.text()))
      if (auto cell = tree.ancestor(tree.indexOf(&n), cellType)) rows.emplace_back(cell->y, n.text());
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> order;
  for (const auto& [y, name] : rows) order.push_back(name);
  return order;
}

const ViewNode* cellOf(const ViewTree& tree, const std::string& name, const std::string& cellType) {
  for (const auto& n : tree.nodes())
    if (n.type == "UILabel" && n.text() == name)
      if (auto cell = tree.ancestor(tree.indexOf(&n), cellType)) return cell;
  return nullptr;
}

// The playback panel's title: a label saying one of `names` outside the list's rows.
std::string panelTitle(const ViewTree& tree, const std::set<std::string>& names) {
  for (const auto& n : tree.nodes())
    if (n.type == "UILabel" && names.count(n.text()) && !tree.ancestor(tree.indexOf(&n), "RecordCell")) return n.text();
  return "";
}

// A press on a row's reorder grip (its trailing edge) dragged to the middle of `to`'s row.
constexpr int kGripInset = 24;
// The centre of the red delete control from the row's leading edge.
constexpr int kDeleteControlInset = 22;

class ListEditingProgram : public testsupport::LibraryWindowTest {
 protected:
  void clickText(const std::string& text) {
    ViewTree tree = expectTree([&](const ViewTree& t) { return t.findText("", text) != nullptr; }, "\"" + text + "\" shows");
    const ViewNode* node = tree.findText("", text);
    ASSERT_TRUE(node);
    ASSERT_TRUE(app->click(*node));
  }
  // Opens the folder `folder`, enters its edit mode and selects the rows named `names`.
  void selectInFolder(const std::string& folder, const std::vector<std::string>& names) {
    ViewTree tree = expectRow(folder);
    ASSERT_TRUE(app->click(*nameLabel(tree, folder)));
    for (const auto& name : names) expectRow(name);
    clickText("Edit");
    expectTree([](const ViewTree& t) { return t.findText("", "Done") != nullptr; }, "edit mode");
    for (const auto& name : names) {
      tree = expectRow(name);
      ASSERT_TRUE(app->click(*nameLabel(tree, name)));
    }
  }
  // Drags the row of `cellType` showing `name` by its grip onto the row showing `onto`.
  void dragByGrip(const std::string& name, const std::string& onto, const std::string& cellType) {
    ViewTree tree = expectTree([&](const ViewTree& t) { return cellOf(t, name, cellType) && cellOf(t, onto, cellType); },
                               "the rows " + name + " and " + onto);
    const ViewNode* from = cellOf(tree, name, cellType);
    const ViewNode* to = cellOf(tree, onto, cellType);
    ASSERT_TRUE(from && to);
    const int x = from->x + from->width - kGripInset;
    ASSERT_TRUE(app->drag(x, from->centerY(), x, to->centerY(), 12));
  }
};

// Five entries in a playlist: the last dragged by its grip to the top, the fourth then removed by
// its red control and its remove action. Played from the top, the player follows the new order and
// skips the removed entry, whose file stays in the library.
TEST_F(ListEditingProgram, APlaylistReorderedByItsGripsAndThinnedByItsDeleteControlsPlaysInTheNewOrder) {
  const std::vector<std::string> names{"Anna", "Bert", "Cleo", "Dora", "Emil"};
  const std::set<std::string> nameSet(names.begin(), names.end());
  for (const auto& name : names)
    testsupport::writeFile(documents() / "Tour" / (name + ".wav"), testsupport::silentWav(8000, 2 * 8000));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(selectInFolder("Tour", names));
  auto playItem = [](const ViewTree& t) -> const ViewNode* {
    auto found = t.find([](const ViewNode& n) { return n.quoted("item") && n.word("image") == "play" && !n.disabled(); });
    return found ? &t.nodes()[*found] : nullptr;
  };
  ViewTree tree = expectTree([&](const ViewTree& t) { return playItem(t) != nullptr; }, "the toolbar's play item");
  ASSERT_TRUE(playItem(tree));
  ASSERT_TRUE(app->click(*playItem(tree)));
  // The playlist plays its first entry; paused, so that the edits meet a still queue.
  tree = expectTree([&](const ViewTree& t) { return t.findImage("large_pause") && shownOrder(t, nameSet, "RecordCell").size() == 5; },
                    "the playlist plays with its five entries");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(app->click(*tree.findImage("large_pause")));
  tree = expectTree([](const ViewTree& t) { return t.findImage("large_play") != nullptr; }, "the player pauses");
  std::vector<std::string> order = shownOrder(tree, nameSet, "RecordCell");
  ASSERT_EQ(order.size(), 5u) << tree.dump();

  clickText("Edit");
  expectTree([](const ViewTree& t) { return t.findText("", "Done") != nullptr; }, "the playlist's edit mode");
  ASSERT_NO_FATAL_FAILURE(dragByGrip(order[4], order[0], "RecordCell"));
  std::rotate(order.begin(), order.begin() + 4, order.end());
  tree = expectTree([&](const ViewTree& t) { return shownOrder(t, nameSet, "RecordCell") == order; },
                    "the dragged entry is the first row");
  ASSERT_FALSE(HasFailure());

  // The red control opens the row's remove action; it takes the entry out of the list only.
  const std::string removed = order[3];
  const ViewNode* cell = cellOf(tree, removed, "RecordCell");
  ASSERT_TRUE(cell);
  ASSERT_TRUE(app->click(cell->x + kDeleteControlInset, cell->centerY()));
  tree = expectTree([](const ViewTree& t) { return t.findText("RowAction", "") != nullptr; }, "the row's remove action");
  ASSERT_TRUE(tree.findText("RowAction", ""));
  ASSERT_TRUE(app->click(*tree.findText("RowAction", "")));
  order.erase(order.begin() + 3);
  expectTree([&](const ViewTree& t) { return shownOrder(t, nameSet, "RecordCell") == order; }, "the entry's row goes");
  EXPECT_TRUE(fs::exists(documents() / "Tour" / (removed + ".wav"))) << "the file stays";
  clickText("Done");
  expectTree([](const ViewTree& t) { return t.findText("", "Edit") != nullptr; }, "edit mode ends");

  // Played from the top: each entry's title in turn, as long as the queue lasts.
  tree = expectRow(order[0]);
  ASSERT_TRUE(app->click(*nameLabel(tree, order[0])));
  std::vector<std::string> played;
  AppWindow::waitUntil(
      [&] {
        ViewTree t = app->tree();
        const std::string title = t.findImage("large_pause") ? panelTitle(t, nameSet) : "";
        if (!title.empty() && (played.empty() || played.back() != title)) played.push_back(title);
        return played.size() > order.size() || (played == order && t.findImage("large_play"));
      },
      30);
  EXPECT_EQ(played, order) << app->program().output();
  EXPECT_TRUE(fs::exists(documents() / "Tour" / (removed + ".wav")));
  quit();
}

// Three tones merged after the last was dragged by its grip to the top of the merge screen: the
// merged file holds the parts in that order.
TEST_F(ListEditingProgram, TheMergeScreensGripsChooseTheOrderOfTheMergedParts) {
  const std::vector<std::pair<std::string, double>> tones{{"Low", 440}, {"Mid", 880}, {"High", 1320}};
  std::set<std::string> names;
  for (const auto& [name, frequency] : tones) {
    testsupport::writeFile(documents() / "Parts" / (name + ".wav"), toneWav(frequency, 1.0));
    names.insert(name);
  }
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(selectInFolder("Parts", {"Low", "Mid", "High"}));
  const auto before = filesIn(documents() / "Parts");
  auto actionItem = [](const ViewTree& t) -> const ViewNode* {
    auto found = t.find([](const ViewNode& n) { return n.quoted("item") && n.word("image") == "action" && !n.disabled(); });
    return found ? &t.nodes()[*found] : nullptr;
  };
  ViewTree tree = expectTree([&](const ViewTree& t) { return actionItem(t) != nullptr; }, "the toolbar's action item");
  ASSERT_TRUE(actionItem(tree));
  ASSERT_TRUE(app->click(*actionItem(tree)));
  clickText("Merge");
  tree = expectTree([&](const ViewTree& t) { return shownOrder(t, names, "UITableViewCell").size() == 3; },
                    "the merge screen lists the three files");
  ASSERT_FALSE(HasFailure());
  std::vector<std::string> order = shownOrder(tree, names, "UITableViewCell");
  ASSERT_NO_FATAL_FAILURE(dragByGrip(order[2], order[0], "UITableViewCell"));
  std::rotate(order.begin(), order.begin() + 2, order.end());
  expectTree([&](const ViewTree& t) { return shownOrder(t, names, "UITableViewCell") == order; },
             "the dragged file is the first row");
  ASSERT_FALSE(HasFailure());
  // The screen's toolbar item, not the sheet's row of the same name.
  tree = app->tree();
  auto merge = tree.find([](const ViewNode& n) { return n.quoted("item") == "Merge"; });
  ASSERT_TRUE(merge) << tree.dump();
  ASSERT_TRUE(app->click(tree.nodes()[*merge]));

  fs::path merged;
  ASSERT_TRUE(AppWindow::waitUntil(
      [&] {
        for (const auto& name : filesIn(documents() / "Parts"))
          if (!before.count(name)) merged = documents() / "Parts" / name;
        if (merged.empty()) return false;
        auto d = testsupport::decode(merged.string());
        return d.ok && d.seconds() > 2.9;
      },
      60))
      << "the merged file\n" << app->program().output();
  const auto decoded = testsupport::decode(merged.string());
  std::vector<double> heard;
  for (int part = 0; part < 3; ++part)
    heard.push_back(testsupport::toneIn(decoded, part + 0.2, part + 0.8, {440, 880, 1320}));
  std::vector<double> expected;
  for (const auto& name : order)
    for (const auto& [tone, frequency] : tones)
      if (tone == name) expected.push_back(frequency);
  EXPECT_EQ(heard, expected) << merged;
  quit();
}

}  // namespace
