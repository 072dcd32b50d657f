// The start-up marks that bench_startup reads: with MURMELIO_STARTUP_TRACE set the window program
// writes when main() began, when its first frame and when the first frame of the library home
// reached the X server, in that order, each once; without it, none.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/AppWindow.h"
#include "tests/app/Program.h"
#include "tests/support/PulseServer.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::AppWindow;
using testsupport::ViewTree;

struct Mark {
  double monotonic = -1, cpu = -1;
  size_t count = 0;
};

Mark markIn(const std::string& output, const std::string& name) {
  Mark mark;
  const std::string key = "startup " + name + " monotonic=";
  for (auto at = output.find(key); at != std::string::npos; at = output.find(key, at + 1)) {
    if (mark.count++ == 0) std::sscanf(output.c_str() + at + key.size(), "%lf cpu=%lf", &mark.monotonic, &mark.cpu);
  }
  return mark;
}

// A local socket that takes every connection and never answers: the kernel completes a client's
// connection into the backlog of a listener that never accepts.
class SilentSocket {
 public:
  explicit SilentSocket(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                 ::listen(fd_, 16) == 0;
  }
  ~SilentSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;
  bool listening() const { return listening_; }

 private:
  int fd_;
  bool listening_ = false;
};

// Launches the program without a window, with `environment`, and hands it `murmelio --action
// record` a fifth of a second after it says it runs: the seconds until its main thread took the
// action (it logs each one it takes), or -1.
double recordTakenAfter(const std::filesystem::path& home, const std::map<std::string, std::string>& environment) {
  using Clock = std::chrono::steady_clock;
  std::map<std::string, std::string> programEnvironment = environment;
  programEnvironment["MURMELIO_HOME"] = home.string();
  programEnvironment["XDG_RUNTIME_DIR"] = "";  // the instance socket in the home folder
  programEnvironment["DBUS_SESSION_BUS_ADDRESS"] = "";
  testsupport::Program program(testsupport::murmelioBinary(), {"--headless"}, programEnvironment);
  if (!program.waitForLine("Murmelio is running", 30)) {
    ADD_FAILURE() << "the program did not start\n" << program.output();
    return -1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto sent = Clock::now();
  EXPECT_EQ(testsupport::runCommand({testsupport::murmelioBinary(), "--action", "record"}, programEnvironment), 0);
  const bool taken = program.waitForLine("Quick action record", 20);
  const double after = std::chrono::duration<double>(Clock::now() - sent).count();
  program.signal(SIGTERM);
  program.waitForExit(10);
  return taken ? after : -1;
}

// Launches the window program with `environment` and asks for its view tree one request after
// another for `seconds` from the moment its window shows: the longest the window took to answer,
// or -1 when it did not start.
double longestAnswerAtLaunch(const std::filesystem::path& home, const std::map<std::string, std::string>& environment,
                             double seconds) {
  using Clock = std::chrono::steady_clock;
  AppWindow app(home, {}, environment);
  if (!app.started()) {
    ADD_FAILURE() << app.error();
    return -1;
  }
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  double longest = 0;
  do {
    const auto asked = Clock::now();
    ViewTree tree = app.tree(testsupport::kWatchdog);
    if (tree.nodes().empty()) {
      ADD_FAILURE() << "the window did not answer\n" << app.program().output();
      return testsupport::kWatchdog;
    }
    longest = std::max(longest, std::chrono::duration<double>(Clock::now() - asked).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < until);
  app.program().signal(SIGTERM);
  app.program().waitForExit(10);
  return longest;
}

}  // namespace

// A sound server that takes connections and never answers (a hung server, a stopped one), with
// the back end chosen automatically or PulseAudio asked for: from the moment its window shows,
// the program answers every request within half a second (or a quarter second more than at the
// same launch on the virtual devices, on a loaded machine), and a quick action sent just after the
// launch is taken no later than 0.3 s after the same action on the virtual devices. Nothing on the window's thread
// waits for the back end's probe or the audio session's connection, which each give such a server
// two seconds.
TEST(StartupProgram, AQuickActionAtLaunchIsTakenAsSoonOnAServerThatNeverAnswersAsOnTheVirtualDevices) {
  SKIP_UNDER_SANITIZERS() << "timed launches only in the plain build";
  constexpr double kWatched = 3;  // past the probe's and the connection's two seconds
  double onVirtual = 1e9;
  for (int run = 0; run < 2; ++run) {  // the quicker of two: a first launch warms the caches
    testsupport::TempDir reference;
    const double taken = recordTakenAfter(reference.path() / "home", {{"MURMELIO_AUDIO", "virtual"}});
    ASSERT_GE(taken, 0) << "the action was never taken on the virtual devices";
    onVirtual = std::min(onVirtual, taken);
  }
  {
    testsupport::TempDir probe;
    AppWindow app(probe.path() / "home");
    if (app.xvfbMissing()) SKIP_WITHOUT_SERVICE() << "Xvfb could not start here; the window cannot be tested";
  }
  // The launch's own work (the library's first screens) makes some answers slower on any back end.
  testsupport::TempDir virtualHome;
  const double longestOnVirtual = longestAnswerAtLaunch(virtualHome.path() / "home", {{"MURMELIO_AUDIO", "virtual"}}, kWatched);
  const double answerBound = std::max(0.5, longestOnVirtual + 0.25);

  testsupport::TempDir serverFolder;
  std::filesystem::create_directories(serverFolder.path() / "stopped");
  testsupport::PulseServer stopped(serverFolder.path() / "stopped");
  if (!stopped.running()) SKIP_WITHOUT_SERVICE() << stopped.why();
  struct GoOn {
    pid_t server;
    ~GoOn() { kill(server, SIGCONT); }
  } goOn{stopped.pid()};
  ASSERT_EQ(kill(stopped.pid(), SIGSTOP), 0);
  SilentSocket silent(serverFolder.path() / "silent");
  ASSERT_TRUE(silent.listening()) << std::strerror(errno);
  const std::string silentAddress = "unix:" + (serverFolder.path() / "silent").string();

  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
  } cases[] = {
      {"a socket that never answers, the back end chosen automatically", {{"MURMELIO_AUDIO", ""}, {"PULSE_SERVER", silentAddress}}},
      {"a socket that never answers, PulseAudio asked for", {{"MURMELIO_AUDIO", "pulse"}, {"PULSE_SERVER", silentAddress}}},
      {"a stopped server, the back end chosen automatically", {{"MURMELIO_AUDIO", ""}, {"PULSE_SERVER", stopped.address()}}},
      {"a stopped server, PulseAudio asked for", {{"MURMELIO_AUDIO", "pulse"}, {"PULSE_SERVER", stopped.address()}}},
  };
  std::printf("[ figures  ] on the virtual devices: a quick action at launch taken after %.3f s; the window's longest "
              "answer %.3f s\n", onVirtual, longestOnVirtual);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir first, second;
    const double taken = recordTakenAfter(first.path() / "home", c.environment);
    const double longest = longestAnswerAtLaunch(second.path() / "home", c.environment, kWatched);
    std::printf("[ figures  ] on %s: the action taken after %.3f s; the window's longest answer %.3f s\n", c.name,
                taken, longest);
    EXPECT_GE(taken, 0) << "the action was never taken";
    EXPECT_LE(taken, onVirtual + 0.3) << "the action waited for the sound server";
    EXPECT_LT(longest, answerBound) << "the window waited for the sound server";
  }
}

TEST(StartupProgram, TheTraceMarksMainTheFirstFrameAndTheDrawnLibraryOnlyWhenAskedFor) {
  for (const bool traced : {true, false}) {
    SCOPED_TRACE(traced ? "traced" : "not traced");
    testsupport::TempDir dir;
    std::map<std::string, std::string> environment;
    if (traced) environment["MURMELIO_STARTUP_TRACE"] = "1";
    AppWindow app(dir.path() / "home", {}, environment);
    if (app.xvfbMissing()) SKIP_WITHOUT_SERVICE() << "Xvfb could not start here; the window cannot be tested";
    ASSERT_TRUE(app.started()) << app.error();
    // The library home is up (the first start's theme chooser shows over it).
    bool met = false;
    ViewTree tree = app.waitFor([](const ViewTree& t) { return t.findText("", "Done") != nullptr; }, met);
    ASSERT_TRUE(met) << tree.dump() << app.program().output();
    const std::string& output = app.program().output();
    if (!traced) {
      EXPECT_EQ(output.find("startup "), std::string::npos) << output;
      continue;
    }
    ASSERT_TRUE(app.program().waitForLine("startup list ", 30)) << output;
    const Mark main = markIn(output, "main"), frame = markIn(output, "first-frame"), list = markIn(output, "list");
    EXPECT_EQ(main.count, 1u) << output;
    EXPECT_EQ(frame.count, 1u) << output;
    EXPECT_EQ(list.count, 1u) << output;
    EXPECT_GT(main.monotonic, 0) << output;
    EXPECT_LE(main.monotonic, frame.monotonic) << output;
    EXPECT_LE(frame.monotonic, list.monotonic) << output;
    EXPECT_GT(main.cpu, 0) << "the dynamic loader's work counts" << output;
    EXPECT_LE(main.cpu, frame.cpu) << output;
    EXPECT_LE(frame.cpu, list.cpu) << output;
  }
}

// The library shows as soon with a sound server's input that sends nothing (a pipe source nobody
// writes) as on the virtual input: the launch opens no input and waits for none. The quickest of
// three launches each, so that one slow launch on a busy machine is not taken for a wait.
TEST(StartupProgram, TheLibraryShowsAsSoonOnASilentInputAsOnTheVirtualOne) {
  SKIP_UNDER_SANITIZERS() << "timed launches only in the plain build";
  testsupport::TempDir serverFolder;
  const std::string fifo = (serverFolder.path() / "pipe").string();
  testsupport::PulseServer server(serverFolder.path(), {"module-pipe-source source_name=pipe file=" + fifo +
                                                        " rate=48000 channels=1 format=s16le"});
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  ASSERT_EQ(testsupport::runCommand({"pactl", "set-default-source", "pipe"}, {{"PULSE_SERVER", server.address()}}), 0);
  const auto quickest = [&](const std::map<std::string, std::string>& audio) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      testsupport::TempDir dir;
      std::map<std::string, std::string> environment = audio;
      environment["MURMELIO_STARTUP_TRACE"] = "1";
      AppWindow app(dir.path() / "home", {}, environment);
      if (app.xvfbMissing()) return -1.0;
      EXPECT_TRUE(app.started()) << app.error();
      if (!app.started() || !app.program().waitForLine("startup list ", 30)) return 1e9;
      const std::string& output = app.program().output();
      best = std::min(best, markIn(output, "list").monotonic - markIn(output, "main").monotonic);
    }
    return best;
  };
  const double onVirtual = quickest({{"MURMELIO_AUDIO", "virtual"}});
  if (onVirtual < 0) SKIP_WITHOUT_SERVICE() << "Xvfb could not start here; the window cannot be tested";
  const double onSilent = quickest({{"MURMELIO_AUDIO", "pulse"}, {"PULSE_SERVER", server.address()}});
  std::printf("[ figures  ] the library shows %.3f s after main on the virtual input, %.3f s on a silent one\n",
              onVirtual, onSilent);
  EXPECT_LE(onSilent, onVirtual + 0.1) << "the launch waits for the input";
}

// The first screen needs no codec: a library of WAVE, AIFF and CAF takes is listed with the
// takes' lengths (read from their headers) while none of FFmpeg's libraries, the MP3 or AMR codec,
// the speech recognizer or the Wi-Fi transfer's HTTP server and DNS-SD client is mapped into the
// program; they are opened when a task first needs them.
TEST(StartupProgram, ListsSampleFilesWithTheirLengthsWithoutMappingTheCodecLibraries) {
  testsupport::TempDir dir;
  const std::filesystem::path documents = dir.path() / "home" / "Documents";
  std::filesystem::create_directories(documents);
  const struct {
    const char* name;
    const char* seconds;
  } takes[] = {{"Wave take.wav", "3"}, {"Aiff take.aiff", "5"}, {"Caf take.caf", "7"}};
  for (const auto& take : takes) {
    const std::string command = std::string("ffmpeg -nostdin -v error -y -f lavfi -i sine=sample_rate=8000:duration=") +
                                take.seconds + " -c:a pcm_s16" + (std::string(take.name).find(".wav") != std::string::npos ? "le" : "be") +
                                " '" + (documents / take.name).string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  AppWindow app(dir.path() / "home", {}, {{"MURMELIO_STARTUP_TRACE", "1"}});
  if (app.xvfbMissing()) SKIP_WITHOUT_SERVICE() << "Xvfb could not start here; the window cannot be tested";
  ASSERT_TRUE(app.started()) << app.error();
  ASSERT_TRUE(app.program().waitForLine("startup list ", 60)) << app.program().output();
  bool met = false;
  ViewTree tree = app.waitFor(
      [](const ViewTree& t) {
        return t.findText("", "00:03") != nullptr && t.findText("", "00:05") != nullptr && t.findText("", "00:07") != nullptr;
      },
      met);
  ASSERT_TRUE(met) << "every take's length is listed\n" << tree.dump();
  std::ifstream maps("/proc/" + std::to_string(app.program().pid()) + "/maps");
  ASSERT_TRUE(maps.good());
  std::string line, mapped;
  while (std::getline(maps, line))
    for (const char* library : {"libavformat", "libavcodec", "libavutil", "libswresample", "libswscale",
                                "libopencore-amrnb", "libpocketsphinx", "libavfilter", "libmpv", "libmicrohttpd",
                                "libavahi-client"})
      if (line.find(std::string("/") + library + ".so") != std::string::npos &&
          mapped.find(library) == std::string::npos)
        mapped += std::string(library) + " ";
  EXPECT_EQ(mapped, "") << "mapped before any task needed them";
}
