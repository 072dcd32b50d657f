// Scrolling a library folder list, frame by frame: a folder of 10,000 recordings against one of 200.
//
// One data home holds both folders of small WAV takes (a quarter second each). Each folder
// is shown by the library's own folder list (RecordsViewController with its RecordCells) in a window
// of its own, of the same size. A frame is what the window host does after a wheel step: the list's
// offset moves by one step, the main queue runs (durations read off the main thread arrive there),
// the window is laid out and drawn whole to an off-screen surface at 2× pixels. The list scrolls
// down and, at its end, back up.
//
// Frames are timed in CPU time of the main thread (the machine is shared, wall time is not
// comparable). The two lists take turns in blocks of frames (interleaved repetitions, the order
// alternating), so both see the same machine. Printed: ms per frame (median and 95th percentile)
// for each list and the ratio 10,000 / 200 of the medians and of the 95th percentiles.
//
// Usage: bench_list_scroll [--repetitions N] [--frames N] [--step POINTS] [--size WxH]
#include <cairo.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/WavHeader.h"
#include "browser/RecordsViewController.h"
#include "library/DurationReader.h"
#include "library/RecordsManager.h"
#include "platform/foundation/ProcessEnd.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/ViewRenderer.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"

namespace fs = std::filesystem;

namespace {

constexpr double kScale = 2;
constexpr int kManyRows = 10000;
constexpr int kFewRows = 200;

// `count` mono 16-bit 8 kHz WAVs of a quarter second of silence in `folder` (4 KB each).
void writeTakes(const fs::path& folder, int count) {
  fs::create_directories(folder);
  const uint32_t bytes = 8000 * 2 / 4;
  std::string file = wavheader::monoPcm16(8000, bytes);
  file.append(bytes, '\0');
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Take %05d.wav", i);
    int fd = open((folder / name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) continue;
    if (write(fd, file.data(), file.size()) != ssize_t(file.size())) perror("write");
    close(fd);
  }
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  return v[i];
}

// One folder's list in a window of its own, and the off-screen surface its frames are drawn to.
struct ListWindow {
  std::string name;
  int rows = 0;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<RecordsViewController> list;
  cairo_surface_t* surface = nullptr;
  double direction = 1;
  std::vector<double> frameMs;

  ~ListWindow() {
    if (surface) cairo_surface_destroy(surface);
  }

  // What the window host does for a frame after input: lay out, draw the whole window.
  void draw() {
    window->layoutIfNeeded();
    cairo_t* cr = cairo_create(surface);
    ViewRenderer::renderWindowChanges(cr, *window, kScale, true);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }

  // One wheel step down (up once the end was reached), the main queue, then the frame.
  void frame(double step) {
    const double start = threadCpuMs();
    auto table = list->tableView();
    const double lo = table->minimumContentOffset().y, hi = table->maximumContentOffset().y;
    double y = table->contentOffset().y + direction * step;
    if (y > hi || y < lo) {
      direction = -direction;
      y = std::clamp(table->contentOffset().y + direction * step, lo, hi);
    }
    table->setContentOffset({0, y});
    RunLoop::main().runUntilIdle();
    draw();
    frameMs.push_back(threadCpuMs() - start);
  }
};

std::unique_ptr<ListWindow> openList(const std::string& name, int rows, const RecordItem::Ptr& folder, CGSize size) {
  auto l = std::make_unique<ListWindow>();
  l->name = name;
  l->rows = rows;
  l->window = std::make_shared<UIWindow>(CGRectMake(0, 0, size.width, size.height));
  l->list = RecordsViewController::create();
  l->list->setParentItem(folder);
  l->window->setRootViewController(l->list);
  l->list->loadData();
  l->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(size.width * kScale), int(size.height * kScale));
  l->draw();
  return l;
}

RecordItem::Ptr childNamed(const RecordItem::Ptr& folder, const std::string& name) {
  for (const auto& child : folder->children())
    if (child->displayFilename() == name) return child;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 12, frames = 60;
  double step = 24;  // points: a wheel notch glides over a few frames
  CGSize size{390, 844};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--repetitions") repetitions = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--frames") frames = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--step") step = std::max(1.0, std::atof(argv[i + 1]));
    else if (a == "--size") std::sscanf(argv[i + 1], "%lfx%lf", &size.width, &size.height);
    else {
      std::fprintf(stderr, "usage: %s [--repetitions N] [--frames N] [--step POINTS] [--size WxH]\n", argv[0]);
      return 2;
    }
  }

  char pattern[] = "/tmp/murmelio-bench-scroll-XXXXXX";
  const fs::path home = mkdtemp(pattern);
  setenv("MURMELIO_HOME", home.c_str(), 1);
  writeTakes(home / "Documents" / "Many", kManyRows);
  writeTakes(home / "Documents" / "Few", kFewRows);

  ViewRenderer::installDesktopServices();
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, size.width, size.height));
  UIScreen::mainScreen().setScale(kScale);
  RecordsManager::shared().loadRecords();
  auto root = RecordsManager::shared().localRoot();
  auto many = root ? childNamed(root, "Many") : nullptr;
  auto few = root ? childNamed(root, "Few") : nullptr;
  if (!many || !few) {
    std::fprintf(stderr, "bench_list_scroll: the library did not load its two folders\n");
    return 1;
  }
  std::vector<std::unique_ptr<ListWindow>> lists;
  lists.push_back(openList("10000 rows", kManyRows, many, size));
  lists.push_back(openList("200 rows", kFewRows, few, size));
  for (auto& l : lists) {
    if (l->list->tableView()->numberOfRowsInSection(0) != l->rows) {
      std::fprintf(stderr, "bench_list_scroll: %s shows %ld rows\n", l->name.c_str(),
                   long(l->list->tableView()->numberOfRowsInSection(0)));
      return 1;
    }
    for (int i = 0; i < frames; ++i) l->frame(step);  // warm-up: caches, first cells
    l->frameMs.clear();
  }

  std::printf("Scrolling a library folder list by %.0f points a frame, %gx%g points at 2x, %d repetitions of %d frames\n",
              step, size.width, size.height, repetitions, frames);
  std::printf("%-4s %18s %18s\n", "rep", "10000 rows (ms)", "200 rows (ms)");
  for (int rep = 0; rep < repetitions; ++rep) {
    std::vector<double> blockMedian(lists.size());
    for (size_t k = 0; k < lists.size(); ++k) {
      auto& l = *lists[rep % 2 ? lists.size() - 1 - k : k];
      const size_t first = l.frameMs.size();
      for (int i = 0; i < frames; ++i) l.frame(step);
      std::vector<double> block(l.frameMs.begin() + std::ptrdiff_t(first), l.frameMs.end());
      blockMedian[size_t(&l == lists[0].get() ? 0 : 1)] = percentile(block, 0.5);
    }
    std::printf("%-4d %18.2f %18.2f\n", rep + 1, blockMedian[0], blockMedian[1]);
    std::fflush(stdout);
  }
  const double m0 = percentile(lists[0]->frameMs, 0.5), m1 = percentile(lists[1]->frameMs, 0.5);
  const double p0 = percentile(lists[0]->frameMs, 0.95), p1 = percentile(lists[1]->frameMs, 0.95);
  std::printf("ms per frame (main thread CPU)   median   95th pct\n");
  std::printf("  %-28s %8.2f %10.2f\n", lists[0]->name.c_str(), m0, p0);
  std::printf("  %-28s %8.2f %10.2f\n", lists[1]->name.c_str(), m1, p1);
  std::printf("  %-28s %8.2f %10.2f\n", "ratio 10000 / 200", m1 > 0 ? m0 / m1 : 0, p1 > 0 ? p0 / p1 : 0);

  std::fflush(stdout);
  // The reads still under way report to the lists: they finish before the lists go.
  DurationReader::shared().waitUntilIdle(30);
  lists.clear();
  std::error_code ec;
  fs::remove_all(home, ec);
  ProcessEnd::runBeforeExit();  // the search index's worker stops before the statics it uses go
  return 0;
}
