// Voice-activated takes through the window, clicked with real X events, from a sound server of the
// test's own whose microphone is a pipe source written in real time in pieces of 10 or 40 ms:
// speech-like bursts of "words" (tests/support/SpeechBursts.h) with 5 s of silence between them.
// The voice item is switched on, Record clicked 0.4 s into a burst and Stop once two more bursts
// and their hold have passed. The filed take, decoded, must hold every burst whole (the first
// from the click on), each followed by the hold and nothing more, and last what the panel's clock
// showed at Stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/AppWindow.h"
#include "tests/app/LibraryWindowTest.h"
#include "tests/support/PulseMonitor.h"
#include "tests/support/PulseServer.h"
#include "tests/support/Skips.h"
#include "tests/support/SpeechBursts.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeCode.h"
#include "tests/support/ToneAnalysis.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::ViewNode;
using testsupport::ViewTree;

constexpr double kPeriod = 8.0, kBurst = 2.9;  // a burst every 8 s: 2.9 s of words, 5.1 s of silence
constexpr double kFirstBurst = 1.1;            // the first burst's start in the feed
constexpr int kBursts = 8;
constexpr double kIntoBurst = 0.4;  // Record's click after a burst's start

struct VoiceCase {
  const char* format;  // the recording format setting
  int pieceMs;         // what the pipe is written in
};

void PrintTo(const VoiceCase& c, std::ostream* os) { *os << c.format << " fed in " << c.pieceMs << " ms pieces"; }

double secondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }
void sleepUntil(Clock::time_point t) { std::this_thread::sleep_until(t); }
Clock::time_point after(Clock::time_point t, double seconds) {
  return t + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The clock's "MM:SS" in seconds; -1 when `text` is not one.
int clockSeconds(const std::string& text) {
  int minutes = 0, seconds = 0;
  char tail = 0;
  if (text.size() != 5 || std::sscanf(text.c_str(), "%2d:%2d%c", &minutes, &seconds, &tail) != 2) return -1;
  return minutes * 60 + seconds;
}

class VoiceTakeProgram : public testsupport::LibraryWindowTest, public testing::WithParamInterface<VoiceCase> {
 protected:
  bool clearAway(const ViewTree& t) override { return declineReviewPrompt(t); }

  // Ended in reverse: the reference before the feed (a pipe source with nothing written sends
  // nothing, and its read would wait for ever), the feed before the server (its writer would get
  // SIGPIPE from a pipe source gone).
  testsupport::TempDir serverFolder_;
  std::unique_ptr<testsupport::PulseServer> server_;
  std::unique_ptr<testsupport::PipeFeed> pipe_;
  testsupport::PulseMonitor reference_;
};

TEST_P(VoiceTakeProgram, TheTakeHoldsEveryBurstOfWordsAndTheClockShowsItsLength) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  const VoiceCase& c = GetParam();
  const fs::path fifo = dir.path() / "pipe";
  server_ = std::make_unique<testsupport::PulseServer>(
      serverFolder_.path(), std::vector<std::string>{"module-pipe-source source_name=pipe file=" + fifo.string() +
                                                     " rate=48000 channels=1 format=s16le"});
  if (!server_->running()) SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be started here (pulseaudio -n)";
  const std::map<std::string, std::string> env{{"PULSE_SERVER", server_->address()}};
  for (const auto& command : std::vector<std::vector<std::string>>{{"pactl", "set-default-sink", "silent"},
                                                                   {"pactl", "set-default-source", "pipe"},
                                                                   {"pactl", "unload-module", "module-sine-source"}})
    ASSERT_EQ(testsupport::runCommand(command, env), 0) << command.back();

  std::vector<testsupport::Stretch> spans;
  for (int k = 0; k < kBursts; ++k) spans.push_back({kFirstBurst + k * kPeriod, kFirstBurst + k * kPeriod + kBurst});
  const testsupport::SpeechBursts speech(spans);
  const std::string signal = (dir.path() / "speech.wav").string();
  speech.writeWav(signal, kPeriod * kBursts);
  // The feed's time counts from when a low-latency client of the pipe heard its first word. That
  // client reads the pipe all along: a pipe source nobody records stops reading its FIFO, which
  // then holds the oldest 0.7 s for the next stream to join.
  std::string why;
  ASSERT_TRUE(reference_.startSource(server_->address(), "pipe", 48000, 1, &why)) << why;
  pipe_ = std::make_unique<testsupport::PipeFeed>(signal, fifo.string(), c.pieceMs);
  ASSERT_TRUE(pipe_->started()) << "the pipe could not be written";
  reference_.waitUntil(
      [](const std::vector<float>& v) { return std::any_of(v.begin(), v.end(), [](float x) { return std::fabs(x) > 0.1f; }); },
      10);
  const auto firstHeard = reference_.firstLouderThan(0.1f);
  ASSERT_TRUE(firstHeard) << "the feed was never heard";
  const Clock::time_point fed = after(*firstHeard, -speech.words.front().from);

  chooseRecordingFormat(c.format);
  start({}, {{"MURMELIO_AUDIO", "pulse"}, {"PULSE_SERVER", server_->address()}});
  if (IsSkipped() || HasFatalFailure()) return;
  clickImage("smart_record");
  expectTree([](const ViewTree& t) { return t.findImage("large_record") != nullptr; }, "the record button");
  // Record 0.4 s into the next burst that leaves time to click; two more bursts follow it.
  size_t first = 0;
  while (first < speech.bursts.size() && secondsBetween(fed, Clock::now()) > speech.bursts[first].from + kIntoBurst - 0.3)
    ++first;
  ASSERT_LT(first + 2, speech.bursts.size()) << "the window took too long to show";
  sleepUntil(after(fed, speech.bursts[first].from + kIntoBurst));
  const std::set<std::string> before = testsupport::filesIn(documents());
  const double recordAt = secondsBetween(fed, clickImage("large_record"));
  // Stop once the last burst's hold is over (its first quiet buffer and 2 s more, and some time).
  sleepUntil(after(fed, speech.bursts[first + 2].to + 3.3));
  // The panel's clock: the time label nearest its pause button.
  const ViewTree shown = app->tree();
  const ViewNode* pause = shown.findImage("large_pause");
  ASSERT_TRUE(pause) << "the take is not running\n" << shown.dump();
  int clock = -1, distance = 1 << 30;
  for (const ViewNode& n : shown.nodes()) {
    const int d = std::abs(n.centerX() - pause->centerX()) + std::abs(n.centerY() - pause->centerY());
    if (clockSeconds(n.text()) >= 0 && d < distance) clock = clockSeconds(n.text()), distance = d;
  }
  ASSERT_GE(clock, 0) << "no clock shown\n" << shown.dump();
  clickImage("large_stop");
  std::set<std::string> now;
  ASSERT_TRUE(testsupport::AppWindow::waitUntil(
      [&] { return (now = testsupport::filesIn(documents())).size() > before.size(); }, 30))
      << "the take was not filed\n" << app->program().output();
  fs::path file;
  for (const auto& name : now)
    if (!before.count(name)) file = documents() / name;
  // Finished once its length stops changing.
  testsupport::AppWindow::waitUntil(
      [&] {
        std::error_code error;
        const uintmax_t size = fs::file_size(file, error);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return !error && size > 0 && size == fs::file_size(file, error);
      },
      30);

  const testsupport::Decoded d = testsupport::decode(file.string());
  ASSERT_TRUE(d.ok && d.rate > 0) << "the take could not be decoded";
  const std::vector<testsupport::Stretch> heard = testsupport::soundingStretches(d, 0.3);
  std::string where;
  for (const auto& h : heard) {
    char line[64];
    std::snprintf(line, sizeof line, " %.2f-%.2f (%.2f s)", h.from, h.to, h.length());
    where += line;
  }
  // Each burst whole, within the half second a buffer holds at its edges; the first from the click.
  const double expected[3] = {speech.bursts[first].to - recordAt, speech.bursts[first + 1].length(),
                              speech.bursts[first + 2].length()};
  std::printf("[ figures  ] %s, %d ms pieces: filed %.2f s, clock %d s at Stop; bursts due %.2f, %.2f, %.2f s; "
              "sounds at%s\n",
              c.format, c.pieceMs, d.seconds(), clock, expected[0], expected[1], expected[2], where.c_str());
  SCOPED_TRACE("Record at " + std::to_string(recordAt) + " s of the feed; the take of " + std::to_string(d.seconds()) +
               " s sounds at" + where);
  EXPECT_GE(d.seconds() + 0.1, clock) << "the take is shorter than the clock showed";
  EXPECT_LT(d.seconds() - 0.1, clock + 1) << "the take is longer than the clock showed";
  ASSERT_EQ(heard.size(), 3u) << "one stretch for each burst from the click on";
  EXPECT_LE(heard[0].from, 0.5) << "the burst under way at the click starts late";
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_GE(heard[i].length(), expected[i] - 0.5) << "burst " << i << " is cut";
    EXPECT_LE(heard[i].length(), expected[i] + 0.5) << "burst " << i << " is long";
    // The hold after it: the rest of its last buffer, its first quiet buffer and 2 s more (and,
    // before the next burst, what that one's first buffer holds ahead of it).
    const double quiet = (i == 2 ? d.seconds() : heard[i + 1].from) - heard[i].to;
    EXPECT_GE(quiet, 1.9) << "after burst " << i;
    EXPECT_LE(quiet, i == 2 ? 3.2 : 3.7) << "after burst " << i;
  }
  quit();
}

std::string caseName(const testing::TestParamInfo<VoiceCase>& info) {
  return std::string(info.param.format) + "_" + std::to_string(info.param.pieceMs) + "ms";
}

INSTANTIATE_TEST_SUITE_P(Inputs, VoiceTakeProgram,
                         // The default format at a microphone's 10 ms, and an encoder's packets from
                         // larger pieces; every format and piece size runs on the virtual input in
                         // tests/audio/RecorderTests.cpp.
                         testing::Values(VoiceCase{"MP3", 10}, VoiceCase{"M4A", 40}),
                         caseName);

}  // namespace
