// The players heard for real: a PulseAudio server of the test's own (a null sink in a private
// runtime folder) plays a 1 s tone through each player while the sink's monitor is recorded; the
// recording's onset-to-offset length and pitch are checked, at rate 1 and 2. Skipped where the
// server cannot start, and in sanitizer builds (the sound server's timing is the point here).
#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AmrFixtures.h"
#include "AudioFixtures.h"
#include "audio/AMRPlayer.h"
#include "audio/ApplePlayer.h"
#include "audio/PlayingCenter.h"
#include "library/RecordItem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioServices.h"
#include "tests/support/ChildResult.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WavHeader.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MURMELIO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MURMELIO_SANITIZED 1
#endif
#endif
#ifdef MURMELIO_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

namespace {

constexpr const char* kSink = "murmelio_test";
constexpr uint32_t kRate = 48000;

// `pulseaudio -n` with only a native socket and a null sink, in a runtime folder of its own.
class PrivatePulse {
 public:
  ~PrivatePulse() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // `sinkOptions`: more arguments of the null sink (e.g. its sample format).
  bool start(std::string* why, const std::string& sinkOptions = "") {
    const std::string dir = dir_.path().string();
    socket_ = dir + "/native";
    std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                                     "--disable-shm=yes", "--log-target=stderr",
                                     "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_,
                                     "-L", std::string("module-null-sink sink_name=") + kSink + " rate=48000 channels=1 " +
                                               sinkOptions};
    std::vector<std::string> env = {"HOME=" + dir, "XDG_RUNTIME_DIR=" + dir, "PULSE_RUNTIME_PATH=" + dir + "/runtime",
                                    "PULSE_STATE_PATH=" + dir + "/state", "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir + "/log").c_str(), O_WRONLY | O_CREAT, 0600);
    int r = posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) {
      pid_ = -1;
      *why = "pulseaudio could not be started (Debian package pulseaudio)";
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        *why = "pulseaudio exited: " + testsupport::readFile(dir_ / "log");
        return false;
      }
      if (connectable()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *why = "pulseaudio did not open its socket";
    return false;
  }
  std::string server() const { return "unix:" + socket_; }

 private:
  bool connectable() const {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_.c_str());
    bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) close(fd);
    return ok;
  }
  testsupport::TempDir dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

// Records the null sink's monitor on a thread of its own.
class MonitorRecorder {
 public:
  bool start(const std::string& server, std::string* why) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
    // Pieces of 10 ms: the null sink then runs at that latency (by default it would render in
    // blocks of seconds, and a player that starts meanwhile waits for the block to end).
    pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), kRate / 100 * sizeof(float)};
    int error = 0;
    stream_ = pa_simple_new(server.c_str(), "test", PA_STREAM_RECORD, (std::string(kSink) + ".monitor").c_str(),
                            "monitor", &spec, nullptr, &attr, &error);
    if (!stream_) {
      *why = pa_strerror(error);
      return false;
    }
    thread_ = std::thread([this] {
      std::vector<float> block(kRate / 100);
      while (!stop_) {
        if (pa_simple_read(stream_, block.data(), block.size() * sizeof(float), nullptr) < 0) break;
        {
          std::lock_guard lock(mutex_);
          samples_.insert(samples_.end(), block.begin(), block.end());
          arrivals_.push_back(std::chrono::steady_clock::now());
        }
        heard_.notify_all();
      }
    });
    return true;
  }
  // Blocks until `done` holds for the samples heard so far, or `seconds` passed (a watchdog).
  bool waitUntil(const std::function<bool(const std::vector<float>&)>& done, double seconds) {
    std::unique_lock lock(mutex_);
    return heard_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return done(samples_); });
  }
  // When the first sample louder than `level` arrived (each block of 10 ms is stamped as it is
  // read); nullopt when none did.
  std::optional<std::chrono::steady_clock::time_point> firstLouderThan(float level) {
    std::lock_guard lock(mutex_);
    const size_t block = kRate / 100;
    for (size_t i = 0; i < samples_.size(); ++i)
      if (std::fabs(samples_[i]) > level) return arrivals_[i / block];
    return std::nullopt;
  }
  std::vector<float> stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (stream_) pa_simple_free(stream_);
    stream_ = nullptr;
    return samples_;
  }
  ~MonitorRecorder() { stop(); }

 private:
  pa_simple* stream_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable heard_;
  std::vector<float> samples_;
  std::vector<std::chrono::steady_clock::time_point> arrivals_;  // one per block read
};

// Sends this process's playback to `server` and starts recording its monitor, which runs before
// anything plays: a tenth of a second heard. "" or why not.
std::string listenTo(const std::string& server, MonitorRecorder& monitor) {
  setenv("PULSE_SERVER", server.c_str(), 1);
  setenv("MURMELIO_AUDIO", "pulse", 1);
  std::string why;
  if (!monitor.start(server, &why)) return "the monitor could not record: " + why;
  if (!monitor.waitUntil([](const std::vector<float>& heard) { return heard.size() >= kRate / 10; }, 10.0))
    return "the monitor heard nothing";
  return "";
}

struct Tone {
  double seconds = 0;    // how long it sounded between onset and offset
  double frequency = 0;  // from the zero crossings between them
};

// The span where 10 ms windows are louder than -26 dBFS, how long the tone sounded in it, and the
// pitch from the rising zero crossings of the windows inside it that carry the tone at full level.
// A loaded machine may leave gaps in the stream (the server plays silence until the late data
// comes, then plays all of it): each window counts for its share of the full level's power, so a
// gap adds nothing to the length, and it does not count for the pitch either.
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
  size_t crossings = 0, counted = 0;
  for (size_t w = first + window; w + window < last; w += window) {
    if (levels[w / window] < 0.8 * full) continue;
    for (size_t i = w + 1; i < w + window; ++i)
      if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
    counted += window - 1;
  }
  tone.frequency = counted ? double(crossings) / (double(counted) / kRate) : 0;
  return tone;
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
  MonitorRecorder monitor;
  if (std::string why = listenTo(server, monitor); !why.empty()) return fail(why);
  std::shared_ptr<Player> player;
  if (file.ends_with(".amr")) player = AMRPlayer::create(file);
  else player = ApplePlayer::create(file);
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
  if (kSanitized) GTEST_SKIP() << "played for real only in the plain build";
  PrivatePulse pulse;
  std::string why;
  if (!pulse.start(&why)) GTEST_SKIP() << "no PulseAudio server of our own: " << why;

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
    EXPECT_NEAR(heard.tone.frequency, 440, 15);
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
};

RampHeard playRampWithPauseAndSeek(const std::string& server, const std::string& file) {
  RampHeard r;
  auto fail = [&](const std::string& why) {
    std::snprintf(r.why, sizeof r.why, "%s", why.c_str());
    return r;
  };
  MonitorRecorder monitor;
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
  long previous = -2;
  for (size_t i = 0; i < heard.size(); ++i) {
    if (heard[i] == 0) continue;
    const long n = rampIndex(heard[i]);
    if (i == pauseAt) {
      r.lastBeforePause = previous;
      r.pauseSlip = n - (previous + 1);
    }
    if (n != previous + 1 && !(i == pauseAt && std::labs(r.pauseSlip) <= kServerSlack)) {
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
  if (kSanitized) GTEST_SKIP() << "played for real only in the plain build";
  PrivatePulse pulse;
  std::string why;
  if (!pulse.start(&why, "format=float32le")) GTEST_SKIP() << "no PulseAudio server of our own: " << why;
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
                       << r.shownAtPause << ", before the seek " << r.shownBeforeSeek;
  EXPECT_LE(r.runFirst[0], kServerSlack) << "the start was cut off";
  // The seek came once the shown time reached 1 s. The position counts the server's buffer down by
  // the clock, so a server that stalls on a loaded machine is heard up to its stall behind it.
  EXPECT_GE(r.runLast[0] / rate, 1.0 - 0.05);
  EXPECT_NEAR(r.runFirst[1] / rate, 1.5, 0.001);
  EXPECT_EQ(r.runLast[1], long(kRampFrames) - 1) << "the end was cut off";
  // What was shown is what was heard: at the pause (the server's buffer waits unheard), and up to
  // the seek (what the server held of the old place is dropped).
  ASSERT_GE(r.lastBeforePause, 0) << "no pause was heard";
  EXPECT_LE(std::labs(r.pauseSlip), kServerSlack);
  EXPECT_NEAR(r.shownAtPause, r.lastBeforePause / rate, 0.03);
  EXPECT_NEAR(r.shownLater, r.shownAtPause, 0.005);
  EXPECT_NEAR(r.runLast[0] / rate, r.shownBeforeSeek, 0.03);
  EXPECT_GE(r.shownAfterSeek, 1.5);
  EXPECT_LT(r.shownAfterSeek, 1.53);
  EXPECT_EQ(r.finished, 1);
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
  MonitorRecorder monitor;
  std::string why;
  if (!monitor.start(server, &why)) return fail("the monitor could not record: " + why);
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
  if (kSanitized) GTEST_SKIP() << "played for real only in the plain build";
  PrivatePulse pulse;
  std::string why;
  if (!pulse.start(&why)) GTEST_SKIP() << "no PulseAudio server of our own: " << why;
  testsupport::TempDir dir;
  ASSERT_TRUE(audiofixtures::writeTone((dir / "tone.m4a").string(), 2.0));
  amrfixtures::AmrBuilder().speech(7, 100, 440, 0.5).write(dir / "tone.amr");
  constexpr double kBound = 0.15;
  const struct {
    const char* file;
    float rate;
    double lead;  // how far the position may run ahead of the clock: the AMR player shows its read
                  // position, up to three buffers and the output's own ahead
  } cases[] = {{"tone.m4a", 1.0f, 0.05}, {"tone.m4a", 1.5f, 0.05}, {"tone.amr", 1.0f, 0.8}, {"tone.amr", 1.5f, 0.8}};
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
  MonitorRecorder monitor;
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
  if (kSanitized) GTEST_SKIP() << "played for real only in the plain build";
  PrivatePulse pulse;
  std::string why;
  if (!pulse.start(&why)) GTEST_SKIP() << "no PulseAudio server of our own: " << why;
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
