// Frame times of the drawing layer: a full redraw of the default window (the sample screen at
// 1180 × 820 points, 2× pixels) and the redraw of a 200-row table after scrolling by one row.
// Goal: a full redraw under 8 ms.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "app/SampleScreen.h"
#include "bench/RenderSurface.h"
#include "platform/render/ViewRenderer.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Pixels per point, passed both to each RenderSurface and to renderWindow so the surface and the
// drawing agree on size.
constexpr double kScale = 2;

void FullRedrawOfTheDefaultWindow(benchmark::State& state) {
  ViewRenderer::installDesktopServices();
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 1180, 820));
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1180, 820));
  window->setRootViewController(SampleScreen::make(1180));
  RenderSurface s(1180, 820, kScale);
  ViewRenderer::renderWindow(s.cr, *window, kScale);  // first layout and glyph caches
  for (auto _ : state) {
    ViewRenderer::renderWindow(s.cr, *window, kScale);
    // Flushing inside the loop makes Cairo finish any pending drawing to the surface, so each
    // timed iteration includes it.
    cairo_surface_flush(s.surface);
  }
}
BENCHMARK(FullRedrawOfTheDefaultWindow)->Unit(benchmark::kMillisecond);

// Serves 200 rows from one reuse identifier, "Row": a dequeued cell is refilled, otherwise a new
// Subtitle cell is made.
class Rows : public UITableViewDataSource {
 public:
  NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return 200; }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& table, const NSIndexPath& ip) override {
    auto cell = table.dequeueReusableCellWithIdentifier("Row");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, "Row");
    cell->textLabel()->setText("Recording " + std::to_string(ip.row + 1));
    // Minutes are 10 + row % 50, so they always have two digits: row 0 gives 3:10, row 49 gives
    // 3:59, row 50 gives 3:10 again.
    cell->detailTextLabel()->setText("14 March 2026 · 3:" + std::to_string(10 + ip.row % 50));
    cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    return cell;
  }
};

void RedrawOfATableScrolledByOneRow(benchmark::State& state) {
  ViewRenderer::installDesktopServices();
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
  auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 390, 844), UITableViewStyle::Plain);
  auto rows = std::make_shared<Rows>();
  table->setDataSource(rows);
  table->setRowHeight(56);
  window->addSubview(table);
  RenderSurface s(390, 844, kScale);
  // Untimed first render, as in the full-window benchmark, so the loop only measures redraws after
  // a scroll.
  ViewRenderer::renderWindow(s.cr, *window, kScale);
  double y = 0;
  for (auto _ : state) {
    // Each iteration scrolls by one 56-point row; past the last full screen (200 × 56 − 844 =
    // 10356) it wraps to 0, e.g. 185 × 56 = 10360 resets.
    y += 56;
    if (y > 200 * 56 - 844) y = 0;
    table->setContentOffset({0, y});
    ViewRenderer::renderWindow(s.cr, *window, kScale);
    cairo_surface_flush(s.surface);
  }
}
BENCHMARK(RedrawOfATableScrolledByOneRow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
