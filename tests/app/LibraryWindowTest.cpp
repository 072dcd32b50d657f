/*
 * Shared steps for the window tests: free functions search a ViewTree for list rows, their name
 * labels and the recording panel's time, and LibraryWindowTest drives the application through
 * `app`. start() must run before any other method, since they all use `app`; it leaves the window
 * at the library home. Every wait goes through expectTree, which gives each tree to clearAway
 * first and checks the condition only when nothing was cleared, so a prompt a subclass removes
 * neither meets nor fails a wait.
 */
#include "tests/app/LibraryWindowTest.h"
#include "tests/support/Skips.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace fs = std::filesystem;

namespace testsupport {

std::set<std::string> filesIn(const fs::path& folder) {
  std::set<std::string> names;
  // With the error_code overload, a missing or unreadable folder gives an empty set instead of
  // throwing.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file()) names.insert(entry.path().filename().string());
  return names;
}

const ViewNode* nameLabel(const ViewTree& tree, const std::string& name) {
  // Resumes the search one node after each matching label outside any RecordCell, such as a title
  // with the same text, and gives null once no label is left.
  for (size_t from = 0;;) {
    auto label = tree.find([&](const ViewNode& n) { return n.type == "UILabel" && n.text() == name; }, from);
    if (!label) return nullptr;
    if (tree.ancestor(*label, "RecordCell")) return &tree.nodes()[*label];
    from = *label + 1;
  }
}

const ViewNode* recordRow(const ViewTree& tree, const std::string& name) {
  const ViewNode* label = nameLabel(tree, name);
  return label ? tree.ancestor(tree.indexOf(label), "RecordCell") : nullptr;
}

bool recordedTwoSeconds(const ViewTree& tree) {
  auto stop = tree.findImage("large_stop");
  // The panel's time, not a listed recording's length (a row of a 3 s file reads "0:03" too).
  return stop && !stop->disabled() && tree.find([&tree](const ViewNode& n) {
    int minutes = 0, seconds = 0;
    // Both numbers must parse and minutes must be 0: "0:02" passes, "1:05" and "0:01" do not.
    return n.type == "UILabel" && std::sscanf(n.text().c_str(), "%d:%d", &minutes, &seconds) == 2 && minutes == 0 &&
           seconds >= 2 && !tree.ancestor(tree.indexOf(&n), "RecordCell");
  });
}

void LibraryWindowTest::start(const std::vector<std::string>& arguments,
                              const std::map<std::string, std::string>& environment) {
  app = std::make_unique<AppWindow>(home(), arguments, environment);
  if (app->xvfbMissing()) SKIP_WITHOUT_SERVICE() << "Xvfb could not start here; the window cannot be tested";
  ASSERT_TRUE(app->started()) << app->error();
  bool met = false;
  ViewTree tree = app->waitFor([](const ViewTree& t) { return t.findText("", "Done") != nullptr; }, met);
  ASSERT_TRUE(met) << "the first start shows the theme chooser\n" << tree.dump() << app->program().output();
  ASSERT_TRUE(app->click(*tree.findText("", "Done")));
  // Waits until Done is gone and the record button shows, so the chooser has fully closed.
  tree = app->waitFor([](const ViewTree& t) { return !t.findText("", "Done") && t.findImage("large_record"); }, met);
  ASSERT_TRUE(met) << "the library home with the recording panel\n" << tree.dump();
}

void LibraryWindowTest::chooseRecordingFormat(const std::string& format) {
  // Replaces the whole settings file; it only takes effect when written before start().
  writeFile(home() / "Library" / "Preferences" / "settings.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>RecordingFormat</key>"
            "<string>" + format + "</string></dict></plist>\n");
}

bool LibraryWindowTest::declineReviewPrompt(const ViewTree& tree) {
  const ViewNode* no = tree.findText("AlertAction", "No, Thanks");
  // Both actions must be present, so a "No, Thanks" outside the review prompt is never clicked.
  if (!no || !tree.findText("AlertAction", "Later")) return false;
  app->click(*no);
  return true;
}

ViewTree LibraryWindowTest::expectTree(const std::function<bool(const ViewTree&)>& condition, const std::string& what,
                                       double seconds) {
  bool met = false;
  ViewTree tree = app->waitFor([&](const ViewTree& t) { return !clearAway(t) && condition(t); }, met, seconds);
  // EXPECT rather than ASSERT: the test goes on with the last tree, and callers check HasFailure()
  // before relying on it.
  EXPECT_TRUE(met) << what << "\n" << tree.dump() << "\n" << app->program().output();
  return tree;
}

ViewTree LibraryWindowTest::expectRow(const std::string& name) {
  return expectTree([&](const ViewTree& t) { return nameLabel(t, name) != nullptr; }, "a row named " + name);
}

void LibraryWindowTest::swipeAndClick(const std::string& name, size_t index) {
  ViewTree tree = expectRow(name);
  const ViewNode* cell = recordRow(tree, name);
  ASSERT_TRUE(cell);
  // Drags 200 pixels leftward along the row's centre line, from 60 pixels inside its right edge.
  const int y = cell->centerY(), right = cell->x + cell->width;
  ASSERT_TRUE(app->drag(right - 60, y, right - 260, y));
  tree = expectTree(
      [](const ViewTree& t) { return t.find([](const ViewNode& n) { return n.type == "RowAction"; }).has_value(); },
      "the row's swipe actions are open");
  std::vector<const ViewNode*> actions;
  // Actions are collected in tree order, which is the order `index` counts in.
  for (const auto& n : tree.nodes())
    if (n.type == "RowAction") actions.push_back(&n);
  ASSERT_LT(index, actions.size()) << tree.dump();
  ASSERT_TRUE(app->click(*actions[index]));
}

double LibraryWindowTest::longestAnswer(double seconds, ViewTree* last) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  double longest = 0;
  do {
    const auto asked = Clock::now();
    ViewTree tree = app->tree(kWatchdog);
    const double answer = std::chrono::duration<double>(Clock::now() - asked).count();
    // An empty tree means no answer came within kWatchdog, which is returned as the result instead
    // of a measurement.
    if (tree.nodes().empty()) return kWatchdog;  // no answer at all
    longest = std::max(longest, answer);
    if (last) *last = std::move(tree);
    // The loop runs at least once even when `seconds` is 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < deadline);
  return longest;
}

std::chrono::steady_clock::time_point LibraryWindowTest::clickImage(const std::string& image) {
  auto enabled = [&](const ViewTree& t) {
    const ViewNode* n = t.findImage(image);
    return n && !n->disabled() ? n : nullptr;
  };
  ViewTree tree = expectTree([&](const ViewTree& t) { return enabled(t) != nullptr; }, image + " takes a click");
  const ViewNode* node = enabled(tree);
  // expectTree has already failed the test here; nothing is clicked.
  if (!node) return std::chrono::steady_clock::now();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(app->click(*node));
  // The midpoint of the click's request: if clicking takes 40 ms, the result is `before` plus 20
  // ms.
  return before + (std::chrono::steady_clock::now() - before) / 2;
}

void LibraryWindowTest::openSegment(int index) {
  ViewTree tree = expectTree([](const ViewTree& t) { return t.findText("UISegmentedControl", "") != nullptr; },
                             "the library home's segments");
  const ViewNode* segments = tree.findText("UISegmentedControl", "");
  ASSERT_TRUE(segments);
  // A control without a "segments" word counts 0 segments, so the next assertion fails.
  const int count = std::stoi(segments->word("segments").value_or("0"));
  ASSERT_LT(index, count) << tree.dump();
  // Clicks the centre of segment `index`: x + width·(2·index+1)/(2·count), e.g. width 300, 3
  // segments, index 1 gives x + 150.
  ASSERT_TRUE(app->click(segments->x + segments->width * (2 * index + 1) / (2 * count), segments->centerY()));
  expectTree(
      [&](const ViewTree& t) {
        auto s = t.findText("UISegmentedControl", "");
        return s && s->word("selected") == std::to_string(index);
      },
      "segment " + std::to_string(index) + " is selected");
}

void LibraryWindowTest::quit() {
  app->program().signal(SIGTERM);
  auto status = app->program().waitForExit(30);
  // An empty status means the program was still running when waitForExit(30) gave up.
  ASSERT_TRUE(status.has_value()) << "watchdog: the program did not end";
  // A normal exit with status 0 is required; ending by a signal fails too.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << app->program().output();
}

}  // namespace testsupport
