// Frame time of the playback panel's position slider carrying 200 markers while it plays: each
// frame the position moves (a status update), the slider is laid out and the window redrawn at 2×
// pixels; once with the bubble hidden (playing) and once shown (while the thumb is dragged).
// Goal: well under a 60 Hz frame (16 ms); marker images are laid out only when the width changes.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "library/Helper.h"
#include "platform/render/ViewRenderer.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "screens/MarkerScrubber.h"

namespace {

constexpr double kScale = 2;
constexpr double kDuration = 3600;

struct TimeText : MarkerScrubberDataSource {
  std::optional<std::string> stringForValue(MarkerScrubber&, float value) override {
    return Helper::shared().displayTime(value);
  }
};

void SliderWith200MarkersDuringPlayback(benchmark::State& state) {
  size_t count = static_cast<size_t>(state.range(0));
  bool bubble = state.range(1) != 0;
  ViewRenderer::installDesktopServices();
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 390, 266));
  UIScreen::mainScreen().setScale(kScale);
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 266));
  auto slider = MarkerScrubber::create();
  auto times = std::make_shared<TimeText>();
  slider->setDataSource(times);
  slider->setIsShowAbRepeatButton(true);
  slider->setIsShowMarkersButton(true);
  slider->setMaximumValue(kDuration);
  auto markers = std::make_shared<std::vector<MarkerItem>>(count);
  for (size_t i = 0; i < markers->size(); ++i) (*markers)[i].setTime(kDuration * (i + 0.5) / markers->size());
  slider->setMarkers(markers);
  slider->setFrame(CGRectMake(16, 60, 358, 44));
  window->addSubview(slider);
  if (bubble) slider->showPopUpViewAnimated(false);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(390 * kScale), int(266 * kScale));
  cairo_t* cr = cairo_create(surface);
  ViewRenderer::renderWindow(cr, *window, kScale);
  float position = 0;
  for (auto _ : state) {
    position += 0.5f;
    if (position > kDuration) position = 0;
    slider->setValue(position);
    ViewRenderer::renderWindow(cr, *window, kScale);
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
// Markers 0 is the slider's own cost, for comparison.
BENCHMARK(SliderWith200MarkersDuringPlayback)
    ->Args({0, 0})
    ->Args({200, 0})
    ->Args({200, 1})
    ->ArgNames({"markers", "bubble"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
