// The players heard for real: a sound server of the test's own (a null sink in a private
// runtime folder) plays a 1 s tone through each player while the sink's monitor is recorded; the
// recording's onset-to-offset length and pitch are checked, at rate 1 and 2. Left out of sanitizer
// builds (the sound server's timing is the point here); the optimised build runs them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "AmrFixtures.h"
#include "AudioFixtures.h"
#include "audio/AMRPlayer.h"
#include "audio/ApplePlayer.h"
#include "audio/PlayerCneterDelegate.h"
#include "audio/PlayingCenter.h"
#include "library/RecordItem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioServices.h"
#include "tests/support/ChildResult.h"
#include "tests/support/PulseMonitor.h"
#include "tests/support/PulseServer.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeCode.h"
#include "tests/support/WavHeader.h"

namespace {

constexpr const char* kSink = "murmelio_test";
constexpr uint32_t kRate = 48000;

// A sound server of the test's own (testsupport::PulseServer) whose default output is a mono null
// sink kSink at 48 kHz, the sink whose monitor every case records.
class PrivatePulse {
 public:
  // `sinkOptions`: more arguments of the null sink (e.g. its sample format).
  bool start(std::string* why, const std::string& sinkOptions = "") {
    server_ = std::make_unique<testsupport::PulseServer>(
        dir_.path(), std::vector<std::string>{std::string("module-null-sink sink_name=") + kSink +
                                              " rate=48000 channels=1 " + sinkOptions});
    if (!server_->running()) {
      *why = server_->why();
      return false;
    }
    if (!server_->pactl({"set-default-sink", kSink})) {
      *why = std::string("pactl could not make ") + kSink + " the default sink";
      return false;
    }
    return true;
  }
  std::string server() const { return server_->address(); }
  pid_t pid() const { return server_->pid(); }  // the process the clients talk to

 private:
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::PulseServer> server_;  // ended before its folder goes
};

// Sends this process's playback to `server` and starts recording its monitor, which runs before
// anything plays: a tenth of a second heard. "" or why not.
// The player the application plays `file` with: the AMR player for an AMR file, else the system's.
std::shared_ptr<Player> playerFor(const std::string& file) {
  if (file.ends_with(".amr")) return AMRPlayer::create(file);
  return ApplePlayer::create(file);
}

std::string listenTo(const std::string& server, testsupport::PulseMonitor& monitor) {
  setenv("PULSE_SERVER", server.c_str(), 1);
  setenv("MURMELIO_AUDIO", "pulse", 1);
  std::string why;
  if (!monitor.start(server, kSink, kRate, 1, &why)) return "the monitor could not record: " + why;
  if (!monitor.waitUntil([](const std::vector<float>& heard) { return heard.size() >= kRate / 10; }, 10.0))
    return "the monitor heard nothing";
  return "";
}

struct Tone {
  double seconds = 0;    // how long it sounded between onset and offset, gaps left out
  double frequency = 0;  // from the rising zero crossings between them, gaps left out
  int gaps = 0;          // silences inside the tone: the server ran out of data and played nothing
};

// A piece of silence inside a tone at least this long is a gap (an underrun: the server played
// digital silence until the late data came). A sine this loud never rests at 0 for two samples.
constexpr size_t kGapSamples = kRate / 2000;

// The span where 10 ms windows are louder than -26 dBFS, and how long the tone sounded in it: each
// window counts for its share of the full level's power, so a gap adds nothing to the length. The
// pitch comes from the times of the rising zero crossings (between samples, by interpolation)
// inside that span less its first and last window, each stretch between gaps on its own: cycles
// counted over the time they took, so where the tone's crossings fall against the windows, and how
// long a loaded machine left the server without data, make no difference.
Tone measure(const std::vector<float>& samples) {
  const size_t window = kRate / 100;
  std::vector<double> levels;
  size_t first = SIZE_MAX, last = 0;
  for (size_t w = 0; w + window <= samples.size(); w += window) {
    double sum = 0;
    for (size_t i = w; i < w + window; ++i) sum += double(samples[i]) * samples[i];
    levels.push_back(std::sqrt(sum / double(window)));
    if (levels.back() > 0.05) {
      if (first == SIZE_MAX) first = w;
      last = w + window;
    }
  }
  if (first == SIZE_MAX) return {};
  Tone tone;
  std::vector<double> loud(levels.begin() + long(first / window), levels.begin() + long(last / window));
  std::sort(loud.begin(), loud.end());
  const double full = loud[loud.size() / 2];
  for (size_t w = first; w < last; w += window) {
    const double share = levels[w / window] / full;
    tone.seconds += std::min(1.0, share * share) * double(window) / kRate;
  }
  const size_t from = first + window, to = last - window;
  std::vector<bool> inGap(to > from ? to - from : 0);
  for (size_t i = from, run = 0; i < to; ++i) {
    run = samples[i] == 0 ? run + 1 : 0;
    if (run == kGapSamples) {
      ++tone.gaps;
      std::fill(inGap.begin() + long(i + 1 - run - from), inGap.begin() + long(i + 1 - from), true);
    } else if (run > kGapSamples) {
      inGap[i - from] = true;
    }
  }
  double cycles = 0, span = 0;  // over every stretch without a gap
  double firstCrossing = 0, lastCrossing = 0;
  int crossings = 0;
  const auto endStretch = [&] {
    if (crossings >= 2) {
      cycles += crossings - 1;
      span += lastCrossing - firstCrossing;
    }
    crossings = 0;
  };
  for (size_t i = from + 1; i < to; ++i) {
    if (inGap[i - from] || inGap[i - 1 - from]) {
      endStretch();
      continue;
    }
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      const double at = double(i - 1) + double(samples[i - 1]) / double(samples[i - 1] - samples[i]);
      if (crossings++ == 0) firstCrossing = at;
      lastCrossing = at;
    }
  }
  endStretch();
  tone.frequency = span > 0 ? cycles / span * kRate : 0;
  return tone;
}

// The measure judges the sound alone: a tone of a known pitch and length reads as such wherever
// its crossings fall against the 10 ms windows (440 Hz repeats against them every 50 ms, so a
// crossing on a window's edge recurs), and with gaps of silence in it, as a starved server leaves.
TEST(PlayedForReal, TheMeasureReadsPitchAndLengthWhereverTheToneStartsAndAcrossGaps) {
  struct Case {
    double frequency;
    double gapEvery, gapSeconds;  // a gap of silence every so many seconds of tone (0: none)
  } cases[] = {{440, 0, 0}, {421, 0, 0}, {440, 0.1, 0.005}, {440, 0.07, 0.03}, {880, 0.25, 0.012}};
  for (const auto& c : cases) {
    // Starts a sample apart, over more than the spacing of 440 Hz's crossings against the windows
    // (480 / 22 samples).
    for (size_t start = kRate / 10; start <= kRate / 10 + 24; ++start) {
      SCOPED_TRACE(testing::Message() << c.frequency << " Hz, a gap of " << c.gapSeconds << " s every " << c.gapEvery
                                      << " s, starting at sample " << start);
      std::vector<float> heard(start, 0.0f);
      int gaps = 0;
      for (size_t n = 0; n < kRate; ++n) {
        if (c.gapEvery > 0 && n > 0 && n % size_t(c.gapEvery * kRate) == 0) {
          heard.insert(heard.end(), size_t(c.gapSeconds * kRate), 0.0f);
          ++gaps;
        }
        heard.push_back(float(0.5 * std::sin(2 * M_PI * c.frequency * double(n) / kRate)));
      }
      heard.insert(heard.end(), kRate / 2, 0.0f);
      const Tone tone = measure(heard);
      EXPECT_NEAR(tone.frequency, c.frequency, 0.5);
      EXPECT_NEAR(tone.seconds, 1.0, 0.02);
      EXPECT_EQ(tone.gaps, gaps);
    }
  }
}

// Pauses the player at its end, as the application's player does: a pause drops what the output
// still holds, so an end told before the sound has been heard cuts it short.
class Finished : public PlayerDelegate {
 public:
  std::atomic<int> count{0};
  void playerDidFinishPlaying(Player* player, bool) override {
    ++count;
    player->pause();
  }
};

// What one case measured in its child process.
struct Heard {
  bool ok = false;
  Tone tone;
  char why[240] = {};
};

// Plays `file` at `rate` through the server and measures what its monitor heard. Runs in a forked
// child: libpulse refuses to work in a child forked from a process that used it, so the test
// process itself never does (other tests fork their PulseAudio clients from it).
Heard playAndHear(const std::string& server, const std::string& file, float rate) {
  Heard heard;
  auto fail = [&](const std::string& why) {
    std::snprintf(heard.why, sizeof heard.why, "%s", why.c_str());
    return heard;
  };
  testsupport::PulseMonitor monitor;
  if (std::string why = listenTo(server, monitor); !why.empty()) return fail(why);
  std::shared_ptr<Player> player = playerFor(file);
  auto finished = std::make_shared<Finished>();
  player->setDelegate(finished);
  player->setRate(rate);
  if (!player->play()) return fail("the player did not start");
  testsupport::runMainUntil([&] { return finished->count > 0; }, 10.0);
  if (finished->count == 0) return fail("the player never finished");
  // The server plays what it still holds: the tone has ended once its monitor heard it and then
  // half a second of silence.
  monitor.waitUntil(
      [](const std::vector<float>& heard) {
        const size_t quiet = kRate / 2;
        if (heard.size() < quiet) return false;
        const auto loud = [](float v) { return std::fabs(v) > 0.05f; };
        return std::any_of(heard.begin(), heard.end() - long(quiet), loud) &&
               std::none_of(heard.end() - long(quiet), heard.end(), loud);
      },
      10.0);
  player->stop();
  heard.tone = measure(monitor.stop());
  heard.ok = true;
  return heard;
}

// playAndHear in a child of its own; a child that could not report fails the case.
Heard playAndHearInChild(const std::string& server, const std::string& file, float rate) {
  return testsupport::resultOfChild([&] { return playAndHear(server, file, rate); }).value_or(Heard{});
}

TEST(PlayedForReal, TonesKeepTheirLengthAndPitchThroughTheSoundServer) {
  SKIP_UNDER_SANITIZERS() << "the sound server's timing is judged";
  PrivatePulse pulse;
  std::string why;
  if (!pulse.start(&why)) SKIP_WITHOUT_SERVICE() << why;

  testsupport::TempDir dir;
  ASSERT_TRUE(audiofixtures::writeTone((dir / "tone.m4a").string(), 1.0));
  amrfixtures::AmrBuilder().speech(7, 50, 440, 0.5).write(dir / "tone.amr");
  const struct { const char* file; float rate; double seconds; } cases[] = {
      {"tone.m4a", 1.0f, 1.0}, {"tone.amr", 1.0f, 1.0}, {"tone.m4a", 2.0f, 0.5}, {"tone.amr", 2.0f, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " at " << c.rate);
    Heard heard = playAndHearInChild(pulse.server(), (dir / c.file).string(), c.rate);
    ASSERT_TRUE(heard.ok) << (heard.why[0] ? heard.why : "the child reported nothing");
    // Wide enough for a late fragment on a loaded machine, narrow enough to tell rate 2 from rate 1;
    // a late fragment lengthens what is heard, an early end shortens it.
    EXPECT_NEAR(heard.tone.seconds, c.seconds, 0.15);
    EXPECT_GT(heard.tone.seconds, c.seconds - 0.04) << "the end was heard whole";
    EXPECT_NEAR(heard.tone.frequency, 440, 15) << heard.tone.gaps << " gaps heard in the tone";
  }
}

// A 48 kHz mono 32-bit float WAV whose sample n is 0.1 + 0.8 n / frames: every sample heard tells
// which one it is, so a gap, a repeat or a jump shows in what the monitor records.
constexpr double kRampSeconds = 2.0;
constexpr size_t kRampFrames = size_t(kRampSeconds * kRate);

float rampSample(size_t n) { return float(0.1 + 0.8 * double(n) / double(kRampFrames)); }
long rampIndex(float v) { return std::lround((double(v) - 0.1) / 0.8 * double(kRampFrames)); }

void writeRampWav(const std::string& path) {
  std::string s = wavheader::header(kRate, 1, 32, 3, uint32_t(kRampFrames * 4));  // IEEE float
  for (size_t n = 0; n < kRampFrames; ++n) {
    const float v = rampSample(n);
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    wavheader::put32(s, bits);
  }
  testsupport::writeFile(path, s);
}

// The monitor heard `seconds` of silence after the last sound.
bool quietFor(const std::vector<float>& heard, double seconds) {
  const size_t quiet = size_t(seconds * kRate);
  if (heard.size() < quiet) return false;
  return std::any_of(heard.begin(), heard.end() - long(quiet), [](float v) { return v != 0; }) &&
         std::all_of(heard.end() - long(quiet), heard.end(), [](float v) { return v == 0; });
}

// A start, or a pause and resume, may skip or repeat up to this many samples (10 ms): the sound
// server takes back what its sink had already mixed when a stream starts or is corked, and its
// monitor does not hear all of that again (a stream of the simple API that was never corked lost
// up to 9 ms at these places too). A lost piece of the stream (40 ms) is well beyond it.
constexpr long kServerSlack = kRate / 100;

// What the ramp's play, pause, resume, seek and end did, as heard and as shown.
struct RampHeard {
  bool ok = false;
  char why[240] = {};
  double shownAtPause = -1, shownLater = -1;  // currentTime just after pause(), and 0.3 s later
  double shownBeforeSeek = -1, shownAfterSeek = -1;
  int finished = -1;  // end reports, counted 0.5 s after the first
  // The runs of consecutive samples heard (silence left out): first and last index of each.
  int runs = 0;
  long runFirst[4] = {}, runLast[4] = {};
  long lastBeforePause = -1;  // the last sample heard before the longest silence (the pause)
  long pauseSlip = 0;         // samples skipped (or, below 0, heard again) over the pause
  int underruns = 0;          // silences the server played for data that came late, and skipped
  double underrunSeconds = 0;
};

RampHeard playRampWithPauseAndSeek(const std::string& server, const std::string& file) {
  RampHeard r;
  auto fail = [&](const std::string& why) {
    std::snprintf(r.why, sizeof r.why, "%s", why.c_str());
    return r;
  };
  testsupport::PulseMonitor monitor;
  if (std::string why = listenTo(server, monitor); !why.empty()) return fail(why);
  auto player = ApplePlayer::create(file);
  auto finished = std::make_shared<Finished>();
  player->setDelegate(finished);
  if (!player->play()) return fail("the player did not start");
  testsupport::runMainUntil([&] { return player->currentTime() >= 0.5; }, 10.0);
  player->pause();
  r.shownAtPause = player->currentTime();
  // While paused nothing more is heard; what the server held waits for the resume.
  if (!monitor.waitUntil([](const std::vector<float>& heard) { return quietFor(heard, 0.3); }, 10.0))
    return fail("the pause was not heard");
  r.shownLater = player->currentTime();
  if (!player->play()) return fail("the player did not resume");
  testsupport::runMainUntil([&] { return player->currentTime() >= 1.0; }, 10.0);
  r.shownBeforeSeek = player->currentTime();
  player->setCurrentTime(1.5);
  r.shownAfterSeek = player->currentTime();
  testsupport::runMainUntil([&] { return finished->count > 0; }, 10.0);
  if (finished->count == 0) return fail("the player never finished");
  monitor.waitUntil([](const std::vector<float>& heard) { return quietFor(heard, 0.3); }, 10.0);
  RunLoop::main().runUntil([] { return false; }, 0.5);  // a second end report would come meanwhile
  r.finished = finished->count;
  player->stop();
  const std::vector<float> heard = monitor.stop();
  // The pause is the longest silence between two samples; a cork and uncork of the server's
  // stream may move its place by a few samples, which counts apart (pauseSlip) and does not break
  // the run. Everywhere else a run is strictly one sample after the other.
  size_t pauseAt = 0, longestGap = 0, zeros = 0;
  bool sounded = false;
  for (size_t i = 0; i < heard.size(); ++i) {
    if (heard[i] == 0) {
      ++zeros;
      continue;
    }
    if (sounded && zeros > longestGap) {
      longestGap = zeros;
      pauseAt = i;
    }
    sounded = true;
    zeros = 0;
  }
  // A server whose stream ran dry (the player's thread got no processor in time on a loaded
  // machine) plays silence and then skips as much of the late data: a skip forward no longer than
  // the silence before it is such an underrun, counted apart. A piece the player lost has no
  // silence in its place, and one heard again goes back: both still break the run.
  long previous = -2;
  size_t silence = 0;  // zeros since the last sample heard
  for (size_t i = 0; i < heard.size(); ++i) {
    if (heard[i] == 0) {
      ++silence;
      continue;
    }
    const long n = rampIndex(heard[i]), skip = n - (previous + 1);
    const size_t silent = std::exchange(silence, 0);
    if (i == pauseAt) {
      r.lastBeforePause = previous;
      r.pauseSlip = skip;
    }
    const bool underrun = i != pauseAt && previous >= 0 && skip > 0 && silent > 0 &&
                          skip <= long(silent) + kServerSlack;
    if (underrun) {
      ++r.underruns;
      r.underrunSeconds += double(silent) / kRate;
    }
    if (n != previous + 1 && !underrun && !(i == pauseAt && std::labs(r.pauseSlip) <= kServerSlack)) {
      if (r.runs == 4) return fail("more than four runs of samples were heard");
      r.runFirst[r.runs++] = n;
    }
    r.runLast[r.runs - 1] = n;
    previous = n;
  }
  r.ok = true;
  return r;
}

// Paused, resumed, sought and played to the end through the sound server, the file is heard whole
// and in order: nothing lost or repeated around the pause, nothing of the old place after the
// seek, the end not cut off and reported once. The position shown while paused is the one heard.
TEST(PlayedForReal, PauseSeekAndEndAreHeardWhereTheyAreShown) {
  SKIP_UNDER_SANITIZERS() << "the sound server's timing is judged";
  PrivatePulse pulse;
  std::string why;
  if (!pulse.start(&why, "format=float32le")) SKIP_WITHOUT_SERVICE() << why;
  testsupport::TempDir dir;
  writeRampWav((dir / "ramp.wav").string());
  const RampHeard r = testsupport::resultOfChild([&] {
                        return playRampWithPauseAndSeek(pulse.server(), (dir / "ramp.wav").string());
                      }).value_or(RampHeard{});
  ASSERT_TRUE(r.ok) << (r.why[0] ? r.why : "the child reported nothing");
  const double rate = kRate;
  // Two runs: the start up to the seek (the pause in between costs no sample), then from the
  // seek's target to the last sample.
  ASSERT_EQ(r.runs, 2) << "runs " << r.runFirst[0] << "-" << r.runLast[0] << ", " << r.runFirst[1] << "-"
                       << r.runLast[1] << ", " << r.runFirst[2] << "-" << r.runLast[2] << "; shown at the pause "
                       << r.shownAtPause << ", before the seek " << r.shownBeforeSeek << "; " << r.underruns
                       << " underruns (" << r.underrunSeconds << " s)";
  EXPECT_LE(r.runFirst[0], kServerSlack) << "the start was cut off";
  // The seek came once the shown time reached 1 s. While playing, the position counts the server's
  // buffer down by the clock, so a server that stalls on a loaded machine is heard up to its stall
  // behind it (tens of milliseconds on a loaded 2-core machine).
  constexpr double kStall = 0.07;
  EXPECT_GE(r.runLast[0] / rate, 1.0 - kStall);
  // The seek starts the stream anew: like any start it may lose what the sink had mixed ahead.
  EXPECT_GE(r.runFirst[1], long(1.5 * rate));
  EXPECT_LE(r.runFirst[1], long(1.5 * rate) + kServerSlack);
  EXPECT_EQ(r.runLast[1], long(kRampFrames) - 1) << "the end was cut off";
  // What was shown is what was heard: at the pause (the server's buffer waits unheard; the server
  // tells what it holds once corked, which on a loaded machine may leave out a piece its sink had
  // already mixed), and up to the seek (what the server held of the old place is dropped), there
  // ahead by a stall at most. Not counting the server's buffer (0.1 s ahead) fails both.
  ASSERT_GE(r.lastBeforePause, 0) << "no pause was heard";
  EXPECT_LE(std::labs(r.pauseSlip), kServerSlack);
  EXPECT_GE(r.shownAtPause, r.lastBeforePause / rate - kStall);
  EXPECT_LE(r.shownAtPause, r.lastBeforePause / rate + 0.03);
  EXPECT_NEAR(r.shownLater, r.shownAtPause, 0.005);
  EXPECT_GE(r.shownBeforeSeek, r.runLast[0] / rate - 0.03);
  EXPECT_LE(r.shownBeforeSeek, r.runLast[0] / rate + kStall);
  EXPECT_GE(r.shownAfterSeek, 1.5);
  EXPECT_LT(r.shownAfterSeek, 1.53);
  EXPECT_EQ(r.finished, 1);
}

// An AMR file of the time-coded signal (its pitch steps every quarter second), `seconds` long.
void writeTimeCodeAmr(const std::string& path, double seconds) {
  double phase = 0;  // continuous over the steps
  amrfixtures::AmrBuilder()
      .signal(7, size_t(seconds * 50),
              [&phase](uint64_t n) {
                const int step = int(double(n) / 8000 / testsupport::kCodeStep);
                phase += 2 * M_PI * testsupport::codeFrequency(step) / 8000;
                return 0.5 * std::sin(phase);
              })
      .write(path);
}

// The moment of the signal heard at monitor time `at`, told by the step changes heard between
// `from` and `to` (monitor seconds): a change from step k to k + 1 marks signal time (k + 1) / 4;
// at `rate` the signal runs that much faster than the monitor's clock. The median over the
// changes; -1 when there is none.
double signalTimeAt(const std::vector<int>& steps, const std::vector<double>& centres, double from, double to,
                    double at, double rate) {
  std::vector<double> marks;
  for (size_t i = 1; i < steps.size(); ++i)
    if (centres[i - 1] - 0.02 >= from && centres[i] + 0.02 <= to && steps[i - 1] >= 0 &&
        steps[i] == steps[i - 1] + 1)
      marks.push_back(testsupport::kCodeStep * steps[i] - rate * (centres[i - 1] + centres[i]) / 2);
  if (marks.empty()) return -1;
  std::nth_element(marks.begin(), marks.begin() + long(marks.size() / 2), marks.end());
  return rate * at + marks[marks.size() / 2];
}

// What a pause and resume of the time-coded AMR file did, as heard and as shown.
struct AmrPauseHeard {
  bool ok = false;
  char why[240] = {};
  double shownAtPause = -1;   // currentTime just after pause()
  double heardAtPause = -1;   // the moment of the file heard last before the pause
  double heardAtResume = -1;  // and first after it
};

AmrPauseHeard pauseAmrAndHear(const std::string& server, const std::string& file, float rate) {
  AmrPauseHeard r;
  auto fail = [&](const std::string& why) {
    std::snprintf(r.why, sizeof r.why, "%s", why.c_str());
    return r;
  };
  testsupport::PulseMonitor monitor;
  if (std::string why = listenTo(server, monitor); !why.empty()) return fail(why);
  auto player = AMRPlayer::create(file);
  auto finished = std::make_shared<Finished>();
  player->setDelegate(finished);
  player->setRate(rate);
  if (!player->play()) return fail("the player did not start");
  RunLoop::main().runUntil([] { return false; }, 1.2);
  player->pause();
  r.shownAtPause = player->currentTime();
  if (!monitor.waitUntil([](const std::vector<float>& heard) { return quietFor(heard, 0.3); }, 10.0))
    return fail("the pause was not heard");
  if (!player->play()) return fail("the player did not resume");
  testsupport::runMainUntil([&] { return finished->count > 0; }, 10.0);
  if (finished->count == 0) return fail("the player never finished");
  monitor.waitUntil([](const std::vector<float>& heard) { return quietFor(heard, 0.3); }, 10.0);
  player->stop();
  const std::vector<float> heard = monitor.stop();
  // The pause is the longest silence between two sounds.
  size_t lastBefore = 0, firstAfter = 0, longest = 0, zeros = 0;
  bool sounded = false;
  for (size_t i = 0; i < heard.size(); ++i) {
    if (heard[i] == 0) {
      ++zeros;
      continue;
    }
    if (sounded && zeros > longest) {
      longest = zeros;
      lastBefore = i - zeros - 1;
      firstAfter = i;
    }
    sounded = true;
    zeros = 0;
  }
  if (longest == 0) return fail("no pause was heard");
  testsupport::Decoded d;
  d.ok = true;
  d.rate = kRate;
  d.channels = 1;
  d.mono = heard;
  std::vector<double> centres;
  const std::vector<int> steps = testsupport::codeSteps(d, &centres);
  const double pausedAt = double(lastBefore + 1) / kRate, resumedAt = double(firstAfter) / kRate;
  r.heardAtPause = signalTimeAt(steps, centres, 0, pausedAt, pausedAt, rate);
  r.heardAtResume = signalTimeAt(steps, centres, resumedAt, d.seconds(), resumedAt, rate);
  r.ok = true;
  return r;
}

// Paused and resumed, the AMR player goes on where the pause was heard to stop, and shows that
// place while paused. (It went on from where it had read to: the three buffers it had queued and
// what the output held, half a second and more, were never heard.)
TEST(PlayedForReal, AnAmrFileGoesOnAfterAPauseWhereThePauseWasHeard) {
  SKIP_UNDER_SANITIZERS() << "the sound server's timing is judged";
  PrivatePulse pulse;
  std::string why;
  if (!pulse.start(&why, "format=float32le")) SKIP_WITHOUT_SERVICE() << why;
  testsupport::TempDir dir;
  writeTimeCodeAmr((dir / "code.amr").string(), 4.0);
  for (float rate : {1.0f, 1.5f}) {
    SCOPED_TRACE(testing::Message() << "at " << rate);
    const AmrPauseHeard r = testsupport::resultOfChild([&] {
                              return pauseAmrAndHear(pulse.server(), (dir / "code.amr").string(), rate);
                            }).value_or(AmrPauseHeard{});
    ASSERT_TRUE(r.ok) << (r.why[0] ? r.why : "the child reported nothing");
    ASSERT_GE(r.heardAtPause, 0) << "no step of the signal was heard before the pause";
    ASSERT_GE(r.heardAtResume, 0) << "no step of the signal was heard after the pause";
    // At most the length of what the speed stage holds is skipped; nothing is heard twice.
    const double skipped = r.heardAtResume - r.heardAtPause;
    EXPECT_LE(skipped, 0.2) << "heard up to " << r.heardAtPause << " s, went on at " << r.heardAtResume << " s";
    EXPECT_GE(skipped, -0.1) << "heard up to " << r.heardAtPause << " s, went on at " << r.heardAtResume << " s";
    EXPECT_NEAR(r.shownAtPause, r.heardAtPause, 0.15);
  }
}

// What the shared player did after its sound server went away in the middle of the first of two
// items.
struct FailureSeen {
  bool ok = false;
  char why[240] = {};
  bool playing = true;     // isPlaying() afterwards
  int pauses = 0;          // playerDidPause since the server went
  int finishes = 0;        // playerDidFinishPlaying since the server went
  int64_t index = -1;      // the current item afterwards
  double shown = -1;       // the position shown afterwards
};

class CenterEvents : public PlayerCneterDelegate {
 public:
  int pauses = 0, finishes = 0;
  void playerDidPause(PlayerBase*) override { ++pauses; }
  void playerDidFinishPlaying(PlayerBase*) override { ++finishes; }
};

FailureSeen killTheServerWhilePlaying(const PrivatePulse& pulse, const std::string& first,
                                      const std::string& second) {
  FailureSeen r;
  auto fail = [&](const std::string& why) {
    std::snprintf(r.why, sizeof r.why, "%s", why.c_str());
    return r;
  };
  testsupport::PulseMonitor monitor;
  if (std::string why = listenTo(pulse.server(), monitor); !why.empty()) return fail(why);
  auto center = PlayingCenter::create();
  auto events = std::make_shared<CenterEvents>();
  center->setDelegate(events);
  center->setRepeatMode(PlayerRepeatModeListOnce);  // an end of the first item goes on to the second
  center->setItems(std::make_shared<PlayingCenter::Items>(
      PlayingCenter::Items{RecordItem::initWithPath(first), RecordItem::initWithPath(second)}));
  center->playWithIndex(0, true);
  if (!center->isPlaying()) return fail("the player did not start");
  const auto heardAWhile = [](const std::vector<float>& heard) {
    return size_t(std::count_if(heard.begin(), heard.end(), [](float v) { return std::fabs(v) > 0.05f; })) >=
           size_t(0.3 * kRate);
  };
  if (!RunLoop::main().runUntil([&] { return monitor.waitUntil(heardAWhile, 0); }, 10.0))
    return fail("the item was not heard");
  const int pauses = events->pauses, finishes = events->finishes;
  kill(pulse.pid(), SIGKILL);
  RunLoop::main().runUntil([&] { return !center->isPlaying(); }, 5.0);
  // Past the item's end: an end taken for the file's would have come and gone on by then.
  RunLoop::main().runUntil([] { return false; }, 2.5);
  r.playing = center->isPlaying();
  r.pauses = events->pauses - pauses;
  r.finishes = events->finishes - finishes;
  r.index = center->currentIndex();
  r.shown = center->currentTime();
  monitor.stop();
  center->stop();
  r.ok = true;
  return r;
}

// A sound server that goes away in the middle of an item leaves the player shown paused where it
// was, and that is not the item's end: nothing follows it (the next item of the list does not
// start, no end is told).
TEST(PlayedForReal, ThePlayerStopsWhereItWasWhenTheSoundServerGoesAwayAndNothingFollows) {
  SKIP_UNDER_SANITIZERS() << "the sound server's timing is judged";
  testsupport::TempDir dir;
  ASSERT_TRUE(audiofixtures::writeTone((dir / "first.m4a").string(), 2.0));
  ASSERT_TRUE(audiofixtures::writeTone((dir / "second.m4a").string(), 2.0));
  amrfixtures::AmrBuilder().speech(7, 100, 440, 0.5).write(dir / "first.amr");
  amrfixtures::AmrBuilder().speech(7, 100, 440, 0.5).write(dir / "second.amr");
  for (const char* ext : {"m4a", "amr"}) {
    SCOPED_TRACE(ext);
    PrivatePulse pulse;  // one for each case: the case ends it
    std::string why;
    if (!pulse.start(&why)) SKIP_WITHOUT_SERVICE() << why;
    const FailureSeen r = testsupport::resultOfChild([&] {
                            return killTheServerWhilePlaying(pulse, (dir / ("first." + std::string(ext))).string(),
                                                             (dir / ("second." + std::string(ext))).string());
                          }).value_or(FailureSeen{});
    ASSERT_TRUE(r.ok) << (r.why[0] ? r.why : "the child reported nothing");
    EXPECT_FALSE(r.playing) << "still shown playing";
    EXPECT_GE(r.pauses, 1) << "the panel was not told";
    EXPECT_EQ(r.finishes, 0) << "taken for the end of the item";
    EXPECT_EQ(r.index, 0) << "went on to the next item";
    EXPECT_GT(r.shown, 0.1);
    EXPECT_LT(r.shown, 1.9) << "the position went to the end";
  }
}

// What the player did when its sound server stopped answering (SIGSTOP) while it played, one call
// made then, and after the server went on (SIGCONT).
struct StallSeen {
  char why[240] = {};
  char step[48] = {};         // what the child was doing last (a child stuck in a call names it)
  bool ok = false;
  double waited = -1;         // seconds the call took
  bool playingAfter = true;   // isPlaying() once the call's events were handled
  double shown = -1;          // currentTime() then
  double shownLater = -1;     // and 0.3 s later
  long heard = -1;            // the last ramp sample heard before the server stopped
  double heardSeconds = -1;   // how long it sounded before the server stopped
  double refusedIn = -1;      // seconds play() took while the server was still stopped
  long resumedAt = -1;        // the first ramp sample of the run heard after the server went on
};

// Runs `work` in a forked child that fills its result, in memory shared with this process, as it
// goes; a child still at work after `seconds` is killed. The result as far as the child got, and
// whether it finished.
template <class Result, class Work>
std::pair<Result, bool> watchedChild(double seconds, const Work& work) {
  static_assert(std::is_trivially_copyable_v<Result>, "the result is shared as bytes");
  void* memory = mmap(nullptr, sizeof(Result), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return {Result{}, false};
  auto* shared = new (memory) Result{};
  const pid_t child = fork();
  if (child == 0) {
    work(*shared);
    _exit(0);
  }
  bool finished = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (child > 0 && !finished && std::chrono::steady_clock::now() < deadline) {
    finished = waitpid(child, nullptr, WNOHANG) == child;
    if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (child > 0 && !finished) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  const Result result = *shared;
  munmap(memory, sizeof(Result));
  return {result, finished};
}

// The first sample of the last run of the ramp heard: consecutive samples, across the silences of
// underruns (a skip forward no longer than the silence before it); -1 when nothing was heard.
long lastRunStart(const std::vector<float>& heard) {
  long start = -1, next = -1;
  size_t silence = 0;
  for (size_t i = heard.size(); i-- > 0;) {
    if (heard[i] == 0) {
      ++silence;
      continue;
    }
    const long n = rampIndex(heard[i]);
    if (next >= 0) {
      const long skip = next - (n + 1);
      const bool consecutive = skip == 0 || (skip > 0 && silence > 0 && skip <= long(silence) + kServerSlack);
      if (!consecutive) break;
    }
    start = next = n;
    silence = 0;
  }
  return start;
}

enum class StalledCall { Pause, Seek, Stop };
constexpr double kSeekTarget = 1.2;

void stallAndResume(const PrivatePulse& pulse, const std::string& file, StalledCall call, StallSeen& r) {
  const bool amr = file.ends_with(".amr");
  auto step = [&](const char* what) { std::snprintf(r.step, sizeof r.step, "%s", what); };
  auto fail = [&](const std::string& why) { std::snprintf(r.why, sizeof r.why, "%s", why.c_str()); };
  step("starting to play");
  testsupport::PulseMonitor monitor;
  if (std::string why = listenTo(pulse.server(), monitor); !why.empty()) return fail(why);
  // Goes before the monitor, whose reading waits for the server.
  struct GoOn {
    pid_t server;
    ~GoOn() { kill(server, SIGCONT); }
  } goOn{pulse.pid()};
  std::shared_ptr<Player> player = playerFor(file);
  if (!player->play()) return fail("the player did not start");
  const auto soundedHalfASecond = [](const std::vector<float>& heard) {
    return size_t(std::count_if(heard.begin(), heard.end(), [](float v) { return std::fabs(v) > 0.01f; })) >=
           size_t(0.5 * kRate);
  };
  if (!RunLoop::main().runUntil([&] { return monitor.waitUntil(soundedHalfASecond, 0); }, 10.0))
    return fail("the player was not heard for half a second");
  kill(pulse.pid(), SIGSTOP);
  // The player's own count of what the server holds runs on meanwhile, as the clock goes.
  RunLoop::main().runUntil([] { return false; }, 0.3);
  monitor.waitUntil(
      [&](const std::vector<float>& heard) {
        const auto last = std::find_if(heard.rbegin(), heard.rend(), [](float v) { return v != 0; });
        if (last != heard.rend() && !amr) r.heard = rampIndex(*last);
        r.heardSeconds =
            double(std::count_if(heard.begin(), heard.end(), [](float v) { return std::fabs(v) > 0.01f; })) / kRate;
        return true;
      },
      0);
  const auto before = std::chrono::steady_clock::now();
  switch (call) {
    case StalledCall::Pause: step("pause"); player->pause(); break;
    case StalledCall::Seek: step("seek"); player->setCurrentTime(kSeekTarget); break;
    case StalledCall::Stop: step("stop"); player->stop(); break;
  }
  r.waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  step("handling the call's events");
  RunLoop::main().runUntil([] { return false; }, 0.3);
  r.playingAfter = player->playing();
  r.shown = player->currentTime();
  RunLoop::main().runUntil([] { return false; }, 0.3);
  r.shownLater = player->currentTime();
  step("play on the stopped server");
  const auto pressed = std::chrono::steady_clock::now();
  player->play();
  r.refusedIn = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
  // Refused: at once, or once the output it waits for could not be opened.
  RunLoop::main().runUntil([&] { return !player->playing(); }, 2.0);
  if (player->playing()) return fail("the player claimed to play on the stopped server");
  step("play once the server goes on");
  kill(pulse.pid(), SIGCONT);
  // The first thing the server renders as it goes on is what the given-up stream still held from
  // before the call (its flush and disconnect wait in the server's queue meanwhile): a few
  // hundredths of a second of the old place, the server's doing, sounding before or even after
  // the next play when the server is slow to come back. Judged from once the server has rendered
  // a while again.
  const size_t resumed = monitor.heardSoFar();
  if (!RunLoop::main().runUntil([&] { return monitor.heardSoFar() >= resumed + size_t(0.3 * kRate); }, 5.0))
    return fail("the server rendered nothing once it went on");
  size_t from = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool playing = false;
  while (!playing && std::chrono::steady_clock::now() < giveUp) {
    from = monitor.heardSoFar();
    player->play();
    // Settled once the output it may wait for has opened or failed.
    RunLoop::main().runUntil([] { return false; }, 0.2);
    playing = player->playing();
  }
  if (!playing) return fail("the player did not play again once the server went on");
  const auto heardAWhile = [from](const std::vector<float>& heard) {
    return heard.size() > from &&
           size_t(std::count_if(heard.begin() + long(from), heard.end(), [](float v) { return v != 0; })) >=
               size_t(0.3 * kRate);
  };
  if (!RunLoop::main().runUntil([&] { return monitor.waitUntil(heardAWhile, 0); }, 10.0))
    return fail("nothing was heard once the server went on");
  player->stop();
  const std::vector<float> heard = monitor.stop();
  if (!amr)
    r.resumedAt = lastRunStart(std::vector<float>(heard.begin() + long(std::min(from, heard.size())), heard.end()));
  r.ok = true;
}

// What a play pressed while the player's output was still opening did.
struct PendingPlaySeen {
  char why[160] = {};
  bool ok = false;
  double took = -1;           // seconds play() took
  bool playingAtOnce = false; // shown playing when it returned
  bool playingLater = false;  // once the open ended and its events were handled
  int outputFailures = 0;     // told to the delegate
  bool heard = false;
};

class OutputFailures : public PlayerDelegate {
 public:
  int count = 0;
  void playerOutputDidFail(Player*) override { ++count; }
};

// Plays `file` at once after asking for its output (the open then runs), through `server`; with
// `listen`, records the server's monitor too.
PendingPlaySeen playWhileTheOutputOpens(const std::string& server, const std::string& file, bool listen) {
  PendingPlaySeen r;
  auto fail = [&](const std::string& why) {
    std::snprintf(r.why, sizeof r.why, "%s", why.c_str());
    return r;
  };
  testsupport::PulseMonitor monitor;
  if (listen) {
    if (std::string why = listenTo(server, monitor); !why.empty()) return fail(why);
  } else {
    setenv("PULSE_SERVER", server.c_str(), 1);
    setenv("MURMELIO_AUDIO", "pulse", 1);
  }
  std::shared_ptr<Player> player = playerFor(file);
  auto failures = std::make_shared<OutputFailures>();
  player->setDelegate(failures);
  player->prepareToPlay();
  const auto pressed = std::chrono::steady_clock::now();
  player->play();
  r.took = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
  r.playingAtOnce = player->playing();
  const auto heardAWhile = [](const std::vector<float>& heard) {
    return size_t(std::count_if(heard.begin(), heard.end(), [](float v) { return std::fabs(v) > 0.05f; })) >=
           size_t(0.3 * kRate);
  };
  // A server that never answers is given up after pulsewait::kBackgroundOpenSeconds.
  RunLoop::main().runUntil([&] { return listen ? monitor.waitUntil(heardAWhile, 0) : failures->count > 0; }, 10.0);
  RunLoop::main().runUntil([] { return false; }, 0.3);  // a second failure would come meanwhile
  r.playingLater = player->playing();
  r.outputFailures = failures->count;
  if (listen) r.heard = monitor.waitUntil(heardAWhile, 0);
  player->stop();
  r.ok = true;
  return r;
}

// Play never waits for the output to open: pressed while it opens, the player shows playing at
// once and sounds once the output is open; where the output cannot open (a server that takes the
// connection and never answers), the player ends up stopped and its delegate is told once, as
// after any failed play. Both players: the system player over its own output, and the AMR player
// over an audio queue.
TEST(PlayedForReal, APlayPressedWhileTheOutputOpensPlaysOnceItIsOpenOrStopsWhenItCannotOpen) {
  SKIP_UNDER_SANITIZERS() << "the sound server's timing is judged";
  testsupport::TempDir dir;
  ASSERT_TRUE(audiofixtures::writeTone((dir / "tone.m4a").string(), 3.0));
  amrfixtures::AmrBuilder().speech(7, 150, 440, 0.5).write(dir / "tone.amr");
  PrivatePulse pulse;
  std::string why;
  if (!pulse.start(&why)) SKIP_WITHOUT_SERVICE() << why;
  // A listener that never accepts: the kernel completes the connection, nothing ever answers.
  const std::string silentPath = (dir / "silent").string();
  const int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", silentPath.c_str());
  ASSERT_TRUE(silent >= 0 && bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(silent, 16) == 0)
      << std::strerror(errno);
  const struct {
    const char* name;
    std::string server;
    bool answers;
  } cases[] = {{"a server that answers", pulse.server(), true}, {"a socket that never answers", "unix:" + silentPath, false}};
  for (const auto& c : cases)
  for (const char* file : {"tone.m4a", "tone.amr"}) {
    SCOPED_TRACE(testing::Message() << c.name << ", " << file);
    const PendingPlaySeen r = testsupport::resultOfChild([&] {
                                return playWhileTheOutputOpens(c.server, (dir / file).string(), c.answers);
                              }).value_or(PendingPlaySeen{});
    ASSERT_TRUE(r.ok) << (r.why[0] ? r.why : "the child reported nothing");
    EXPECT_LT(r.took, 0.1) << "play waited for the output";
    EXPECT_TRUE(r.playingAtOnce) << "the press was not taken";
    if (c.answers) {
      EXPECT_TRUE(r.heard) << "nothing was heard";
      EXPECT_TRUE(r.playingLater);
      EXPECT_EQ(r.outputFailures, 0);
    } else {
      EXPECT_FALSE(r.playingLater) << "shown playing with no output";
      EXPECT_EQ(r.outputFailures, 1);
    }
  }
  close(silent);
}

// A play pressed 4.9 s after its recording was shown (which began opening the output) on a frozen
// server, which answers 0.6 s after the play: heard, as the play's budget counts from its own
// press, not from the open it joined. Both players.
TEST(PlayedForReal, APlayOnAFrozenServerHasItsBudgetFromItsOwnPress) {
  SKIP_UNDER_SANITIZERS() << "the sound server's timing is judged";
  testsupport::TempDir dir;
  ASSERT_TRUE(audiofixtures::writeTone((dir / "tone.m4a").string(), 3.0));
  amrfixtures::AmrBuilder().speech(7, 150, 440, 0.5).write(dir / "tone.amr");
  for (const char* file : {"tone.m4a", "tone.amr"}) {
    SCOPED_TRACE(file);
    PrivatePulse pulse;  // one for each case: the case freezes it
    std::string why;
    if (!pulse.start(&why)) SKIP_WITHOUT_SERVICE() << "no PulseAudio server of our own: " << why;
    const pid_t server = pulse.pid();
    const PendingPlaySeen r = testsupport::resultOfChild([&] {
                                PendingPlaySeen seen;
                                testsupport::PulseMonitor monitor;
                                if (std::string why = listenTo(pulse.server(), monitor); !why.empty()) {
                                  std::snprintf(seen.why, sizeof seen.why, "%s", why.c_str());
                                  return seen;
                                }
                                std::shared_ptr<Player> player = playerFor((dir / file).string());
                                auto failures = std::make_shared<OutputFailures>();
                                player->setDelegate(failures);
                                kill(server, SIGSTOP);
                                player->prepareToPlay();  // the recording is shown
                                RunLoop::main().runUntil([] { return false; }, 4.9);
                                player->play();
                                seen.playingAtOnce = player->playing();
                                RunLoop::main().runUntil([] { return false; }, 0.6);
                                kill(server, SIGCONT);
                                const auto heardAWhile = [](const std::vector<float>& heard) {
                                  return size_t(std::count_if(heard.begin(), heard.end(),
                                                              [](float v) { return std::fabs(v) > 0.05f; })) >=
                                         size_t(0.3 * kRate);
                                };
                                RunLoop::main().runUntil([&] { return monitor.waitUntil(heardAWhile, 0); }, 8.0);
                                seen.heard = monitor.waitUntil(heardAWhile, 0);
                                seen.playingLater = player->playing();
                                seen.outputFailures = failures->count;
                                player->stop();
                                seen.ok = true;
                                return seen;
                              }).value_or(PendingPlaySeen{});
    ASSERT_TRUE(r.ok) << (r.why[0] ? r.why : "the child reported nothing");
    EXPECT_TRUE(r.playingAtOnce) << "the press was not taken";
    EXPECT_EQ(r.outputFailures, 0) << "the play gave up with the open it joined";
    EXPECT_TRUE(r.heard) << "nothing was heard once the server answered";
    EXPECT_TRUE(r.playingLater);
  }
}

// A sound server that stops answering (stopped, swapped out, hung) never holds the player, and so
// the window, for long: pause, a seek and stop each give up on it within half a second, the player
// then shows paused at the place heard (a seek: at its target), a later play asks nothing of the
// stalled server, and once the server goes on, play goes on from there, nothing skipped. (A pause
// waited for libpulse's 30 s reply timeout, and the position shown was what had been written
// ahead.) Both players: the system player over its own output, and the AMR player over an audio
// queue, whose position counts what its queue holds too.
TEST(PlayedForReal, ACallOnAStoppedSoundServerReturnsAndShowsPausedWhereItWasHeard) {
  SKIP_UNDER_SANITIZERS() << "the sound server's timing is judged";
  testsupport::TempDir dir;
  writeRampWav((dir / "ramp.wav").string());
  writeTimeCodeAmr((dir / "code.amr").string(), 3.0);
  const struct {
    const char* file;
    StalledCall call;
    const char* name;
  } cases[] = {{"ramp.wav", StalledCall::Pause, "pause"}, {"ramp.wav", StalledCall::Seek, "seek"},
               {"ramp.wav", StalledCall::Stop, "stop"},   {"code.amr", StalledCall::Pause, "pause"},
               {"code.amr", StalledCall::Seek, "seek"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " of " << c.file);
    const bool amr = std::string(c.file).ends_with(".amr");
    PrivatePulse pulse;  // one for each case: the case stops it
    std::string why;
    if (!pulse.start(&why, "format=float32le")) SKIP_WITHOUT_SERVICE() << why;
    // The watchdog: a call that waited for the server's reply timeout is still waiting then.
    const auto [r, finished] = watchedChild<StallSeen>(
        10.0, [&](StallSeen& seen) { stallAndResume(pulse, (dir / c.file).string(), c.call, seen); });
    ASSERT_TRUE(finished) << "still at \"" << r.step << "\" after 10 s";
    ASSERT_TRUE(r.ok) << (r.why[0] ? r.why : "the child reported nothing") << " (at \"" << r.step << "\")";
    const double rate = kRate;
    // Half a second and what a loaded machine adds to the wake-up.
    EXPECT_LT(r.waited, 1.5);
    EXPECT_FALSE(r.playingAfter) << "shown playing on a server that plays nothing";
    // The place heard: the ramp's last sample, or (the AMR file's tone has no gaps) how long it
    // sounded.
    const double heard = amr ? r.heardSeconds : r.heard / rate;
    ASSERT_GT(heard, 0) << "nothing was heard before the server stopped";
    if (c.call == StalledCall::Seek) {
      EXPECT_NEAR(r.shown, kSeekTarget, amr ? 0.021 : 0.005);  // an AMR frame is 20 ms
    } else {
      // At most what the server had confirmed to play: never what was written ahead of it (0.1 s,
      // and what the queue held), and not far behind what was heard.
      EXPECT_LE(r.shown, heard + 0.03);
      EXPECT_GE(r.shown, heard - (amr ? 0.25 : 0.15));
    }
    EXPECT_NEAR(r.shownLater, r.shown, 0.001);
    EXPECT_LT(r.refusedIn, 0.5) << "play waited for the stopped server again";
    if (amr) continue;  // heard again once the server went on; where, the AMR file's pitch steps tell only roughly
    // Goes on where it was shown: nothing skipped, nothing heard twice past the sink's slack.
    ASSERT_GE(r.resumedAt, 0);
    EXPECT_GE(r.resumedAt, std::lround(r.shown * rate) - 2);
    EXPECT_LE(r.resumedAt, std::lround(r.shown * rate) + kServerSlack);
  }
}

// What followed a press of Play: when the monitor first heard the file, and the position shown
// every 10 ms for the 0.8 s after the press.
struct StartHeard {
  bool ok = false;
  char why[240] = {};
  double heardAfter = -1;  // seconds from play() to the first loud block's arrival at the monitor
  int shown = 0;
  double shownAt[100] = {}, position[100] = {};  // seconds since play(), and currentTime() then
};

// As the playback panel does: the shared player shows the item (speed chosen), stands a while, and
// Play is pressed. The server's null sink stands idle until then (it renders blocks of seconds
// ahead); the monitor joins at the press, so it does not wake the sink earlier.
StartHeard playAndTimeTheStart(const std::string& server, const std::string& file, float rate) {
  StartHeard r;
  auto fail = [&](const std::string& why) {
    std::snprintf(r.why, sizeof r.why, "%s", why.c_str());
    return r;
  };
  setenv("PULSE_SERVER", server.c_str(), 1);
  setenv("MURMELIO_AUDIO", "pulse", 1);
  auto center = PlayingCenter::create();
  center->setRate(rate);
  center->setItems(std::make_shared<PlayingCenter::Items>(PlayingCenter::Items{RecordItem::initWithPath(file)}));
  center->playWithIndex(0, false);
  RunLoop::main().runUntil([] { return false; }, 2.5);
  testsupport::PulseMonitor monitor;
  std::string why;
  if (!monitor.start(server, kSink, kRate, 1, &why)) return fail("the monitor could not record: " + why);
  const auto pressed = std::chrono::steady_clock::now();
  center->play();
  if (!center->isPlaying()) return fail("the player did not start");
  auto since = [&](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(t - pressed).count();
  };
  while (r.shown < 100) {
    RunLoop::main().runUntil([] { return false; }, 0.01);
    r.shownAt[r.shown] = since(std::chrono::steady_clock::now());
    r.position[r.shown++] = center->currentTime();
    if (r.shownAt[r.shown - 1] >= 0.8) break;
  }
  center->stop();
  if (auto heard = monitor.firstLouderThan(0.05f)) r.heardAfter = since(*heard);
  r.ok = true;
  return r;
}

// The first Play, with the speed chosen before it, is heard and its position moves within 0.15 s
// of the press, even on a sound server that stood idle until then.
TEST(PlayedForReal, PlayIsHeardAndShownMovingRightAfterThePress) {
  SKIP_UNDER_SANITIZERS() << "the sound server's timing is judged";
  PrivatePulse pulse;
  std::string why;
  if (!pulse.start(&why)) SKIP_WITHOUT_SERVICE() << why;
  testsupport::TempDir dir;
  ASSERT_TRUE(audiofixtures::writeTone((dir / "tone.m4a").string(), 2.0));
  amrfixtures::AmrBuilder().speech(7, 100, 440, 0.5).write(dir / "tone.amr");
  constexpr double kBound = 0.15;
  const struct {
    const char* file;
    float rate;
    double lead;  // how far the position may run ahead of the clock: the AMR player shows its read
                  // position, up to three buffers (0.6 s) and the output's own ahead (0.2 s of
                  // output, so 0.2 s times the rate of the recording)
  } cases[] = {{"tone.m4a", 1.0f, 0.05}, {"tone.m4a", 1.5f, 0.05}, {"tone.amr", 1.0f, 0.6 + 0.2 * 1.0},
               {"tone.amr", 1.5f, 0.6 + 0.2 * 1.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " at " << c.rate);
    const StartHeard r = testsupport::resultOfChild([&] {
                           return playAndTimeTheStart(pulse.server(), (dir / c.file).string(), c.rate);
                         }).value_or(StartHeard{});
    ASSERT_TRUE(r.ok) << (r.why[0] ? r.why : "the child reported nothing");
    EXPECT_GE(r.heardAfter, 0) << "nothing was heard";
    EXPECT_LE(r.heardAfter, kBound) << "heard late";
    ASSERT_GT(r.shown, 0);
    EXPECT_GE(r.shownAt[r.shown - 1], 0.8);
    // From the bound on, the position is at most that much behind the clock (at the rate); it is
    // never further ahead than the player's lead.
    int ahead = -1, behind = -1;
    for (int i = 0; i < r.shown; ++i) {
      const double t = r.shownAt[i];
      if (ahead < 0 && r.position[i] > t * c.rate + c.lead) ahead = i;
      if (behind < 0 && t >= kBound && r.position[i] < (t - kBound) * c.rate) behind = i;
    }
    EXPECT_LT(ahead, 0) << "shown " << r.position[ahead] << " s at " << r.shownAt[ahead] << " s after the press";
    EXPECT_LT(behind, 0) << "shown " << r.position[behind] << " s at " << r.shownAt[behind]
                         << " s after the press";
  }
}

// Plays a system sound through the server and measures what its monitor heard. The main loop
// runs meanwhile: the sound's device is closed there once the sound has played, and a close that
// came early would drop its end.
Heard playSystemSoundAndHear(const std::string& server, SystemSoundID id) {
  Heard heard;
  auto fail = [&](const std::string& why) {
    std::snprintf(heard.why, sizeof heard.why, "%s", why.c_str());
    return heard;
  };
  testsupport::PulseMonitor monitor;
  if (std::string why = listenTo(server, monitor); !why.empty()) return fail(why);
  AudioServicesPlaySystemSound(id);
  const auto soundedThenQuiet = [](const std::vector<float>& heard) {
    const size_t quiet = kRate / 2;
    if (heard.size() < quiet) return false;
    const auto loud = [](float v) { return std::fabs(v) > 0.05f; };
    return std::any_of(heard.begin(), heard.end() - long(quiet), loud) &&
           std::none_of(heard.end() - long(quiet), heard.end(), loud);
  };
  if (!RunLoop::main().runUntil([&] { return monitor.waitUntil(soundedThenQuiet, 0); }, 10.0))
    return fail("the sound was not heard to its end");
  heard.tone = measure(monitor.stop());
  heard.ok = true;
  return heard;
}

TEST(PlayedForReal, SystemSoundsAreHeardToTheirEnd) {
  SKIP_UNDER_SANITIZERS() << "the sound server's timing is judged";
  PrivatePulse pulse;
  std::string why;
  if (!pulse.start(&why)) SKIP_WITHOUT_SERVICE() << why;
  const struct {
    SystemSoundID id;
    double seconds;  // its notes, less the 5 ms fades at its two ends
  } cases[] = {{1000, 0.30 - 0.005}, {1001, 0.15 - 0.005}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "system sound " << c.id);
    const Heard heard =
        testsupport::resultOfChild([&] { return playSystemSoundAndHear(pulse.server(), c.id); }).value_or(Heard{});
    ASSERT_TRUE(heard.ok) << (heard.why[0] ? heard.why : "the child reported nothing");
    EXPECT_NEAR(heard.tone.seconds, c.seconds, 0.02);
  }
}

}  // namespace
