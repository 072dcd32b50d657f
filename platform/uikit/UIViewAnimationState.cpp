/*
 * Tracks animated view properties so the drawing layer can show in-between values while the model
 * changes at once. begin pushes a block onto a stack; the record functions, called while a block
 * is open and recording is not suspended, note each property's old value in the innermost block.
 * commit pops that block and turns each entry into a running animation keyed by the view's
 * address, heading for the model value at commit time. presentation interpolates the running
 * entries on the main loop's clock, and runningCount prunes the ones that have ended.
 */
#include "platform/uikit/UIViewAnimationState.h"

#include <algorithm>
#include <map>
#include <variant>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/CAAnimation.h"
#include "platform/uikit/DisplayInvalidation.h"
#include "platform/uikit/UIView.h"

namespace {

using Property = UIViewAnimationState::Property;

// The raw address serves as both the duplicate check and the running map's key; the weak pointer
// tells whether the view still exists.
struct Recorded {
  std::weak_ptr<UIView> view;
  const UIView* key;
  Property property;
  CAValue from;
};

struct Block {
  double duration, delay;
  std::vector<Recorded> recorded;
};

struct Running {
  std::weak_ptr<UIView> view;
  Property property;
  CAValue from, to;
  double start, duration;
};

std::vector<Block> gBlocks;
int gSuspended = 0;
// A multimap keyed by view address; commit keeps at most one entry per view and property.
std::multimap<const UIView*, Running> gRunning;

double now() { return RunLoop::main().now(); }

CAValue modelValue(const UIView& v, Property p) {
  switch (p) {
    case Property::Alpha: return double(v.alpha());
    case Property::Center: return v.center();
    case Property::Size: return v.bounds().size;
    case Property::Transform: return v.transform();
    case Property::BackgroundColor: return v.backgroundColor().value_or(UIColor::clearColor());
  }
  return 0.0;
}

void record(UIView& view, Property p, CAValue from) {
  // With no open block, or while suspended, changes are not recorded, so they show at once.
  if (gBlocks.empty() || gSuspended > 0) return;
  auto& list = gBlocks.back().recorded;
  // The first change wins: alpha set 1 to 0.5 to 0 in one block animates from 1.
  for (const auto& r : list)
    if (r.key == &view && r.property == p) return;
  list.push_back({view.weak_from_this(), &view, p, std::move(from)});
}

void prune(double t) {
  for (auto it = gRunning.begin(); it != gRunning.end();) {
    if (it->second.view.expired() || t >= it->second.start + it->second.duration) it = gRunning.erase(it);
    else ++it;
  }
}

}  // namespace

void UIViewAnimationState::begin(double duration, double delay) { gBlocks.push_back({duration, delay, {}}); }

void UIViewAnimationState::commit() {
  if (gBlocks.empty()) return;
  Block block = std::move(gBlocks.back());
  gBlocks.pop_back();
  // A zero or negative duration drops the recorded entries, so the new values show at once.
  if (block.duration <= 0) return;
  // Example: at now 10 with delay 0.5 and duration 2, the animation starts at 10.5, ends at 12.5,
  // and the wake-up is scheduled 2.5 later.
  double start = now() + std::max(0.0, block.delay);
  for (auto& r : block.recorded) {
    auto view = r.view.lock();
    if (!view) continue;
    // This is the model value after every change in the block.
    CAValue to = modelValue(*view, r.property);
    // A property already moving starts from where it is drawn now.
    for (auto [it, end] = gRunning.equal_range(r.key); it != end;) {
      if (it->second.property == r.property) it = gRunning.erase(it);
      else ++it;
    }
    gRunning.insert({r.key, Running{r.view, r.property, r.from, to, start, block.duration}});
  }
  // Requests a redraw so the first moving frame gets drawn.
  DisplayInvalidation::invalidate();
  // One wake-up at the end, so the last frame (the model values) is drawn.
  RunLoop::main().schedule(std::max(0.0, start + block.duration - now()), 0, [] { DisplayInvalidation::invalidate(); });
}

void UIViewAnimationState::suspend() { ++gSuspended; }
void UIViewAnimationState::resume() { gSuspended = std::max(0, gSuspended - 1); }
bool UIViewAnimationState::isRecording() { return !gBlocks.empty() && gSuspended == 0; }

void UIViewAnimationState::recordAlpha(UIView& v, CGFloat from) { record(v, Property::Alpha, double(from)); }
void UIViewAnimationState::recordCenter(UIView& v, CGPoint from) { record(v, Property::Center, from); }
void UIViewAnimationState::recordSize(UIView& v, CGSize from) { record(v, Property::Size, from); }
void UIViewAnimationState::recordTransform(UIView& v, CGAffineTransform from) { record(v, Property::Transform, from); }
void UIViewAnimationState::recordBackgroundColor(UIView& v, const std::optional<UIColor>& from) {
  // An absent colour is recorded as clear, the same value modelValue returns.
  record(v, Property::BackgroundColor, from.value_or(UIColor::clearColor()));
}

std::optional<UIViewPresentation> UIViewAnimationState::presentation(const UIView& view) {
  auto [it, end] = gRunning.equal_range(&view);
  if (it == end) return std::nullopt;
  static const auto ease = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut);
  double t = now();
  UIViewPresentation p;
  bool any = false;
  for (; it != end; ++it) {
    const Running& r = it->second;
    // Ended entries are skipped here and are removed only by prune.
    if (t >= r.start + r.duration) continue;
    // While the delay lasts, progress is 0 and the old value is drawn; at start 10 with duration
    // 2, time 11 feeds 0.5 into the easing curve.
    double progress = t <= r.start ? 0 : ease->progress((t - r.start) / r.duration);
    CAValue v = CAValueInterpolate(r.from, r.to, progress);
    any = true;
    switch (r.property) {
      case Property::Alpha: p.alpha = std::get<double>(v); break;
      case Property::Center: p.center = std::get<CGPoint>(v); break;
      case Property::Size: p.size = std::get<CGSize>(v); break;
      case Property::Transform: p.transform = std::get<CGAffineTransform>(v); break;
      case Property::BackgroundColor: p.backgroundColor = std::get<UIColor>(v); break;
    }
  }
  // When every entry has ended, the model values are drawn.
  if (!any) return std::nullopt;
  return p;
}

size_t UIViewAnimationState::runningCount() {
  prune(now());
  return gRunning.size();
}

void UIViewAnimationState::resetForTesting() {
  gBlocks.clear();
  gSuspended = 0;
  gRunning.clear();
}
