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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/Recorder.h"
#include "platform/media/PulseAudioDevices.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/support/Skips.h"
#include "tests/support/ChildResult.h"
#include "tests/support/PulseMonitor.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeCode.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::PulseServer;

constexpr int kFormats[] = {0, 1, 7};  // MP3, M4A, WAV: recorded side by side from one source
constexpr int kFormatCount = 3;

// One take's presses, in seconds since the feed started, and its file.
struct Presses {
  double record = 0, pause = 0, resume = 0, stop = 0;
  char path[512] = {};
};

struct Session {
  bool ok = false;
  char why[200] = {};
  Presses takes[kFormatCount];
};

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
void sleepSeconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// In a forked child: the feed starts, then one recorder per format records `seconds` from
// `source` with a pause of `pauseSeconds` in the middle. The presses go to the recorders one
// after the other; each one's time is noted just before its call.
Session recordSession(const std::string& server, const std::string& source, const std::string& signal,
                      const std::filesystem::path& folder, double seconds, double pauseSeconds, const char* latency) {
  Session s;
  setenv("MURMELIO_AUDIO", "pulse", 1);
  setenv("PULSE_SERVER", server.c_str(), 1);
  if (latency) setenv("PULSE_LATENCY_MSEC", latency, 1);
  PulseAudioInputDevice::setPreferredSource(source);
  std::vector<std::shared_ptr<Recorder>> recorders;
  for (int format : kFormats) {
    recorders.push_back(Recorder::createInstanceWithPath(folder.string(), format));
    recorders.back()->prepareToRecord();
  }
  Clock::time_point fed = Clock::now();
  auto feeder = signal.empty() ? nullptr : testsupport::feedSignal(server, "feed", signal);
  if (feeder && !feeder->started()) {
    std::snprintf(s.why, sizeof s.why, "paplay could not start");
    return s;
  }
  if (feeder) {
    // The signal's time counts from when the sink first played it: paplay may take a while to
    // start on a busy machine.
    testsupport::PulseMonitor heard;
    std::string why;
    if (!heard.start(server, "feed", 48000, 1, &why)) {
      std::snprintf(s.why, sizeof s.why, "no monitor of the feed: %s", why.c_str());
      return s;
    }
    heard.waitUntil(
        [](const std::vector<float>& v) {
          return std::any_of(v.begin(), v.end(), [](float x) { return std::fabs(x) > 0.1f; });
        },
        10);
    const auto first = heard.firstLouderThan(0.1);
    heard.stop();
    if (!first) {
      std::snprintf(s.why, sizeof s.why, "the feed was never heard");
      return s;
    }
    fed = *first;
  }
  sleepSeconds(0.5);  // the feed is playing
  auto press = [&](auto call, double Presses::*field) {
    for (int i = 0; i < kFormatCount; ++i) {
      s.takes[i].*field = secondsSince(fed);
      call(*recorders[size_t(i)]);
    }
  };
  press([](Recorder& r) { r.record(); }, &Presses::record);
  sleepSeconds(seconds / 2);
  press([](Recorder& r) { r.pause(); }, &Presses::pause);
  sleepSeconds(pauseSeconds);
  press([](Recorder& r) { r.record(); }, &Presses::resume);
  sleepSeconds(seconds / 2);
  press([](Recorder& r) { r.stop(); }, &Presses::stop);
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
  if (!server.running()) SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be started here (pulseaudio -n)";
  testsupport::TempDir folder;
  const std::string signal = (folder / "signal.wav").string();
  testsupport::writeTimeCodeWav(signal);
  auto keeper = testsupport::keepSinkRunning(server.address(), "feed");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past the idle sink's block
  constexpr double kPause = 1.0;
  const struct {
    double seconds;
    const char* latency;  // PULSE_LATENCY_MSEC for the recorder, or the server's default
  } cases[] = {{1.4, nullptr}, {2.5, nullptr}, {4.8, nullptr}, {1.4, "10"}, {2.5, "10"}, {4.8, "10"}};
  for (const auto& c : cases) {
    const std::string latency = c.latency ? std::string(c.latency) + " ms" : "default";
    const Session session = testsupport::resultOfChild([&] {
                              return recordSession(server.address(), "feed.monitor", signal, folder.path(),
                                                   c.seconds, kPause, c.latency);
                            }).value_or(Session{});
    ASSERT_TRUE(session.ok) << (session.why[0] ? session.why : "the child reported nothing");
    for (int i = 0; i < kFormatCount; ++i) {
      const Presses& p = session.takes[i];
      SCOPED_TRACE(testing::Message() << Recorder::recorderForFormat(kFormats[i])->format() << ", " << c.seconds
                                      << " s, latency " << latency);
      const testsupport::TimeCodeReading r = testsupport::readTimeCode(p.path);
      ASSERT_TRUE(r.ok) << "no time code read from " << p.path;
      SCOPED_TRACE(testing::Message() << "presses " << p.record << ", " << p.pause << ", " << p.resume << ", "
                                      << p.stop << "; take of " << r.length << " s, signal offsets " << r.firstOffset
                                      << " and " << r.secondOffset << ", jump of " << r.jumpSteps << " steps at "
                                      << r.junction << " s");
      // Where each press's moment of the signal is in the take, against when it was pressed; the
      // feed's own latency is common to all four.
      const double edges[4] = {r.firstOffset - p.record, r.junction + r.firstOffset - p.pause,
                               r.junction + r.secondOffset - p.resume, r.length + r.secondOffset - p.stop};
      const double common = (edges[0] + edges[1] + edges[2] + edges[3]) / 4;
      const char* names[4] = {"record", "pause", "resume", "stop"};
      for (int e = 0; e < 4; ++e) EXPECT_NEAR(edges[e], common, 0.1) << "at " << names[e];
      // paplay's start and the monitor's latency, common to the four.
      EXPECT_GT(common, -1.0);
      EXPECT_LT(common, 0.2);
      // Nothing of the pause: the signal jumps there by the pause's steps, and the two stretches
      // last what was recorded.
      EXPECT_GE(r.jumpSteps, (p.resume - p.pause) / testsupport::kCodeStep - 1.5);
      EXPECT_NEAR(r.junction, p.pause - p.record, 0.15);
      EXPECT_NEAR(r.length, (p.pause - p.record) + (p.stop - p.resume), 0.15);
      // No gap: an encoder's priming or a late piece of the feed leaves a few milliseconds at most.
      EXPECT_LE(r.longestSilence, 0.05) << "a stretch at " << r.silenceAt << " s holds none of the signal";
    }
  }
}

TEST(TakeFollowsPresses, aSourceThatSendsAheadOfTimeBringsNothingOfThePause) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  testsupport::TempDir serverFolder;
  PulseServer server(serverFolder.path());
  if (!server.running()) SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be started here (pulseaudio -n)";
  testsupport::TempDir folder;
  constexpr double kSeconds = 2.0, kPause = 2.5;
  const Session session = testsupport::resultOfChild([&] {
                            return recordSession(server.address(), "sine", "", folder.path(), kSeconds, kPause,
                                                 nullptr);
                          }).value_or(Session{});
  ASSERT_TRUE(session.ok) << (session.why[0] ? session.why : "the child reported nothing");
  double longest = 0;
  for (int i = 0; i < kFormatCount; ++i) {
    const Presses& p = session.takes[i];
    SCOPED_TRACE(Recorder::recorderForFormat(kFormats[i])->format());
    const audiofixtures::Probe probe = audiofixtures::probe(p.path);
    ASSERT_TRUE(probe.ok);
    // The source's blocks run ahead of the clock, so the take may hold less than the presses, but
    // never a moment from after Pause or Stop.
    EXPECT_LE(probe.duration, (p.pause - p.record) + (p.stop - p.resume) + 0.1);
    longest = std::max(longest, probe.duration);
  }
  // The source hands its block to the stream that joined first; the others may wait seconds for
  // the next one. At least one take shows that the source was heard.
  EXPECT_GT(longest, 0.25) << "no take holds the source";
}
