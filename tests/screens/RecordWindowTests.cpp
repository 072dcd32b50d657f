// The recording panel in a real window on a private X server while a take runs on the virtual
// microphone and clock: how many frames the server is sent (counted by the server itself) and what
// the level bar shows in them.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "audio/Recorder.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/VirtualInputDevice.h"
#include "platform/render/WindowHost.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIWindow.h"
#include "screens/RecordViewController.h"
#include "tests/screens/ScreensFixture.h"
#include "tests/screens/WindowFrames.h"
#include "tests/support/Skips.h"
#include "tests/support/XvfbServer.h"

namespace {

// Points the environment at the private server for as long as it lives.
class DisplayVariable {
 public:
  explicit DisplayVariable(const std::string& display) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
      if (const char* value = std::getenv(name)) saved_.push_back({name, value});
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  ~DisplayVariable() {
    unsetenv("DISPLAY");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

class RecordWindowTest : public ScreensTest {};

// The level fades in slowly (0.1 of the full amplitude a second) from 0.2 s to 1 s of the take,
// steps up at 1 s and down again at 2 s. While the level moves the status ticks every 0.01 s and
// the window draws at most 30 frames a second; while it only drifts, as in the fade, a tick comes
// every 0.08 s, and so does a frame at most.
TEST_F(RecordWindowTest, ATakeIsDrawnAtMostThirtyTimesASecondFewerWhileTheLevelHoldsAndItsLevelBarFollowsTheInput) {
  testsupport::XvfbServer server;
  if (server.display().empty()) SKIP_WITHOUT_SERVICE() << "no Xvfb could be started here";
  DisplayVariable display(server.display());
  constexpr double kFade = 0.2, kUp = 1.0, kDown = 2.0, kEnd = 3.0;
  VirtualInputSource source = VirtualInputSource::tone(440, 0.05);
  source.levels = {{0, 0.05}};
  for (double t = kFade; t < kUp - 1e-9; t += 0.01) source.levels.push_back({t, 0.05 + 0.1 * (t - kFade)});
  source.levels.insert(source.levels.end(), {{kUp, 0.8}, {kDown, 0.05}});
  VirtualInputDevice::setSource(source);

  WindowHost host("record", WindowHost::kPhoneSize);
  std::string error;
  ASSERT_TRUE(host.open(&error)) << error;
  launchApp();
  auto panel = ControllerFactory::recordViewController();
  host.setWindow(delegate_->window());
  RunLoop& loop = RunLoop::main();
  for (int i = 0; i < 3; ++i) {  // the window is shown and drawn whole
    loop.runUntilIdle();
    host.waitForEvents(0);
  }
  testsupport::WindowFrames frames(host.sdlWindow());
  ASSERT_EQ(frames.error(), "");
  frames.changed();

  // The bar's row in window pixels; its drawn length is how many of them show the level's colour
  // (the theme's tint).
  auto bar = panel->progressView()->progressView();
  const CGRect r = bar->convertRectToView(bar->bounds(), nullptr);
  const int x = int(r.origin.x * host.scale()), y = int(r.origin.y * host.scale());
  const int width = int(r.size.width * host.scale());
  ASSERT_GT(width, 100);
  ASSERT_TRUE(bar->progressTintColor());
  const UIColor tint = *bar->progressTintColor();
  auto drawnLength = [&] {
    int length = 0;
    for (uint32_t p : frames.row(x, y, width)) {
      const int dr = int(p >> 16 & 0xff) - int(tint.red() * 255), dg = int(p >> 8 & 0xff) - int(tint.green() * 255),
                db = int(p & 0xff) - int(tint.blue() * 255);
      length += dr * dr + dg * dg + db * db < 24 * 24;
    }
    return length;
  };
  ASSERT_EQ(drawnLength(), 0) << "no level before the take";

  ASSERT_TRUE(UITestDriver::tap(panel->recordButton()));
  UITestDriver::pump();
  ASSERT_TRUE(panel->isRecording());
  struct Frame {
    double time;  // of the take when it was drawn
    int length;
  };
  std::vector<Frame> shown;
  const double start = loop.now();
  while (loop.now() - start < kEnd) {
    loop.advance(0.01);
    host.waitForEvents(0);
    if (!frames.changed()) continue;
    const double time = panel->recorder()->currentTime();
    shown.push_back({time, drawnLength()});
  }
  ASSERT_TRUE(panel->isRecording());
  std::string trace;
  for (const Frame& f : shown) trace += std::to_string(f.time) + ":" + std::to_string(f.length) + " ";
  auto framesIn = [&](double from, double to) {
    return std::count_if(shown.begin(), shown.end(), [&](const Frame& f) { return f.time >= from && f.time < to; });
  };
  // The status changes a hundred times a second: the meter and the time need no more than thirty
  // frames, and stay smooth with twenty while the level moves (the 0.3 s after each step).
  EXPECT_LE(framesIn(0, kEnd), long(kEnd * 30)) << trace;
  for (double step : {kUp, kDown}) {
    EXPECT_LE(framesIn(step, step + 0.3), 0.3 * 30 + 1) << "after the step at " << step << " s\n" << trace;
    EXPECT_GE(framesIn(step, step + 0.3), 0.3 * 20) << "after the step at " << step << " s\n" << trace;
  }
  // The fade moves the bar by a pixel every few hundredths of a second, but at most a frame every
  // 0.08 s shows it, and the bar still follows it.
  const double fadeFrom = kFade + 0.1;
  EXPECT_LE(framesIn(fadeFrom, kUp), (kUp - fadeFrom) / 0.08 + 1) << "during the fade\n" << trace;
  EXPECT_GE(framesIn(fadeFrom, kUp), (kUp - fadeFrom) / 0.08 - 2) << "during the fade\n" << trace;

  // The last frame before a step, and the frames up to 0.1 s after it: the bar grew (shrank) there.
  auto before = [&](double step) -> std::optional<Frame> {
    std::optional<Frame> last;
    for (const Frame& f : shown)
      if (f.time < step) last = f;
    return last;
  };
  auto within = [&](double step, auto&& moved) {
    for (const Frame& f : shown)
      if (f.time >= step && f.time <= step + 0.1 && moved(f.length)) return true;
    return false;
  };
  const auto low = before(kUp), high = before(kDown), faded = before(fadeFrom);
  ASSERT_TRUE(low && high && faded) << trace;
  EXPECT_GT(low->length, faded->length + 5) << "the bar grew with the fade\n" << trace;
  EXPECT_GT(high->length, low->length + width / 10) << "a louder input draws a longer bar\n" << trace;
  EXPECT_TRUE(within(kUp, [&](int length) { return length > low->length + width / 20; })) << trace;
  EXPECT_TRUE(within(kDown, [&](int length) { return length < high->length - width / 20; })) << trace;
  panel->stopRecord();
  UITestDriver::pump();
  host.setWindow(nullptr);
}

}  // namespace
