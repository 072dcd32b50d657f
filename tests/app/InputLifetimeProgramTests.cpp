// The audio input's lifetime seen from outside the program, through the real window and a sound
// server of the test's own whose default input is its sine source: the server lists a capture
// stream of the program only while a take runs (not in the idle library, after a take, at the lock
// screen or headless); a server killed and started again between two takes leaves the second one
// whole; a server killed during a take pauses it, says so, and Stop files what came before the
// kill; a server that stops answering (SIGSTOP) during a take leaves Stop answering at once, and
// nothing reaches the take after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/AppWindow.h"
#include "tests/app/LibraryWindowTest.h"
#include "tests/app/Program.h"
#include "tests/support/PulseServer.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeCode.h"
#include "tests/support/ToneAnalysis.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::ViewNode;
using testsupport::ViewTree;

double secondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }
void sleepSeconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

constexpr double kSineHz = 440;  // the server's sine source


bool takeShowsPaused(const ViewTree& t) {
  const ViewNode* stop = t.findImage("large_stop");
  return t.findImage("large_record") && !t.findImage("large_pause") && stop && !stop->disabled();
}

bool inputLostAlert(const ViewTree& t) {
  return t.findText("", "The audio input was lost") && t.findText("AlertAction", "OK");
}

class InputLifetimeProgram : public testsupport::LibraryWindowTest {
 protected:
  bool clearAway(const ViewTree& t) override { return declineReviewPrompt(t); }

  // The private server (the sine source as the default input) with `modules` more; skips where
  // none can start.
  void startServer(const std::vector<std::string>& modules = {}) {
    server_ = std::make_unique<testsupport::PulseServer>(serverFolder_.path(), modules);
    if (!server_->running()) SKIP_WITHOUT_SERVICE() << server_->why();
  }
  std::map<std::string, std::string> programEnvironment() const {
    return {{"MURMELIO_AUDIO", "pulse"}, {"PULSE_SERVER", server_->address()}};
  }
  // The server and the library over it, its takes recorded as WAV (whose length is what was captured).
  void startWithServer(const std::vector<std::string>& modules = {}) {
    startServer(modules);
    if (IsSkipped() || HasFatalFailure()) return;
    chooseRecordingFormat("WAV");
    start({}, programEnvironment());
  }

  // The capture streams (source outputs) of process `pid` the server lists; -1 when pactl failed.
  int captureStreams(pid_t pid) const {
    std::string out;
    const auto status = testsupport::runCommand({"pactl", "list", "source-outputs"},
                                                {{"PULSE_SERVER", server_->address()}, {"LC_ALL", "C"}}, &out, 10);
    if (status != 0) return -1;
    const std::string mine = "application.process.id = \"" + std::to_string(pid) + "\"";
    int count = 0;
    for (size_t at = out.find("Source Output #"); at != std::string::npos;) {
      const size_t next = out.find("Source Output #", at + 1);
      if (out.substr(at, next == std::string::npos ? std::string::npos : next - at).find(mine) != std::string::npos)
        ++count;
      at = next;
    }
    return count;
  }
  // Asks the server every quarter second for `seconds`: the most capture streams of `pid` it listed.
  int mostCaptureStreams(pid_t pid, double seconds) const {
    int most = 0;
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    do {
      most = std::max(most, captureStreams(pid));
      if (most < 0) return most;
      sleepSeconds(0.25);
    } while (Clock::now() < until);
    return most;
  }

  // A sine take holds `expected` seconds within `tolerance` and no stretch without the tone; its
  // figures are printed under `what`.
  void expectSineTake(const fs::path& file, double expected, double tolerance, const std::string& what) {
    const testsupport::Decoded d = testsupport::decode(file.string());
    ASSERT_TRUE(d.ok && !d.mono.empty()) << "the take could not be decoded";
    std::printf("[ figures  ] %s: %.3f s for %.3f s (%+.3f), %ju bytes\n", what.c_str(), d.seconds(), expected,
                d.seconds() - expected, fs::file_size(file));
    EXPECT_NEAR(d.seconds(), expected, tolerance) << what << "\n" << app->program().output();
    EXPECT_LE(testsupport::longestWithout(d, kSineHz), 0.05) << "a stretch of the take holds no sound of the source";
  }
  // The take's file: the one new in Documents since `before`, once the playback panel shows the
  // take and the file's length holds still; empty when none.
  fs::path filedTake(const std::set<std::string>& before) {
    expectTree([](const ViewTree& t) { return t.findImage("close") != nullptr; }, "the playback panel shows the take");
    fs::path file;
    for (const auto& name : testsupport::filesIn(documents()))
      if (!before.count(name)) file = documents() / name;
    EXPECT_FALSE(file.empty()) << "no take was filed\n" << app->program().output();
    if (file.empty()) return file;
    testsupport::AppWindow::waitUntil(
        [&] {
          std::error_code error;
          const uintmax_t size = fs::file_size(file, error);
          sleepSeconds(0.2);
          return !error && size > 0 && size == fs::file_size(file, error);
        },
        10);
    return file;
  }
  // The playback panel's close button brings back the record panel.
  void backToRecording() {
    ViewTree tree = expectTree([](const ViewTree& t) { return t.findImage("close") != nullptr; },
                               "the playback panel shows the take");
    if (const ViewNode* close = tree.findImage("close")) {
      EXPECT_TRUE(app->click(*close));
    }
    expectTree([](const ViewTree& t) { return t.findImage("large_record") && !t.findImage("close"); },
               "the record panel is back");
  }

  testsupport::TempDir serverFolder_;
  std::unique_ptr<testsupport::PulseServer> server_;
};

// --- No capture stream outside a take ---

enum class Screen { Library, LockScreen, Headless };

struct IdleCase {
  const char* name;
  Screen screen;
};

void PrintTo(const IdleCase& c, std::ostream* out) { *out << c.name; }

class InputLifetimeIdleProgram : public InputLifetimeProgram, public testing::WithParamInterface<IdleCase> {};

// The program reads the input only while a take runs: for three seconds after it shows, the server
// lists no capture stream of its; in the library one comes with Record and goes with Stop, and a
// headless program's take asked for from outside opens one too (so the listing does find the
// program's streams).
TEST_P(InputLifetimeIdleProgram, TheServerListsACaptureStreamOfTheProgramOnlyDuringATake) {
  startServer();
  if (IsSkipped() || HasFatalFailure()) return;
  const auto env = programEnvironment();
  constexpr double kIdle = 3;
  switch (GetParam().screen) {
    case Screen::Library: {
      start({}, env);
      if (IsSkipped() || HasFatalFailure()) return;
      EXPECT_EQ(mostCaptureStreams(app->program().pid(), kIdle), 0) << "in the idle library";
      const std::set<std::string> before = testsupport::filesIn(documents());
      clickImage("large_record");
      int during = 0;
      EXPECT_TRUE(testsupport::AppWindow::waitUntil([&] { return (during = captureStreams(app->program().pid())) > 0; }, 5))
          << "no capture stream during the take: " << during;
      expectTree([](const ViewTree& t) { return recordedTwoSeconds(t); }, "the take runs");
      clickImage("large_stop");
      filedTake(before);
      ASSERT_FALSE(HasFailure());
      EXPECT_EQ(mostCaptureStreams(app->program().pid(), kIdle), 0) << "after the take";
      quit();
      return;
    }
    case Screen::LockScreen: {
      testsupport::writeFile(home() / "Library" / "Preferences" / "settings.plist",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<plist version=\"1.0\"><dict><key>SavedPassword</key><string>8642</string>"
                             "<key>ThemeDidPrompt</key><true/></dict></plist>\n");
      app = std::make_unique<testsupport::AppWindow>(home(), std::vector<std::string>{}, env);
      if (app->xvfbMissing()) SKIP_WITHOUT_SERVICE() << "Xvfb could not start here; the window cannot be tested";
      ASSERT_TRUE(app->started()) << app->error();
      expectTree(
          [](const ViewTree& t) {
            return t.find([](const ViewNode& n) { return n.type == "UITextField"; }) && !t.findImage("large_record");
          },
          "the lock's prompt at start");
      ASSERT_FALSE(HasFailure());
      EXPECT_EQ(mostCaptureStreams(app->program().pid(), kIdle), 0) << "at the lock screen";
      quit();
      return;
    }
    case Screen::Headless: {
      auto headlessEnv = env;
      headlessEnv["MURMELIO_HOME"] = home().string();
      headlessEnv["XDG_RUNTIME_DIR"] = "";
      testsupport::Program program(testsupport::murmelioBinary(), {"--headless"}, headlessEnv);
      ASSERT_TRUE(program.waitForLine("data folder")) << program.output();
      EXPECT_EQ(mostCaptureStreams(program.pid(), kIdle), 0) << "headless";
      ASSERT_EQ(testsupport::runCommand({testsupport::murmelioBinary(), "--action", "record"}, headlessEnv), 0);
      int during = 0;
      EXPECT_TRUE(testsupport::AppWindow::waitUntil([&] { return (during = captureStreams(program.pid())) > 0; }, 5))
          << "no capture stream during the headless take: " << during << "\n" << program.output();
      program.signal(SIGTERM);
      const auto status = program.waitForExit();
      ASSERT_TRUE(status.has_value()) << "watchdog: the program did not end";
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.output();
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, InputLifetimeIdleProgram,
                         testing::Values(IdleCase{"Library", Screen::Library},
                                         IdleCase{"LockScreen", Screen::LockScreen},
                                         IdleCase{"Headless", Screen::Headless}),
                         [](const testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

// --- The server going away and coming back ---

// A server that crashed between two takes and was started again at its address: the second take
// opens the input anew and is whole, its length that of its clicks and the sine all through it.
TEST_F(InputLifetimeProgram, ATakeAfterTheServerCameBackIsWhole) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  startWithServer();
  if (IsSkipped() || HasFatalFailure()) return;
  std::vector<std::pair<fs::path, double>> takes;  // each take and the time between its clicks
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(t == 0 ? "the first take" : "the take after the server came back");
    if (t == 1) {
      backToRecording();
      server_->restart(SIGKILL);
      ASSERT_TRUE(server_->running()) << "the server did not start again";
      sleepSeconds(0.5);
    }
    const std::set<std::string> before = testsupport::filesIn(documents());
    const auto recorded = clickImage("large_record");
    sleepSeconds(2.0);
    const auto stopped = clickImage("large_stop");
    const fs::path file = filedTake(before);
    ASSERT_FALSE(HasFailure());
    takes.emplace_back(file, secondsBetween(recorded, stopped));
  }
  for (const auto& [file, clicked] : takes)
    expectSineTake(file, clicked, 0.15, file.filename().string() + ", the take against its clicks");
  quit();
}

// A server killed during a take: within a second the panel shows the take paused (Record back,
// Pause gone) under one alert that the input was lost; Stop then files what was captured up to the
// kill.
TEST_F(InputLifetimeProgram, AServerKilledDuringATakePausesItAndStopFilesWhatCameBefore) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  startWithServer();
  if (IsSkipped() || HasFatalFailure()) return;
  const std::set<std::string> before = testsupport::filesIn(documents());
  const auto recorded = clickImage("large_record");
  sleepSeconds(2.0);
  const auto killed = Clock::now();
  ASSERT_EQ(kill(server_->pid(), SIGKILL), 0);
  ViewTree tree = expectTree([](const ViewTree& t) { return takeShowsPaused(t) && inputLostAlert(t); },
                             "the take shows paused under the input's alert", 1.0);
  ASSERT_FALSE(HasFailure());
  std::printf("[ figures  ] paused with the alert %.3f s after the kill\n", secondsBetween(killed, Clock::now()));
  int alerts = 0;
  for (const auto& n : tree.nodes()) alerts += n.text() == "The audio input was lost";
  EXPECT_EQ(alerts, 1) << tree.dump();
  ASSERT_TRUE(app->click(*tree.findText("AlertAction", "OK")));
  expectTree([](const ViewTree& t) { return takeShowsPaused(t) && !inputLostAlert(t); },
             "the alert is gone and the take stays paused");
  ASSERT_FALSE(HasFailure());
  clickImage("large_stop");
  const fs::path file = filedTake(before);
  ASSERT_FALSE(file.empty());
  expectSineTake(file, secondsBetween(recorded, killed), 0.2, "the killed take against the time from Record to the kill");
  quit();
}

// A server that stops answering (SIGSTOP) two seconds into a take: the window answers within half
// a second all along from the Stop click, the take is filed from what came before, and once the
// server goes on (SIGCONT) nothing more reaches its file.
TEST_F(InputLifetimeProgram, StopOnAServerThatStoppedAnsweringLeavesTheWindowAnsweringAndTheTakeClosed) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  startWithServer();
  if (IsSkipped() || HasFatalFailure()) return;
  const std::set<std::string> before = testsupport::filesIn(documents());
  const auto recorded = clickImage("large_record");
  sleepSeconds(2.0);
  const ViewTree running = expectTree([](const ViewTree& t) { return t.findImage("large_stop") != nullptr; },
                                      "the take's stop button");
  ASSERT_FALSE(HasFailure());
  const auto frozen = Clock::now();
  ASSERT_EQ(kill(server_->pid(), SIGSTOP), 0);
  sleepSeconds(0.3);
  const auto stopped = Clock::now();
  ASSERT_TRUE(app->click(*running.findImage("large_stop")));
  ViewTree tree;
  const double answer = longestAnswer(1.5, &tree);
  std::printf("[ figures  ] the window answered within %.3f s after Stop on a stopped server\n", answer);
  EXPECT_LT(answer, 0.5) << "the window waited on the stopped server";
  EXPECT_FALSE(tree.findImage("large_pause")) << "the take still runs\n" << tree.dump();
  const fs::path file = filedTake(before);
  ASSERT_FALSE(file.empty());
  const std::string atStop = testsupport::readFile(file);
  ASSERT_EQ(kill(server_->pid(), SIGCONT), 0);
  sleepSeconds(1.5);
  EXPECT_TRUE(testsupport::readFile(file) == atStop) << "the take's file changed once the server went on: "
                                                     << atStop.size() << " then " << fs::file_size(file) << " bytes";
  const testsupport::Decoded d = testsupport::decode(file.string());
  ASSERT_TRUE(d.ok && !d.mono.empty()) << "the take could not be decoded";
  const double beforeFreeze = secondsBetween(recorded, frozen), beforeStop = secondsBetween(recorded, stopped);
  std::printf("[ figures  ] frozen take: %.3f s; %.3f s from Record to the freeze, %.3f s to Stop\n", d.seconds(),
              beforeFreeze, beforeStop);
  EXPECT_GE(d.seconds(), beforeFreeze - 0.2) << "the take lost what came before the server stopped";
  EXPECT_LE(d.seconds(), beforeStop + 0.1) << "the take holds more than its clicks";
  quit();
}

// Stop before the input's first audio (a pipe nobody writes yet), on a server that stopped
// answering at the click, waits 2 s at most for the input's frames from before the click, off the
// window's thread. The panel shows stopped at the click all
// the same (Record back, Pause gone, Stop disabled), and a Record clicked 0.1 s later starts the
// next take once the stopped one is filed (never nothing): two takes, the first empty, the next
// holding what the pipe was fed while it ran.
TEST_F(InputLifetimeProgram, StopShowsStoppedAtOnceAndARecordDuringItsWaitStartsTheNextTake) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  startWithServer({"module-pipe-source source_name=pipe file=" + (serverFolder_.path() / "pipe").string() +
                   " rate=48000 channels=1 format=s16le source_properties=device.description=Pipe"});
  if (IsSkipped() || HasFatalFailure()) return;
  // Record asks which input: the pipe.
  const auto pickPipe = [&] {
    const ViewTree sheet =
        expectTree([](const ViewTree& t) { return t.findText("AlertAction", "Pipe") != nullptr; }, "the input sheet", 5.0);
    if (const ViewNode* row = sheet.findText("AlertAction", "Pipe")) {
      EXPECT_TRUE(app->click(*row));
    }
  };
  const std::set<std::string> before = testsupport::filesIn(documents());
  clickImage("large_record");
  pickPipe();
  sleepSeconds(1.5);
  const ViewTree running = expectTree([](const ViewTree& t) { return t.findImage("large_stop") != nullptr; },
                                      "the take's stop button");
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(kill(server_->pid(), SIGSTOP), 0);
  sleepSeconds(0.1);
  const auto stopped = Clock::now();
  ASSERT_TRUE(app->click(*running.findImage("large_stop")));
  expectTree(
      [](const ViewTree& t) {
        return t.findImage("large_record") && !t.findImage("large_pause") && t.findImage("large_stop_disabled");
      },
      "the panel shows stopped", 0.5);
  const double shown = secondsBetween(stopped, Clock::now());
  sleepSeconds(std::max(0.0, 0.1 - secondsBetween(stopped, Clock::now())));
  clickImage("large_record");
  sleepSeconds(0.3);
  ASSERT_EQ(kill(server_->pid(), SIGCONT), 0);
  pickPipe();
  expectTree([](const ViewTree& t) { return t.findImage("large_pause") != nullptr; }, "the next take runs", 5.0);
  std::printf("[ figures  ] shown stopped %.3f s after Stop on a stopped server; the next take runs %.3f s after it\n",
              shown, secondsBetween(stopped, Clock::now()));
  ASSERT_FALSE(HasFailure());
  // The pipe sends from now on: the next take holds it, the stopped one none of it.
  const std::string signal = (serverFolder_.path() / "signal.wav").string();
  testsupport::writeTimeCodeWav(signal);
  testsupport::PipeFeed feed(signal, (serverFolder_.path() / "pipe").string());
  ASSERT_TRUE(feed.started());
  sleepSeconds(1.0);
  clickImage("large_stop");
  expectTree([](const ViewTree& t) { return t.findImage("close") != nullptr; }, "the playback panel shows the take");
  std::vector<fs::path> filed;
  testsupport::AppWindow::waitUntil(
      [&] {
        filed.clear();
        for (const auto& name : testsupport::filesIn(documents()))
          if (!before.count(name)) filed.push_back(documents() / name);
        return filed.size() == 2;
      },
      10);
  ASSERT_EQ(filed.size(), 2u) << "the takes filed\n" << app->program().output();
  std::sort(filed.begin(), filed.end(), [](const fs::path& a, const fs::path& b) {
    return fs::last_write_time(a) < fs::last_write_time(b);
  });
  const testsupport::Decoded first = testsupport::decode(filed[0].string());
  ASSERT_TRUE(first.ok) << "the stopped take could not be decoded";
  EXPECT_LT(first.seconds(), 0.05) << "the stopped take holds audio, but its input sent none before the Stop";
  const testsupport::Decoded next = testsupport::decode(filed[1].string());
  ASSERT_TRUE(next.ok) << "the next take could not be decoded";
  std::printf("[ figures  ] the stopped take holds %.3f s, the next %.3f s\n", first.seconds(), next.seconds());
  EXPECT_GE(next.seconds(), 0.8) << "the next take holds too little of the second it was fed";
  quit();
}

// --- A server that stops answering before a press ---

// The server stopped (SIGSTOP) just before a press: the window answers every request within half
// a second of it (the take's input opens, and its cut finishes, off the window's thread); once the
// server goes on (SIGCONT) the take records, and Stop files it.
enum class FrozenBefore { Record, InputRow, Stop };

struct FrozenCase {
  const char* name;
  FrozenBefore press;
  double frozen;  // seconds the server stood before the press
};

void PrintTo(const FrozenCase& c, std::ostream* out) { *out << c.name; }

class FrozenServerProgram : public InputLifetimeProgram, public testing::WithParamInterface<FrozenCase> {};

TEST_P(FrozenServerProgram, TheWindowAnswersWithinHalfASecondOfThePress) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  const FrozenCase& c = GetParam();
  // A second input (a pipe source) makes Record ask which input to use.
  const std::string pipe = (serverFolder_.path() / "pipe").string();
  if (c.press == FrozenBefore::InputRow)
    startWithServer({"module-pipe-source source_name=pipe file=" + pipe +
                     " rate=48000 channels=1 format=s16le source_properties=device.description=Pipe"});
  else
    startWithServer();
  if (IsSkipped() || HasFatalFailure()) return;
  const std::set<std::string> before = testsupport::filesIn(documents());
  const auto freeze = [&] {
    ASSERT_EQ(kill(server_->pid(), SIGSTOP), 0);
    sleepSeconds(c.frozen);
  };
  // What the press clicks, shown before the server stops.
  const testsupport::ViewNode* (*target)(const ViewTree&) = nullptr;
  const char* what = "";
  switch (c.press) {
    case FrozenBefore::Record:
      target = [](const ViewTree& t) { return t.findImage("large_record"); };
      what = "the record button";
      break;
    case FrozenBefore::InputRow:
      clickImage("large_record");
      target = [](const ViewTree& t) { return t.findText("AlertAction", "Pipe"); };
      what = "the input sheet";
      break;
    case FrozenBefore::Stop:
      clickImage("large_record");
      sleepSeconds(2.0);
      target = [](const ViewTree& t) { return t.findImage("large_stop"); };
      what = "the take's stop button";
      break;
  }
  const ViewTree shown = expectTree([&](const ViewTree& t) { return target(t) != nullptr; }, what);
  ASSERT_FALSE(HasFailure());
  freeze();
  ASSERT_TRUE(app->click(*target(shown)));
  ViewTree tree;
  const double answer = longestAnswer(1.5, &tree);
  std::printf("[ figures  ] %s: the window's longest answer %.3f s\n", c.name, answer);
  EXPECT_LT(answer, 0.5) << "the window waited on the stopped server";
  ASSERT_EQ(kill(server_->pid(), SIGCONT), 0);
  if (c.press != FrozenBefore::Stop) {
    // The take started on the press runs once the server answers (the pipe nobody writes sends
    // nothing: the take shows running all the same), and Stop files it.
    expectTree([](const ViewTree& t) { return t.findImage("large_pause") != nullptr; }, "the take runs");
    sleepSeconds(1.0);
    clickImage("large_stop");
  }
  const fs::path file = filedTake(before);
  EXPECT_FALSE(file.empty());
  quit();
}

INSTANTIATE_TEST_SUITE_P(Screens, FrozenServerProgram,
                         testing::Values(FrozenCase{"BeforeRecord", FrozenBefore::Record, 0.3},
                                         FrozenCase{"BeforeARowOfTheInputSheet", FrozenBefore::InputRow, 0.3},
                                         FrozenCase{"ThreeSecondsBeforeStop", FrozenBefore::Stop, 3.0}),
                         [](const testing::TestParamInfo<FrozenCase>& info) { return std::string(info.param.name); });

}  // namespace
