/*
 * Evaluates animations at a given time: progressAt maps elapsed seconds to the progress of one
 * pass, through repeats, reversal, fill mode and a timing curve, and valueAt of the basic and
 * keyframe subclasses turns that progress into a value via CAValueInterpolate. CATransaction keeps
 * a stack of open transactions; enlist wraps an animation's completion so it counts down the
 * innermost transaction's Group, whose completion is posted to the main queue once it is committed
 * and its count is zero.
 */
#include "platform/uikit/CAAnimation.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"

namespace {

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Non-template overloads win for same-kind pairs; the template catches every mixed pair and
// returns `a`.
struct Interpolate {
  double t;
  template <class A, class B>
  CAValue operator()(const A& a, const B&) const {
    return a;
  }
  CAValue operator()(double a, double b) const { return lerp(a, b, t); }
  CAValue operator()(CGPoint a, CGPoint b) const { return CGPoint{lerp(a.x, b.x, t), lerp(a.y, b.y, t)}; }
  CAValue operator()(CGSize a, CGSize b) const { return CGSize{lerp(a.width, b.width, t), lerp(a.height, b.height, t)}; }
  CAValue operator()(CGRect a, CGRect b) const {
    return CGRectMake(lerp(a.origin.x, b.origin.x, t), lerp(a.origin.y, b.origin.y, t),
                      lerp(a.size.width, b.size.width, t), lerp(a.size.height, b.size.height, t));
  }
  // Each RGBA channel is interpolated on its own.
  CAValue operator()(const UIColor& a, const UIColor& b) const {
    return UIColor(lerp(a.red(), b.red(), t), lerp(a.green(), b.green(), t), lerp(a.blue(), b.blue(), t),
                   lerp(a.alpha(), b.alpha(), t));
  }
  CAValue operator()(CGAffineTransform a, CGAffineTransform b) const {
    return CGAffineTransform{lerp(a.a, b.a, t), lerp(a.b, b.b, t), lerp(a.c, b.c, t),
                             lerp(a.d, b.d, t), lerp(a.tx, b.tx, t), lerp(a.ty, b.ty, t)};
  }
};

// Animations added while a transaction is open belong to its group; the group's completion runs
// once the transaction is committed and every one of them has ended.
struct Group {
  // Enlisted animations whose completion has not yet run.
  size_t pending = 0;
  bool committed = false;
  std::function<void()> completion;
  void finishIfDone() {
    if (committed && pending == 0 && completion) {
      // Moved out and cleared first, so the block runs at most once; it is posted, not run inside
      // the caller.
      auto run = std::move(completion);
      completion = nullptr;
      dispatch_async_main(std::move(run));
    }
  }
};

struct Transaction {
  double duration = 0.25;
  bool disableActions = false;
  // Shared so that wrapped completions keep the group alive after its transaction is popped.
  std::shared_ptr<Group> group = std::make_shared<Group>();
};
std::vector<Transaction> gTransactions;

}  // namespace

CAValue CAValueInterpolate(const CAValue& a, const CAValue& b, double t) {
  return std::visit(Interpolate{t}, a, b);
}

std::shared_ptr<CAMediaTimingFunction> CAMediaTimingFunction::functionWithName(const std::string& name) {
  if (name == kCAMediaTimingFunctionEaseIn) return std::make_shared<CAMediaTimingFunction>(0.42, 0, 1, 1);
  if (name == kCAMediaTimingFunctionEaseOut) return std::make_shared<CAMediaTimingFunction>(0, 0, 0.58, 1);
  if (name == kCAMediaTimingFunctionEaseInEaseOut) return std::make_shared<CAMediaTimingFunction>(0.42, 0, 0.58, 1);
  if (name == kCAMediaTimingFunctionDefault) return std::make_shared<CAMediaTimingFunction>(0.25, 0.1, 0.25, 1);
  // Any other name, "linear" included, gives the straight curve (0,0)-(1,1).
  return std::make_shared<CAMediaTimingFunction>(0, 0, 1, 1);
}

double CAMediaTimingFunction::progress(double t) const {
  t = std::clamp(t, 0.0, 1.0);
  auto bez = [](double p1, double p2, double s) {
    double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
  };
  // Solve x(s) = t by bisection (x is monotonic for control x in 0...1), then answer y(s).
  double lo = 0, hi = 1, s = t;
  // 40 halvings narrow s to within 2^-40.
  for (int i = 0; i < 40; ++i) {
    s = (lo + hi) / 2;
    if (bez(c1x_, c2x_, s) < t) lo = s;
    else hi = s;
  }
  // For the straight curve x and y share one formula, so the answer equals t.
  return bez(c1y_, c2y_, s);
}

double CAAnimation::activeDuration() const {
  // A repeat count of 0 or below means one pass; fractions are kept, and duration 0.5 with 2
  // repeats and autoreverse lasts 2 seconds.
  double passes = repeatCount_ > 0 ? repeatCount_ : 1;
  return std::max(0.0, duration_) * passes * (autoreverses_ ? 2 : 1);
}

std::optional<double> CAAnimation::progressAt(double elapsed) const {
  if (elapsed < 0) return std::nullopt;
  double total = activeDuration();
  if (elapsed >= total) {
    // Past the end the animation stops applying unless it fills forwards, which holds it at the
    // end.
    if (fillMode_ != kCAFillModeForwards) return std::nullopt;
    elapsed = total;
  }
  // A zero duration jumps straight to the end.
  if (duration_ <= 0) return 1.0;
  double cycle = autoreverses_ ? 2 * duration_ : duration_;
  double within = std::fmod(elapsed, cycle);
  // fmod would give 0 exactly at the end; with duration 1 and 2 repeats, elapsed 2 gives within 1
  // and t 1 instead of 0.
  if (elapsed >= total && total > 0) within = cycle;  // the end of the last pass
  // The second half of an autoreversing cycle runs backwards: within 1.5 with duration 1 gives t
  // 0.5.
  double t = within <= duration_ ? within / duration_ : 2 - within / duration_;
  // An autoreversing animation that fills forwards rests at its start, where its last backward
  // pass ends.
  if (autoreverses_ && elapsed >= total) t = 0;
  return timing_ ? timing_->progress(t) : std::clamp(t, 0.0, 1.0);
}

std::shared_ptr<CABasicAnimation> CABasicAnimation::animationWithKeyPath(const std::string& keyPath) {
  auto a = std::make_shared<CABasicAnimation>();
  a->setKeyPath(keyPath);
  return a;
}

CAValue CABasicAnimation::valueAt(double progress, const CAValue& model) const {
  CAValue from = from_ ? *from_ : model;
  CAValue to = to_ ? *to_ : model;
  return CAValueInterpolate(from, to, progress);
}

std::shared_ptr<CAKeyframeAnimation> CAKeyframeAnimation::animationWithKeyPath(const std::string& keyPath) {
  auto a = std::make_shared<CAKeyframeAnimation>();
  a->setKeyPath(keyPath);
  return a;
}

CAValue CAKeyframeAnimation::valueAt(double progress, const CAValue& model) const {
  if (values_.empty()) return model;
  if (values_.size() == 1) return values_.front();
  // Key times of another count are replaced by even spacing: 3 values give 0, 0.5, 1.
  std::vector<double> times = keyTimes_;
  if (times.size() != values_.size()) {
    times.clear();
    for (size_t i = 0; i < values_.size(); ++i) times.push_back(double(i) / double(values_.size() - 1));
  }
  if (progress <= times.front()) return values_.front();
  for (size_t i = 1; i < times.size(); ++i) {
    if (progress <= times[i]) {
      double span = times[i] - times[i - 1];
      // Two equal key times jump to the later value.
      double t = span > 0 ? (progress - times[i - 1]) / span : 1;
      return CAValueInterpolate(values_[i - 1], values_[i], t);
    }
  }
  return values_.back();
}

// Each level starts with the 0.25-second default and a new group.
void CATransaction::begin() { gTransactions.push_back({}); }

void CATransaction::commit() {
  if (gTransactions.empty()) return;
  // Taken before the pop so the group outlives the transaction; with nothing pending its
  // completion is posted at once.
  auto group = gTransactions.back().group;
  gTransactions.pop_back();
  group->committed = true;
  group->finishIfDone();
}

// Outside a transaction the getters give the defaults and the setters do nothing.
double CATransaction::animationDuration() { return gTransactions.empty() ? 0.25 : gTransactions.back().duration; }
void CATransaction::setAnimationDuration(double d) {
  if (!gTransactions.empty()) gTransactions.back().duration = d;
}
bool CATransaction::disableActions() { return !gTransactions.empty() && gTransactions.back().disableActions; }
void CATransaction::setDisableActions(bool d) {
  if (!gTransactions.empty()) gTransactions.back().disableActions = d;
}
void CATransaction::setCompletionBlock(std::function<void()> block) {
  if (!gTransactions.empty()) gTransactions.back().group->completion = std::move(block);
}

void CATransaction::enlist(const std::shared_ptr<CAAnimation>& animation) {
  if (gTransactions.empty() || !animation) return;
  auto group = gTransactions.back().group;
  ++group->pending;
  auto previous = animation->completion();
  // Runs the animation's own completion first, then counts down, whether it finished or was
  // removed.
  animation->setCompletion([group, previous](bool finished) {
    if (previous) previous(finished);
    --group->pending;
    group->finishIfDone();
  });
}
