// Whole user tasks in the real murmelio window on a private X server, done with xdotool through the
// alerts, action sheets, menus and pickers a user meets on the way; each result is checked from
// outside: the library's files on disk and the listing in the view tree.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/app/AppWindow.h"
#include "tests/app/LibraryWindowTest.h"
#include "tests/app/Program.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToneAnalysis.h"

namespace fs = std::filesystem;

namespace {

using testsupport::AppWindow;
using testsupport::filesIn;
using testsupport::ViewNode;
using testsupport::ViewTree;

// The marker times written into the tag after the audio of a WAV of `audioBytes` bytes: its lines
// "SECONDS.MMM" (a text tag stored in UTF-16 reads the same once its zero bytes are dropped).
std::vector<double> markerTimesInTag(const fs::path& file, size_t audioBytes) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text = bytes.size() > audioBytes ? bytes.substr(audioBytes) : std::string();
  std::erase(text, '\0');
  std::vector<double> times;
  static const std::regex line("([0-9]+\\.[0-9]{3})");
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) times.push_back(std::stod((*it)[1]));
  return times;
}

std::string head(const fs::path& file, size_t bytes) {
  std::ifstream in(file, std::ios::binary);
  std::string out(bytes, '\0');
  in.read(out.data(), static_cast<std::streamsize>(bytes));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

class TaskProgram : public testsupport::LibraryWindowTest {
 protected:
  void TearDown() override {
    if (!app || !app->started()) return;
    app->program().signal(SIGTERM);
    auto status = app->program().waitForExit(30);
    EXPECT_TRUE(status.has_value()) << "watchdog: the program did not end";
  }
  bool clearAway(const ViewTree& t) override { return declineReviewPrompt(t); }

  // Waits for the node of `type` (any when empty) saying `text` and clicks it.
  void click(const std::string& type, const std::string& text) {
    ViewTree tree = expectTree([&](const ViewTree& t) { return t.findText(type, text) != nullptr; },
                               "\"" + text + "\" is shown");
    const ViewNode* node = tree.findText(type, text);
    ASSERT_TRUE(node);
    ASSERT_TRUE(app->click(*node));
  }
  void clickImage(const std::string& image) {
    ViewTree tree = expectTree([&](const ViewTree& t) { return t.findImage(image) != nullptr; }, image + " is shown");
    const ViewNode* node = tree.findImage(image);
    ASSERT_TRUE(node);
    ASSERT_TRUE(app->click(*node));
  }
  // Clicks the row named `name`; with `then`, clicks again on a fresh tree until it holds (rows
  // move while the list takes in new files).
  void clickRow(const std::string& name, const std::function<bool(const ViewTree&)>& then = {}) {
    bool met = false;
    for (int attempt = 0; attempt < 5 && !met; ++attempt) {
      ViewTree tree = expectTree([&](const ViewTree& t) { return nameLabel(t, name) != nullptr; }, "a row named " + name);
      const ViewNode* label = nameLabel(tree, name);
      ASSERT_TRUE(label);
      ASSERT_TRUE(app->click(*label));
      if (!then) return;
      app->waitFor(then, met, 3);
    }
    EXPECT_TRUE(met) << "a click on the row " << name << " had no effect\n" << app->tree().dump();
  }
  void expectNoOverlay() {
    expectTree([](const ViewTree& t) { return !t.find([](const ViewNode& n) { return n.type == "AlertAction"; }); },
               "the alert or sheet went away");
  }
  bool waitForFile(const fs::path& path) { return AppWindow::waitUntil([&] { return fs::exists(path); }, 30); }
  // Clicks the bar item showing `image` inside a bar of class `bar` until `then` holds (a panel
  // that is still sliding in takes no clicks yet).
  void clickBarImage(const std::string& bar, const std::string& image,
                     const std::function<bool(const ViewTree&)>& then) {
    auto find = [&](const ViewTree& t) -> const ViewNode* {
      auto i = t.find([&](const ViewNode& n) { return n.word("image") == image && t.ancestor(t.indexOf(&n), bar); });
      return i ? &t.nodes()[*i] : nullptr;
    };
    bool met = false;
    for (int attempt = 0; attempt < 5 && !met; ++attempt) {
      ViewTree tree = expectTree([&](const ViewTree& t) { return find(t) != nullptr; }, image + " in a " + bar);
      ASSERT_TRUE(find(tree));
      ASSERT_TRUE(app->click(*find(tree)));
      app->waitFor(then, met, 3);
    }
    EXPECT_TRUE(met) << "a click on " << image << " had no effect\n" << app->tree().dump();
  }
  // Drags the picker in `tree` by its chosen row up by `rows` rows.
  void dragPickerUp(const ViewTree& tree, int rows) {
    auto band = tree.find([](const ViewNode& n) { return n.type == "PickerRow" && n.word("row") == "0"; });
    auto above = tree.find([](const ViewNode& n) { return n.type == "PickerRow" && n.word("row") == "-1"; });
    ASSERT_TRUE(band && above) << tree.dump();
    const ViewNode row = tree.nodes()[*band];
    const int height = row.y - tree.nodes()[*above].y;
    ASSERT_TRUE(app->drag(row.centerX(), row.centerY(), row.centerX(), row.centerY() - rows * height, 12));
  }
  // Records about two seconds from the panel; returns the take's file.
  fs::path recordTake() {
    clickImage("large_record");
    expectTree(testsupport::recordedTwoSeconds, "recording for two seconds");
    clickImage("large_stop");
    std::set<std::string> taken;
    EXPECT_TRUE(AppWindow::waitUntil([&] { return (taken = filesIn(documents())).size() > before_.size(); }, 30))
        << "no take was filed\n" << app->program().output();
    for (const auto& name : taken)
      if (!before_.count(name)) return documents() / name;
    return {};
  }

  std::set<std::string> before_;  // the files of the device root before a take
};

// Record a take and convert it to WAV from the player's "•••" sheet; move a recording to the trash
// and put it back, then empty the trash after its confirmation; make a folder through its alert and
// move two recordings into it through the folder chooser.
TEST_F(TaskProgram, RecordConvertTrashPutBackEmptyMakeAFolderAndMoveRecordingsIntoIt) {
  testsupport::writeFile(documents() / "Memo.wav", testsupport::silentWav(8000, 3 * 8000));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  before_ = filesIn(documents());

  const fs::path take = recordTake();
  ASSERT_FALSE(take.empty());
  const std::string name = take.stem().string();
  ASSERT_NE(take.extension(), ".wav");
  clickRow(name, [&name](const ViewTree& t) {
    return t.find([&](const ViewNode& n) {
      return n.type == "UILabel" && n.text() == name && !t.ancestor(t.indexOf(&n), "RecordCell");
    }).has_value();
  });
  auto sheetShows = [](const char* row) {
    return [row](const ViewTree& t) { return t.findText("AlertAction", row) != nullptr; };
  };
  clickBarImage("Toolbar", "action", sheetShows("Convert to…"));
  click("AlertAction", "Convert to…");
  click("AlertAction", "WAV");
  const fs::path wav = documents() / (name + ".wav");
  ASSERT_TRUE(waitForFile(wav)) << app->program().output();
  EXPECT_TRUE(AppWindow::waitUntil([&] { return head(wav, 4) == "RIFF"; })) << "a WAV file";
  EXPECT_TRUE(fs::exists(take)) << "the take stays";
  // The WAV holds as much sound as the take.
  testsupport::Decoded taken = testsupport::decode(take.string()), converted;
  EXPECT_TRUE(AppWindow::waitUntil([&] {
    converted = testsupport::decode(wav.string());
    return converted.ok && std::abs(converted.seconds() - taken.seconds()) < 0.1;
  })) << "the WAV lasts " << converted.seconds() << " s, the take " << taken.seconds() << " s";
  // "0:02" shows from 1.5 s on.
  EXPECT_GT(taken.seconds(), 1.4) << "the take holds the time the panel showed";

  // To the trash from the player's bar, back with Put Back, to the trash again, and gone with
  // Empty once confirmed.
  auto trashMemo = [&] {
    clickRow("Memo", [](const ViewTree& t) {
      return t.find([&t](const ViewNode& n) {
        return n.type == "UILabel" && n.text() == "Memo" && !t.ancestor(t.indexOf(&n), "RecordCell");
      }).has_value();
    });
    clickBarImage("Toolbar", "trash_action", [](const ViewTree& t) { return nameLabel(t, "Memo") == nullptr; });
    EXPECT_TRUE(AppWindow::waitUntil([&] { return !fs::exists(documents() / "Memo.wav"); })) << app->program().output();
  };
  trashMemo();
  openSegment(4);
  click("", "Edit");
  clickRow("Memo");
  click("", "Put Back");
  ASSERT_TRUE(waitForFile(documents() / "Memo.wav")) << app->program().output();
  click("", "Done");
  openSegment(0);
  trashMemo();
  openSegment(4);
  click("", "Edit");
  click("", "Empty");
  ViewTree tree = expectTree([](const ViewTree& t) { return t.findText("AlertAction", "Cancel") != nullptr; }, "the confirmation");
  auto confirm = tree.find([](const ViewNode& n) { return n.type == "AlertAction" && n.says.find(" cancel") == std::string::npos; });
  ASSERT_TRUE(confirm) << tree.dump();
  ASSERT_TRUE(app->click(tree.nodes()[*confirm]));
  EXPECT_TRUE(AppWindow::waitUntil([&] {
    std::error_code ec;
    return !fs::exists(home() / "Library" / "Trash", ec) || fs::is_empty(home() / "Library" / "Trash", ec);
  })) << "the trash is emptied";
  expectNoOverlay();
  EXPECT_FALSE(fs::exists(documents() / "Memo.wav"));
  click("", "Done");

  // A new folder through its alert, then the take and its WAV moved into it.
  openSegment(0);
  click("", "Edit");
  clickBarImage("Toolbar", "add_folder", sheetShows("OK"));
  expectTree([](const ViewTree& t) {
    auto field = t.findText("UITextField", "");
    return field && field->says.find(" editing") != std::string::npos && t.findText("AlertAction", "OK");
  }, "the new folder's alert with its field edited");
  ASSERT_TRUE(app->type("Projects"));
  click("AlertAction", "OK");
  ASSERT_TRUE(AppWindow::waitUntil([&] { return fs::is_directory(documents() / "Projects"); })) << app->program().output();
  expectNoOverlay();
  tree = expectTree([&](const ViewTree& t) { return nameLabel(t, "Projects") && nameLabel(t, name); }, "the folder's row");
  for (size_t from = 0;;) {
    auto label = tree.find([&](const ViewNode& n) { return n.type == "UILabel" && n.text() == name; }, from);
    if (!label) break;
    if (tree.ancestor(*label, "RecordCell")) {
      ASSERT_TRUE(app->click(tree.nodes()[*label]));
    }
    from = *label + 1;
  }
  clickBarImage("Toolbar", "action", sheetShows("Move to…"));
  click("AlertAction", "Move to…");
  // The chooser lists the folders; its own "Projects" row is the last one in the tree.
  tree = expectTree([](const ViewTree& t) { return t.findText("", "Move to This Location") != nullptr; }, "the folder chooser");
  std::optional<size_t> chooserRow;
  for (auto i = tree.find([](const ViewNode& n) { return n.type == "UILabel" && n.text() == "Projects"; }); i;
       i = tree.find([](const ViewNode& n) { return n.type == "UILabel" && n.text() == "Projects"; }, *i + 1))
    chooserRow = i;
  ASSERT_TRUE(chooserRow);
  ASSERT_TRUE(app->click(tree.nodes()[*chooserRow]));
  expectTree([](const ViewTree& t) {
    auto move = t.findText("", "Move to This Location");
    return move && !move->disabled();
  }, "the chooser opened the folder");
  click("", "Move to This Location");
  EXPECT_TRUE(AppWindow::waitUntil([&] {
    return fs::exists(documents() / "Projects" / take.filename()) && fs::exists(documents() / "Projects" / wav.filename());
  })) << app->program().output();
  EXPECT_FALSE(fs::exists(take));
  EXPECT_FALSE(fs::exists(wav));
}

// The sleep timer chosen from the player's sheet shows its remaining time in the player's bar;
// the scheduled recording's start moves by minutes with a drag on its picker, and the end page
// follows the start chosen.
TEST_F(TaskProgram, TheSleepTimerIsSetAndTheScheduledStartsMinuteChangesWithTheMouse) {
  testsupport::writeFile(documents() / "Memo.wav", testsupport::silentWav(8000, 20 * 8000));
  start();
  if (IsSkipped() || HasFatalFailure()) return;

  clickRow("Memo", [](const ViewTree& t) { return t.findText("MarkerScrubber", "") != nullptr; });
  // The player's own timer button: the one after the player's position slider.
  auto playerTimer = [](const ViewTree& t) -> const ViewNode* {
    auto scrubber = t.find([](const ViewNode& n) { return n.type == "MarkerScrubber"; });
    if (!scrubber) return nullptr;
    auto i = t.find([](const ViewNode& n) { return n.type == "TooltipButton" && n.word("image") == "timing_record"; }, *scrubber);
    return i ? &t.nodes()[*i] : nullptr;
  };
  ViewTree tree = expectTree([&](const ViewTree& t) { return playerTimer(t) != nullptr; }, "the player's timer button");
  ASSERT_TRUE(playerTimer(tree));
  ASSERT_TRUE(app->click(*playerTimer(tree)));
  click("AlertAction", "In 15 Minutes");
  expectNoOverlay();
  expectTree([](const ViewTree& t) {
    return t.find([](const ViewNode& n) {
      int minutes = -1, seconds = -1;
      return n.quoted("item") && std::sscanf(n.quoted("item")->c_str(), "%d:%d", &minutes, &seconds) == 2 && minutes == 14;
    }).has_value();
  }, "the bar shows the sleep timer's remaining time");

  // The record panel's timer mode, then the record button opens the start's picker.
  ASSERT_TRUE(app->click(*tree.findImage("close")));
  tree = expectTree([](const ViewTree& t) {
    auto record = t.findImage("large_record");
    return record && record->y < 820 && t.findImage("timing_record");
  }, "the record panel");
  ASSERT_TRUE(app->click(*tree.findImage("timing_record")));
  auto picker = [](const ViewTree& t) { return t.findText("UIDatePicker", ""); };
  bool met = false;
  for (int attempt = 0; attempt < 5 && !met; ++attempt) {
    clickImage("large_record");
    tree = app->waitFor([&](const ViewTree& t) { return picker(t) != nullptr; }, met, 3);
  }
  ASSERT_TRUE(met) << "the scheduled start's picker\n" << tree.dump();
  const long before = std::stol(picker(tree)->word("date").value_or("0"));
  ASSERT_NO_FATAL_FAILURE(dragPickerUp(tree, 3));
  tree = expectTree([&](const ViewTree& t) {
    return picker(t) && std::stol(picker(t)->word("date").value_or("0")) == before + 3 * 60;
  }, "three minutes later");
  click("", "Select");
  expectTree([&](const ViewTree& t) {
    return t.findText("", "Record") && picker(t) && std::stol(picker(t)->word("date").value_or("0")) == before + 3 * 60 + 300;
  }, "the end page starts five minutes after the chosen start");
}

// A reminder added from the "•••" sheet: its time moved two steps with a drag on the picker in the
// reminder's list; the scheduled notification is stored with that time, and the reminder's sound.
TEST_F(TaskProgram, AReminderIsAddedWithTheTimeChosenOnItsPicker) {
  testsupport::writeFile(documents() / "Memo.wav", testsupport::silentWav(8000, 5 * 8000));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  clickRow("Memo", [](const ViewTree& t) { return t.findText("MarkerScrubber", "") != nullptr; });
  clickBarImage("Toolbar", "action", [](const ViewTree& t) { return t.findText("AlertAction", "Add Reminder") != nullptr; });
  click("AlertAction", "Add Reminder");
  auto picker = [](const ViewTree& t) { return t.findText("UIDatePicker", ""); };
  ViewTree tree = expectTree([&](const ViewTree& t) { return picker(t) && t.findText("", "Save"); }, "the reminder's page");
  const long before = std::stol(picker(tree)->word("date").value_or("0"));
  ASSERT_NO_FATAL_FAILURE(dragPickerUp(tree, 2));
  tree = expectTree([&](const ViewTree& t) { return picker(t) && std::stol(picker(t)->word("date").value_or("0")) != before; },
                    "the picker moved");
  const long chosen = std::stol(picker(tree)->word("date").value_or("0"));
  EXPECT_EQ(chosen - chosen % 60, chosen) << "whole minutes";
  EXPECT_GE(chosen - before, 60) << "later by the drag";
  click("", "Save");
  const fs::path store = home() / "Library" / "LocalNotifications.plist";
  char expected[32];
  const time_t at = chosen;
  std::tm utc{};
  gmtime_r(&at, &utc);
  std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%SZ", &utc);
  EXPECT_TRUE(AppWindow::waitUntil([&] {
    std::ifstream in(store);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find(std::string("<key>FireDate</key>\n\t\t<date>") + expected + "</date>") != std::string::npos;
  })) << "the notification is stored for " << expected << "\n" << head(store, 4000);
  EXPECT_TRUE(fs::exists(home() / "Library" / "Sounds" / "Memo.aif")) << "the reminder's sound";

  // Once the job's notice went, the first click acts: the player's sheet opens at once.
  tree = expectTree([](const ViewTree& t) {
    return !t.find([](const ViewNode& n) { return n.type == "ProgressHUD" || n.type == "AlertAction"; }) &&
           !t.findText("", "Save");
  }, "the reminder's page and the job's notice went");
  auto actionItem = tree.find([&tree](const ViewNode& n) { return n.word("image") == "action" && tree.ancestor(tree.indexOf(&n), "Toolbar"); });
  ASSERT_TRUE(actionItem) << tree.dump();
  ASSERT_TRUE(app->click(tree.nodes()[*actionItem]));
  expectTree([](const ViewTree& t) { return t.findText("AlertAction", "Add Reminder") != nullptr; },
             "the first click after saving the reminder opens the sheet");
}

// A marker added while playing is written to the file's comment tag; the marker's menu, opened by
// a click on it, deletes it, and the tag changes again.
TEST_F(TaskProgram, AMarkerAddedWhilePlayingIsDeletedFromItsMenu) {
  const fs::path memo = documents() / "Memo.wav";
  testsupport::writeFile(memo, testsupport::silentWav(8000, 30 * 8000));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string original = head(memo, 1 << 20);
  auto playing = [](const ViewTree& t) { return t.findImage("large_pause") != nullptr; };
  clickRow("Memo", [](const ViewTree& t) { return t.findText("MarkerScrubber", "") != nullptr; });
  clickRow("Memo", playing);
  // The scrubber's own button at its end adds a marker at the playing position.
  auto addButton = [](const ViewTree& t) -> const ViewNode* {
    auto scrubber = t.find([](const ViewNode& n) { return n.type == "MarkerScrubber"; });
    if (!scrubber) return nullptr;
    const ViewNode* last = nullptr;
    for (size_t i = *scrubber + 1; i < t.nodes().size() && t.nodes()[i].depth > t.nodes()[*scrubber].depth; ++i)
      if (t.nodes()[i].type == "UIButton" && (!last || t.nodes()[i].x > last->x)) last = &t.nodes()[i];
    return last;
  };
  ViewTree tree = expectTree([&](const ViewTree& t) { return playing(t) && addButton(t); }, "the marker button while playing");
  ASSERT_TRUE(addButton(tree));
  ASSERT_TRUE(app->click(*addButton(tree)));
  auto marker = [](const ViewTree& t) { return t.findText("MarkerImageView", ""); };
  tree = expectTree([&](const ViewTree& t) { return marker(t) != nullptr; }, "the marker is shown on the scrubber");
  ASSERT_TRUE(marker(tree));
  std::string marked;
  EXPECT_TRUE(AppWindow::waitUntil([&] { return (marked = head(memo, 1 << 20)) != original; })) << "the tag holds the marker";
  // One marker line, at the position it was added while playing (within the first seconds).
  const size_t audio = testsupport::silentWav(8000, 30 * 8000).size();
  const auto times = markerTimesInTag(memo, audio);
  ASSERT_EQ(times.size(), 1u) << marked.substr(audio);
  EXPECT_GT(times[0], 0);
  EXPECT_LT(times[0], 20);

  // The "Marker Added" notice covers the window for a moment: click until the menu shows.
  bool met = false;
  for (int attempt = 0; attempt < 5 && !met; ++attempt) {
    tree = expectTree([&](const ViewTree& t) { return marker(t) != nullptr; }, "the marker");
    ASSERT_TRUE(marker(tree));
    ASSERT_TRUE(app->click(*marker(tree)));
    app->waitFor([](const ViewTree& t) { return t.findText("MenuItem", "Delete") != nullptr; }, met, 3);
  }
  ASSERT_TRUE(met) << "the marker's menu\n" << app->tree().dump();
  click("MenuItem", "Delete");
  expectTree([&](const ViewTree& t) {
    return !marker(t) && !t.find([](const ViewNode& n) { return n.type == "EditMenu"; });
  }, "the marker and its menu are gone");
  EXPECT_TRUE(AppWindow::waitUntil([&] { return head(memo, 1 << 20) != marked; })) << "the tag lost the marker";
  EXPECT_TRUE(markerTimesInTag(memo, audio).empty()) << head(memo, 1 << 20).substr(audio);
  EXPECT_FALSE(app->tree().findText("AlertAction", "")) << "nothing beneath the menu was clicked";
}

// Trim from the "•••" sheet's further actions: the end handle dragged towards the start, then the
// crop button saves the shorter copy beside the recording, which stays as it was.
TEST_F(TaskProgram, ARecordingIsTrimmedAndSaved) {
  const fs::path memo = documents() / "Memo.wav";
  testsupport::writeFile(memo, testsupport::silentWav(8000, 30 * 8000));
  const auto size = fs::file_size(memo);
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  clickRow("Memo", [](const ViewTree& t) { return t.findText("MarkerScrubber", "") != nullptr; });
  clickBarImage("Toolbar", "action", [](const ViewTree& t) { return t.findText("AlertAction", "Trim") || t.findText("AlertAction", "Convert to…"); });
  ViewTree tree = app->tree();
  if (!tree.findText("AlertAction", "Trim")) {
    // The row of further actions (its title comes from the string table).
    auto order = tree.find([](const ViewNode& n) { return n.type == "AlertAction" && n.says.find(" cancel") != std::string::npos; });
    ASSERT_TRUE(order && *order > 0) << tree.dump();
    ASSERT_TRUE(app->click(tree.nodes()[*order - 1]));
  }
  click("AlertAction", "Trim");
  auto handles = [](const ViewTree& t) {
    std::vector<ViewNode> found;
    for (const auto& n : t.nodes())
      if (n.word("image") == "trim_slider" && t.ancestor(t.indexOf(&n), "RangeClipper")) found.push_back(n);
    return found;
  };
  tree = expectTree([&](const ViewTree& t) { return handles(t).size() == 2; }, "the trim handles");
  const ViewNode first = handles(tree).front(), end = handles(tree).back();
  const double track = end.x - first.x;
  ASSERT_TRUE(app->drag(end.centerX(), end.centerY(), end.centerX() - 500, end.centerY(), 12));
  tree = expectTree([&](const ViewTree& t) {
    auto crop = t.findImage("crop");
    return crop && !crop->disabled() && handles(t).size() == 2 && handles(t).back().x < end.x - 20;
  }, "the end handle moved and the crop button is enabled");
  // The copy holds the part between the handles.
  const double kept = (handles(tree).back().x - handles(tree).front().x) / track;
  ASSERT_TRUE(app->click(*tree.findImage("crop")));
  const fs::path trimmed = documents() / "Memo (clipping).wav";
  ASSERT_TRUE(waitForFile(trimmed)) << app->program().output();
  const double header = 44, data = double(size) - header;
  EXPECT_TRUE(AppWindow::waitUntil([&] {
    std::error_code ec;
    const double bytes = double(fs::file_size(trimmed, ec));
    return !ec && std::abs((bytes - header) / data - kept) < 0.08;
  })) << "a copy of " << kept << " of the recording: " << fs::file_size(trimmed) << " of " << size << " bytes";
  EXPECT_EQ(fs::file_size(memo), size) << "the recording stays as it was";
}

// A recording whose name fills the file system's 255 bytes is converted to a format with a longer
// extension: the copy is filed under a stem one byte shorter.
TEST_F(TaskProgram, ARecordingWithALongNameIsConvertedToAFormatWithALongerExtension) {
  const std::string stem(251, 'N');
  testsupport::writeFile(documents() / (stem + ".wav"), testsupport::silentWav(8000, 8000));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  clickRow(stem, [](const ViewTree& t) { return t.findText("MarkerScrubber", "") != nullptr; });
  clickBarImage("Toolbar", "action", [](const ViewTree& t) { return t.findText("AlertAction", "Convert to…") != nullptr; });
  click("AlertAction", "Convert to…");
  click("AlertAction", "AIFF");
  const fs::path copy = documents() / (stem.substr(1) + ".aiff");
  ASSERT_TRUE(waitForFile(copy)) << app->program().output();
  EXPECT_TRUE(AppWindow::waitUntil([&] { return head(copy, 4) == "FORM"; })) << "an AIFF file";
  expectTree([&](const ViewTree& t) { return nameLabel(t, stem.substr(1)) != nullptr; }, "the copy's row");
}

// "Save as Video" from the player's sheet files an MPEG-4 video into the album folder (the desktop's
// videos folder), whose picture ends where its sound ends, and the overlay shows the job's mark.
TEST_F(TaskProgram, ARecordingIsSavedAsAVideoThatEndsWithItsSound) {
  const fs::path config = dir.path() / "config", videos = dir.path() / "videos";
  fs::create_directories(config);
  testsupport::writeFile(config / "user-dirs.dirs", "XDG_VIDEOS_DIR=\"" + videos.string() + "\"\n");
  const char* previous = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = previous ? previous : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  fs::create_directories(documents());
  ASSERT_TRUE(testsupport::makeMedia(documents() / "Talk.m4a", 2.6, false));
  start();
  if (previous) setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
  if (IsSkipped() || HasFatalFailure()) return;
  clickRow("Talk", [](const ViewTree& t) { return t.findText("MarkerScrubber", "") != nullptr; });
  clickBarImage("Toolbar", "action", [](const ViewTree& t) { return t.findText("AlertAction", "Save as Video") != nullptr; });
  click("AlertAction", "Save as Video");
  auto overlay = [](const ViewTree& t) { return t.find([](const ViewNode& n) { return n.type == "ProgressHUD"; }); };
  expectTree([&](const ViewTree& t) {
    auto hud = overlay(t);
    return hud && t.contains(*hud, [](const ViewNode& n) { return n.type == "UIImageView"; });
  }, "the job's mark", 60);
  expectTree([&](const ViewTree& t) { return !overlay(t); }, "the overlay went away");
  const fs::path video = videos / "Murmelio" / "Talk.mp4";
  ASSERT_TRUE(fs::exists(video)) << app->program().output();
  auto duration = [&](const char* stream) {
    const std::string command = "ffprobe -v error -select_streams " + std::string(stream) +
                                " -show_entries stream=duration -of csv=p=0 '" + video.string() + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[128];
      while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
      pclose(pipe);
    }
    return out.empty() ? -1.0 : std::stod(out);
  };
  const double sound = duration("a:0"), picture = duration("v:0");
  EXPECT_NEAR(sound, 2.6, 0.1);
  EXPECT_NEAR(picture, sound, 0.1) << "the picture ends where the sound ends";
}

// A conversion that fails after writing part of its result (an MP3 cut short under the header
// that states its full length) shows the error mark and leaves no partial result behind, neither
// in the library nor in the application's temporary folder.
TEST_F(TaskProgram, AConversionThatFailsMidwayShowsTheErrorMarkAndLeavesNothingBehind) {
  const fs::path whole = dir.path() / "whole.mp3", cut = documents() / "Cut.mp3";
  ASSERT_TRUE(testsupport::makeMedia(whole, 60, false));
  fs::create_directories(documents());
  fs::copy_file(whole, cut);
  fs::resize_file(cut, fs::file_size(whole) / 2);
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  clickRow("Cut", [](const ViewTree& t) { return t.findText("MarkerScrubber", "") != nullptr; });
  clickBarImage("Toolbar", "action", [](const ViewTree& t) { return t.findText("AlertAction", "Convert to…") != nullptr; });
  click("AlertAction", "Convert to…");
  click("AlertAction", "WAV");
  // The overlay trades its progress bar for the mark, which stays for a second.
  auto overlay = [](const ViewTree& t) { return t.find([](const ViewNode& n) { return n.type == "ProgressHUD"; }); };
  expectTree([&](const ViewTree& t) {
    auto hud = overlay(t);
    return hud && t.contains(*hud, [](const ViewNode& n) { return n.type == "UIImageView"; });
  }, "the job's mark", 60);
  expectTree([&](const ViewTree& t) { return !overlay(t); }, "the overlay went away");
  EXPECT_NE(app->program().output().find("the file is cut off"), std::string::npos) << "the job failed";
  EXPECT_FALSE(fs::exists(documents() / "Cut.wav"));
  EXPECT_FALSE(fs::exists(home() / "tmp" / "editor")) << "the partial result is still in the temporary folder";
}

// A conversion's done notice as the view tree lists it while the window shows it: the panel over
// the window takes clicks (a click on it reaches it, not the list beneath), the mark and the texts
// in it are "inert" (a click on them goes to the panel); once it went, it is no longer listed.
TEST_F(TaskProgram, TheDoneNoticeIsListedTakingClicksWithWhatItHoldsInert) {
  testsupport::writeFile(documents() / "Memo.wav", testsupport::silentWav(8000, 8000));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  clickRow("Memo", [](const ViewTree& t) { return t.findText("MarkerScrubber", "") != nullptr; });
  clickBarImage("Toolbar", "action", [](const ViewTree& t) { return t.findText("AlertAction", "Convert to…") != nullptr; });
  click("AlertAction", "Convert to…");
  click("AlertAction", "AIFF");
  auto overlay = [](const ViewTree& t) { return t.find([](const ViewNode& n) { return n.type == "ProgressHUD"; }); };
  auto inert = [](const ViewNode& n) { return n.says.find(" inert") != std::string::npos; };
  ViewTree tree = expectTree([&](const ViewTree& t) {
    auto hud = overlay(t);
    return hud && t.contains(*hud, [](const ViewNode& n) { return n.type == "UIImageView"; });
  }, "the job's mark", 60);
  auto hud = overlay(tree);
  ASSERT_TRUE(hud);
  const ViewNode& panel = tree.nodes()[*hud];
  EXPECT_FALSE(inert(panel)) << "the notice takes the clicks on it\n" << tree.dump();
  int depth = panel.depth;
  for (size_t i = *hud; i-- > 0;)  // the views around it, out to the window
    if (const ViewNode& around = tree.nodes()[i]; around.depth < depth) {
      depth = around.depth;
      EXPECT_FALSE(inert(around)) << around.type << " around the notice takes clicks\n" << tree.dump();
    }
  EXPECT_TRUE(tree.contains(*hud, [&](const ViewNode& n) { return n.type == "UIImageView" && inert(n); }))
      << "the mark takes no clicks\n" << tree.dump();
  expectTree([&](const ViewTree& t) { return !overlay(t); }, "the notice went");
  ASSERT_TRUE(waitForFile(documents() / "Memo.aiff")) << app->program().output();
}

// The New Folder alert: OK stays off while the name is blank (Return then keeps the alert), and
// Return in the field makes the folder once a name is typed.
TEST_F(TaskProgram, ReturnInTheNewFolderFieldMakesTheFolderOnceANameIsTyped) {
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  click("", "Edit");
  clickBarImage("Toolbar", "add_folder", [](const ViewTree& t) { return t.findText("AlertAction", "OK") != nullptr; });
  auto field = [](const ViewTree& t) {
    auto f = t.findText("UITextField", "");
    return f && f->says.find(" editing") != std::string::npos;
  };
  auto okEnabled = [](const ViewTree& t) {
    auto ok = t.findText("AlertAction", "OK");
    return ok && !ok->disabled();
  };
  expectTree([&](const ViewTree& t) { return field(t) && !okEnabled(t); }, "the alert with its field edited, OK off");
  ASSERT_TRUE(app->type("   "));
  ASSERT_TRUE(app->key("Return"));
  ViewTree tree = expectTree([&](const ViewTree& t) { return field(t) && t.findText("UITextField", "   "); },
                             "a blank name keeps the alert");
  EXPECT_FALSE(okEnabled(tree)) << tree.dump();
  ASSERT_TRUE(app->type("Songs"));
  expectTree(okEnabled, "a name enables OK");
  ASSERT_TRUE(app->key("Return"));
  EXPECT_TRUE(AppWindow::waitUntil([&] { return fs::is_directory(documents() / "Songs"); })) << app->program().output();
  expectNoOverlay();
  expectRow("Songs");
}

// Split: a split marker shows the "Split ✓" notice, which keeps the window for its second; one
// click on Split right after the notice went makes the parts.
TEST_F(TaskProgram, SplitClickedRightAfterItsNoticeWentMakesTheParts) {
  const fs::path memo = documents() / "Memo.wav";
  testsupport::writeFile(memo, testsupport::silentWav(8000, 30 * 8000));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  auto playing = [](const ViewTree& t) { return t.findImage("large_pause") != nullptr; };
  clickRow("Memo", [](const ViewTree& t) { return t.findText("MarkerScrubber", "") != nullptr; });
  clickRow("Memo", playing);
  clickBarImage("Toolbar", "action", [](const ViewTree& t) { return t.findText("AlertAction", "Split") || t.findText("AlertAction", "Convert to…"); });
  ViewTree tree = app->tree();
  if (!tree.findText("AlertAction", "Split")) {
    auto order = tree.find([](const ViewNode& n) { return n.type == "AlertAction" && n.says.find(" cancel") != std::string::npos; });
    ASSERT_TRUE(order && *order > 0) << tree.dump();
    ASSERT_TRUE(app->click(tree.nodes()[*order - 1]));
  }
  click("AlertAction", "Split");
  expectTree([](const ViewTree& t) { return t.find([](const ViewNode& n) { return n.quoted("item") == "Split"; }).has_value(); },
             "split mode with its Split item");
  auto addButton = [](const ViewTree& t) -> const ViewNode* {
    auto scrubber = t.find([](const ViewNode& n) { return n.type == "MarkerScrubber"; });
    if (!scrubber) return nullptr;
    const ViewNode* last = nullptr;
    for (size_t i = *scrubber + 1; i < t.nodes().size() && t.nodes()[i].depth > t.nodes()[*scrubber].depth; ++i)
      if (t.nodes()[i].type == "UIButton" && (!last || t.nodes()[i].x > last->x)) last = &t.nodes()[i];
    return last;
  };
  tree = expectTree([&](const ViewTree& t) { return playing(t) && addButton(t); }, "the split button while playing");
  ASSERT_TRUE(addButton(tree));
  ASSERT_TRUE(app->click(*addButton(tree)));
  auto notice = [](const ViewTree& t) { return t.find([](const ViewNode& n) { return n.type == "ProgressHUD"; }).has_value(); };
  expectTree(notice, "the Split notice");
  auto splitItem = [](const ViewTree& t) -> const ViewNode* {
    auto i = t.find([](const ViewNode& n) { return n.quoted("item") == "Split" && !n.disabled(); });
    return i ? &t.nodes()[*i] : nullptr;
  };
  tree = expectTree([&](const ViewTree& t) { return !notice(t) && splitItem(t); }, "the notice went");
  ASSERT_TRUE(splitItem(tree));
  ASSERT_TRUE(app->click(*splitItem(tree)));
  EXPECT_TRUE(AppWindow::waitUntil([&] { return fs::is_directory(documents() / "Memo") && filesIn(documents() / "Memo").size() == 2; }))
      << "one click on Split makes the two parts\n" << app->program().output();
}

// Many speed changes in one run of the app, chosen with OK or left with a click outside or Escape,
// with other sheets, the player's own speed chooser and the jobs' notices in between: every OK makes
// one new file, as long as the recording played at the chosen speed.
TEST_F(TaskProgram, EverySpeedChosenInALongRunMakesItsFile) {
  constexpr double kSeconds = 4;
  constexpr double kPresets[] = {0.75, 0.85, 1, 1.25, 1.5};  // as the chooser shows them
  testsupport::writeFile(documents() / "Memo.wav", testsupport::silentWav(8000, 4 * 8000));
  start();
  if (IsSkipped() || HasFatalFailure()) return;

  // A speed chooser's parts: its title, then its presets and OK below it in the tree.
  struct Chooser {
    std::optional<ViewNode> segments, ok;
  };
  auto chooser = [](const ViewTree& t) {
    Chooser c;
    auto title = t.find([](const ViewNode& n) { return n.type == "UILabel" && n.text() == "Playback Speed"; });
    if (!title) return c;
    if (auto s = t.find([](const ViewNode& n) { return n.type == "UISegmentedControl"; }, *title)) c.segments = t.nodes()[*s];
    if (auto o = t.find([](const ViewNode& n) { return n.type == "UIButton" && n.text() == "OK"; }, *title)) c.ok = t.nodes()[*o];
    return c;
  };
  auto clickPreset = [&](const ViewNode& segments, int preset) {
    return app->click(segments.x + segments.width * (2 * preset + 1) / 10, segments.centerY());
  };
  // The player's "•••" sheet, then its "More" rows where `row` is not among the first.
  auto openSheet = [&](const std::string& row) {
    clickBarImage("Toolbar", "action", [row](const ViewTree& t) { return t.findText("AlertAction", row) || t.findText("AlertAction", "More"); });
    if (!app->tree().findText("AlertAction", row)) click("AlertAction", "More");
    click("AlertAction", row);
  };
  enum class Leave { Ok, Outside, Escape };
  enum class Before { Nothing, SheetCancelled, PlayerSpeedOk, PlayerSpeedOutside };
  struct Round {
    int preset;
    Leave leave;
    Before before;
    const char* sheet = "";  // for SheetCancelled
  };
  const Round rounds[] = {
      {4, Leave::Ok, Before::Nothing},
      {0, Leave::Ok, Before::Nothing},
      {3, Leave::Outside, Before::Nothing},
      {3, Leave::Ok, Before::SheetCancelled, "Louder"},
      {1, Leave::Escape, Before::Nothing},
      {1, Leave::Ok, Before::SheetCancelled, "Convert to…"},
      {4, Leave::Ok, Before::PlayerSpeedOk},
      {0, Leave::Outside, Before::SheetCancelled, "Louder"},
      {3, Leave::Ok, Before::PlayerSpeedOutside},
      {0, Leave::Ok, Before::SheetCancelled, "Change Voice"},
      {4, Leave::Ok, Before::PlayerSpeedOk},
      {1, Leave::Ok, Before::PlayerSpeedOutside},
      {3, Leave::Ok, Before::Nothing},
  };
  std::set<std::string> files = filesIn(documents());
  for (size_t r = 0; r < std::size(rounds); ++r) {
    const Round& round = rounds[r];
    SCOPED_TRACE("round " + std::to_string(r));
    // The player shows the recording (a finished job shows the file it made, and the list grows).
    ASSERT_TRUE(app->key("End"));
    clickRow("Memo", [](const ViewTree& t) {
      return t.find([&t](const ViewNode& n) {
        return n.type == "UILabel" && n.text() == "Memo" && !t.ancestor(t.indexOf(&n), "RecordCell");
      }).has_value();
    });
    if (round.before == Before::PlayerSpeedOk || round.before == Before::PlayerSpeedOutside) {
      auto speedButton = [](const ViewTree& t) {
        return t.find([](const ViewNode& n) { return n.type == "TooltipButton" && n.text().rfind("×", 0) == 0; });
      };
      ViewTree tree = expectTree([&](const ViewTree& t) { return speedButton(t).has_value(); }, "the player's speed button");
      ASSERT_TRUE(speedButton(tree));
      ASSERT_TRUE(app->click(tree.nodes()[*speedButton(tree)]));
      tree = expectTree([&](const ViewTree& t) { return chooser(t).segments && chooser(t).ok; }, "the player's speed chooser");
      ASSERT_TRUE(chooser(tree).segments && chooser(tree).ok);
      ASSERT_TRUE(clickPreset(*chooser(tree).segments, int(r % 5)));
      const ViewNode segments = *chooser(tree).segments;
      ASSERT_TRUE(round.before == Before::PlayerSpeedOk ? app->click(*chooser(tree).ok)
                                                        : app->click(segments.centerX(), 8));
      expectTree([&](const ViewTree& t) { return !chooser(t).segments; }, "the player's chooser closed");
    } else if (round.before == Before::SheetCancelled) {
      openSheet(round.sheet);
      auto cancel = [](const ViewTree& t) { return t.findText("AlertAction", "Cancel"); };
      ViewTree tree = expectTree([&](const ViewTree& t) { return cancel(t) != nullptr; }, std::string(round.sheet) + " shows its Cancel");
      ASSERT_TRUE(cancel(tree));
      ASSERT_TRUE(app->click(*cancel(tree)));
      expectNoOverlay();
    }
    openSheet("Playback Speed");
    ViewTree tree = expectTree([&](const ViewTree& t) { return chooser(t).segments && chooser(t).ok; }, "the speed chooser");
    ASSERT_TRUE(chooser(tree).segments && chooser(tree).ok);
    const ViewNode segments = *chooser(tree).segments;
    ASSERT_EQ(segments.word("segments"), "5") << tree.dump();
    ASSERT_TRUE(clickPreset(segments, round.preset));
    tree = expectTree([&](const ViewTree& t) {
      auto c = chooser(t);
      return c.segments && c.segments->word("selected") == std::to_string(round.preset);
    }, "the click chose preset " + std::to_string(round.preset));
    ASSERT_TRUE(chooser(tree).segments && chooser(tree).ok);
    switch (round.leave) {
      case Leave::Escape: ASSERT_TRUE(app->key("Escape")); break;
      case Leave::Outside: ASSERT_TRUE(app->click(segments.centerX(), 8)); break;
      case Leave::Ok: ASSERT_TRUE(app->click(*chooser(tree).ok)); break;
    }
    expectTree([&](const ViewTree& t) { return !chooser(t).segments; }, "the chooser closed");
    if (round.leave != Leave::Ok) continue;
    // One new file, as long as the recording at that speed.
    std::set<std::string> now;
    ASSERT_TRUE(AppWindow::waitUntil([&] { return (now = filesIn(documents())).size() > files.size(); }, 30))
        << "OK after preset " << round.preset << " made no file\n" << app->program().output();
    std::vector<std::string> added;
    for (const auto& name : now)
      if (!files.count(name)) added.push_back(name);
    ASSERT_EQ(added.size(), 1u);
    const double speed = kPresets[round.preset];
    testsupport::Decoded made;
    EXPECT_TRUE(AppWindow::waitUntil([&] {
      made = testsupport::decode((documents() / added.front()).string());
      return made.ok && std::abs(made.seconds() - kSeconds / speed) < 0.15;
    })) << added.front() << " lasts " << made.seconds() << " s at ×" << speed;
    files = now;
    expectTree([](const ViewTree& t) { return !t.find([](const ViewNode& n) { return n.type == "ProgressHUD"; }); },
               "the job's notice went");
  }
  // Nothing the rounds presented stays in the window over its content.
  expectTree([](const ViewTree& t) {
    return !t.nodes().empty() && !t.overContent();
  }, "no view is left over the window's content");
}

// Tell a Friend in the settings column opens the share sheet with its text activities.
TEST_F(TaskProgram, TellAFriendShowsTheShareSheetWithItsActivities) {
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  click("UILabel", "Tell a Friend");
  ViewTree tree = expectTree([](const ViewTree& t) { return t.findText("UILabel", "Copy") && t.findText("UILabel", "Cancel"); },
                             "the share sheet's Copy and Cancel rows");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(app->click(*tree.findText("UILabel", "Cancel")));
  expectTree([](const ViewTree& t) { return !t.findText("UILabel", "Copy"); }, "Cancel closes the sheet");
}

// In the narrow window the settings are behind their bar button; Tell a Friend's share sheet fills
// the window there, and Escape closes it as its Cancel row does.
TEST_F(TaskProgram, InTheNarrowWindowTellAFriendOpensTheShareSheetAndEscapeClosesIt) {
  start({"--phone"});
  if (IsSkipped() || HasFatalFailure()) return;
  clickImage("settings");
  click("UILabel", "Tell a Friend");
  expectTree([](const ViewTree& t) { return t.findText("UILabel", "Copy") && t.findText("UILabel", "Cancel"); },
             "the share sheet's Copy and Cancel rows");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(app->key("Escape"));
  expectTree([](const ViewTree& t) { return !t.findText("UILabel", "Copy") && t.findText("UILabel", "Tell a Friend"); },
             "Escape closes the sheet and the settings show again");
}

// The built-in import chooser starts in the home folder and its ".." row leads above it: a
// recording picked in a folder beside the home folder is copied into the library.
TEST_F(TaskProgram, TheImportChooserGoesAboveTheHomeFolderToPickARecording) {
  const fs::path userHome = dir.path() / "user", elsewhere = dir.path() / "elsewhere";
  fs::create_directories(userHome);
  fs::create_directories(elsewhere);
  ASSERT_TRUE(testsupport::makeMedia(elsewhere / "From elsewhere.wav", 1, false));
  start({}, {{"HOME", userHome.string()}});
  if (IsSkipped() || HasFatalFailure()) return;
  click("UILabel", "Import");
  auto heading = [](const std::string& title) {
    return [title](const ViewTree& t) { return t.find([&](const ViewNode& n) { return n.quoted("heading") == title; }).has_value(); };
  };
  ViewTree tree = expectTree([&](const ViewTree& t) { return heading("Home")(t) && t.findText("UILabel", ".."); },
                             "the chooser in the home folder with its way up");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(app->click(*tree.findText("UILabel", "..")));
  expectTree(heading(dir.path().filename().string()), "the folder above the home folder");
  click("UILabel", "elsewhere");
  click("UILabel", "From elsewhere.wav");
  EXPECT_TRUE(waitForFile(documents() / "From elsewhere.wav")) << app->tree().dump() << app->program().output();
  EXPECT_TRUE(fs::exists(elsewhere / "From elsewhere.wav")) << "the picked file stays where it was";
}

}  // namespace
