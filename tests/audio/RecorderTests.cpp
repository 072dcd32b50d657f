// The recorder on the virtual microphone and the virtual clock: the nine formats, the factory,
// names, voice-activated and timed modes, the call sequence, interruptions, background limit,
// input gain, a killed take, and takes that cannot be written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <memory>
#include <optional>
#include <algorithm>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "audio/ID3Tags.h"
#include "library/MarkerText.h"
#include "audio/Recorder.h"
#include "audio/RecordingTagValues.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioDurationProbe.h"
#include "platform/media/VirtualInputDevice.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/support/FullDisk.h"
#include "tests/support/SpeechBursts.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class EventLog : public RecorderDelegate {
 public:
  void recorderDidRecord(Recorder&) override { events.push_back("record"); }
  void recorderDidPause(Recorder&) override { events.push_back("pause"); }
  void recorderDidStop(Recorder& r) override {
    events.push_back("stop");
    stoppedOnMain = RunLoop::main().isMainThread();
    failedAtStop = r.isFailed();
  }
  void recorderDidInterruption(Recorder&) override { events.push_back("interruption"); }
  void recorderShouldResume(Recorder&) override { events.push_back("resume"); }
  void recorderNeedUpdateStatus(Recorder& r) override {
    ++ticks;
    statuses.push_back({r.currentTime(), r.averagePower(), r.recordPeakPower()});
  }
  void recorderDidFail(Recorder&, const std::string& reason) override {
    events.push_back("fail");
    failure = reason;
  }
  std::vector<std::string> events;
  std::string failure;
  int ticks = 0;
  struct Status {
    float time, average, peak;  // what the delegate read when told
  };
  std::vector<Status> statuses;
  bool stoppedOnMain = false;
  bool failedAtStop = false;
};

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AVAudioSession::sharedInstance().resetForTesting();
    VirtualInputDevice::setSource(VirtualInputSource::tone(440, 0.5));
  }
  void TearDown() override {
    VirtualInputDevice::resetForTesting();
    NSDate::setNowProviderForTesting([] { return testsupport::kPinnedNow + RunLoop::main().now(); });
  }

  std::shared_ptr<Recorder> make(int format, const fs::path& folder) {
    auto r = Recorder::createInstanceWithPath(folder.string(), format);
    r->setDelegate(log);
    return r;
  }
  std::shared_ptr<Recorder> make(int format) { return make(format, dir.path()); }

  void setHardware(double rate, uint32_t channels) {
    auto hw = AVAudioSession::sharedInstance().virtualHardware();
    hw.sampleRate = rate;
    hw.inputChannels = channels;
    AVAudioSession::sharedInstance().setVirtualHardware(hw);
  }

  static void advance(double seconds) { RunLoop::main().advance(seconds); }

  testsupport::TempDir dir;
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
};

double probedDuration(const std::string& path) { return audiofixtures::probe(path).duration; }

}  // namespace

TEST_F(RecorderTest, eachFormatRecordsTwoSecondsOfToneThatReadsBackAsThatFormat) {
  struct Case {
    int setting;
    std::string extension, codec;
    int rate, channels;
  };
  // A 48 kHz stereo input: every format keeps it except AMR, which is always 8 kHz mono.
  const std::vector<Case> cases{
      {0, "mp3", "mp3", 48000, 2},        {1, "m4a", "aac", 48000, 2},  {2, "aac", "aac", 48000, 2},
      {3, "mp4", "aac", 48000, 2},        {4, "caf", "alac", 48000, 2}, {5, "aifc", "adpcm_ima_qt", 48000, 2},
      {6, "aiff", "pcm_s32be", 48000, 2}, {7, "wav", "pcm_s32le", 48000, 2}, {8, "amr", "amr_nb", 8000, 1},
  };
  setHardware(48000, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    testsupport::TempDir folder;
    auto r = make(c.setting, folder.path());
    EXPECT_EQ(r->format(), c.extension);
    r->prepareToRecord();
    r->record();
    advance(2.0);
    EXPECT_NEAR(r->currentTime(), 2.0, 1e-3);
    r->stop();
    ASSERT_FALSE(r->isFailed()) << r->failureReason();
    auto probe = audiofixtures::probe(r->recordURL());
    ASSERT_TRUE(probe.ok) << r->recordURL();
    EXPECT_EQ(probe.codec, c.codec);
    EXPECT_EQ(probe.sampleRate, c.rate);
    EXPECT_EQ(probe.channels, c.channels);
    // Within one buffer, and never short by more than a codec frame's priming.
    EXPECT_NEAR(probe.duration, 2.0, 0.1);
    // WAV and CAF are muxed bit-exactly: no encoder tag of FFmpeg's own.
    if (c.extension == "wav" || c.extension == "caf") {
      EXPECT_EQ(testsupport::readFile(r->recordURL()).find("Lavf"), std::string::npos);
    }
  }
}

TEST_F(RecorderTest, everyFormatsTakeHoldsItsStopTimeWhenStoppedBetweenHandOvers) {
  // The queue hands a buffer over every 0.5 s; a stop between two hand-overs delivers the partial
  // buffer, and every writer (the MP3 encoder's tail included) keeps it.
  setHardware(44100, 1);
  for (int setting = 0; setting <= 8; ++setting) {
    for (double seconds : {1.4, 2.5, 4.8}) {
      testsupport::TempDir folder;
      auto r = make(setting, folder.path());
      SCOPED_TRACE(r->format() + " stopped at " + std::to_string(seconds));
      r->prepareToRecord();
      r->record();
      advance(seconds);
      r->stop();
      ASSERT_FALSE(r->isFailed()) << r->failureReason();
      EXPECT_NEAR(probedDuration(r->recordURL()), seconds, 0.1);
    }
  }
}

TEST_F(RecorderTest, aTakeThatReceivesNoAudioEndsAsAnEmptyFileOfItsFormatWithoutComplaint) {
  // Stopped before the microphone delivered anything, or a voice-activated take that stayed quiet
  // for a second: no sample reaches the file. The take is kept as a valid file of its format that
  // the library reads as (nearly: MP3 keeps its encoder's last frames) no time, and its take logs
  // nothing.
  // FIXME: AAC (ADTS) and CAF (ALAC) have no empty form a reader accepts (no frame to find; no
  // packet table without packets): such a take is left as a file the library cannot time.
  VirtualInputDevice::setSource(VirtualInputSource::tone(440, 0));
  setHardware(44100, 1);
  const std::pair<int, const char*> cases[] = {{0, "mp3"},          {1, "aac"},       {3, "aac"},       {5, "adpcm_ima_qt"},
                                               {6, "pcm_s32be"}, {7, "pcm_s32le"}, {8, "amr_nb"}};
  for (const auto& [setting, codec] : cases) {
    for (bool quiet : {false, true}) {
      testsupport::TempDir folder;
      auto r = make(setting, folder.path());
      SCOPED_TRACE(r->format() + (quiet ? " quiet for 1 s" : " stopped at once"));
      std::vector<std::string> logged;
      {
        NSLogCapture capture;
        r->prepareToRecord();
        r->setIsSmart(quiet);
        r->record();
        if (quiet) advance(1.0);
        r->stop();
        logged = capture.lines();
      }
      ASSERT_FALSE(r->isFailed()) << r->failureReason();
      EXPECT_EQ(r->currentTime(), 0.0f);
      EXPECT_EQ(logged, std::vector<std::string>{});
      auto probe = audiofixtures::probe(r->recordURL());
      EXPECT_TRUE(probe.ok) << r->recordURL();
      EXPECT_EQ(probe.codec, codec);
      EXPECT_LT(probe.duration, 0.1);
      EXPECT_LT(AudioDurationProbe::durationOfFile(r->recordURL()), 0.1) << "a number the list can show";
    }
  }
}

namespace {

// The container's "artist" as libavformat reads it; empty when the file has none.
std::string artistOf(const std::string& path) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) return "";
  const AVDictionaryEntry* entry = av_dict_get(fmt->metadata, "artist", nullptr, 0);
  std::string value = entry ? entry->value : "";
  avformat_close_input(&fmt);
  return value;
}

}  // namespace

TEST_F(RecorderTest, aTakeLetGoWithoutStopIsFinishedLikeAStoppedOneWhileItsDeviceThreadDelivers) {
  // The capture callback runs on a device thread of its own while the last owner lets the
  // recorder go mid-take (as an application that ends without stopping it does). The file is
  // finished by the format's own writer: every frame delivered, the partial buffer and the MP3
  // encoder's tail included, and the tags of the tagged formats. No delegate event is sent.
  RecordingTagValues::setProvider([] {
    RecordingTagValues v;
    v.artist = "Test Device";
    return v;
  });
  VirtualInputSource source = VirtualInputSource::tone(440, 0.5);
  source.deviceThread = true;
  VirtualInputDevice::setSource(source);
  setHardware(44100, 1);
  struct Case {
    int setting;
    double tolerance;  // seconds: a codec's delay and padding; none for PCM
    bool tagged;
  };
  const Case cases[] = {{0, 0.1, true},    {1, 0.1, true},    {2, 0.1, false},  {3, 0.1, true},  {4, 0.1, false},
                        {5, 0.01, false},  {6, 1e-3, false},  {7, 1e-3, false}, {8, 0.03, false}};
  for (const Case& c : cases) {
    testsupport::TempDir folder;
    log->events.clear();
    auto r = make(c.setting, folder.path());
    SCOPED_TRACE(r->format());
    r->record();
    advance(2.3);  // four hand-overs and 0.3 s in the fifth buffer
    testsupport::runMainUntil([&] { return r->currentTime() >= 2.3 - 1e-3; });
    const double delivered = r->currentTime();
    const std::string path = r->recordURL();
    r.reset();
    EXPECT_EQ(log->events, (std::vector<std::string>{"record"}));
    auto probe = audiofixtures::probe(path);
    ASSERT_TRUE(probe.ok) << path;
    EXPECT_NEAR(probe.duration, delivered, c.tolerance);
    if (c.tagged) {
      EXPECT_EQ(artistOf(path), "Test Device");
    }
  }
  RecordingTagValues::setProvider({});
}

TEST_F(RecorderTest, theFactoryMapsSettingsToFormatsAndDefaultsToMp3) {
  const std::vector<std::pair<int, std::string>> table{
      {-1, "mp3"}, {0, "mp3"},  {1, "m4a"}, {2, "aac"}, {3, "mp4"},  {4, "caf"},
      {5, "aifc"}, {6, "aiff"}, {7, "wav"}, {8, "amr"}, {9, "mp3"}, {1000, "mp3"},
  };
  for (auto [setting, format] : table) {
    auto r = Recorder::recorderForFormat(setting);
    EXPECT_EQ(r->format(), format) << setting;
    EXPECT_EQ(r->supportID3Tags(), format == "m4a" || format == "mp4") << setting;
  }
  // Without an explicit format the stored setting chooses; an unknown text means MP3.
  for (auto [stored, format] : std::vector<std::pair<std::string, std::string>>{{"WAV", "wav"}, {"AMR", "amr"}, {"OGG", "mp3"}}) {
    NSUserDefaults::standardUserDefaults().setObject(PlistValue(stored), "RecordingFormat");
    auto r = Recorder::createInstanceWithPath(dir.path().string());
    EXPECT_EQ(r->format(), format) << stored;
    EXPECT_EQ(fs::path(r->recordName()).extension().string(), "." + format);
  }
}

TEST_F(RecorderTest, aTakeNeverOverwritesAnExistingFile) {
  auto first = make(7);
  // The time's narrow no-break space before "AM" is a plain space in the name.
  EXPECT_EQ(first->recordName(), "Mar 14, 2026, 10_15_42 AM.wav");
  first->prepareToRecord();
  ASSERT_TRUE(fs::exists(first->recordURL()));
  // A second take in the same second, and a file that appears under a name after it was chosen.
  auto second = make(7);
  EXPECT_NE(second->recordURL(), first->recordURL());
  const std::string taken = second->recordURL();
  testsupport::writeFile(taken, "precious");
  second->prepareToRecord();
  EXPECT_NE(second->recordURL(), taken);
  second->record();
  advance(1.0);
  second->stop();
  first->stop();
  EXPECT_EQ(testsupport::readFile(taken), "precious");
  std::set<std::string> files;
  for (auto& e : fs::directory_iterator(dir.path())) files.insert(e.path().string());
  EXPECT_EQ(files.size(), 3u);
  EXPECT_TRUE(files.count(second->recordURL()));
  EXPECT_NEAR(probedDuration(second->recordURL()), 1.0, 0.01);
}

TEST_F(RecorderTest, voiceActivatedModeKeepsLoudBuffersAndATwoSecondHold) {
  // WAV at 44.1 kHz mono: a buffer is handed over every 0.5 s of queue time. Loud from 3 to 4 s
  // and from 10.5 s on; the meter read as each buffer arrives covers the fragments that filled it.
  VirtualInputSource source = VirtualInputSource::tone(440, 0);
  source.levels = {{0, 0.0}, {3, 0.5}, {4, 0.0}, {10.5, 0.5}};
  VirtualInputDevice::setSource(source);
  auto r = make(7);
  r->prepareToRecord();
  r->setIsSmart(true);
  r->record();
  advance(3.0);
  EXPECT_EQ(r->currentTime(), 0.0f) << "quiet from the start writes nothing";
  // Written: the loud buffers ending at 3.5 and 4 s, quiet ones ending at 4.5 ... 6.5 s (6.5 s is
  // exactly 2 s after the first quiet one), not 7 ... 10.5 s (quiet to their end); loud ones
  // ending at 11 ... 13 s.
  advance(10.0);
  EXPECT_FLOAT_EQ(r->currentTime(), 6.0f);
  r->stop();
  EXPECT_NEAR(probedDuration(r->recordURL()), 6.0, 1e-3);
}

TEST_F(RecorderTest, voiceActivatedTakeHoldsEveryBurstOfWordsWholeInPiecesOfAnySize) {
  // Record is pressed during a word of a burst; two more bursts follow, each after 5 s of
  // silence. The gaps between words fall where the queue ends its buffers. Whatever pieces the
  // input delivers, the take holds every burst whole (the first from the press on), each
  // followed by the hold, and the clock at Stop shows the take's length.
  const testsupport::SpeechBursts speech({{0, 2.5}, {7.7, 10.6}, {15.7, 18.6}});
  constexpr double kStop = 21.8;  // the last hold is over
  setHardware(48000, 1);
  for (int setting : {0, 1, 7, 8}) {
    for (double piece : {0.01, 0.04}) {
      VirtualInputSource source = VirtualInputSource::tone(speech.frequency, 0);
      source.levels = speech.levels();
      source.pieceSeconds = piece;
      VirtualInputDevice::setSource(source);
      testsupport::TempDir folder;
      auto r = make(setting, folder.path());
      SCOPED_TRACE(r->format() + " in pieces of " + std::to_string(std::lround(piece * 1000)) + " ms");
      r->prepareToRecord();
      r->setIsSmart(true);
      r->record();
      advance(kStop);
      const float clock = r->currentTime();
      r->stop();
      EXPECT_FALSE(r->isFailed()) << r->failureReason();
      const testsupport::Decoded d = testsupport::decode(r->recordURL());
      EXPECT_TRUE(d.ok) << r->recordURL();
      EXPECT_NEAR(d.seconds(), clock, 0.1) << "the clock at Stop against the take";
      const std::vector<testsupport::Stretch> heard = testsupport::soundingStretches(d, 0.3);
      std::string where;
      for (const auto& h : heard) where += " " + std::to_string(h.from) + "-" + std::to_string(h.to);
      SCOPED_TRACE("the take of " + std::to_string(d.seconds()) + " s sounds at" + where);
      EXPECT_EQ(heard.size(), speech.bursts.size());
      if (heard.size() != speech.bursts.size()) continue;
      EXPECT_LE(heard[0].from, 0.05) << "the burst under way at the press is kept from the press on";
      for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_NEAR(heard[i].length(), speech.bursts[i].length(), 0.06) << "burst " << i << " is not whole";
        // The hold: the rest of the burst's last buffer, its first quiet buffer and 2 s more;
        // before the next burst, what that burst's first buffer holds ahead of it.
        const bool last = i + 1 == heard.size();
        const double quiet = (last ? d.seconds() : heard[i + 1].from) - heard[i].to;
        EXPECT_GE(quiet, 2.0) << "after burst " << i;
        EXPECT_LE(quiet, last ? 3.1 : 3.6) << "after burst " << i;
      }
    }
  }
}

TEST_F(RecorderTest, theTimedWindowDropsInputBeforeItsBeginAndStopsOnceAtItsEnd) {
  auto r = make(7);
  r->prepareToRecord();
  NSDate now = NSDate::date();
  r->startWithBeginTime(now.dateByAddingTimeInterval(5), now.dateByAddingTimeInterval(15));
  r->record();
  advance(2.0);
  EXPECT_NEAR(r->currentTime(), -3.0, 1e-3) << "negative until the begin time";
  advance(18.0);
  EXPECT_EQ(log->events, (std::vector<std::string>{"record", "pause", "stop"}));
  EXPECT_TRUE(log->stoppedOnMain);
  // The gate acts per buffer (0.5 s): the buffer ending at the begin time is written, and the one
  // that reaches the end is written whole.
  EXPECT_NEAR(probedDuration(r->recordURL()), 10.5, 1e-3);
  EXPECT_EQ(r->stopReason(), "The timed recording ended.");
}

TEST_F(RecorderTest, aTimedWindowFromThePastWritesAtOnceAndOneWithoutEndNeverStops) {
  auto r = make(7);
  r->prepareToRecord();
  NSDate now = NSDate::date();
  r->startWithBeginTime(now.dateByAddingTimeInterval(-60), now.dateByAddingTimeInterval(-60));
  r->record();
  advance(4.0);
  EXPECT_NEAR(r->currentTime(), 4.0, 1e-3);
  EXPECT_EQ(log->events, (std::vector<std::string>{"record"}));
  r->stop();
  EXPECT_NEAR(probedDuration(r->recordURL()), 4.0, 1e-3);
}

TEST_F(RecorderTest, pauseAndStopTwiceAreHarmlessAndPausedTimeIsNotRecorded) {
  auto r = make(7);
  r->prepareToRecord();
  r->record();
  advance(1.0);
  r->pause();
  r->pause();
  advance(5.0);
  EXPECT_NEAR(r->currentTime(), 1.0, 1e-3);
  r->record();
  advance(1.0);
  r->stop();
  auto size = fs::file_size(r->recordURL());
  r->stop();
  r->onCrash();
  r->record();
  EXPECT_EQ(log->events, (std::vector<std::string>{"record", "pause", "record", "pause", "stop"}));
  EXPECT_EQ(fs::file_size(r->recordURL()), size);
  EXPECT_NEAR(probedDuration(r->recordURL()), 2.0, 1e-3);
}

TEST_F(RecorderTest, statusesComeWhenTheShownTimeOrLevelChangesAndTheAverageFollowsTheInput) {
  auto r = make(7);
  r->setLevelResolution(1.0f / 300);  // a bar of 300 pixels
  r->prepareToRecord();
  EXPECT_EQ(log->ticks, 1) << "one status when the take is prepared";
  r->record();
  advance(3.0);
  // 5 % of the level and 95 % of the previous average every 0.01 s: close to the RMS of a 0.5 sine.
  EXPECT_NEAR(r->averagePower(), 0.5 / std::sqrt(2.0), 0.01);
  EXPECT_NEAR(r->recordPeakPower(), 0.5, 0.01);
  std::string trace;
  for (const auto& s : log->statuses) trace += std::to_string(s.time) + ":" + std::to_string(s.average) + " ";
  auto count = [&](double from, double to) {
    return std::count_if(log->statuses.begin(), log->statuses.end(),
                         [&](const EventLog::Status& s) { return s.time >= from && s.time < to; });
  };
  // While the average rises it is told about every 0.05 s, each status showing a higher level,
  // never two within 0.047 s unless a new second came.
  EXPECT_GE(count(0, 0.5), 9) << trace;
  for (size_t i = 2; i < log->statuses.size(); ++i) {
    const auto &a = log->statuses[i - 1], &b = log->statuses[i];
    if (std::trunc(a.time) == std::trunc(b.time)) {
      EXPECT_GE(b.time - a.time, 0.047 - 1e-4) << trace;
    }
    if (b.time < 0.5) {
      EXPECT_GT(b.average, a.average) << trace;
    }
  }
  // Once the average holds to within a pixel, only the running time's seconds are told, each as it comes.
  EXPECT_LE(count(1.5, 3.0), 2) << trace;
  for (double second : {1.0, 2.0}) EXPECT_EQ(count(second, second + 0.011), 1) << second << " s\n" << trace;
  r->pause();
  int paused = log->ticks;
  advance(1.0);
  EXPECT_EQ(log->ticks, paused);
  EXPECT_EQ(r->averagePower(), 0.0f);
  r->stop();
  EXPECT_EQ(log->ticks, paused + 1) << "one last status at stop";
}

TEST_F(RecorderTest, aStepInTheInputIsToldWithTheFragmentThatCarriesIt) {
  // The input steps from 0.05 to 0.8 at 1 s: the average takes 5 % of the step in the first
  // fragment, the peak all of it.
  struct Case {
    const char* name;
    bool smart;
    float rise;
  };
  for (const Case c : {Case{"the average", false, 0.02f}, Case{"the peak in smart mode", true, 0.5f}}) {
    SCOPED_TRACE(c.name);
    VirtualInputSource source = VirtualInputSource::tone(440, 0.05);
    source.levels = {{0, 0.05}, {1.0, 0.8}};
    VirtualInputDevice::setSource(source);
    log->statuses.clear();
    auto r = make(7);
    r->setIsSmart(c.smart);
    r->setSmartPeakPower(0.01f);
    r->prepareToRecord();
    r->record();
    advance(1.2);
    r->stop();
    std::optional<EventLog::Status> before, after;
    for (const auto& s : log->statuses) {
      const float shown = c.smart ? s.peak : s.average;
      if (s.time < 1.0) before = s;
      else if (!after && before && shown > (c.smart ? before->peak : before->average) + c.rise) after = s;
    }
    ASSERT_TRUE(before && after);
    EXPECT_LE(after->time, 1.02) << "told " << after->time - 1.0 << " s after the step";
  }
}

TEST_F(RecorderTest, aDelegateSetDuringATakeGetsTheStatusFromThen) {
  // Without a delegate nothing is told; one that arrives while recording hears the status at the
  // next fragment, and the changes from then on.
  auto r = make(7);
  r->setDelegate(std::weak_ptr<RecorderDelegate>());
  r->record();
  advance(0.5);
  EXPECT_EQ(log->ticks, 0);
  r->setDelegate(log);
  advance(0.015);
  ASSERT_EQ(log->ticks, 1);
  EXPECT_NEAR(log->statuses[0].time, 0.51, 0.006);
  EXPECT_NEAR(log->statuses[0].average, r->averagePower(), 0.02) << "the level it had meanwhile";
  advance(0.6);
  EXPECT_GE(log->ticks, 3) << "the rising level and the first second";
  r->stop();
}

TEST_F(RecorderTest, interruptionsPauseAndResumeOnlyWhenAskedAndWhenRecording) {
  struct Case {
    bool recordingWhenBegan;
    uint64_t endOptions;
    bool resumes;
  };
  for (Case c : {Case{true, AVAudioSessionInterruptionOptionShouldResume, true}, Case{true, 0, false},
                 Case{false, AVAudioSessionInterruptionOptionShouldResume, false}}) {
    SCOPED_TRACE(std::to_string(c.recordingWhenBegan) + "/" + std::to_string(c.endOptions));
    log->events.clear();
    testsupport::TempDir folder;
    auto r = make(7, folder.path());
    r->record();
    advance(1.0);
    if (!c.recordingWhenBegan) r->pause();
    AVAudioSession::sharedInstance().postInterruption(AVAudioSessionInterruptionTypeBegan);
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(r->isRecording());
    advance(1.0);
    AVAudioSession::sharedInstance().postInterruption(AVAudioSessionInterruptionTypeEnded, c.endOptions);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(r->isRecording(), c.resumes);
    std::vector<std::string> expected{"record", "pause", "interruption"};
    if (!c.recordingWhenBegan) expected = {"record", "pause", "interruption"};
    if (c.resumes) expected.insert(expected.end(), {"record", "resume"});
    EXPECT_EQ(log->events, expected);
    r->stop();
  }
}

TEST_F(RecorderTest, fortyEightHoursInTheBackgroundDropBuffersAndPauseOnce) {
  auto r = make(7);
  r->record();
  advance(1.0);
  NSNotificationCenter::defaultCenter().postNotificationName("UIApplicationDidEnterBackgroundNotification");
  advance(1.0);  // still within the limit: written
  NSDate::setNowProviderForTesting([] { return testsupport::kPinnedNow + RunLoop::main().now() + 172800; });
  advance(3.0);
  EXPECT_EQ(log->events, (std::vector<std::string>{"record", "pause", "interruption"}));
  r->stop();
  EXPECT_NEAR(probedDuration(r->recordURL()), 2.0, 1e-3);
}

TEST_F(RecorderTest, theBoostRaisesTheInputOnlyDuringItsTakeAndGivesTheUsersLevelBack) {
  auto& session = AVAudioSession::sharedInstance();
  auto gain = [&] { return session.inputGain(); };
  // Off: no take touches the level, not at set-up, record, a device change or the end.
  auto plain = make(7);
  plain->record();
  session.postRouteChange(AVAudioSessionRouteChangeReasonNewDeviceAvailable, nullptr);
  advance(0.5);
  EXPECT_FLOAT_EQ(gain(), 0.5f);
  plain->stop();
  EXPECT_FLOAT_EQ(gain(), 0.5f);

  // On: raised from record to stop (a pause is still the take), then the user's level is back.
  struct Case {
    float userLevel;       // the mixer's level before the take
    bool onBeforeRecord;   // the boost chosen before the take started, else during it
    const char* ending;    // how the take ends
  };
  for (const Case& c : {Case{0.5f, true, "stop"}, Case{0.3f, false, "stop"}, Case{0.3f, true, "quit"},
                        Case{0.7f, false, "boost off"}}) {
    SCOPED_TRACE(std::string(c.ending) + " from " + std::to_string(c.userLevel));
    session.setInputGain(c.userLevel);  // a change in the mixer between takes is kept
    auto r = make(7);
    if (c.onBeforeRecord) r->setInputGainEnabled(true);
    EXPECT_FLOAT_EQ(gain(), c.userLevel) << "nothing before the take";
    r->record();
    if (!c.onBeforeRecord) r->setInputGainEnabled(true);
    EXPECT_FLOAT_EQ(gain(), 1.0f);
    advance(0.5);
    r->pause();
    session.postRouteChange(AVAudioSessionRouteChangeReasonCategoryChange, nullptr);
    RunLoop::main().runUntilIdle();
    EXPECT_FLOAT_EQ(gain(), 1.0f);
    r->record();
    if (std::string(c.ending) == "quit") {
      NSNotificationCenter::defaultCenter().postNotificationName("UIApplicationWillTerminateNotification");
      EXPECT_TRUE(r->isStoped());
    } else if (std::string(c.ending) == "boost off") {
      r->setInputGainEnabled(false);
      EXPECT_FLOAT_EQ(gain(), c.userLevel) << "given back at once";
      r->stop();
    } else {
      r->stop();
    }
    EXPECT_FLOAT_EQ(gain(), c.userLevel);
  }
}

TEST_F(RecorderTest, markersRoundTripThroughEveryTaggedRecordingAndOthersStayUntouched) {
  for (int setting = 0; setting <= 8; ++setting) {
    testsupport::TempDir folder;
    auto r = make(setting, folder.path());
    r->record();
    advance(1.0);
    r->stop();
    const std::string path = r->recordURL();
    SCOPED_TRACE(path);
    EXPECT_TRUE(MarkerText::parse(ID3Tags::shared().commentWithPath(path)).empty()) << "a new take has none";
    std::vector<MarkerItem> markers(2);
    markers[0].setTime(0.75);
    markers[0].setName("Chorus");
    markers[1].setTime(0.25);
    bool tagged = ID3Tags::shared().supportsComment(fs::path(path).extension().string().substr(1));
    std::string before = testsupport::readFile(path);
    EXPECT_EQ(ID3Tags::shared().updateComment(MarkerText::format(markers), path), tagged);
    auto back = MarkerText::parse(ID3Tags::shared().commentWithPath(path));
    if (tagged) {
      ASSERT_EQ(back.size(), 2u);
      EXPECT_DOUBLE_EQ(back[0].time(), 0.25);
      EXPECT_EQ(back[1].name(), std::optional<std::string>("Chorus"));
      EXPECT_TRUE(audiofixtures::probe(path).ok);
    } else {
      EXPECT_TRUE(back.empty());
      EXPECT_EQ(testsupport::readFile(path), before);
    }
  }
}

TEST_F(RecorderTest, aTakeKilledAfterThreeSecondsIsStillReadable) {
  // WAV keeps every second written; CAF's lossless buffers hold about 2.4 s of this tone, so it
  // keeps the buffers that filled before the kill.
  struct Case {
    int setting;
    double atLeast;
  };
  for (Case c : {Case{7, 2.95}, Case{4, 1.0}}) {
    int setting = c.setting;
    testsupport::TempDir folder;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Records three seconds, tells the parent where, and waits to be killed.
      auto r = Recorder::createInstanceWithPath(folder.path().string(), setting);
      r->record();
      RunLoop::main().advance(3.0);
      const std::string& url = r->recordURL();
      if (write(ready[1], url.data(), url.size()) != ssize_t(url.size())) _exit(4);
      close(ready[1]);
      for (;;) pause();
    }
    close(ready[1]);
    std::string path;
    char chunk[512];
    for (ssize_t n; (n = read(ready[0], chunk, sizeof chunk)) > 0;) path.append(chunk, size_t(n));
    close(ready[0]);
    ASSERT_FALSE(path.empty());
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    auto probe = audiofixtures::probe(path);
    ASSERT_TRUE(probe.ok) << path;
    EXPECT_GE(probe.duration, c.atLeast) << path;
    EXPECT_LE(probe.duration, 3.0 + 1e-3) << path;
  }
}

namespace {

// A folder the recorder cannot write: read-only for an ordinary user, a read-only mount for root.
bool makeUnwritable(const fs::path& folder) {
  if (geteuid() != 0) return chmod(folder.c_str(), 0555) == 0;
  return mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
}

}  // namespace

TEST_F(RecorderTest, aReadOnlyFolderFailsTheTakeBeforeItStartsAndSaysWhy) {
  fs::path folder = dir.path() / "locked";
  fs::create_directory(folder);
  if (!makeUnwritable(folder)) SKIP_WITHOUT_SERVICE() << "cannot make a folder read-only here";
  for (int setting : {7, 0, 8}) {  // the audio-file service, LAME, AMR
    log->events.clear();
    NSLogCapture capture;
    auto r = make(setting, folder);
    r->prepareToRecord();
    r->record();
    advance(1.0);
    r->stop();
    EXPECT_TRUE(r->isFailed()) << setting;
    EXPECT_EQ(log->events, (std::vector<std::string>{"fail"})) << setting;
    EXPECT_TRUE(log->failure.find("Read-only file system") != std::string::npos ||
                log->failure.find("Permission denied") != std::string::npos)
        << log->failure;
    EXPECT_EQ(capture.count("Recording failed"), 1u);
    EXPECT_EQ(capture.lines().size(), 1u) << "a failed creation is logged once";
    EXPECT_FALSE(fs::exists(r->recordURL()));
  }
  if (geteuid() == 0) umount2(folder.c_str(), MNT_DETACH);
  else chmod(folder.c_str(), 0755);
}

TEST_F(RecorderTest, aFullDiskStopsTheTakeAsFailedAndKeepsWhatWasWritten) {
  for (int setting : {7, 0}) {  // WAV through the audio-file service, MP3 through raw writes
    SCOPED_TRACE(setting);
    log->events.clear();
    fs::path folder = dir.path() / ("small" + std::to_string(setting));
    fs::create_directory(folder);
    testsupport::SmallDisk disk(folder);
    NSLogCapture capture;
    auto r = make(setting, folder);
    r->record();
    advance(30.0);
    ASSERT_TRUE(r->isFailed());
    EXPECT_TRUE(log->failedAtStop) << "the failure is known before the stop is reported";
    EXPECT_EQ(log->events, (std::vector<std::string>{"record", "fail", "pause", "stop"}));
    if (disk.mounted()) EXPECT_NE(log->failure.find("No space left on device"), std::string::npos) << log->failure;
    else EXPECT_FALSE(log->failure.empty());
    r->stop();
    EXPECT_EQ(log->events.size(), 4u);
    EXPECT_GT(probedDuration(r->recordURL()), 0.5);
  }
}
