// Takes recorded through the window, clicked with real X events, from a sound server of the test's
// own whose default input is one of the kinds a desktop offers, fed a time-coded tone (its pitch
// steps every quarter second, so each moment of a take tells when it was captured). Each case is
// one input and one way of starting: a take clicked as soon as the library shows, or a run of
// three takes whose first starts after the library stood idle a while. Every take is Record, Pause,
// Record, Stop, and is judged from its decoded file against the clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/AppWindow.h"
#include "tests/app/LibraryWindowTest.h"
#include "tests/app/Program.h"
#include "tests/support/PulseMonitor.h"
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

// What feeds the input: a pipe source written in real time, a player at its default buffering
// filling the sink "feed" seconds ahead, or nothing (the sine source makes its own sound).
enum class Feed { Pipe, Player, None };
// How a take is judged: each edge against its click (a shift common to a take's edges allowed
// within the kind's range), the take's length against the clicks, or the sine's length and
// continuity (no time code).
enum class Judge { Edges, Length, Sine };

constexpr double kPart = 0.8, kPause = 0.75;  // seconds recorded before and after the pause, and paused

struct InputKind {
  const char* name;
  Feed feed;
  const char* source;                // the server's default source: what the takes record
  std::vector<std::string> modules;  // on top of the sink "feed" and, with a pipe feed, the source "pipe"
  // A source a low-latency client records all along, hearing when the feed starts (the time
  // reference); null for none: the feed's time then counts from the player's start.
  const char* heardAt;
  Judge judge;
  double commonLow = 0, commonHigh = 0;  // Edges: the shift common to a take's edges
  double longestSilence = 0.05;          // a stretch without the signal (the loopback has gaps of its own)
  // An input that hands a new stream its first audio late (a monitor whose sink renders ahead, a
  // loopback into a sink): each take's start is judged against a plain capture stream (parec)
  // opened at the same click, whose first audio is the earliest any new stream gets.
  bool joinsLate = false;
  double part = kPart, paused = kPause, after = kPart;  // seconds from Record to Pause, paused, Resume to Stop
  // The player starts as Record is clicked (a take at launch), not before the launch.
  bool playsFromRecord = false;
};

enum class Start { AtLaunch, AfterIdle };

struct TakeCase {
  InputKind kind;
  Start start;
};

void PrintTo(const TakeCase& c, std::ostream* os) {
  *os << c.kind.name << (c.start == Start::AtLaunch ? ", at launch" : ", a run after the library stood idle");
}

const InputKind kPipe{"pipe", Feed::Pipe, "pipe", {}, "pipe", Judge::Edges, -0.15, 0.15};
// What the computer plays: a sink's monitor that a player fills ahead of time, alone and with
// another low-latency recorder on it.
const InputKind kMonitor{"monitor", Feed::Player, "feed.monitor", {}, nullptr, Judge::Length, 0, 0, 0.05, true};
const InputKind kMonitorWithListener{"monitor with a listener", Feed::Player, "feed.monitor", {}, "feed.monitor",
                                     Judge::Length};
// The monitor of a sink a player starts filling as Record is clicked, paused two seconds later and
// resumed a second after that: the sink's first block reaches the take's stream about when the
// Pause is clicked, and nothing heard while paused may be in the take.
const InputKind kMonitorPausedLate{"monitor paused as its first audio comes",
                                   Feed::Player,
                                   "feed.monitor",
                                   {},
                                   nullptr,
                                   Judge::Length,
                                   0,
                                   0,
                                   0.05,
                                   true,
                                   2.0,
                                   1.0,
                                   1.0,
                                   true};
// An input half a second late: the pipe through a loopback of 500 ms into a sink whose monitor is
// recorded. The reference is the pipe, so the loopback's latency (which the server's timing does
// not show) may take both edges half a second back.
const InputKind kLate{"half a second late",
                      Feed::Pipe,
                      "late.monitor",
                      {"module-null-sink sink_name=late rate=48000 channels=1",
                       "module-loopback source=pipe sink=late latency_msec=500"},
                      "pipe",
                      Judge::Edges,
                      -0.65,
                      0.15,
                      0.15,
                      true};
// A source that hands over blocks ahead of time and carries no time code.
const InputKind kSine{"sine", Feed::None, "sine", {}, nullptr, Judge::Sine};

constexpr int kRunTakes = 3;
constexpr double kIdle = 2.0;  // from the library showing to a run's first Record

// One take's clicks, in seconds of the feed's time.
struct Clicks {
  double record = 0, pause = 0, resume = 0, stop = 0;
  double tag = -1;  // the marker's click after the resume, if any
  double pressed() const { return (pause - record) + (stop - resume); }
};

struct Take {
  std::string what;  // "at launch", "1 of a run", ...
  Clicks clicks;
  fs::path file;
  fs::path plain;  // what a plain capture stream opened at the Record click heard (joinsLate)
};

// The marker times a take's comment tag holds: its lines "SECONDS.MMM", read by ffprobe.
std::vector<double> markerTimes(const fs::path& file) {
  std::string out;
  testsupport::runCommand({"ffprobe", "-v", "error", "-show_entries", "format_tags=comment", "-of",
                           "default=nw=1:nk=1", file.string()},
                          {}, &out);
  std::vector<double> times;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find_first_of("\n\r", at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) times.push_back(std::atof(line.c_str()));
    at = end + 1;
  }
  return times;
}


class TakeRunProgram : public testsupport::LibraryWindowTest, public testing::WithParamInterface<TakeCase> {
 protected:
  bool clearAway(const ViewTree& t) override { return declineReviewPrompt(t); }
  // Clicks the enabled button showing `image` once it is shown; the click's moment in feed time.
  double clickImage(const std::string& image) { return secondsBetween(fed_, LibraryWindowTest::clickImage(image)); }
  // Record, Pause, Record, Stop through the panel; the take and its file (new in the folder).
  Take recordTake(const std::string& what, const InputKind& kind, bool marker = false) {
    Take take{what, {}, {}, {}};
    const std::set<std::string> before = testsupport::filesIn(documents());
    take.clicks.record = clickImage("large_record");
    // The plain stream joins just after the take's own.
    std::unique_ptr<testsupport::ServerPlayer> plain;
    if (kind.joinsLate) {
      take.plain = dir.path() / ("plain " + what + ".wav");
      plain = testsupport::plainStream(server_->address(), kind.source, take.plain.string());
      EXPECT_TRUE(plain->started()) << "parec could not start";
    }
    sleepSeconds(kind.part);
    plain.reset();  // ends it (SIGTERM), its file complete
    take.clicks.pause = clickImage("large_pause");
    sleepSeconds(kind.paused);
    take.clicks.resume = clickImage("large_record");
    sleepSeconds(kind.after / 2);
    if (marker) {
      take.clicks.tag = clickImage("tag");
      sleepSeconds(1.2);  // the marker's notice covers the window for a second
    }
    sleepSeconds(kind.after / 2);
    take.clicks.stop = clickImage("large_stop");
    std::set<std::string> now;
    EXPECT_TRUE(testsupport::AppWindow::waitUntil(
        [&] { return (now = testsupport::filesIn(documents())).size() > before.size(); }, 30))
        << "the take " << what << " was not filed\n" << app->program().output();
    for (const auto& name : now)
      if (!before.count(name)) take.file = documents() / name;
    return take;
  }
  // The finished take shows in the playback panel; its close button brings back the record panel.
  void backToRecording() {
    ViewTree tree = expectTree([](const ViewTree& t) { return t.findImage("close") != nullptr; },
                               "the playback panel shows the take");
    if (const ViewNode* close = tree.findImage("close")) {
      EXPECT_TRUE(app->click(*close));
    }
    expectTree(
        [](const ViewTree& t) {
          const ViewNode* record = t.findImage("large_record");
          return record && record->y < 820 && !t.findImage("close");
        },
        "the record panel is back");
  }

  // Starts the feed (and the reference client first, as a reference recording would be); the
  // feed's time counts from when the reference first heard it, or from the feed's start.
  void startFeed(const std::string& server, const InputKind& kind, const fs::path& fifo) {
    const std::string signal = (dir.path() / "signal.wav").string();
    testsupport::writeTimeCodeWav(signal);
    std::string why;
    if (kind.heardAt) {
      ASSERT_TRUE(reference_.startSource(server, kind.heardAt, 48000, 1, &why)) << why;
    }
    fed_ = Clock::now();
    if (kind.feed == Feed::Pipe) {
      pipe_ = std::make_unique<testsupport::PipeFeed>(signal, fifo.string());
      ASSERT_TRUE(pipe_->started()) << "the pipe could not be written";
    } else if (kind.feed == Feed::Player) {
      player_ = std::make_unique<testsupport::ServerPlayer>(
          server, std::vector<std::string>{"paplay", "-d", "feed", signal});
      ASSERT_TRUE(player_->started()) << "paplay could not start";
    }
    if (!kind.heardAt) return;
    reference_.waitUntil(
        [](const std::vector<float>& v) {
          return std::any_of(v.begin(), v.end(), [](float x) { return std::fabs(x) > 0.1f; });
        },
        10);
    const auto heard = reference_.firstLouderThan(0.1);
    ASSERT_TRUE(heard) << "the feed was never heard";
    fed_ = *heard;
  }

  // A click's moment of the feed, from its seconds since the feed began: with a reference client,
  // at the pace the client heard the feed. A server whose clock runs apart from this machine's
  // moves the feed against the wall clock (PipeWire's pipe source here: about 0.8 % slow, 0.1 s
  // over a run), and the takes hear the server's time, as the client does. The pace is a line
  // fitted through the arrivals of the client's blocks (each 10 ms of the feed), which smooths the
  // bursts they arrive in.
  Clicks feedMoments(const InputKind& kind, Clicks c) {
    if (!kind.heardAt) return c;
    const std::vector<Clock::time_point> arrivals = reference_.arrivalsFromLoud(0.1);
    if (arrivals.size() < 200) return c;  // under two seconds heard: too little to fit
    double st = 0, sf = 0, stt = 0, stf = 0;
    const double n = double(arrivals.size());
    for (size_t i = 0; i < arrivals.size(); ++i) {
      const double t = secondsBetween(fed_, arrivals[i]), f = double(i) / 100;
      st += t, sf += f, stt += t * t, stf += t * f;
    }
    const double pace = (n * stf - st * sf) / (n * stt - st * st);
    const double at0 = (sf - pace * st) / n;
    std::printf("[ figures  ] the feed heard at %.4f of this machine's clock\n", pace);
    for (double* moment : {&c.record, &c.pause, &c.resume, &c.stop}) *moment = at0 + pace * *moment;
    if (c.tag >= 0) c.tag = at0 + pace * c.tag;
    return c;
  }

  void judge(const InputKind& kind, const Take& take) {
    const Clicks c = feedMoments(kind, take.clicks);
    SCOPED_TRACE(testing::Message() << kind.name << ", take " << take.what << " (" << take.file.filename()
                                    << "): clicks " << c.record << ", " << c.pause << ", " << c.resume << ", "
                                    << c.stop << " s of the feed");
    if (kind.judge == Judge::Sine) {
      const testsupport::Decoded d = testsupport::decode(take.file.string());
      ASSERT_TRUE(d.ok && !d.mono.empty()) << "the take could not be decoded";
      std::printf("[ figures  ] %s, take %s: %.3f s for %.3f s clicked (%+.3f)\n", kind.name, take.what.c_str(),
                  d.seconds(), c.pressed(), d.seconds() - c.pressed());
      EXPECT_NEAR(d.seconds(), c.pressed(), 0.1) << "the take's length against its clicks less the pause";
      EXPECT_LE(testsupport::longestWithout(d, 440), 0.05) << "a stretch of the take holds no sound of the source";
      return;
    }
    const testsupport::TimeCodeReading r = testsupport::readTimeCode(take.file.string());
    ASSERT_TRUE(r.ok) << "no time code read from a take of " << testsupport::decode(take.file.string()).seconds() << " s";
    // Only an input that joins late may hold too little before the pause to read (its first audio
    // came just before the pause); its start is then placed through the pause's clicks.
    if (!kind.joinsLate) {
      ASSERT_TRUE(r.firstRead) << "no time code read before the pause";
    }
    const double start = testsupport::startOffset(r, c.resume - c.pause);
    // An input that joins late: the take begins with the first audio it delivers, as late as a
    // plain stream opened at the click at most (that stream joins a moment after the take's, so
    // it may begin later still).
    double late = 0;
    bool plainHeard = false;  // a plain stream heard the input before the pause: the take has a first part
    // A plain stream that heard nothing before the pause: the take holds little or nothing before it.
    if (kind.joinsLate) {
      const testsupport::TimeCodeReading plain = testsupport::readTimeCode(take.plain.string());
      plainHeard = plain.ok && plain.firstRead;
      if (plainHeard) {
        late = start - plain.firstOffset;
        std::printf("[ figures  ] %s, take %s: first audio %+.3f s of the feed against a plain stream's%s; "
                    "%.3f s before the pause, the plain stream %.3f s\n",
                    kind.name, take.what.c_str(), late, r.firstRead ? "" : " (placed through the pause)", r.junction,
                    plain.length);
        // Placed through the pause, as exact as the take's edges (0.1 s).
        EXPECT_LE(late, r.firstRead ? 0.1 : 0.2) << "the take begins later than a plain stream opened at the click";
      } else {
        std::printf("[ figures  ] %s, take %s: a plain stream heard nothing before the pause\n", kind.name,
                    take.what.c_str());
        EXPECT_LE(r.junction, 0.3) << "the take holds more before its pause than a plain stream heard";
      }
    }
    // Where each click's moment of the feed is in the take, against when it was clicked.
    const double edges[4] = {start - c.record, r.junction + start - c.pause,
                             r.junction + r.secondOffset - c.resume, r.length + r.secondOffset - c.stop};
    std::printf("[ figures  ] %s, take %s: start %+.3f, pause %+.3f, resume %+.3f, end %+.3f s; %.3f s for %.3f s "
                "clicked (%+.3f)\n",
                kind.name, take.what.c_str(), edges[0], edges[1], edges[2], edges[3], r.length, c.pressed(),
                r.length - c.pressed());
    SCOPED_TRACE(testing::Message() << "take of " << r.length << " s for " << c.pressed() << " s clicked; edges "
                                    << edges[0] << ", " << edges[1] << ", " << edges[2] << ", " << edges[3]
                                    << "; jump of " << r.jumpSteps << " steps at " << r.junction << " s");
    EXPECT_LE(r.longestSilence, kind.longestSilence) << "a stretch at " << r.silenceAt << " s holds none of the feed";
    // Nothing of the pause: the feed jumps there by the pause's steps and skips the pause's time.
    // (An input that joins late may have nothing before its pause, and a loopback that has just
    // started delivers with a delay that grows to its own for a second or so: its parts are
    // judged by their lengths and its last edges. A late monitor's first part, where a plain
    // stream heard one, holds nothing heard after the Pause: its first audio may come just after
    // the click.)
    if (!kind.joinsLate || (kind.judge == Judge::Length && plainHeard)) {
      EXPECT_GE(r.jumpSteps, (c.resume - c.pause) / testsupport::kCodeStep - 1.5) << "the pause is in the take";
      EXPECT_GE(r.secondOffset - r.firstOffset, (c.resume - c.pause) - 0.15) << "some of the pause is in the take";
    }
    if (kind.judge == Judge::Length) {
      // Each part holds no more than the time of its clicks (and a little). The first begins with
      // the input's first audio (judged against the plain stream above). A monitor whose sink
      // renders ahead hands over audio before it is heard, by as much as the sink holds: a
      // stream that joined it late is cut by when audio arrived, not when it was heard.
      EXPECT_LE(r.length, c.pressed() + 0.3) << "the take is long for its clicks";
      EXPECT_LE(r.junction, (c.pause - c.record) + 0.3) << "the part before the pause is long for its clicks";
      EXPECT_LE(r.length - r.junction, (c.stop - c.resume) + 0.3) << "the part after the resume is long for its clicks";
      if (!kind.joinsLate) {
        EXPECT_GE(r.junction, (c.pause - c.record) - 0.1) << "the part before the pause is short of its clicks";
        EXPECT_GE(r.length - r.junction, (c.stop - c.resume) - 0.1) << "the part after the resume is short of its clicks";
      }
      return;
    }
    // A take that joins late is judged from its resume on, by the stream that flowed through the
    // pause (its first part, until the server's timing of a new stream settles, by its start against
    // the plain stream above and by the jump at the pause).
    const int first = kind.joinsLate ? 2 : 0;
    if (kind.joinsLate) {
      EXPECT_LE(r.junction, (c.pause - c.record) + 0.3) << "the part before the pause is long for its clicks";
    }
    double common = 0;
    for (int e = first; e < 4; ++e) common += edges[e] / (4 - first);
    const char* names[4] = {"Record", "Pause", "Resume", "Stop"};
    for (int e = first; e < 4; ++e) EXPECT_NEAR(edges[e], common, 0.1) << "at " << names[e];
    if (c.tag >= 0) {
      // The marker holds the take's time at the click: the feed's moment there, less the shift.
      const std::vector<double> markers = markerTimes(take.file);
      ASSERT_EQ(markers.size(), 1u) << "the take's tag holds no single marker";
      const double heard = r.junction < markers[0] ? markers[0] + r.secondOffset : markers[0] + start;
      std::printf("[ figures  ] %s, take %s: marker at %.3f s of the take, the feed's %+.3f s from its click\n",
                  kind.name, take.what.c_str(), markers[0], heard - c.tag);
      EXPECT_NEAR(heard, c.tag + common, 0.15) << "the marker is not where the feed was at its click";
    }
    EXPECT_GE(common, kind.commonLow) << "the take is early against its clicks";
    EXPECT_LE(common, kind.commonHigh) << "the take is late against its clicks";
  }

  // Ended in reverse: the reference before the feed (a pipe source with nothing written sends
  // nothing, and its read would wait for ever), the feed before the server (its writer would get
  // SIGPIPE from a pipe source gone).
  testsupport::TempDir serverFolder_;
  std::unique_ptr<testsupport::PulseServer> server_;
  std::unique_ptr<testsupport::PipeFeed> pipe_;
  std::unique_ptr<testsupport::ServerPlayer> player_;
  testsupport::PulseMonitor reference_;
  Clock::time_point fed_ = Clock::now();
};

TEST_P(TakeRunProgram, EachTakeHoldsTheInputFromItsClicksLessThePause) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  const InputKind& kind = GetParam().kind;
  const fs::path fifo = dir.path() / "pipe";
  std::vector<std::string> modules{"module-null-sink sink_name=feed rate=48000 channels=1"};
  if (kind.feed == Feed::Pipe)
    modules.push_back("module-pipe-source source_name=pipe file=" + fifo.string() +
                      " rate=48000 channels=1 format=s16le");
  modules.insert(modules.end(), kind.modules.begin(), kind.modules.end());
  // One input besides the monitors, so that Record asks for none: a fed input replaces the sine source.
  server_ = std::make_unique<testsupport::PulseServer>(
      serverFolder_.path(), modules,
      kind.feed == Feed::None ? testsupport::PulseServer::Sine::With : testsupport::PulseServer::Sine::Without);
  const testsupport::PulseServer& server = *server_;
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  // Nothing the program plays reaches the feed.
  const std::map<std::string, std::string> env{{"PULSE_SERVER", server.address()}};
  std::vector<std::vector<std::string>> setup{{"pactl", "set-default-sink", "silent"},
                                              {"pactl", "set-default-source", kind.source}};
  for (const auto& command : setup) ASSERT_EQ(testsupport::runCommand(command, env), 0) << command.back();

  if (!kind.playsFromRecord) {
    startFeed(server.address(), kind, fifo);
    if (HasFatalFailure()) return;
    if (kind.feed == Feed::Player) sleepSeconds(1.0);  // the player has filled the sink ahead
  }

  // The sine source is judged by the file's length: WAV holds what was captured, where an MP3's
  // decoded length adds the encoder's delay and the last frame's padding (up to 0.05 s).
  if (kind.judge == Judge::Sine) chooseRecordingFormat("WAV");
  start({}, {{"MURMELIO_AUDIO", "pulse"}, {"PULSE_SERVER", server.address()}});
  if (IsSkipped() || HasFatalFailure()) return;
  std::vector<Take> takes;
  if (GetParam().start == Start::AtLaunch) {
    if (kind.playsFromRecord) {
      expectTree([](const ViewTree& t) { return t.findImage("large_record") != nullptr; }, "Record shows");
      startFeed(server.address(), kind, fifo);
      if (HasFatalFailure()) return;
    }
    takes.push_back(recordTake("at launch", kind));
  } else {
    sleepSeconds(kIdle);
    for (int t = 1; t <= kRunTakes; ++t) {
      if (t > 1) backToRecording();
      // The pipe's first take of a run carries a marker, clicked after the resume.
      takes.push_back(recordTake(std::to_string(t) + " of a run", kind, t == 1 && kind.feed == Feed::Pipe && !kind.joinsLate));
      ASSERT_FALSE(HasFailure());
    }
  }
  ASSERT_FALSE(HasFailure());
  if (kind.feed != Feed::None) {
    ASSERT_LT(takes.back().clicks.stop, testsupport::kCodeSteps * testsupport::kCodeStep - 0.5)
        << "the feed ended before the last take did";
  }
  // Each file is finished once its length stops changing.
  for (const Take& take : takes)
    testsupport::AppWindow::waitUntil(
        [&] {
          std::error_code error;
          const uintmax_t size = fs::file_size(take.file, error);
          sleepSeconds(0.2);
          return !error && size > 0 && size == fs::file_size(take.file, error);
        },
        30);
  for (const Take& take : takes) judge(kind, take);
  quit();
}

std::string caseName(const testing::TestParamInfo<TakeCase>& info) {
  std::string name;
  for (const char* c = info.param.kind.name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name + (info.param.start == Start::AtLaunch ? "_atLaunch" : "_run");
}

INSTANTIATE_TEST_SUITE_P(Inputs, TakeRunProgram,
                         testing::Values(TakeCase{kPipe, Start::AtLaunch}, TakeCase{kPipe, Start::AfterIdle},
                                         TakeCase{kMonitor, Start::AtLaunch},
                                         TakeCase{kMonitor, Start::AfterIdle},
                                         TakeCase{kMonitorPausedLate, Start::AtLaunch},
                                         TakeCase{kMonitorWithListener, Start::AtLaunch},
                                         TakeCase{kMonitorWithListener, Start::AfterIdle},
                                         TakeCase{kLate, Start::AtLaunch}, TakeCase{kLate, Start::AfterIdle},
                                         TakeCase{kSine, Start::AtLaunch}, TakeCase{kSine, Start::AfterIdle}),
                         caseName);

}  // namespace
