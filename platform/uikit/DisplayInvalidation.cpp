#include "platform/uikit/DisplayInvalidation.h"

#include <atomic>
#include <mutex>

#include "platform/uikit/DisplayDamage.h"

namespace {
std::atomic<bool> gWhole{true};  // the first frame is always drawn whole
std::atomic<bool> gPending{true};
std::atomic<unsigned long> gCount{0};

// The views and areas reported since the last take (main thread; the lock only orders them
// against take()).
std::mutex gMutex;
std::vector<CGRect> gAreas;
std::vector<std::weak_ptr<UIView>> gViews;
std::vector<DisplayDamage::ChangedLayer> gLayers;
std::vector<DisplayDamage::ChangedPart> gParts;
unsigned long gFrame = 0;

// Past this many reports since the last take the next frame is drawn whole and the reports are
// dropped: a window that draws rarely (or never: the headless host) keeps no list that grows with
// every change, and drawing everything costs no more than walking that many areas.
constexpr size_t kMaxReports = 4096;

// With gMutex held, before a report is added.
void makeRoom() {
  if (gAreas.size() + gViews.size() + gLayers.size() + gParts.size() < kMaxReports) return;
  gWhole.store(true, std::memory_order_release);
  std::vector<CGRect>().swap(gAreas);
  std::vector<std::weak_ptr<UIView>>().swap(gViews);
  std::vector<DisplayDamage::ChangedLayer>().swap(gLayers);
  std::vector<DisplayDamage::ChangedPart>().swap(gParts);
}
}  // namespace

void DisplayInvalidation::invalidate() {
  gWhole.store(true, std::memory_order_release);
  gPending.store(true, std::memory_order_release);
  gCount.fetch_add(1, std::memory_order_relaxed);
}

bool DisplayInvalidation::pending() { return gPending.load(std::memory_order_acquire); }

void DisplayInvalidation::clear() { DisplayDamage::take(); }

unsigned long DisplayInvalidation::count() { return gCount.load(std::memory_order_relaxed); }

void DisplayDamage::reportView(const std::weak_ptr<UIView>& view, CGRect drawnArea) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    makeRoom();
    if (!CGRectIsEmpty(drawnArea)) gAreas.push_back(drawnArea);
    if (!view.expired()) gViews.push_back(view);
  }
  gPending.store(true, std::memory_order_release);
  gCount.fetch_add(1, std::memory_order_relaxed);
}

void DisplayDamage::reportViewPart(const std::weak_ptr<UIView>& view, CGRect rect) {
  if (CGRectIsEmpty(rect)) return;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    makeRoom();
    gParts.push_back({view, rect});
  }
  gPending.store(true, std::memory_order_release);
  gCount.fetch_add(1, std::memory_order_relaxed);
}

void DisplayDamage::reportLayer(const CALayer& layer, std::weak_ptr<char> alive, CGRect drawnArea) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    makeRoom();
    if (!CGRectIsEmpty(drawnArea)) gAreas.push_back(drawnArea);
    gLayers.push_back({&layer, std::move(alive)});
  }
  gPending.store(true, std::memory_order_release);
  gCount.fetch_add(1, std::memory_order_relaxed);
}

DisplayDamage::Damage DisplayDamage::take() {
  Damage d;
  std::lock_guard<std::mutex> lock(gMutex);
  ++gFrame;
  gPending.store(false, std::memory_order_release);
  d.whole = gWhole.exchange(false, std::memory_order_acq_rel);
  d.areas.swap(gAreas);
  d.views.swap(gViews);
  d.layers.swap(gLayers);
  d.parts.swap(gParts);
  return d;
}

unsigned long DisplayDamage::frame() { return gFrame; }
