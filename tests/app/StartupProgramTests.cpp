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

// The record panel took the press: a take runs (Stop takes a click) or its failure is shown.
bool recordHandled(const ViewTree& tree) {
  const testsupport::ViewNode* stop = tree.findImage("large_stop");
  return (stop && !stop->disabled()) || tree.find([](const testsupport::ViewNode& n) {
           return n.text().find("Nothing can be recorded") != std::string::npos;
         });
}

struct QuickAction {
  double handled = -1;  // seconds from the action handed over to the window showing it taken; -1: never
  double longest = -1;  // the longest the window took to answer from the launch on
};

// Launches the window program with `environment`, hands it `murmelio --action record` as soon as
// its window shows and asks for its view tree one request after another for `seconds` from then.
QuickAction recordAtLaunch(const std::filesystem::path& home, const std::map<std::string, std::string>& environment,
                           double seconds, bool* noXvfb) {
  using Clock = std::chrono::steady_clock;
  QuickAction result;
  AppWindow app(home, {}, environment);
  *noXvfb = app.xvfbMissing();
  if (!app.started()) {
    ADD_FAILURE_AT(__FILE__, __LINE__) << app.error();
    return result;
  }
  std::map<std::string, std::string> actionEnvironment = environment;
  actionEnvironment["MURMELIO_HOME"] = home.string();
  actionEnvironment["XDG_RUNTIME_DIR"] = "";
  actionEnvironment["DISPLAY"] = "";
  const auto sent = Clock::now();
  EXPECT_EQ(testsupport::runCommand({testsupport::murmelioBinary(), "--action", "record"}, actionEnvironment), 0);
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  result.longest = 0;
  do {
    const auto asked = Clock::now();
    ViewTree tree = app.tree(testsupport::kWatchdog);
    const auto answered = Clock::now();
    if (tree.nodes().empty()) {
      ADD_FAILURE_AT(__FILE__, __LINE__) << "the window did not answer\n" << app.program().output();
      return result;
    }
    result.longest = std::max(result.longest, std::chrono::duration<double>(answered - asked).count());
    if (result.handled < 0 && recordHandled(tree))
      result.handled = std::chrono::duration<double>(answered - sent).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < until || (result.handled < 0 && Clock::now() < until + std::chrono::seconds(20)));
  app.program().signal(SIGTERM);
  app.program().waitForExit(10);
  return result;
}

}  // namespace

// A sound server that takes connections and never answers (a hung server, a stopped one): the
// window answers from its first screen on, and a quick action sent the moment the window shows is
// handled about as soon as on the virtual devices, with the back end chosen automatically or
// PulseAudio asked for. Nothing on the window's thread waits for the back end's probe or the audio
// session's connection, which each give such a server seconds.
TEST(StartupProgram, AQuickActionAtLaunchIsHandledAsSoonOnAServerThatNeverAnswersAsOnTheVirtualDevices) {
  SKIP_UNDER_SANITIZERS() << "timed launches only in the plain build";
  constexpr double kWatched = 3.5;  // past the probe's and the connection's two seconds
  testsupport::TempDir reference;
  bool noXvfb = false;
  const QuickAction onVirtual = recordAtLaunch(reference.path() / "home", {{"MURMELIO_AUDIO", "virtual"}}, kWatched, &noXvfb);
  if (noXvfb) SKIP_WITHOUT_SERVICE() << "Xvfb could not start here; the window cannot be tested";
  ASSERT_GE(onVirtual.handled, 0);

  testsupport::TempDir serverFolder;
  std::filesystem::create_directories(serverFolder.path() / "stopped");
  testsupport::PulseServer stopped(serverFolder.path() / "stopped");
  if (!stopped.running()) SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be started here (pulseaudio -n)";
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
  std::printf("[ figures  ] record at launch on the virtual devices: handled after %.3f s, longest answer %.3f s\n",
              onVirtual.handled, onVirtual.longest);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const QuickAction hung = recordAtLaunch(dir.path() / "home", c.environment, kWatched, &noXvfb);
    std::printf("[ figures  ] record at launch on %s: handled after %.3f s, longest answer %.3f s\n", c.name,
                hung.handled, hung.longest);
    EXPECT_GE(hung.handled, 0) << "never handled";
    EXPECT_LE(hung.handled, onVirtual.handled + 0.3) << "the action waited for the sound server";
    EXPECT_LT(hung.longest, 0.5) << "the window waited for the sound server";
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
  if (!server.running()) SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be started here (pulseaudio -n)";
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
