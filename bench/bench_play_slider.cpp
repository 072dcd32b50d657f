// Frame time of the playback panel's position slider during playback: a 390-point slider over a
// 10-minute recording with 200 markers (and, for comparison, none), moved to the next position and
// redrawn each frame (2× pixels), as the player's status updates do. Goal: well under a 16 ms frame.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <vector>

#include "library/MarkerItem.h"
#include "platform/render/ViewRenderer.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "screens/MarkerScrubber.h"

namespace {

constexpr double kScale = 2;

void RedrawOfThePositionSliderWithMarkers(benchmark::State& state) {
  ViewRenderer::installDesktopServices();
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 390, 120));
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 120));
  auto screen = std::make_shared<UIViewController>();
  window->setRootViewController(screen);
  window->makeKeyAndVisible();
  auto slider = MarkerScrubber::create(CGRectMake(16, 50, 358, 34));
  screen->view()->addSubview(slider);
  slider->setIsShowAbRepeatButton(true);
  slider->setIsShowMarkersButton(true);
  slider->setMaximumValue(600);
  auto markers = std::make_shared<std::vector<MarkerItem>>(size_t(state.range(0)));
  for (size_t i = 0; i < markers->size(); ++i) (*markers)[i].setTime(3.0 * double(i));
  slider->setMarkers(markers);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(390 * kScale), int(120 * kScale));
  cairo_t* cr = cairo_create(surface);
  ViewRenderer::renderWindow(cr, *window, kScale);  // first layout and image caches
  float position = 0;
  for (auto _ : state) {
    position += 0.01f;  // one status update
    if (position > 600) position = 0;
    slider->setValue(position);
    ViewRenderer::renderWindow(cr, *window, kScale);
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(RedrawOfThePositionSliderWithMarkers)->Arg(0)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
