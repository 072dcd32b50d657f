// Takes recorded from a real PulseAudio server against the presses that made them. A null sink's
// monitor is the source, fed in real time by paplay with a time-coded tone (its pitch steps every
// quarter second), so the decoded take tells which moments of the signal it holds: the take must
// hold the signal from Record to Pause and from Resume to Stop, each edge within 0.1 s, and
// nothing of the pause. A sine source that hands over seconds ahead of time must not bring the
// pause into the take either. Skipped in sanitizer builds (the server's timing is the point) and
// where no server can start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/Recorder.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioDevice.h"
#include "platform/media/CaptureHooks.h"
#include "platform/media/PulseAudioDevices.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/support/Skips.h"
#include "tests/support/ChildResult.h"
#include "tests/support/PulseMonitor.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeCode.h"
#include "tests/support/ToneAnalysis.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::PulseServer;

constexpr int kFormats[] = {0, 1, 7};  // MP3, M4A, WAV: recorded side by side from one source
constexpr int kFormatCount = 3;

// One take's presses, in seconds since the feed was first heard (without one, since the session
// began), and its file.
struct Presses {
  double record = 0, pause = 0, resume = 0, stop = 0;
  char path[512] = {};
  char plain[512] = {};  // what a plain capture stream opened at the Record press heard, if asked for
  double plainEnd = 0;    // and when it was ended (at the Pause press)
};

struct Session {
  bool ok = false;
  char why[200] = {};
  Presses takes[kFormatCount];
  double longestFedGap = 0;  // with a feed: the longest gap the server played in it by the last Stop
  double fedTimeLost = 0;    // and the time it lost by then, stalled (heard against the clock)
};

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
void sleepSeconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// A take on an input that joins late begins with the first audio the input delivers: as late as
// the plain stream opened at its Record press at most. A first part too short to read is placed
// through the pause's presses, as exact as the take's edges (0.1 s). A plain stream that heard
// nothing by the pause tells nothing: on a loaded machine parec itself may start later than the
// take's stream (it held 0.55-0.65 s there at load 12); the callers bound the part by its presses.
void expectStartNoLaterThanPlainStream(const testsupport::TimeCodeReading& r, const Presses& p,
                                       const std::string& label) {
  const testsupport::TimeCodeReading plain = testsupport::readTimeCode(p.plain);
  if (plain.ok && plain.firstRead) {
    const double late = testsupport::startOffset(r, p.resume - p.pause) - plain.firstOffset;
    std::printf("[ figures  ] %s: first audio %+.3f s of the feed against a plain stream's%s\n", label.c_str(), late,
                r.firstRead ? "" : " (placed through the pause)");
    EXPECT_LE(late, r.firstRead ? 0.1 : 0.2) << "the take begins later than a plain stream";
  } else {
    std::printf("[ figures  ] %s: a plain stream heard nothing before the pause; the take %.3f s\n", label.c_str(),
                r.junction);
  }
}

// A tone carries no time code: on an input that joins late, the time from the Record press to the
// plain stream's end (at the Pause) in which that stream heard no tone is how late a stream opened
// with the take began to hear it; all of that time where it heard nothing.
double plainToneLateness(const Presses& p, double frequency, const std::string& label) {
  const double heard = testsupport::toneSpan(p.plain, frequency);
  const double ran = p.plainEnd - p.record;
  const double late = heard > 0 ? std::max(0.0, ran - heard) : ran;
  std::printf("[ figures  ] %s: a plain stream heard %.3f s of tone in the %.3f s from Record to its end\n",
              label.c_str(), std::max(0.0, heard), ran);
  return late;
}

// In a forked child: the feed starts, then one recorder per format records `seconds` from
// `source` with a pause of `pauseSeconds` in the middle. The presses go to the recorders one
// after the other; each one's time is noted just before its call.
// With `withPlainStream`, a plain capture stream of `source` runs from Record to Pause beside the takes.
// With `madeAtPress`, each recorder is made at its Record press, as the window makes a take, and the
// next one is pressed `kOneInputAtATime` later: the window opens one input at a time, while inputs
// asked for together open one after the other on the audio thread (a plain stream, if asked for,
// opens just before each take). Otherwise the recorders are made first and their inputs open before
// the presses.
constexpr double kOneInputAtATime = 0.3;
Session recordSession(const std::string& server, const std::string& source, const std::string& signal,
                      const std::filesystem::path& folder, double seconds, double pauseSeconds, const char* latency,
                      bool withPlainStream = false, bool madeAtPress = false) {
  Session s;
  setenv("MURMELIO_AUDIO", "pulse", 1);
  setenv("PULSE_SERVER", server.c_str(), 1);
  if (latency) setenv("PULSE_LATENCY_MSEC", latency, 1);
  PulseAudioInputDevice::setPreferredSource(source);
  std::vector<std::shared_ptr<Recorder>> recorders;
  if (!madeAtPress) {
    for (int format : kFormats) {
      recorders.push_back(Recorder::createInstanceWithPath(folder.string(), format));
      recorders.back()->prepareToRecord();
    }
  }
  // With a feed, a monitor of the sink runs from before the feed to the Stops: the signal's time
  // counts from when the sink first played it (paplay may take a while to start on a busy
  // machine), and the monitor tells what gaps the server played in it. It is heard before the feed
  // starts (PipeWire links a new stream late), so the signal's first block is its start. The feed
  // runs 0.4 s ahead: at 0.1 s paplay ran dry for up to 0.24 s on a loaded machine.
  Clock::time_point fed = Clock::now();
  testsupport::PulseMonitor heard;
  std::unique_ptr<testsupport::ServerPlayer> feeder;
  if (!signal.empty()) {
    std::string why;
    if (!heard.start(server, "feed", 48000, 1, &why)) {
      std::snprintf(s.why, sizeof s.why, "no monitor of the feed: %s", why.c_str());
      return s;
    }
    if (!heard.waitUntil([](const std::vector<float>& v) { return v.size() >= 4800; }, 10)) {
      std::snprintf(s.why, sizeof s.why, "the sink's monitor heard nothing");
      return s;
    }
    feeder = testsupport::feedSignal(server, "feed", signal, 400);
    if (!feeder->started()) {
      std::snprintf(s.why, sizeof s.why, "paplay could not start");
      return s;
    }
    heard.waitUntil(
        [](const std::vector<float>& v) {
          return std::any_of(v.begin(), v.end(), [](float x) { return std::fabs(x) > 0.1f; });
        },
        10);
    const auto first = heard.firstLouderThan(0.1);
    if (!first) {
      std::snprintf(s.why, sizeof s.why, "the feed was never heard");
      return s;
    }
    fed = *first;
  }
  // Without a feed the source hands over blocks of its own: the presses come as it has just handed
  // one over (a listener's first audio), so the takes' streams join at the start of a block and
  // wait longest for their first audio, past the Pause.
  testsupport::PulseMonitor blocks;
  if (!feeder) {
    std::string why;
    if (!blocks.startSource(server, source, 48000, 1, &why)) {
      std::snprintf(s.why, sizeof s.why, "no listener on %s: %s", source.c_str(), why.c_str());
      return s;
    }
    if (!blocks.waitUntil([](const std::vector<float>& v) { return !v.empty(); }, 10)) {
      std::snprintf(s.why, sizeof s.why, "%s sent nothing", source.c_str());
      return s;
    }
  } else {
    sleepSeconds(0.5);  // the feed is playing
  }
  auto press = [&](auto call, double Presses::*field) {
    for (int i = 0; i < kFormatCount; ++i) {
      s.takes[i].*field = secondsSince(fed);
      call(*recorders[size_t(i)]);
    }
  };
  std::vector<std::unique_ptr<testsupport::ServerPlayer>> plains;
  const auto plainPath = [&](const std::string& which) {
    return (folder / ("plain" + std::to_string(int(seconds * 10)) + (latency ? latency : "") + which + ".wav")).string();
  };
  if (madeAtPress) {
    for (int i = 0; i < kFormatCount; ++i) {
      if (i > 0) sleepSeconds(kOneInputAtATime);
      s.takes[i].record = secondsSince(fed);
      if (withPlainStream) {  // one opened with each take, just before it
        std::snprintf(s.takes[i].plain, sizeof s.takes[i].plain, "%s", plainPath("-" + std::to_string(i)).c_str());
        plains.push_back(testsupport::plainStream(server, source, s.takes[i].plain));
      }
      recorders.push_back(Recorder::createInstanceWithPath(folder.string(), kFormats[i]));
      recorders.back()->record();
    }
  } else {
    press([](Recorder& r) { r.record(); }, &Presses::record);
    if (withPlainStream) {
      for (Presses& p : s.takes) std::snprintf(p.plain, sizeof p.plain, "%s", plainPath("").c_str());
      plains.push_back(testsupport::plainStream(server, source, s.takes[0].plain));
    }
  }
  sleepSeconds(seconds / 2);
  for (Presses& p : s.takes) p.plainEnd = secondsSince(fed);
  plains.clear();  // at the pause
  press([](Recorder& r) { r.pause(); }, &Presses::pause);
  sleepSeconds(pauseSeconds);
  press([](Recorder& r) { r.record(); }, &Presses::resume);
  sleepSeconds(seconds / 2);
  press([](Recorder& r) { r.stop(); }, &Presses::stop);
  if (feeder) {
    const double lastStop = s.takes[kFormatCount - 1].stop;
    const auto at = fed + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(lastStop));
    s.longestFedGap = heard.longestQuietBy(at, 0.1f);
    s.fedTimeLost = lastStop - heard.secondsSinceLoudBy(at, 0.1f);
  }
  heard.stop();
  feeder.reset();
  for (int i = 0; i < kFormatCount; ++i) {
    if (recorders[size_t(i)]->isFailed()) {
      std::snprintf(s.why, sizeof s.why, "take %d failed", i);
      return s;
    }
    std::snprintf(s.takes[i].path, sizeof s.takes[i].path, "%s", recorders[size_t(i)]->recordURL().c_str());
  }
  s.ok = true;
  return s;
}

}  // namespace

TEST(TakeFollowsPresses, aTakeHoldsTheSignalFromRecordToStopLessThePause) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  testsupport::TempDir serverFolder;
  PulseServer server(serverFolder.path(), {"module-null-sink sink_name=feed rate=48000 channels=1"});
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  testsupport::TempDir folder;
  const std::string signal = (folder / "signal.wav").string();
  testsupport::writeTimeCodeWav(signal);
  auto keeper = testsupport::keepSinkRunning(server.address(), "feed");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past the idle sink's block
  constexpr double kPause = 1.0;
  // PipeWire links a new capture stream to the monitor up to 0.15 s after it is made, and a plain
  // stream opened at the press no sooner: there the takes' starts are judged against that. The
  // audio thread opens the three inputs one after the other, so only the first take pressed opens
  // beside the plain stream; the others' starts are bounded by the press alone.
  const bool joinsLate = server.pipeWire();
  const struct {
    double seconds;
    const char* latency;  // PULSE_LATENCY_MSEC for the recorder, or the server's default
  } cases[] = {{1.4, nullptr}, {2.5, nullptr}, {4.8, nullptr}, {1.4, "10"}, {2.5, "10"}, {4.8, "10"}};
  for (const auto& c : cases) {
    const std::string latency = c.latency ? std::string(c.latency) + " ms" : "default";
    // A gap the server played in the feed (paplay ran dry), or a stall of the server's (PipeWire's
    // lost 0.5 s once at load 3, its streams all silent meanwhile), shifts the signal against the
    // clock by its length: such a session is recorded again, twice at most.
    Session session;
    for (int attempt = 1; attempt <= 3; ++attempt) {
      session = testsupport::resultOfChild([&] {
                  return recordSession(server.address(), "feed.monitor", signal, folder.path(), c.seconds, kPause,
                                       c.latency, joinsLate);
                }).value_or(Session{});
      ASSERT_TRUE(session.ok) << (session.why[0] ? session.why : "the child reported nothing");
      std::printf("[ figures  ] %.1f s, latency %s, attempt %d: the longest gap the server played in the feed %.2f s, "
                  "the time it lost %.2f s\n",
                  c.seconds, latency.c_str(), attempt, session.longestFedGap, session.fedTimeLost);
      if (session.longestFedGap <= 0.05 && session.fedTimeLost <= 0.08) break;
    }
    for (int i = 0; i < kFormatCount; ++i) {
      const Presses& p = session.takes[i];
      SCOPED_TRACE(testing::Message() << Recorder::recorderForFormat(kFormats[i])->format() << ", " << c.seconds
                                      << " s, latency " << latency);
      testsupport::TimeCodeReading r = testsupport::readTimeCode(p.path);
      ASSERT_TRUE(r.ok) << "no time code read from " << p.path;
      if (joinsLate && r.junction == 0 && r.firstOffset > p.pause) {
        // One stretch, all of it from after the Pause: the take holds only what followed Resume.
        r.secondOffset = r.firstOffset;
        r.firstOffset = std::nan("");
        r.firstRead = false;
      }
      // Only a take that joins late may hold too little before the pause to read.
      if (!joinsLate) {
        ASSERT_TRUE(r.firstRead) << "no time code read before the pause in " << p.path;
      }
      SCOPED_TRACE(testing::Message() << "presses " << p.record << ", " << p.pause << ", " << p.resume << ", "
                                      << p.stop << "; take of " << r.length << " s, signal offsets " << r.firstOffset
                                      << " and " << r.secondOffset << ", jump of " << r.jumpSteps << " steps at "
                                      << r.junction << " s");
      // Where each press's moment of the signal is in the take, against when it was pressed; the
      // feed's own latency is common to all four. A take that joins late is judged from its pause
      // on (from its resume where its first part was too short to read), its start against the
      // plain stream.
      const double edges[4] = {r.firstOffset - p.record, r.junction + r.firstOffset - p.pause,
                               r.junction + r.secondOffset - p.resume, r.length + r.secondOffset - p.stop};
      const int first = joinsLate ? (r.firstRead ? 1 : 2) : 0;
      double common = 0;
      for (int e = first; e < 4; ++e) common += edges[e] / (4 - first);
      const char* names[4] = {"record", "pause", "resume", "stop"};
      for (int e = first; e < 4; ++e) EXPECT_NEAR(edges[e], common, 0.1) << "at " << names[e];
      // However late its start, nothing from before the Record press.
      if (first > 0 && r.firstRead) {
        EXPECT_GE(edges[0], common - 0.1) << "the take begins before its Record press";
      }
      // The feed's start as the monitor heard it, common to the edges: the take follows the presses.
      EXPECT_NEAR(common, 0, 0.15);
      if (joinsLate && i == 0) {
        expectStartNoLaterThanPlainStream(r, p, Recorder::recorderForFormat(kFormats[i])->format() + ", latency " + latency);
      }
      // Nothing of the pause: the signal jumps there by the pause's steps, and the two stretches
      // last what was recorded (the first, of a take that joins late, no longer).
      if (r.firstRead) {
        EXPECT_GE(r.jumpSteps, (p.resume - p.pause) / testsupport::kCodeStep - 1.5);
      }
      if (joinsLate) {
        EXPECT_LE(r.junction, p.pause - p.record + 0.15);
        EXPECT_NEAR(r.length - r.junction, p.stop - p.resume, 0.15) << "the part after the resume";
      } else {
        EXPECT_NEAR(r.junction, p.pause - p.record, 0.15);
        EXPECT_NEAR(r.length, (p.pause - p.record) + (p.stop - p.resume), 0.15);
      }
      // No gap: an encoder's priming or a late piece of the feed leaves a few milliseconds at most,
      // beyond any gap the server played in the feed (paplay runs late on a loaded machine).
      EXPECT_LE(r.longestSilence, session.longestFedGap + 0.05)
          << "a stretch at " << r.silenceAt << " s holds none of the signal";
    }
  }
}

TEST(TakeFollowsPresses, aSourceThatSendsAheadOfTimeBringsNothingOfThePause) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  testsupport::TempDir serverFolder;
  PulseServer server(serverFolder.path());
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  testsupport::TempDir folder;
  constexpr double kSeconds = 2.0, kPause = 2.5;
  // PipeWire's sine source here is a pipe fed by a tone writer: it sends nothing ahead and, like a
  // pipe, links a new stream late (later on a loaded machine). There each take's start is judged
  // against a plain stream opened with it.
  const bool joinsLate = server.pipeWire();
  const Session session = testsupport::resultOfChild([&] {
                            return recordSession(server.address(), "sine", "", folder.path(), kSeconds, kPause,
                                                 nullptr, joinsLate, true);
                          }).value_or(Session{});
  ASSERT_TRUE(session.ok) << (session.why[0] ? session.why : "the child reported nothing");
  for (int i = 0; i < kFormatCount; ++i) {
    const Presses& p = session.takes[i];
    SCOPED_TRACE(Recorder::recorderForFormat(kFormats[i])->format());
    // The source's blocks run ahead of the clock: the take holds no moment from after Pause or
    // Stop, and, as Pause and Stop wait for the blocks captured before them, all that was
    // pressed (a cut that gave up before the first block came loses the part before the Pause).
    const double held = testsupport::toneSpan(p.path, 440);
    ASSERT_GE(held, 0) << "cannot decode " << p.path;
    const double pressed = (p.pause - p.record) + (p.stop - p.resume);
    const std::string format = Recorder::recorderForFormat(kFormats[i])->format();
    const double late = joinsLate ? plainToneLateness(p, 440, "sine, " + format) : 0;
    std::printf("[ figures  ] sine, %s: %.3f s of tone for %.3f s pressed\n", format.c_str(), held, pressed);
    EXPECT_LE(held, pressed + 0.1) << "the take holds more than its presses";
    EXPECT_GE(held, pressed - late - 0.1) << "the take lost part of its presses (a plain stream began " << late
                                          << " s late)";
  }
}

// The reader the tests above judge by: a take made of two stretches of the time code, read back
// where they came from; a first stretch shorter than a step is placed through the pause.
TEST(TimeCodeReading, ReadsEachPartOfATakeAndPlacesAFirstPartTooShortToRead) {
  testsupport::TempDir folder;
  const std::string signal = (folder / "signal.wav").string();
  testsupport::writeTimeCodeWav(signal);
  const std::string samples = testsupport::readFile(signal).substr(44);
  constexpr double kRate = 48000;
  const struct {
    const char* name;
    double firstFrom, firstSeconds;  // signal time and length of the part before the pause
    double secondFrom, secondSeconds;
    bool firstRead;
  } cases[] = {
      {"two whole parts", 2.0, 1.0, 4.0, 1.0, true},
      {"a first part under a step", 3.1, 0.15, 3.85, 1.0, false},
      {"nothing before the pause", 0, 0, 4.0, 1.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cut = [&](double from, double seconds) {
      return samples.substr(size_t(from * kRate) * 2, size_t(seconds * kRate) * 2);
    };
    const std::string audio = cut(c.firstFrom, c.firstSeconds) + cut(c.secondFrom, c.secondSeconds);
    const std::string take = (folder / (std::string(c.name) + ".wav")).string();
    testsupport::writeFile(take, wavheader::header(uint32_t(kRate), 1, 16, 1, uint32_t(audio.size())) + audio);
    const testsupport::TimeCodeReading r = testsupport::readTimeCode(take);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.firstRead, c.firstRead);
    EXPECT_NEAR(r.length, c.firstSeconds + c.secondSeconds, 0.001);
    EXPECT_NEAR(r.secondOffset, c.secondFrom - c.firstSeconds, 0.03);
    if (c.firstSeconds == 0) continue;
    EXPECT_NEAR(r.junction, c.firstSeconds, 0.03);
    const double paused = c.secondFrom - (c.firstFrom + c.firstSeconds);
    EXPECT_NEAR(testsupport::startOffset(r, paused), c.firstFrom, 0.03);
    if (c.firstRead) {
      EXPECT_NEAR(r.firstOffset, c.firstFrom, 0.03);
    }
  }
}

// --- A run of takes, as the application makes them, on every kind of input ---
//
// The child does what the application does: each take is a recorder of its own, made at its
// Record press, which opens the input. The first take starts two seconds after the feed's run
// began, or at once (a take started as soon as the window shows); the second and third follow.
// Each take is Record, Pause, Record, Stop.
namespace {

constexpr int kRunTakes = 3;
constexpr double kRunPart = 1.0, kRunPause = 0.6, kRunGap = 0.4;

struct TakeRun {
  bool ok = false;
  char why[200] = {};
  Presses takes[kRunTakes];
};

enum class Feed { Pipe, Player, None };

struct InputKind {
  const char* name;
  std::vector<std::string> modules;  // on top of the server's own
  const char* source;                // what the takes record
  Feed feed;                         // the pipe written in real time, paplay into "feed", or none
  // A source a low-latency client records all along, hearing when the feed starts; null for none
  // (and no time reference).
  const char* heardAt;
  double commonLow, commonHigh;      // the shift common to a take's edges, against the reference
  double longestSilence = 0.05;      // a stretch without the signal (the loopback has gaps of its own)
  double launch = 2.0;               // seconds from the start of the feed's run to the first Record
  // An input that hands a new stream its first audio late (a monitor whose sink renders ahead, a
  // loopback into a sink): each take's start is judged against a plain capture stream (parec)
  // opened at the same press, whose first audio is the earliest any new stream gets.
  bool joinsLate = false;
  // Seconds every piece of the take's stream arrives late, its reported latency that much longer
  // (0: as the server sends it): an input with a long latency, as on a slow link.
  double lateSeconds = 0;
};

void PrintTo(const InputKind& kind, std::ostream* os) { *os << kind.name; }

// A feed of either kind, running while it lives.
struct Feeder {
  std::unique_ptr<testsupport::PipeFeed> pipe;
  std::unique_ptr<testsupport::ServerPlayer> player;
  bool started() const { return pipe ? pipe->started() : !player || player->started(); }
};

std::unique_ptr<Feeder> startFeed(const std::string& server, Feed feed, const std::string& wav,
                                  const std::string& fifo) {
  auto f = std::make_unique<Feeder>();
  if (feed == Feed::None) return f;
  if (feed == Feed::Pipe)
    f->pipe = std::make_unique<testsupport::PipeFeed>(wav, fifo);
  else  // a player at its default buffering: it fills the sink seconds ahead
    f->player =
        std::make_unique<testsupport::ServerPlayer>(server, std::vector<std::string>{"paplay", "-d", "feed", wav});
  return f;
}

// Starts the feed with a low-latency client recording `heardAt` all along (started first, as a
// reference recording would be); `fed` is when the feed's first loud sample reached it.
bool startHeardFeed(const std::string& server, Feed feed, const std::string& wav, const std::string& fifo,
                    const char* heardAt, testsupport::PulseMonitor& listener,
                    std::unique_ptr<Feeder>& feeder, Clock::time_point& fed, std::string* why) {
  if (heardAt && !listener.startSource(server, heardAt, 48000, 1, why)) return false;
  feeder = startFeed(server, feed, wav, fifo);
  fed = Clock::now();
  if (!feeder->started()) {
    *why = "the feed could not start";
    return false;
  }
  if (!heardAt) return true;
  listener.waitUntil(
      [](const std::vector<float>& v) {
        return std::any_of(v.begin(), v.end(), [](float x) { return std::fabs(x) > 0.1f; });
      },
      10);
  const auto heard = listener.firstLouderThan(0.1);
  if (!heard) *why = "the feed was never heard";
  if (heard) fed = *heard;
  return heard.has_value();
}

TakeRun recordRun(const std::string& server, const InputKind& kind, const std::string& signal,
              const std::filesystem::path& folder) {
  TakeRun run;
  setenv("MURMELIO_AUDIO", "pulse", 1);
  setenv("PULSE_SERVER", server.c_str(), 1);
  auto late = std::make_shared<CaptureHooks>();
  late->holdBackSeconds = kind.lateSeconds;
  PulseAudioInputDevice::setPreferredSource(kind.source, kind.lateSeconds > 0 ? late : nullptr);
  const std::string fifo = (folder / "pipe").string();
  std::unique_ptr<Feeder> feeder;
  testsupport::PulseMonitor listener;  // stops before the feed (a pipe source without it sends nothing)
  Clock::time_point fed;
  std::string why;
  if (!startHeardFeed(server, kind.feed, signal, fifo, kind.heardAt, listener, feeder, fed, &why)) {
    std::snprintf(run.why, sizeof run.why, "%s", why.c_str());
    return run;
  }
  sleepSeconds(kind.heardAt ? 1.5 : 2.5);  // the player has filled the sink ahead
  sleepSeconds(kind.launch);  // from the application's launch
  for (int t = 0; t < kRunTakes; ++t) {
    Presses& p = run.takes[t];
    p.record = secondsSince(fed);  // the press makes the take
    auto recorder = Recorder::createInstanceWithPath(folder.string(), kFormats[t % kFormatCount]);
    recorder->prepareToRecord();
    recorder->record();
    std::unique_ptr<testsupport::ServerPlayer> plain;
    if (kind.joinsLate) {
      std::snprintf(p.plain, sizeof p.plain, "%s/plain%d.wav", folder.c_str(), t);
      plain = testsupport::plainStream(server, kind.source, p.plain);
    }
    sleepSeconds(kRunPart);
    p.plainEnd = secondsSince(fed);
    plain.reset();  // at the pause
    p.pause = secondsSince(fed);
    recorder->pause();
    sleepSeconds(kRunPause);
    p.resume = secondsSince(fed);
    recorder->record();
    sleepSeconds(kRunPart);
    p.stop = secondsSince(fed);
    recorder->stop();
    if (recorder->isFailed()) {
      std::snprintf(run.why, sizeof run.why, "take %d failed", t + 1);
      return run;
    }
    std::snprintf(p.path, sizeof p.path, "%s", recorder->recordURL().c_str());
    sleepSeconds(kRunGap);
  }
  run.ok = true;
  return run;
}

const InputKind kInputKinds[] = {
    // A microphone-like input: a pipe source written in real time.
    {"pipe", {}, "pipe", Feed::Pipe, "pipe", -0.15, 0.15},
    // What the computer plays: a sink's monitor that a player fills ahead of time, alone and with
    // another low-latency recorder on it.
    {"monitor", {}, "feed.monitor", Feed::Player, nullptr, 0, 0, 0.05, 2.0, true},
    {"monitor with a listener", {}, "feed.monitor", Feed::Player, "feed.monitor", -0.15, 0.15},
    // An input half a second late: the pipe through a loopback of 500 ms into a sink whose monitor
    // is recorded. The reference is the pipe, so the loopback's latency (which the server's timing
    // does not show) takes the edges half a second back; the start is judged against a plain stream.
    {"half a second late",
     {"module-null-sink sink_name=late rate=48000 channels=1",
      "module-loopback source=pipe sink=late latency_msec=500"},
     "late.monitor", Feed::Pipe, "pipe", -0.65, 0.15, 0.2, 2.0, true},
    // A source that hands over blocks ahead of time and carries no time code.
    {"sine", {}, "sine", Feed::None, nullptr, 0, 0},
    // The first take a quarter second after the feed's run started.
    {"pipe right after launch", {}, "pipe", Feed::Pipe, "pipe", -0.15, 0.15, 0.05, 0.25},
    {"monitor with a listener right after launch", {}, "feed.monitor", Feed::Player, "feed.monitor", -0.15, 0.15,
     0.05, 0.25},
    {"half a second late right after launch",
     {"module-null-sink sink_name=late rate=48000 channels=1",
      "module-loopback source=pipe sink=late latency_msec=500"},
     "late.monitor", Feed::Pipe, "pipe", -0.65, 0.15, 0.2, 0.25, true},
    {"sine right after launch", {}, "sine", Feed::None, nullptr, 0, 0, 0.05, 0.25},
    // An input whose frames arrive 0.8 s after they were captured, and which says so: Pause and
    // Stop still keep what was captured before their presses.
    {"pipe with 0.8 s of latency", {}, "pipe", Feed::Pipe, "pipe", -0.15, 0.15, 0.05, 2.0, false, 0.8},
};

}  // namespace

class TakeRunOnInput : public testing::TestWithParam<InputKind> {};

TEST_P(TakeRunOnInput, everyTakeOfARunHoldsTheSignalFromItsPressesLessThePause) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  InputKind kind = GetParam();
  testsupport::TempDir serverFolder;
  testsupport::TempDir folder;
  std::vector<std::string> modules{"module-null-sink sink_name=feed rate=48000 channels=1",
                                   "module-pipe-source source_name=pipe file=" + (folder / "pipe").string() +
                                       " rate=48000 channels=1 format=s16le"};
  modules.insert(modules.end(), kind.modules.begin(), kind.modules.end());
  PulseServer server(serverFolder.path(), modules);
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  // PipeWire links a new stream to a pipe source 0.03-0.2 s after it is made, and a plain capture
  // stream opened at the press no sooner: there the pipe joins late, its start judged against that.
  if (server.pipeWire() && kind.feed == Feed::Pipe && kind.lateSeconds == 0) kind.joinsLate = true;
  // Its sine source is a pipe source fed by a tone writer: it joins late as well.
  if (server.pipeWire() && kind.feed == Feed::None) kind.joinsLate = true;
  const std::string signal = (folder / "signal.wav").string();
  testsupport::writeTimeCodeWav(signal);
  const TakeRun run = testsupport::resultOfChild([&] {
                    return recordRun(server.address(), kind, signal, folder.path());
                  }).value_or(TakeRun{});
  ASSERT_TRUE(run.ok) << (run.why[0] ? run.why : "the child reported nothing");
  for (int t = 0; t < kRunTakes; ++t) {
    const Presses& p = run.takes[t];
    SCOPED_TRACE(testing::Message() << kind.name << ", take " << t + 1 << " ("
                                    << Recorder::recorderForFormat(kFormats[t % kFormatCount])->format() << ")");
    const double pressed = (p.pause - p.record) + (p.stop - p.resume);
    if (kind.feed == Feed::None) {
      // A source without a time code: the take holds the tone for the time of its presses. Judged
      // by what it holds, not by the file's length: an MP3 decodes longer than what was captured
      // (the encoder's delay and the last frame's padding), by up to 0.08 s. On an input that
      // joins late, less by as much as a plain stream opened at the press began late.
      const double held = testsupport::toneSpan(p.path, 440);
      ASSERT_GE(held, 0) << "cannot decode " << p.path;
      const double late =
          kind.joinsLate ? plainToneLateness(p, 440, std::string(kind.name) + ", take " + std::to_string(t + 1)) : 0;
      std::printf("[ figures  ] %s, take %d: %.3f s of tone for %.3f s pressed\n", kind.name, t + 1, held, pressed);
      EXPECT_LE(held, pressed + 0.1) << "the presses span " << pressed << " s";
      EXPECT_GE(held, pressed - late - 0.1) << "the presses span " << pressed << " s, a plain stream began " << late
                                            << " s late";
      continue;
    }
    const testsupport::TimeCodeReading r = testsupport::readTimeCode(p.path);
    ASSERT_TRUE(r.ok) << "no time code read from " << p.path;
    // Only an input that joins late may hold too little before the pause to read.
    if (!kind.joinsLate) {
      ASSERT_TRUE(r.firstRead) << "no time code read before the pause in " << p.path;
    }
    SCOPED_TRACE(testing::Message() << "presses " << p.record << ", " << p.pause << ", " << p.resume << ", " << p.stop
                                    << "; take of " << r.length << " s for " << pressed << " s, signal offsets "
                                    << r.firstOffset << " and " << r.secondOffset << ", jump of " << r.jumpSteps
                                    << " steps at " << r.junction << " s");
    // Nothing of the pause, and a part before it as long as its presses.
    std::printf("[ figures  ] %s, take %d: %.3f s for %.3f s pressed, junction %.3f, offsets %.3f / %.3f\n", kind.name,
                t + 1, r.length, pressed, r.junction, r.firstOffset, r.secondOffset);
    // Nothing of the pause (an input that joins late may have nothing before it, or a delay that
    // still grows: its parts are judged by their lengths and its last edges).
    if (!kind.joinsLate) {
      EXPECT_GE(r.jumpSteps, kRunPause / testsupport::kCodeStep - 1.5) << "the pause is in the take";
    }
    EXPECT_LE(r.longestSilence, kind.longestSilence) << "a stretch at " << r.silenceAt << " s holds none of the signal";
    if (kind.joinsLate) expectStartNoLaterThanPlainStream(r, p, std::string(kind.name) + ", take " + std::to_string(t + 1));
    if (!kind.heardAt) {
      // No time reference: the take holds the time of its presses, a little more rather than
      // less, but for a start that came late (judged above).
      EXPECT_LE(r.length, pressed + 0.3);
      EXPECT_LE(r.junction, p.pause - p.record + 0.15);
      EXPECT_NEAR(r.length - r.junction, p.stop - p.resume, 0.15) << "the part after the resume";
      if (!kind.joinsLate) {
        EXPECT_GE(r.length, pressed - 0.1);
        EXPECT_NEAR(r.junction, p.pause - p.record, 0.15);
      }
      continue;
    }
    const double edges[4] = {r.firstOffset - p.record, r.junction + r.firstOffset - p.pause,
                             r.junction + r.secondOffset - p.resume, r.length + r.secondOffset - p.stop};
    // A take that joins late is judged from its pause on (from its resume where its first part was
    // too short to read); its start against the plain stream above.
    const int first = kind.joinsLate ? (r.firstRead ? 1 : 2) : 0;
    double common = 0;
    for (int e = first; e < 4; ++e) common += edges[e] / (4 - first);
    const char* names[4] = {"record", "pause", "resume", "stop"};
    for (int e = first; e < 4; ++e) EXPECT_NEAR(edges[e], common, 0.1) << "at " << names[e];
    EXPECT_GE(common, kind.commonLow);
    EXPECT_LE(common, kind.commonHigh);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, TakeRunOnInput, testing::ValuesIn(kInputKinds),
                         [](const testing::TestParamInfo<InputKind>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// A write stalled across the Stop press (a slow disk) cuts the take at the press all the same.
TEST(TakeFollowsPresses, aWriteStalledAcrossStopKeepsNothingFromAfterThePress) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  testsupport::TempDir serverFolder;
  testsupport::TempDir folder;
  PulseServer server(serverFolder.path(), {"module-pipe-source source_name=pipe file=" + (folder / "pipe").string() +
                                           " rate=48000 channels=1 format=s16le"});
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  const std::string signal = (folder / "signal.wav").string();
  testsupport::writeTimeCodeWav(signal);
  struct Take {
    bool ok = false;
    char why[200] = {};
    Presses p;
  };
  const Take take = testsupport::resultOfChild([&] {
                      Take t;
                      setenv("MURMELIO_AUDIO", "pulse", 1);
                      setenv("PULSE_SERVER", server.address().c_str(), 1);
                      // The take's delivery stalls 2.9 s after its stream opened, just before the Stop.
                      auto stall = std::make_shared<CaptureHooks>();
                      stall->stallAfterSeconds = 2.9;
                      stall->stallSeconds = 0.6;
                      PulseAudioInputDevice::setPreferredSource("pipe", stall);
                      std::unique_ptr<Feeder> feeder;
                      testsupport::PulseMonitor listener;  // stops before the feed
                      Clock::time_point fed;
                      std::string why;
                      if (!startHeardFeed(server.address(), Feed::Pipe, signal, (folder / "pipe").string(), "pipe",
                                          listener, feeder, fed, &why)) {
                        std::snprintf(t.why, sizeof t.why, "%s", why.c_str());
                        return t;
                      }
                      auto recorder = Recorder::createInstanceWithPath(folder.path().string(), 7);
                      t.p.record = secondsSince(fed);
                      recorder->prepareToRecord();
                      recorder->record();
                      sleepSeconds(3.0);
                      t.p.stop = secondsSince(fed);
                      recorder->stop();
                      t.p.pause = t.p.resume = t.p.stop;
                      std::snprintf(t.p.path, sizeof t.p.path, "%s", recorder->recordURL().c_str());
                      t.ok = !recorder->isFailed();
                      return t;
                    }).value_or(Take{});
  ASSERT_TRUE(take.ok) << (take.why[0] ? take.why : "the take failed or the child reported nothing");
  const testsupport::TimeCodeReading r = testsupport::readTimeCode(take.p.path);
  ASSERT_TRUE(r.ok) << "no time code read from " << take.p.path;
  SCOPED_TRACE(testing::Message() << "presses " << take.p.record << ", " << take.p.stop << "; take of " << r.length
                                  << " s, signal offset " << r.firstOffset);
  const double start = r.firstOffset - take.p.record, end = r.length + r.firstOffset - take.p.stop;
  EXPECT_NEAR(start, 0, 0.15) << "the take starts at Record";
  EXPECT_NEAR(end, 0, 0.15) << "the take ends at Stop";
  EXPECT_LE(r.length, take.p.stop - take.p.record + 0.1) << "the take holds what came after Stop";
}

// A take made after the sound server went away (the back end chosen while it ran, or named by
// the variable) fails and leaves no file: there is nothing to file.
TEST(TakeFollowsPresses, aTakeAfterTheServerWentAwayFailsAndLeavesNoFile) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  testsupport::TempDir serverFolder;
  testsupport::TempDir folder;
  PulseServer server(serverFolder.path());
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  struct Take {
    bool tookOne = false, serverGone = false, failed = false, abandoned = false, fileLeft = true;
    double seconds = -1;  // what the file holds, when the take was filed as good
  };
  const Take take = testsupport::resultOfChild([&] {
                      Take t;
                      setenv("MURMELIO_AUDIO", "pulse", 1);
                      setenv("PULSE_SERVER", server.address().c_str(), 1);
                      PulseAudioInputDevice::setPreferredSource("sine");
                      {
                        auto first = Recorder::createInstanceWithPath(folder.path().string(), 7);
                        first->prepareToRecord();
                        first->record();
                        sleepSeconds(0.3);
                        first->stop();
                        t.tookOne = !first->isFailed() && std::filesystem::exists(first->recordURL());
                      }
                      t.serverGone = server.askToEnd();
                      sleepSeconds(0.5);
                      // The input opens off the main thread and tells its failure there: the
                      // main loop runs meanwhile, as the application's does.
                      RunLoop::main().resetForTesting(false);
                      auto recorder = Recorder::createInstanceWithPath(folder.path().string(), 7);
                      recorder->prepareToRecord();
                      recorder->record();
                      for (const auto until = Clock::now() + std::chrono::milliseconds(500); Clock::now() < until;) {
                        RunLoop::main().runUntilIdle();
                        sleepSeconds(0.01);
                      }
                      recorder->stop();
                      t.failed = recorder->isFailed();
                      t.abandoned = recorder->isAbandoned();
                      t.fileLeft = std::filesystem::exists(recorder->recordURL());
                      if (!t.failed) t.seconds = audiofixtures::probe(recorder->recordURL()).duration;
                      return t;
                    }).value_or(Take{});
  ASSERT_TRUE(take.tookOne) << "no take while the server ran";
  ASSERT_TRUE(take.serverGone) << "the server could not be asked to end";
  EXPECT_TRUE(take.failed) << "a take of " << take.seconds << " s was filed as good";
  EXPECT_TRUE(take.abandoned) << "the failed take is to be filed";
  EXPECT_FALSE(take.fileLeft) << "the failed take left its file";
}

// A Stop on an input that sends nothing (a pipe source nobody writes) waits up to 2 s for the
// input's late frames. That wait holds up no other take: one made 0.1 s after the Stop, on an
// input that sends, holds its tone from its Record to its Stop.
TEST(TakeFollowsPresses, aStopWaitingForLateFramesHoldsUpNoOtherTake) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  testsupport::TempDir serverFolder;
  testsupport::TempDir folder;
  PulseServer server(serverFolder.path(), {"module-pipe-source source_name=pipe file=" + (folder / "pipe").string() +
                                           " rate=48000 channels=1 format=s16le"});
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  struct Takes {
    bool ok = false;
    double pressed = 0;        // the second take's Record to Stop
    double firstEnded = -1;    // seconds from the first take's Stop until it was stopped
    char second[512] = {};
  };
  const Takes takes = testsupport::resultOfChild([&] {
                        Takes t;
                        RunLoop::main().resetForTesting(false);
                        setenv("MURMELIO_AUDIO", "pulse", 1);
                        setenv("PULSE_SERVER", server.address().c_str(), 1);
                        PulseAudioInputDevice::setPreferredSource("pipe");
                        auto first = Recorder::createInstanceWithPath(folder.path().string(), 7);
                        first->prepareToRecord();
                        first->record();
                        RunLoop::main().runUntil([] { return false; }, 1.0);
                        const Clock::time_point stop = Clock::now();
                        first->stopAfterCut();
                        PulseAudioInputDevice::setPreferredSource("sine");
                        RunLoop::main().runUntil([&] { return secondsSince(stop) >= 0.1; }, 1.0);
                        auto second = Recorder::createInstanceWithPath(folder.path().string(), 7);
                        const Clock::time_point record = Clock::now();
                        second->prepareToRecord();
                        second->record();
                        RunLoop::main().runUntil([&] {
                          if (t.firstEnded < 0 && first->isStoped()) t.firstEnded = secondsSince(stop);
                          return false;
                        }, 1.0);
                        t.pressed = secondsSince(record);
                        second->stop();
                        RunLoop::main().runUntil([&] {
                          if (t.firstEnded < 0 && first->isStoped()) t.firstEnded = secondsSince(stop);
                          return first->isStoped();
                        }, 3.0);
                        std::snprintf(t.second, sizeof t.second, "%s", second->recordURL().c_str());
                        t.ok = first->isStoped() && !second->isFailed();
                        return t;
                      }).value_or(Takes{});
  ASSERT_TRUE(takes.ok) << "a take failed, the first never stopped, or the child reported nothing";
  const double held = testsupport::toneSpan(takes.second, 440);
  std::printf("[ figures  ] the first take stopped %.3f s after its press; the second holds %.3f s for %.3f s pressed\n",
              takes.firstEnded, held, takes.pressed);
  EXPECT_LE(takes.firstEnded, 2.3) << "the first take's cut outlasted its bound";
  EXPECT_NEAR(held, takes.pressed, 0.1) << "the second take lost time to the first one's cut";
}

namespace {

// A 48 kHz mono WAV of a 440 Hz tone, as the pipe feed reads it (a 44-byte header, then s16le).
void writeToneForPipe(const std::string& path, double seconds) {
  const uint32_t frames = uint32_t(seconds * 48000), bytes = frames * 2;
  std::string data(44, '\0');
  const auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) data[at + i] = char(v >> (8 * i)); };
  data.replace(0, 4, "RIFF");
  put32(4, 36 + bytes);
  data.replace(8, 8, "WAVEfmt ");
  put32(16, 16);
  put32(20, 1 | (1 << 16));  // PCM, one channel
  put32(24, 48000);
  put32(28, 96000);
  put32(32, 2 | (16 << 16));  // two bytes a frame, 16 bits
  data.replace(36, 4, "data");
  put32(40, bytes);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto v = int16_t(std::lround(16000 * std::sin(2 * M_PI * 440 * i / 48000.0)));
    data += char(uint16_t(v) & 0xff);
    data += char(uint16_t(v) >> 8);
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

}  // namespace

// An input that sends nothing until just after a Pause or Stop (a pipe without a writer, whose
// source claims its whole buffer's latency for the first audio): nothing fed after the press is
// in the take. Stopped: the take holds no tone and is filed once the cut's wait ends. Paused and
// resumed: the take holds the tone from the resume to Stop only.
TEST(TakeFollowsPresses, anInputSilentUntilAfterThePressBringsNothingFromAfterIt) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  const struct {
    const char* name;
    bool pauses;         // Pause at 1 s, Resume at 2 s, Stop at 3 s; or Stop at 1 s
    double heldLow, heldHigh;  // seconds of tone the take holds
  } cases[] = {
      {"stopped", false, 0, 0.02},
      {"paused", true, 0.9, 1.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir serverFolder;
    testsupport::TempDir folder;
    const std::string fifo = (folder / "pipe").string();
    PulseServer server(serverFolder.path(),
                       {"module-pipe-source source_name=pipe file=" + fifo + " rate=48000 channels=1 format=s16le"});
    if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
    const std::string tone = (folder / "tone.wav").string();
    writeToneForPipe(tone, 6);
    struct Take {
      bool ok = false;
      double stopped = -1;  // seconds from the Stop press until the take was filed
      char path[512] = {};
    };
    const Take take = testsupport::resultOfChild([&] {
                        Take t;
                        setenv("MURMELIO_AUDIO", "pulse", 1);
                        setenv("PULSE_SERVER", server.address().c_str(), 1);
                        PulseAudioInputDevice::setPreferredSource("pipe");
                        auto recorder = Recorder::createInstanceWithPath(folder.path().string(), 7);
                        recorder->prepareToRecord();
                        recorder->record();
                        RunLoop::main().runUntil([] { return false; }, 1.0);
                        if (c.pauses) recorder->pause(); else recorder->stopAfterCut();
                        const Clock::time_point pressed = Clock::now();
                        sleepSeconds(0.05);
                        testsupport::PipeFeed feed(tone, fifo);
                        if (c.pauses) {
                          RunLoop::main().runUntil([] { return false; }, 0.95);
                          recorder->record();
                          RunLoop::main().runUntil([] { return false; }, 1.0);
                          recorder->stopAfterCut();
                        }
                        const Clock::time_point stop = c.pauses ? Clock::now() : pressed;
                        RunLoop::main().runUntil([&] { return recorder->isStoped(); }, 3.0);
                        t.stopped = secondsSince(stop);
                        std::snprintf(t.path, sizeof t.path, "%s", recorder->recordURL().c_str());
                        t.ok = recorder->isStoped() && !recorder->isFailed();
                        return t;
                      }).value_or(Take{});
    ASSERT_TRUE(take.ok) << "the take failed, never stopped, or the child reported nothing";
    const double held = testsupport::toneSpan(take.path, 440);
    std::printf("[ figures  ] %s: %.3f s of tone, filed %.3f s after Stop\n", c.name, held, take.stopped);
    EXPECT_GE(held, c.heldLow);
    EXPECT_LE(held, c.heldHigh) << "the take holds audio fed after the press";
    EXPECT_LE(take.stopped, 2.3) << "the cut outlasted its bound";
  }
}

// A player fills a sink ahead and its monitor is recorded from the player's start: the monitor's
// first audio comes late, in a block. Paused two seconds after Record, resumed a second later:
// the take's signal jumps by the pause at least (nothing heard while paused is in it), and the
// part before the pause is no longer than its presses, yet begins where a plain capture stream
// (parec) opened at the Record press begins.
TEST(TakeFollowsPresses, aPauseBeforeAMonitorsFirstAudioKeepsNothingHeardWhilePaused) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  testsupport::TempDir serverFolder;
  testsupport::TempDir folder;
  PulseServer server(serverFolder.path(), {"module-null-sink sink_name=feed rate=48000 channels=1"});
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  const std::string signal = (folder / "signal.wav").string();
  testsupport::writeTimeCodeWav(signal);
  struct Take {
    bool ok = false;
    char why[200] = {};
    Presses p;
  };
  const Take take = testsupport::resultOfChild([&] {
                      Take t;
                      setenv("MURMELIO_AUDIO", "pulse", 1);
                      setenv("PULSE_SERVER", server.address().c_str(), 1);
                      PulseAudioInputDevice::setPreferredSource("feed.monitor");
                      testsupport::PulseMonitor none;
                      std::unique_ptr<Feeder> feeder;
                      Clock::time_point fed;
                      std::string why;
                      if (!startHeardFeed(server.address(), Feed::Player, signal, "", nullptr, none, feeder, fed, &why)) {
                        std::snprintf(t.why, sizeof t.why, "%s", why.c_str());
                        return t;
                      }
                      auto recorder = Recorder::createInstanceWithPath(folder.path().string(), 7);
                      t.p.record = secondsSince(fed);
                      recorder->prepareToRecord();
                      recorder->record();
                      // Joined just after the take's stream, in 10 ms pieces as in TakeRunOnInput.
                      auto plain = std::make_unique<testsupport::ServerPlayer>(
                          server.address(),
                          std::vector<std::string>{"parec", "-d", "feed.monitor", "--latency-msec=10", "--rate=48000",
                                                   "--channels=1", "--format=s16le", "--file-format=wav",
                                                   (folder / "plain.wav").string()});
                      sleepSeconds(2.0);
                      plain.reset();  // ends it (SIGTERM) at the pause, its file complete
                      t.p.pause = secondsSince(fed);
                      recorder->pause();
                      sleepSeconds(1.0);
                      t.p.resume = secondsSince(fed);
                      recorder->record();
                      sleepSeconds(1.0);
                      t.p.stop = secondsSince(fed);
                      recorder->stop();
                      std::snprintf(t.p.path, sizeof t.p.path, "%s", recorder->recordURL().c_str());
                      t.ok = !recorder->isFailed();
                      return t;
                    }).value_or(Take{});
  ASSERT_TRUE(take.ok) << (take.why[0] ? take.why : "the take failed or the child reported nothing");
  const testsupport::TimeCodeReading r = testsupport::readTimeCode(take.p.path);
  ASSERT_TRUE(r.ok) << "no time code read from " << take.p.path;
  std::printf("[ figures  ] take of %.3f s, junction %.3f, offsets %.3f / %.3f%s\n", r.length, r.junction,
              r.firstOffset, r.secondOffset, r.firstRead ? "" : " (first part not read)");
  const testsupport::TimeCodeReading plain = testsupport::readTimeCode((folder / "plain.wav").string());
  if (plain.ok && plain.firstRead) {
    // A first part too short to read is placed through the pause's presses (see TakeRunOnInput).
    const double late = testsupport::startOffset(r, take.p.resume - take.p.pause) - plain.firstOffset;
    std::printf("[ figures  ] a plain stream got %.3f s before the pause; the take's first audio %+.3f s of its\n",
                plain.length, late);
    EXPECT_LE(late, r.firstRead ? 0.1 : 0.2) << "the take begins later than a plain stream";
  } else {
    std::printf("[ figures  ] a plain stream heard nothing before the pause\n");
  }
  EXPECT_LE(r.junction, take.p.pause - take.p.record + 0.1) << "the part before the pause outlasts its presses";
  if (r.firstRead) {
    EXPECT_GE(r.secondOffset - r.firstOffset, take.p.resume - take.p.pause - 0.1) << "the pause is in the take";
  }
  EXPECT_NEAR(r.length - r.junction, take.p.stop - take.p.resume, 0.15) << "the part after the resume";
}
