// The recording panel in a real window on a private X server while a take runs on the virtual
// microphone and clock: how many frames the server is sent (counted by the server itself) and what
// the level bar and the running time show in them.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/Recorder.h"
#include "library/Helper.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/VirtualInputDevice.h"
#include "platform/render/TextLayout.h"
#include "platform/render/WindowHost.h"
#include "platform/uikit/TextMeasurer.h"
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

// The level steps up at 1 s of the take and down again at 2 s, then holds; the input delivers a
// fragment every 0.01 s.
TEST_F(RecordWindowTest, ATakeIsDrawnAtMostThirtyTimesASecondAndOnlyForTheTimeOnceItsLevelBarHolds) {
  testsupport::XvfbServer server;
  if (server.display().empty()) SKIP_WITHOUT_SERVICE() << "no Xvfb could be started here";
  DisplayVariable display(server.display());
  constexpr double kUp = 1.0, kDown = 2.0, kHolds = 3.3, kEnd = 4.5;
  VirtualInputSource source = VirtualInputSource::tone(440, 0.05);
  source.levels = {{0, 0.05}, {kUp, 0.8}, {kDown, 0.05}};
  VirtualInputDevice::setSource(source);

  WindowHost host("record", WindowHost::kPhoneSize);
  std::string error;
  ASSERT_TRUE(host.open(&error)) << error;
  // Text is laid out with the fonts it is drawn with, as the application does.
  TextMeasurer::setCurrent(std::make_shared<PangoTextMeasurer>());
  struct RestoreMeasurer {
    ~RestoreMeasurer() { TextMeasurer::setCurrent(nullptr); }
  } restoreMeasurer;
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
  // The leftmost column of the running time's text, in window pixels: the first in a box around
  // the label that differs from the box's left edge.
  auto label = panel->timeLabel();
  const CGRect t = label->convertRectToView(label->bounds(), nullptr);
  const int tx = int((t.origin.x - 10) * host.scale()), tw = int((t.size.width + 20) * host.scale());
  const int ty = int(t.origin.y * host.scale()), th = int(t.size.height * host.scale());
  auto timeLeft = [&] {
    int left = tw;
    for (int row = ty; row < ty + th; ++row) {
      const std::vector<uint32_t> pixels = frames.row(tx, row, tw);
      for (int i = 1; i < int(pixels.size()) && i < left; ++i)
        if ((pixels[i] & 0xffffff) != (pixels[0] & 0xffffff)) left = i;
    }
    return left;
  };

  ASSERT_TRUE(UITestDriver::tap(panel->recordButton()));
  UITestDriver::pump();
  ASSERT_TRUE(panel->isRecording());
  struct Frame {
    double time;  // of the take when it was drawn
    int length;
    int timeLeft;
    std::string text;  // the running time
  };
  std::vector<Frame> shown;
  const double start = loop.now();
  while (loop.now() - start < kEnd) {
    loop.advance(0.01);
    host.waitForEvents(0);
    if (!frames.changed()) continue;
    const double time = panel->recorder()->currentTime();
    shown.push_back({time, drawnLength(), timeLeft(), label->text()});
  }
  ASSERT_TRUE(panel->isRecording());
  auto framesBetween = [&](double from, double to) {
    return std::count_if(shown.begin(), shown.end(), [&](const Frame& f) { return f.time >= from && f.time < to; });
  };
  // While the level moves (the two seconds from the first step) the input changes a hundred times
  // a second: the meter needs no more than thirty frames a second, and stays smooth with sixteen.
  // Once the bar holds, only the time's seconds are drawn.
  EXPECT_LE(framesBetween(kUp, kUp + 2), 2 * 30) << "frames in 2 s";
  EXPECT_GE(framesBetween(kUp, kUp + 0.5), 8) << "frames in the 0.5 s after the step";
  EXPECT_LE(framesBetween(kHolds, kEnd), 2) << "frames while the level holds";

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
  std::string trace;
  for (const Frame& f : shown) trace += std::to_string(f.time) + ":" + std::to_string(f.length) + " ";
  // The running time's digits have one width: its centred text starts where it started.
  std::set<std::string> texts;
  for (const Frame& f : shown) {
    texts.insert(f.text);
    EXPECT_EQ(f.timeLeft, shown.front().timeLeft) << f.text << " against " << shown.front().text;
  }
  EXPECT_GE(texts.size(), 5u) << "the time ran";
  // Each second is drawn within 0.05 s of its start.
  for (int second = 1; second < int(kEnd); ++second) {
    const std::string text = Helper::shared().displayTime(second);
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const Frame& f) {
      return f.text == text && f.time >= second && f.time <= second + 0.05;
    })) << text << "\n" << trace;
  }
  const auto low = before(kUp), high = before(kDown);
  ASSERT_TRUE(low && high) << trace;
  EXPECT_GT(high->length, low->length + width / 10) << "a louder input draws a longer bar\n" << trace;
  EXPECT_TRUE(within(kUp, [&](int length) { return length > low->length + width / 20; })) << trace;
  EXPECT_TRUE(within(kDown, [&](int length) { return length < high->length - width / 20; })) << trace;
  panel->stopRecord();
  UITestDriver::pump();
  host.setWindow(nullptr);
}

}  // namespace
