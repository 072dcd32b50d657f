// The library home's list at 10,000 recordings in one folder (sparse 3 s WAV takes):
//  - launch to the first drawn list: the library load, the home with its device folder list made
//    and embedded, and the first full draw of a 390 × 844 window at 2×; median of several runs;
//  - scrolling: the redraw of the list after it moved by one row (60 points), as a frame time.
// Run it on a quiet machine: the cores are shared.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/RenderSurface.h"
#include "tests/support/WavHeader.h"
#include "browser/RecordsViewController.h"
#include "library/RecordsManager.h"
#include "platform/render/ViewRenderer.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRecordings = 10000;
constexpr double kScale = 2;

// A fresh data home with kRecordings mono 16-bit WAVs of 3 s; the samples are a hole of zeros.
fs::path makeLibrary() {
  char pattern[] = "/tmp/murmelio-bench-home-XXXXXX";
  fs::path home = mkdtemp(pattern);
  setenv("MURMELIO_HOME", home.c_str(), 1);
  const fs::path docs = home / "Documents";
  fs::create_directories(docs);
  const uint32_t bytes = 16000 * 2 * 3;
  const std::string header = wavheader::monoPcm16(16000, bytes);
  for (int i = 0; i < kRecordings; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Take %05d.wav", i);
    int fd = open((docs / name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) continue;
    if (write(fd, header.data(), header.size()) < 0) perror("write");
    if (ftruncate(fd, static_cast<off_t>(header.size() + bytes)) < 0) perror("ftruncate");
    close(fd);
  }
  return home;
}

struct Screen {
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<RecordsViewController> list;
};

// The device folder list as the home embeds it, in a phone-sized window, drawn once.
Screen firstDrawnList(RenderSurface& surface) {
  RecordsManager::shared().resetForTesting();
  RecordsManager::shared().loadRecords();
  Screen screen;
  screen.window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
  screen.list = RecordsViewController::create();
  screen.list->setParentItem(RecordsManager::shared().localRoot());
  screen.window->setRootViewController(screen.list);
  screen.list->loadData();
  ViewRenderer::renderWindow(surface.cr, *screen.window, kScale);
  cairo_surface_flush(surface.surface);
  return screen;
}

fs::path& libraryHome() {
  static fs::path home = makeLibrary();
  return home;
}

void LaunchToFirstDrawnList(benchmark::State& state) {
  libraryHome();
  ViewRenderer::installDesktopServices();
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 390, 844));
  RenderSurface surface(390, 844, kScale);
  for (auto _ : state) {
    auto screen = firstDrawnList(surface);
    benchmark::DoNotOptimize(screen.list->tableView()->numberOfRowsInSection(0));
  }
  state.counters["rows"] = kRecordings;
}
BENCHMARK(LaunchToFirstDrawnList)->Unit(benchmark::kMillisecond)->Iterations(5);

void ScrollFrameThroughTheList(benchmark::State& state) {
  libraryHome();
  ViewRenderer::installDesktopServices();
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 390, 844));
  RenderSurface surface(390, 844, kScale);
  auto screen = firstDrawnList(surface);
  auto table = screen.list->tableView();
  double y = 0;
  const double end = kRecordings * 60.0 - 844;
  for (auto _ : state) {
    y += 60;
    if (y > end) y = 0;
    table->setContentOffset({0, y});
    ViewRenderer::renderWindow(surface.cr, *screen.window, kScale);
    cairo_surface_flush(surface.surface);
  }
}
BENCHMARK(ScrollFrameThroughTheList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(libraryHome(), ec);
  return 0;
}
