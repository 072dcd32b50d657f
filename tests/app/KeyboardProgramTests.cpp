// The desktop's keys in the real murmelio window on a private X server, pressed with xdotool: the
// arrow keys move through a list's rows and Return opens the chosen one, Space plays and pauses
// while the playback panel shows, and Delete does what each list's own removal does — to the trash
// in the library, the asked-for delete in the trash (its question anchored at the row), off the
// playlist with the file kept. Each effect is checked where a user sees it: the panel, the rows,
// the files on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/AppWindow.h"
#include "tests/app/LibraryWindowTest.h"
#include "tests/app/X11Window.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::AppWindow;
using testsupport::nameLabel;
using testsupport::recordRow;
using testsupport::ViewNode;
using testsupport::ViewTree;

// The names of the recording rows (each row's first label) in the order they are drawn.
std::vector<std::string> rowNames(const ViewTree& tree) {
  std::vector<std::pair<int, std::string>> rows;
  const auto& nodes = tree.nodes();
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].type != "RecordCell") continue;
    for (size_t j = i + 1; j < nodes.size() && nodes[j].depth > nodes[i].depth; ++j)
      if (nodes[j].type == "UILabel") {
        rows.emplace_back(nodes[i].y, nodes[j].text());
        break;
      }
  }
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row.second);
  return names;
}

// The playback panel's title: a label showing `name` outside the list's rows.
bool panelShows(const ViewTree& tree, const std::string& name) {
  return tree.find([&tree, &name](const ViewNode& n) {
    return n.type == "UILabel" && n.text() == name && !tree.ancestor(tree.indexOf(&n), "RecordCell");
  }).has_value();
}

// Every path below `folder` whose file name is `name`.
size_t countBelow(const fs::path& folder, const std::string& name) {
  size_t found = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    found += it->path().filename() == name;
  return found;
}

class KeyboardProgram : public testsupport::LibraryWindowTest {
 protected:
  void keys(std::initializer_list<const char*> names) {
    for (const char* name : names) ASSERT_TRUE(app->key(name)) << name;
  }
};

TEST_F(KeyboardProgram, ArrowsMoveThroughTheRowsReturnOpensSpacePlaysAndPausesDeleteTrashes) {
  for (const char* name : {"Alpha", "Beta", "Gamma"})
    testsupport::writeFile(documents() / (std::string(name) + ".wav"), testsupport::silentWav(8000, 60 * 8000));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  ViewTree tree = expectTree([](const ViewTree& t) { return rowNames(t).size() == 3; }, "three rows");
  const std::vector<std::string> order = rowNames(tree);
  ASSERT_EQ(order.size(), 3u);

  // Down from nothing chooses the first row, twice more the third, Up goes back to the second.
  keys({"Down", "Down", "Down", "Up", "Return"});
  const std::string chosen = order[1];
  expectTree([&](const ViewTree& t) { return panelShows(t, chosen) && t.findImage("large_play"); },
             "Return opens the second row in the playback panel, paused");
  ASSERT_FALSE(HasFailure());

  keys({"space"});
  expectTree([](const ViewTree& t) { return t.findImage("large_pause") != nullptr; }, "Space plays");
  keys({"space"});
  expectTree([](const ViewTree& t) { return t.findImage("large_play") && !t.findImage("large_pause"); }, "Space pauses");
  ASSERT_FALSE(HasFailure());

  // Delete moves the chosen recording to the trash at once; the others stay.
  keys({"Delete"});
  EXPECT_TRUE(AppWindow::waitUntil([&] { return !fs::exists(documents() / (chosen + ".wav")); }))
      << app->program().output();
  EXPECT_EQ(countBelow(home() / "Library", chosen + ".wav"), 1u) << "it is in the trash";
  expectTree([&](const ViewTree& t) { return !recordRow(t, chosen) && rowNames(t).size() == 2; }, "its row leaves");
  for (const auto& other : order) {
    if (other == chosen) continue;
    EXPECT_TRUE(fs::exists(documents() / (other + ".wav"))) << other;
  }

  quit();
}

// In the trash, Delete asks first; on a wide window the question is a popover at the row, on a
// narrow one a sheet at the window's foot. Confirming deletes the file for good.
class TrashKeyProgram : public KeyboardProgram, public testing::WithParamInterface<bool> {};

TEST_P(TrashKeyProgram, DeleteInTheTrashAsksAtTheRowAndDeletesForGood) {
  const bool phone = GetParam();
  for (const char* name : {"Alpha", "Beta"})
    testsupport::writeFile(documents() / (std::string(name) + ".wav"), testsupport::silentWav(8000, 8000));
  start(phone ? std::vector<std::string>{"--phone"} : std::vector<std::string>{});
  if (IsSkipped() || HasFatalFailure()) return;
  ViewTree tree = expectRow("Beta");
  ASSERT_TRUE(app->click(*nameLabel(tree, "Beta")));
  expectTree([](const ViewTree& t) { return panelShows(t, "Beta"); }, "Beta is chosen");
  keys({"Delete"});
  ASSERT_TRUE(AppWindow::waitUntil([&] { return countBelow(home() / "Library", "Beta.wav") == 1; }));

  openSegment(4);
  tree = expectTree([](const ViewTree& t) { return rowNames(t) == std::vector<std::string>{"Beta"}; },
                    "the trash lists Beta");
  // The row's own Delete action, then the Delete key on the row Down chose: the question hangs
  // from the row each time. Cancel keeps the file, the question's Delete removes it.
  for (bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "Delete key" : "row action");
    if (byKey)
      keys({"Down", "Delete"});
    else
      swipeAndClick("Beta", 0);
    tree = expectTree([](const ViewTree& t) { return t.findText("AlertAction", "Cancel") != nullptr; }, "Delete asks first");
    ASSERT_FALSE(HasFailure());
    const ViewNode* row = recordRow(tree, "Beta");
    ASSERT_TRUE(row) << tree.dump();
    auto action = tree.find([](const ViewNode& n) { return n.type == "AlertAction" && !n.says.ends_with(" cancel"); });
    ASSERT_TRUE(action) << tree.dump();
    const ViewNode& confirm = tree.nodes()[*action];
    const ViewNode& cancel = *tree.findText("AlertAction", "Cancel");
    if (phone) {
      // A sheet at the foot of the window, across its width.
      EXPECT_GT(cancel.y, 844 * 3 / 4) << tree.dump();
      EXPECT_GT(confirm.width, 390 * 3 / 4) << tree.dump();
    } else {
      // A popover beside the row: its actions start at most an arrow's length below the row's
      // foot or end as close above its top, and lie across the row's width.
      const int gap = 30;
      const int top = std::min(confirm.y, cancel.y), bottom = std::max(confirm.y + confirm.height, cancel.y + cancel.height);
      const bool below = top >= row->y + row->height && top <= row->y + row->height + gap;
      const bool above = bottom <= row->y && bottom >= row->y - gap;
      EXPECT_TRUE(below || above) << "the question hangs from the row\n" << tree.dump();
      EXPECT_GE(confirm.x, row->x) << tree.dump();
      EXPECT_LE(confirm.x + confirm.width, row->x + row->width) << tree.dump();
    }
    if (!byKey) {
      ASSERT_TRUE(app->click(cancel));
      expectTree([](const ViewTree& t) { return !t.findText("AlertAction", "Cancel") && recordRow(t, "Beta"); },
                 "Cancel keeps the row");
      EXPECT_EQ(countBelow(home() / "Library", "Beta.wav"), 1u);
      // A click on the row closes its actions.
      tree = expectTree([](const ViewTree& t) { return nameLabel(t, "Beta") != nullptr; }, "the row");
      ASSERT_TRUE(app->click(*nameLabel(tree, "Beta")));
      expectTree([](const ViewTree& t) { return !t.findText("RowAction", ""); }, "the row's actions close");
      continue;
    }
    ASSERT_TRUE(app->click(confirm));
    EXPECT_TRUE(AppWindow::waitUntil([&] { return countBelow(home() / "Library", "Beta.wav") == 0; }))
        << "deleted for good\n" << app->program().output();
  }
  EXPECT_TRUE(fs::exists(documents() / "Alpha.wav"));
  quit();
}

// "Empty" asks about every trashed recording: on a wide window at the toolbar's Delete button.
TEST_P(TrashKeyProgram, EmptyAsksAtTheDeleteButtonAndEmptiesTheTrash) {
  const bool phone = GetParam();
  for (const char* name : {"Alpha", "Beta"})
    testsupport::writeFile(documents() / (std::string(name) + ".wav"), testsupport::silentWav(8000, 8000));
  start(phone ? std::vector<std::string>{"--phone"} : std::vector<std::string>{});
  if (IsSkipped() || HasFatalFailure()) return;
  for (const char* name : {"Alpha", "Beta"}) {
    ViewTree tree = expectRow(name);
    ASSERT_TRUE(app->click(*nameLabel(tree, name)));
    expectTree([name](const ViewTree& t) { return panelShows(t, name); }, std::string(name) + " is chosen");
    keys({"Delete"});
    ASSERT_TRUE(AppWindow::waitUntil([&] { return countBelow(home() / "Library", std::string(name) + ".wav") == 1; }));
  }
  openSegment(4);
  expectTree([](const ViewTree& t) { return rowNames(t).size() == 2; }, "the trash lists both");
  ViewTree tree = expectTree([](const ViewTree& t) { return t.findText("", "Edit") != nullptr; }, "the trash's Edit item");
  ASSERT_TRUE(app->click(*tree.findText("", "Edit")));
  tree = expectTree([](const ViewTree& t) { return t.findText("", "Empty") != nullptr; }, "the Empty item");
  ASSERT_TRUE(app->click(*tree.findText("", "Empty")));
  tree = expectTree([](const ViewTree& t) { return t.findText("AlertAction", "Cancel") != nullptr; }, "Empty asks first");
  ASSERT_FALSE(HasFailure());
  const ViewNode* button = nullptr;
  for (const auto& n : tree.nodes())
    if (n.quoted("item") == "Delete") button = &n;
  ASSERT_TRUE(button) << tree.dump();
  auto action = tree.find([](const ViewNode& n) { return n.type == "AlertAction" && !n.says.ends_with(" cancel"); });
  ASSERT_TRUE(action) << tree.dump();
  const ViewNode& confirm = tree.nodes()[*action];
  const ViewNode& cancel = *tree.findText("AlertAction", "Cancel");
  if (phone) {
    EXPECT_GT(cancel.y, 844 * 3 / 4) << tree.dump();
  } else {
    // Above the toolbar's button, an arrow's length away, and across it horizontally.
    const int bottom = std::max(confirm.y + confirm.height, cancel.y + cancel.height);
    EXPECT_LE(bottom, button->y) << tree.dump();
    EXPECT_GE(bottom, button->y - 30) << tree.dump();
    EXPECT_LT(confirm.x, button->centerX()) << tree.dump();
    EXPECT_GT(confirm.x + confirm.width, button->centerX()) << tree.dump();
  }
  ASSERT_TRUE(app->click(confirm));
  EXPECT_TRUE(AppWindow::waitUntil([&] {
    return countBelow(home() / "Library", "Alpha.wav") + countBelow(home() / "Library", "Beta.wav") == 0;
  })) << app->program().output();
  quit();
}

INSTANTIATE_TEST_SUITE_P(Layouts, TrashKeyProgram, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Phone" : "Tablet"; });

// In a playlist Delete takes the chosen entry off the list; its file stays.
TEST_F(KeyboardProgram, DeleteInAPlaylistRemovesTheEntryAndKeepsTheFile) {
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
  for (const char* name : {"Alpha", "Beta", "Gamma"}) {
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
  expectTree([](const ViewTree& t) { return t.findImage("up") && t.findImage("down"); }, "the playlist shows");
  ASSERT_FALSE(HasFailure());

  tree = expectRow("Beta");
  ASSERT_TRUE(app->click(*nameLabel(tree, "Beta")));
  expectTree([](const ViewTree& t) { return panelShows(t, "Beta"); }, "Beta is chosen");
  keys({"Delete"});
  expectTree([](const ViewTree& t) { return !recordRow(t, "Beta") && recordRow(t, "Alpha") && recordRow(t, "Gamma"); },
             "Beta's entry leaves the playlist");
  EXPECT_TRUE(fs::exists(documents() / "Tour" / "Beta.wav")) << "the file stays";
  EXPECT_EQ(countBelow(home() / "Library", "Beta.wav"), 0u) << "nothing went to the trash";
  quit();
}

// --- The first start's theme chooser ---

// One colour of the theme chooser: where its row's content is drawn and whether it is checked.
struct ChooserTheme {
  ViewNode content;
  bool checked = false;
};

// The chooser's colours from top to bottom.
std::vector<ChooserTheme> chooserThemes(const ViewTree& tree) {
  std::vector<ChooserTheme> themes;
  const auto& nodes = tree.nodes();
  for (size_t i = 0; i + 1 < nodes.size(); ++i) {
    if (nodes[i].type != "SettingDetailCell") continue;
    ChooserTheme theme{nodes[i + 1]};
    for (size_t j = i + 1; j < nodes.size() && nodes[j].depth > nodes[i].depth; ++j)
      theme.checked |= nodes[j].type == "UIImageView" && nodes[j].word("image") == "checked";
    themes.push_back(theme);
  }
  std::sort(themes.begin(), themes.end(), [](const auto& a, const auto& b) { return a.content.y < b.content.y; });
  return themes;
}

// The index of the checked colour, or -1.
int chooserChecked(const std::vector<ChooserTheme>& themes) {
  for (size_t i = 0; i < themes.size(); ++i)
    if (themes[i].checked) return static_cast<int>(i);
  return -1;
}

// The colours drawn with a ring: a few pixels inside the row's left edge the window shows another
// colour than the row's own (read at its middle, where nothing is drawn over it).
std::vector<int> chooserRinged(const AppWindow& app, const std::vector<ChooserTheme>& themes) {
  const testsupport::WindowPixels picture = testsupport::windowPixels(app.display(), app.windowId());
  std::vector<int> ringed;
  for (size_t i = 0; i < themes.size(); ++i) {
    const ViewNode& c = themes[i].content;
    const int y = c.centerY(), inside = c.x + 5, middle = c.centerX();
    if (picture.width == 0 || y >= picture.height || middle >= picture.width) continue;
    if (picture.at(inside, y) != picture.at(middle, y)) ringed.push_back(static_cast<int>(i));
  }
  return ringed;
}

// --- What the keyboard's selection looks like ---

// The recording rows shown, by name.
std::map<std::string, ViewNode> shownRows(const ViewTree& tree) {
  std::map<std::string, ViewNode> rows;
  for (const auto& name : rowNames(tree))
    if (const ViewNode* row = recordRow(tree, name)) rows.emplace(name, *row);
  return rows;
}

// The search field's text, or "(no search field)".
std::string searchText(const ViewTree& tree) {
  auto field = tree.find([&tree](const ViewNode& n) {
    return n.type == "UITextField" && tree.ancestor(tree.indexOf(&n), "UISearchBar");
  });
  return field ? tree.nodes()[*field].text() : "(no search field)";
}

// The rows drawn in another colour than most rows are (the list's own background), judged from
// what the window shows at a point of each row where no text or icon is drawn.
std::vector<std::string> highlightedRows(const AppWindow& app, const std::map<std::string, ViewNode>& rows) {
  const testsupport::WindowPixels picture = testsupport::windowPixels(app.display(), app.windowId());
  std::map<std::string, uint32_t> probes;
  std::map<uint32_t, int> counts;
  for (const auto& [name, row] : rows) {
    const int x = row.x + row.width * 3 / 4, y = row.y + 4;
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) continue;
    probes[name] = picture.at(x, y);
    ++counts[probes[name]];
  }
  uint32_t common = 0;
  int most = 0;
  for (const auto& [colour, count] : counts)
    if (count > most) std::tie(common, most) = std::tie(colour, count);
  std::vector<std::string> lit;
  for (const auto& [name, colour] : probes)
    if (colour != common) lit.push_back(name);
  return lit;
}

class KeyboardSelectionProgram : public KeyboardProgram {
 protected:
  // Waits until the one highlighted row is `name` and it is shown whole: inside the list, below
  // the section header pinned over its top.
  void expectDrawnSelection(const std::string& name) {
    std::vector<std::string> lit;
    ViewTree tree;
    const bool met = AppWindow::waitUntil([&] {
      tree = app->tree();
      const ViewNode* row = recordRow(tree, name);
      if (!row) return false;
      auto table = tree.ancestor(tree.indexOf(row), "UITableView");
      if (!table || row->y < table->y + kHeaderHeight || row->y + row->height > table->y + table->height) return false;
      lit = highlightedRows(*app, shownRows(tree));
      return lit == std::vector<std::string>{name};
    }, 20);
    EXPECT_TRUE(met) << name << " alone is highlighted and shown whole; highlighted: "
                     << testing::PrintToString(lit) << "\n" << tree.dump();
  }
  static constexpr int kHeaderHeight = 28;  // the list's section header
};

// Down and Up move a selection the window draws as a click's highlight, scroll it into view
// (below the pinned section header), and Return opens it.
TEST_F(KeyboardSelectionProgram, DownAndUpDrawTheSelectionAndKeepItInView) {
  const std::vector<std::string> names{"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot",
                                       "Golf", "Hotel", "India", "Juliett", "Kilo", "Lima"};
  // A second apart, newest last: the list (newest first) ends with Alpha. Files written in the same
  // second have no order of their own, and the keys below may still be on their way when the
  // window is read, so the last row is known from the files, not from what is shown.
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (size_t i = 0; i < names.size(); ++i) {
    const fs::path file = documents() / (names[i] + ".wav");
    testsupport::writeFile(file, testsupport::silentWav(8000, 800));
    fs::last_write_time(file, base + std::chrono::seconds(i));
  }
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  ViewTree tree = expectTree([](const ViewTree& t) { return rowNames(t).size() >= 5; }, "the rows");
  const std::vector<std::string> top = rowNames(tree);
  ASSERT_EQ(top.front(), names.back()) << "newest first";
  ASSERT_TRUE(highlightedRows(*app, shownRows(tree)).empty()) << "nothing is chosen at first";

  keys({"Down"});
  expectDrawnSelection(top[0]);
  keys({"Down"});
  expectDrawnSelection(top[1]);
  keys({"Up"});
  expectDrawnSelection(top[0]);
  ASSERT_FALSE(HasFailure());
  // To the last row, out of sight at first, and back up to the first under the header.
  for (size_t i = 1; i < names.size(); ++i) keys({"Down"});
  expectDrawnSelection(names.front());
  for (size_t i = 1; i < names.size(); ++i) keys({"Up"});
  expectDrawnSelection(top[0]);
  ASSERT_FALSE(HasFailure());
  keys({"Return"});
  expectTree([&](const ViewTree& t) { return panelShows(t, top[0]); }, "Return opens the chosen row");
  quit();
}

// In the settings column beside the library: Ctrl+F after a click on the column's empty space or
// on a page's back button searches the library; Down there moves a whole-row highlight; and the
// Location page's explanation wraps inside the column.
TEST_F(KeyboardSelectionProgram, CtrlFSearchesAfterClicksInTheSettingsColumnWhoseRowsHighlightWhole) {
  for (const char* name : {"Alpha", "Bravo"})
    testsupport::writeFile(documents() / (std::string(name) + ".wav"), testsupport::silentWav(8000, 800));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  ViewTree tree = expectTree([](const ViewTree& t) { return t.findText("", "Location") && rowNames(t).size() == 2; },
                             "the settings column and the library");
  ASSERT_FALSE(HasFailure());
  const ViewNode* locationLabel = tree.findText("UILabel", "Location");
  auto columnAt = tree.find([](const ViewNode& n) { return n.type == "NavigationContainerView"; });
  ASSERT_TRUE(locationLabel && columnAt) << tree.dump();
  const ViewNode location = *locationLabel;
  const ViewNode column = tree.nodes()[*columnAt];
  ASSERT_LT(column.width, 500) << "the wide layout's settings column\n" << tree.dump();

  // Its empty space below the rows.
  ASSERT_TRUE(app->click(column.centerX(), column.y + column.height - 20));
  keys({"ctrl+f"});
  ASSERT_TRUE(app->type("al"));
  expectTree([](const ViewTree& t) { return searchText(t) == "al"; }, "Ctrl+F after a click on empty space searches");
  keys({"Escape"});
  expectTree([](const ViewTree& t) { return searchText(t) == "" || searchText(t) == "(no search field)"; },
             "Escape leaves the search");

  // Down in the settings list: its first row is highlighted whole, under its text as at its chevron.
  ASSERT_TRUE(app->click(column.centerX(), column.y + column.height - 20));
  keys({"Down"});
  tree = app->tree();
  std::vector<ViewNode> cells;
  for (const auto& n : tree.nodes())
    if (n.type == "SettingCell" && n.x < column.x + column.width) cells.push_back(n);
  std::sort(cells.begin(), cells.end(), [](const ViewNode& a, const ViewNode& b) { return a.y < b.y; });
  ASSERT_GE(cells.size(), 2u) << tree.dump();
  auto probe = [&](const testsupport::WindowPixels& p, const ViewNode& cell, int x) { return p.at(x, cell.y + 4); };
  const int middle = cells[0].x + cells[0].width / 2, trailing = cells[0].x + cells[0].width - 32;
  bool whole = AppWindow::waitUntil([&] {
    const auto p = testsupport::windowPixels(app->display(), app->windowId());
    if (p.width == 0) return false;
    const uint32_t plain = probe(p, cells[1], middle);
    return probe(p, cells[0], middle) != plain && probe(p, cells[0], middle) == probe(p, cells[0], trailing);
  }, 20);
  EXPECT_TRUE(whole) << "the first settings row is highlighted whole\n" << tree.dump();

  // Location's page: its explanation wraps within the column; its back button, then Ctrl+F.
  ASSERT_TRUE(app->click(location));
  tree = expectTree([](const ViewTree& t) { return t.find([](const ViewNode& n) { return n.text().starts_with("The cloud folder"); }).has_value(); },
                    "the Location page");
  ASSERT_FALSE(HasFailure());
  const ViewNode& explanation = tree.nodes()[*tree.find([](const ViewNode& n) { return n.text().starts_with("The cloud folder"); })];
  EXPECT_GE(explanation.x, column.x) << tree.dump();
  EXPECT_LE(explanation.x + explanation.width, column.x + column.width) << "the explanation stays in its column\n" << tree.dump();
  const ViewNode* back = tree.findText("", "Settings");
  ASSERT_TRUE(back) << tree.dump();
  ASSERT_TRUE(app->click(*back));
  expectTree([](const ViewTree& t) { return t.findText("UILabel", "Location") != nullptr; }, "back in the settings");
  keys({"ctrl+f"});
  ASSERT_TRUE(app->type("br"));
  expectTree([](const ViewTree& t) { return searchText(t) == "br"; }, "Ctrl+F after the back button searches");
  quit();
}

// Letters typed right after Ctrl+F, before the window has handled it (a busy machine, a quick
// typist), land in the search field: the window is stopped while the keys are sent, so it reads
// them all at once when it goes on.
TEST_F(KeyboardSelectionProgram, LettersTypedAheadOfCtrlFAllReachTheSearchField) {
  for (const char* name : {"Alpha", "Bravo"})
    testsupport::writeFile(documents() / (std::string(name) + ".wav"), testsupport::silentWav(8000, 800));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  expectTree([](const ViewTree& t) { return rowNames(t).size() == 2; }, "the rows");
  ASSERT_FALSE(HasFailure());
  app->program().signal(SIGSTOP);
  const bool sent = app->key("ctrl+f") && app->type("bra");
  app->program().signal(SIGCONT);
  ASSERT_TRUE(sent);
  expectTree([](const ViewTree& t) { return searchText(t) == "bra" && rowNames(t) == std::vector<std::string>{"Bravo"}; },
             "every letter typed ahead is in the search, which finds Bravo");
  quit();
}

// The first start's theme chooser lists colours that a click picks at once: Down and Up move a ring
// drawn inside the selected colour and pick nothing; Return and Space pick the ringed theme, which
// stays ringed for the next arrow.
TEST_F(KeyboardSelectionProgram, ThemeChooserArrowsRingAColourThatReturnAndSpacePick) {
  app = std::make_unique<AppWindow>(home(), std::vector<std::string>{}, std::map<std::string, std::string>{});
  if (app->xvfbMissing()) SKIP_WITHOUT_SERVICE() << "Xvfb could not start here; the window cannot be tested";
  ASSERT_TRUE(app->started()) << app->error();
  ViewTree tree = expectTree([](const ViewTree& t) { return t.findText("", "Done") && chooserThemes(t).size() == 12; },
                             "the theme chooser of the first start");
  ASSERT_FALSE(HasFailure());
  const std::vector<ChooserTheme> themes = chooserThemes(tree);
  ASSERT_EQ(chooserChecked(themes), 0) << tree.dump();
  // The tree answers with the chooser in place while the window may still draw it sliding in.
  ASSERT_TRUE(AppWindow::waitUntil([&] { return chooserRinged(*app, themes).empty(); }, 20))
      << "nothing is selected at first";

  // What the window shows after `names`: the ringed colours, and the checked one as the tree says.
  auto after = [&](std::initializer_list<const char*> names, std::vector<int> ringed, int checked) {
    keys(names);
    std::vector<int> seen;
    int chosen = -1;
    const bool met = AppWindow::waitUntil([&] {
      chosen = chooserChecked(chooserThemes(app->tree()));
      seen = chooserRinged(*app, themes);
      return seen == ringed && chosen == checked;
    }, 20);
    EXPECT_TRUE(met) << testing::PrintToString(std::vector<std::string>(names.begin(), names.end())) << ": ringed "
                     << testing::PrintToString(seen) << " (wanted " << testing::PrintToString(ringed)
                     << "), checked " << chosen << " (wanted " << checked << ")";
  };
  after({"Down"}, {0}, 0);
  after({"Down", "Down"}, {2}, 0);
  after({"Up"}, {1}, 0);
  after({"Return"}, {1}, 1);
  after({"Down", "Down"}, {3}, 1);
  after({"space"}, {3}, 3);
  quit();
}

}  // namespace
