// A take recorded through the window from a sound server of the test's own, whose default source is
// a null sink's monitor fed in real time: a 500 Hz tone while recording, a 1200 Hz tone only while
// paused (started once the pause shows, ended before Resume is clicked). The take, decoded with
// ffmpeg, must hold no moment of the pause's tone and last the time between the clicks, less the
// pause. And a recording played through the window while that server goes away.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/AppWindow.h"
#include "tests/app/LibraryWindowTest.h"
#include "tests/app/X11Window.h"
#include "tests/support/Skips.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeCode.h"
#include "tests/support/WavHeader.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::ViewTree;

constexpr double kSpokenHz = 500, kPauseHz = 1200;
constexpr int kRate = 16000;  // the decoded take's rate

void writeToneWav(const std::string& path, double frequency, double seconds) {
  const auto frames = uint32_t(seconds * 48000);
  std::string s = wavheader::header(48000, 1, 16, 1, frames * 2);
  for (uint32_t n = 0; n < frames; ++n) {
    const auto v = int16_t(std::lround(0.5 * 32767 * std::sin(2 * M_PI * frequency * n / 48000)));
    s.push_back(char(uint16_t(v) & 0xff));
    s.push_back(char(uint16_t(v) >> 8));
  }
  testsupport::writeFile(path, s);
}

// The take's first channel at 16 kHz, decoded by ffmpeg; empty when it could not.
std::vector<float> decodeWithFfmpeg(const fs::path& file, const fs::path& raw) {
  const std::string command = "ffmpeg -loglevel error -y -i '" + file.string() + "' -ac 1 -ar " +
                              std::to_string(kRate) + " -f f32le '" + raw.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  const std::string bytes = testsupport::readFile(raw);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// A tone's amplitude over samples [from, to) (Goertzel).
double level(const std::vector<float>& s, double frequency, size_t from, size_t to) {
  const double w = 2 * M_PI * frequency / kRate, c = 2 * std::cos(w);
  double a = 0, b = 0;
  for (size_t i = from; i < to; ++i) {
    const double x = s[i] + c * a - b;
    b = a;
    a = x;
  }
  const double power = a * a + b * b - c * a * b;
  return 2 * std::sqrt(std::max(0.0, power)) / double(to - from);
}

class RecordPauseProgram : public testsupport::LibraryWindowTest {
 protected:
  bool clearAway(const ViewTree& t) override { return declineReviewPrompt(t); }
};

double secondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

TEST_F(RecordPauseProgram, ATakePausedWhileTheSourceChangesToneHoldsNoneOfThePause) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  testsupport::TempDir serverFolder;
  testsupport::PulseServer server(serverFolder.path(), {"module-null-sink sink_name=feed rate=48000 channels=1"});
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  const std::string setSource = "PULSE_SERVER='" + server.address() + "' pactl set-default-source feed.monitor";
  ASSERT_EQ(std::system(setSource.c_str()), 0) << setSource;
  const std::string spoken = (dir.path() / "spoken.wav").string(), paused = (dir.path() / "paused.wav").string();
  writeToneWav(spoken, kSpokenHz, 20);
  writeToneWav(paused, kPauseHz, 20);
  auto keeper = testsupport::keepSinkRunning(server.address(), "feed");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past the idle sink's block

  start({}, {{"MURMELIO_AUDIO", "pulse"}, {"PULSE_SERVER", server.address()}});
  if (IsSkipped() || HasFatalFailure()) return;

  constexpr double kPart = 2.0, kPause = 2.5;
  auto feed = testsupport::feedSignal(server.address(), "feed", spoken);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the feed is heard
  const auto recorded = clickImage("large_record");
  std::this_thread::sleep_for(std::chrono::duration<double>(kPart));
  const auto pausedAt = clickImage("large_pause");
  expectTree([](const ViewTree& t) { return t.findImage("large_record") != nullptr; }, "the pause shows");
  // The pause's tone plays only inside the pause, with 0.15 s to spare at each side.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  feed = testsupport::feedSignal(server.address(), "feed", paused);
  std::this_thread::sleep_for(std::chrono::duration<double>(kPause - 0.3));
  feed = testsupport::feedSignal(server.address(), "feed", spoken);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const auto resumed = clickImage("large_record");
  std::this_thread::sleep_for(std::chrono::duration<double>(kPart));
  const auto stopped = clickImage("large_stop");
  std::set<std::string> taken;
  ASSERT_TRUE(testsupport::AppWindow::waitUntil(
      [&] { return !(taken = testsupport::filesIn(documents())).empty(); }, 30))
      << "no take was filed\n" << app->program().output();
  const fs::path take = documents() / *taken.begin();
  // The file is finished once its length stops changing.
  uintmax_t size = 0;
  testsupport::AppWindow::waitUntil([&] {
    const uintmax_t now = fs::file_size(take);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return now > 0 && now == (size = fs::file_size(take));
  }, 30);
  feed.reset();

  const std::vector<float> s = decodeWithFfmpeg(take, dir.path() / "take.raw");
  ASSERT_FALSE(s.empty()) << "ffmpeg could not decode " << take;
  const double length = double(s.size()) / kRate;
  const double expected = secondsBetween(recorded, pausedAt) + secondsBetween(resumed, stopped);
  EXPECT_NEAR(length, expected, 0.25) << take << ": " << length << " s for " << expected << " s recorded";
  // Windows of 50 ms: the pause's tone is in none, the recorded tone in most.
  const size_t window = kRate / 20;
  int spokenWindows = 0, windows = 0;
  double worstPause = 0, worstAt = 0;
  for (size_t at = 0; at + window <= s.size(); at += window, ++windows) {
    if (level(s, kSpokenHz, at, at + window) > 0.1) ++spokenWindows;
    if (double l = level(s, kPauseHz, at, at + window); l > worstPause) worstPause = l, worstAt = double(at) / kRate;
  }
  EXPECT_LT(worstPause, 0.05) << "the pause's tone is in the take at " << worstAt << " s";
  EXPECT_GT(spokenWindows, windows * 8 / 10) << "the recorded tone fills the take";
}

// Voice activation: the level bar shows the live peak of a 0.5 tone, in the warning colour while
// the threshold slider is dragged above it and in another once dragged below, judged from the
// window's pixels on the bar's row (away from the slider's thumb) soon after each drag. The level
// holds still meanwhile, so only the drag itself can recolour the bar.
TEST_F(RecordPauseProgram, DraggingTheThresholdPastTheLevelRecoloursTheLevelBar) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  testsupport::TempDir serverFolder;
  testsupport::PulseServer server(serverFolder.path(), {"module-null-sink sink_name=feed rate=48000 channels=1"});
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  const std::string setSource = "PULSE_SERVER='" + server.address() + "' pactl set-default-source feed.monitor";
  ASSERT_EQ(std::system(setSource.c_str()), 0) << setSource;
  const std::string tone = (dir.path() / "tone.wav").string();
  writeToneWav(tone, kSpokenHz, 30);
  auto keeper = testsupport::keepSinkRunning(server.address(), "feed");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past the idle sink's block
  start({}, {{"MURMELIO_AUDIO", "pulse"}, {"PULSE_SERVER", server.address()}});
  if (IsSkipped() || HasFatalFailure()) return;
  auto feed = testsupport::feedSignal(server.address(), "feed", tone);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the feed is heard

  ViewTree tree = expectTree([](const ViewTree& t) { return t.findImage("smart_record") != nullptr; }, "the voice item");
  ASSERT_TRUE(app->click(*tree.findImage("smart_record")));
  clickImage("large_record");
  tree = expectTree([](const ViewTree& t) { return t.findText("UISlider", "") && t.findImage("large_pause"); },
                    "the threshold slider of a running take");
  ASSERT_TRUE(tree.findText("UIProgressView", "")) << tree.dump();
  const testsupport::ViewNode bar = *tree.findText("UIProgressView", "");
  // Pixels of the bar's row in the warning colour (255, 149, 0) and in any other colour but the
  // track's (its last column: the level never fills the bar), away from the thumb at `thumbX`.
  struct Row {
    int warning = 0, other = 0;
  };
  auto row = [&](int thumbX) {
    const testsupport::WindowPixels picture = testsupport::windowPixels(app->display(), app->windowId());
    Row r;
    const int end = std::min(bar.x + bar.width, picture.width);  // the frame may pass the window's edge
    if (end - bar.x < 100 || picture.height <= bar.y) return r;
    const uint32_t track = picture.at(bar.x + bar.width * 19 / 20, bar.y);  // the level stays below 0.9
    for (int x = bar.x; x < end; ++x) {
      if (std::abs(x - thumbX) < 24) continue;
      const uint32_t p = picture.at(x, bar.y);
      const int red = int(p >> 16 & 0xff), green = int(p >> 8 & 0xff), blue = int(p & 0xff);
      if (std::abs(red - 255) < 24 && std::abs(green - 149) < 24 && blue < 24) ++r.warning;
      else if (p != track) ++r.other;
    }
    return r;
  };
  auto dragTo = [&](double fraction) {
    tree = app->tree();
    const testsupport::ViewNode* s = tree.findText("UISlider", "");
    if (!s) return -1000;
    const auto thumb = s->word("thumb").value_or("0,0");
    const int fromX = std::stoi(thumb), y = std::stoi(thumb.substr(thumb.find(',') + 1));
    EXPECT_TRUE(app->drag(fromX, y, s->x + int(fraction * (s->width - 1)), y));
    // Where the thumb stopped (the threshold is kept inside its range).
    tree = app->tree();
    s = tree.findText("UISlider", "");
    return s ? std::stoi(s->word("thumb").value_or("-1000")) : -1000;
  };
  Row r = row(-1000);
  ASSERT_TRUE(testsupport::AppWindow::waitUntil(
      [&] {
        r = row(-1000);
        return r.warning + r.other > bar.width / 4;
      },
      5))
      << "the tone's peak shows: " << r.warning << " + " << r.other << " pixels";
  for (const auto& [fraction, above] : std::vector<std::pair<double, bool>>{{0.97, true}, {0.03, false}, {0.97, true}}) {
    SCOPED_TRACE(above ? "threshold above the level" : "threshold below the level");
    const int thumbX = dragTo(fraction);
    const bool shown = testsupport::AppWindow::waitUntil([&] {
      r = row(thumbX);
      // A few columns at the fill's end blend its colour with the track's.
      return above ? r.warning > 100 && r.other < 10 : r.other > 100 && r.warning < 10;
    }, 0.3);
    EXPECT_TRUE(shown) << r.warning << " warning pixels, " << r.other << " others on the bar's row; thumb at " << thumbX;
  }
  clickImage("large_stop");
}

const testsupport::ViewNode* positionSlider(const ViewTree& tree) { return tree.findText("MarkerScrubber", ""); }

// The playback panel's position as a fraction of the recording, or -1.
double positionFraction(const ViewTree& tree) {
  const testsupport::ViewNode* node = positionSlider(tree);
  return node ? node->fraction() : -1;
}

// Played through the window, a recording whose sound server goes away (killed) shows stopped where
// it was: the play button back, the position kept, not put back to the start as at its end.
TEST_F(RecordPauseProgram, ARecordingWhoseSoundServerGoesAwayShowsStoppedWhereItWas) {
  SKIP_UNDER_SANITIZERS() << "played against the sound server only in the plain build";
  testsupport::TempDir serverFolder;
  testsupport::PulseServer server(serverFolder.path());
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  fs::create_directories(documents());
  writeToneWav((documents() / "Tone.wav").string(), 440, 20);
  start({}, {{"MURMELIO_AUDIO", "pulse"}, {"PULSE_SERVER", server.address()}});
  if (IsSkipped() || HasFatalFailure()) return;

  // The first click shows the recording in the playback panel, the second plays it.
  ViewTree tree = expectRow("Tone");
  ASSERT_TRUE(app->click(*testsupport::nameLabel(tree, "Tone")));
  tree = expectTree([](const ViewTree& t) { return positionFraction(t) == 0 && t.findImage("large_play"); },
                    "the playback panel shows the recording");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(app->click(*testsupport::nameLabel(tree, "Tone")));
  expectTree([](const ViewTree& t) { return positionFraction(t) > 0.03 && t.findImage("large_pause"); },
             "the recording plays");
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(kill(server.pid(), SIGKILL), 0);
  tree = expectTree([](const ViewTree& t) { return positionFraction(t) > 0 && t.findImage("large_play"); },
                    "the panel shows it stopped where it was");
  ASSERT_FALSE(HasFailure());
  const double stoppedAt = positionFraction(tree);
  EXPECT_LT(stoppedAt, 0.5);
  // It stays so: no end of the recording follows (that would put the position back to 0).
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  tree = app->tree();
  EXPECT_TRUE(tree.findImage("large_play")) << tree.dump();
  EXPECT_NEAR(positionFraction(tree), stoppedAt, 0.005) << tree.dump();
  quit();
}

}  // namespace
