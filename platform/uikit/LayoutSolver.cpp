#include "platform/uikit/LayoutSolver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "platform/uikit/UIView.h"
#include "platform/uikit/ViewMarks.h"

namespace {

enum Kind { Lo, Hi, Center, Size };

struct AxisAttr {
  int axis;     // 0 horizontal, 1 vertical
  Kind kind;
  double sign;  // -1 for leading/trailing under right-to-left: the axis runs the other way
};

std::optional<AxisAttr> axisAttr(NSLayoutAttribute a, bool rtl) {
  switch (a) {
    case NSLayoutAttributeLeft: return AxisAttr{0, Lo, 1};
    case NSLayoutAttributeRight: return AxisAttr{0, Hi, 1};
    case NSLayoutAttributeLeading: return rtl ? AxisAttr{0, Hi, -1} : AxisAttr{0, Lo, 1};
    case NSLayoutAttributeTrailing: return rtl ? AxisAttr{0, Lo, -1} : AxisAttr{0, Hi, 1};
    case NSLayoutAttributeWidth: return AxisAttr{0, Size, 1};
    case NSLayoutAttributeCenterX: return AxisAttr{0, Center, 1};
    case NSLayoutAttributeTop: return AxisAttr{1, Lo, 1};
    case NSLayoutAttributeBottom: return AxisAttr{1, Hi, 1};
    case NSLayoutAttributeHeight: return AxisAttr{1, Size, 1};
    case NSLayoutAttributeCenterY: return AxisAttr{1, Center, 1};
    default: return std::nullopt;
  }
}

double attrOf(CGRect r, int axis, Kind k) {
  double lo = axis == 0 ? r.origin.x : r.origin.y;
  double size = axis == 0 ? r.size.width : r.size.height;
  switch (k) {
    case Lo: return lo;
    case Hi: return lo + size;
    case Center: return lo + size / 2;
    case Size: return size;
  }
  return 0;
}

// target.sign*attr  (rel)  m * ref + c,  ref absent when hasRef is false.
struct Fact {
  UIView* target;
  AxisAttr attr;
  NSLayoutRelation relation;
  bool hasRef;
  LayoutItem ref;
  AxisAttr refAttr;
  double m, c;
  float priority;
  size_t order;
  bool applied = false;
  bool dropped = false;
};

struct AxisState {
  int n = 0;
  Kind kinds[2];
  double values[2];
  bool has(Kind k) const {
    for (int i = 0; i < n; ++i)
      if (kinds[i] == k) return true;
    return false;
  }
};

// Derives (lo, size) from two known attributes.
bool derive(const AxisState& s, double& lo, double& size) {
  if (s.n < 2) return false;
  std::map<Kind, double> v;
  for (int i = 0; i < 2; ++i) v[s.kinds[i]] = s.values[i];
  if (v.count(Lo) && v.count(Hi)) { lo = v[Lo]; size = v[Hi] - v[Lo]; }
  else if (v.count(Lo) && v.count(Size)) { lo = v[Lo]; size = v[Size]; }
  else if (v.count(Lo) && v.count(Center)) { lo = v[Lo]; size = 2 * (v[Center] - v[Lo]); }
  else if (v.count(Hi) && v.count(Size)) { size = v[Size]; lo = v[Hi] - size; }
  else if (v.count(Hi) && v.count(Center)) { size = 2 * (v[Hi] - v[Center]); lo = v[Hi] - size; }
  else if (v.count(Center) && v.count(Size)) { size = v[Size]; lo = v[Center] - size / 2; }
  else return false;
  return true;
}

struct Group {
  UIView* parent;
  std::vector<Fact> facts;  // equalities and inequalities, in constraint order
};

class GroupSolver {
 public:
  GroupSolver(Group& g, unsigned long generation) : g_(g), generation_(generation) {}

  bool run() {
    std::vector<Fact*> inequalities;
    for (auto& f : g_.facts) {
      targets_[f.target];
      if (f.relation != NSLayoutRelationEqual) inequalities.push_back(&f);
    }
    // Intrinsic sizes join as facts at the compression-resistance priority.
    for (auto& [view, unused] : targets_) {
      CGSize s = view->intrinsicContentSize();
      read_[view] = s;
      for (int axis = 0; axis < 2; ++axis) {
        double v = axis == 0 ? s.width : s.height;
        if (v == UIViewNoIntrinsicMetric) continue;
        auto ax = axis == 0 ? UILayoutConstraintAxis::Horizontal : UILayoutConstraintAxis::Vertical;
        intrinsic_.push_back(Fact{view, {axis, Size, 1}, NSLayoutRelationEqual, false, {}, {}, 0, v,
                                  view->contentCompressionResistancePriorityForAxis(ax), 1u << 30});
      }
    }
    std::vector<Fact*> promoted;
    for (int round = 0; round < 6; ++round) {
      solveEqualities(promoted);
      for (const Fact& f : intrinsic_)
        if (f.applied) decides_[f.target][f.attr.axis] = true;
      bool more = false;
      for (auto* f : inequalities) {
        if (std::find(promoted.begin(), promoted.end(), f) != promoted.end()) continue;
        if (violated(*f)) {
          promoted.push_back(f);
          more = true;
        }
      }
      if (!more) break;
    }
    for (auto& [view, st] : targets_) {
      ViewMarks& marks = ViewMarks::of(*view);
      marks.intrinsicReadGeneration = generation_;
      marks.solvedIntrinsicSize = read_[view];
      marks.intrinsicDecides[0] = decides_[view][0];
      marks.intrinsicDecides[1] = decides_[view][1];
    }
    bool changed = false;
    for (auto& [view, st] : targets_) {
      CGRect f = finalRect(view);
      CGRect cur = view->frame();
      if (std::fabs(f.origin.x - cur.origin.x) > 1e-9 || std::fabs(f.origin.y - cur.origin.y) > 1e-9 ||
          std::fabs(f.size.width - cur.size.width) > 1e-9 || std::fabs(f.size.height - cur.size.height) > 1e-9) {
        view->setFrame(f);
        changed = true;
      }
    }
    return changed;
  }

 private:
  using State = std::array<AxisState, 2>;

  void solveEqualities(const std::vector<Fact*>& promoted) {
    for (auto& [v, st] : targets_) st = State{};
    std::vector<Fact*> order;
    for (auto& f : g_.facts)
      if (f.relation == NSLayoutRelationEqual) order.push_back(&f);
    for (auto* f : promoted) order.push_back(f);
    for (auto& f : intrinsic_) order.push_back(&f);
    std::stable_sort(order.begin(), order.end(), [](const Fact* a, const Fact* b) { return a->priority > b->priority; });
    for (auto* f : order) f->applied = f->dropped = false;
    // Repeatedly apply the highest-priority fact whose reference is known, so that a fact waiting
    // for a sibling's position is not overtaken by a weaker one.
    for (bool progress = true; progress;) {
      progress = false;
      for (auto* f : order) {
        if (f->applied || f->dropped) continue;
        AxisState& st = targets_[f->target][f->attr.axis];
        if (st.n == 2 || st.has(f->attr.kind)) {
          f->dropped = true;
          continue;
        }
        auto ref = refValue(*f);
        if (!ref) continue;
        st.kinds[st.n] = f->attr.kind;
        st.values[st.n] = (f->m * *ref + f->c) / f->attr.sign;
        ++st.n;
        f->applied = true;
        progress = true;
        break;
      }
    }
  }

  std::optional<double> refValue(const Fact& f) {
    if (!f.hasRef) return 0.0;
    auto v = f.ref.lock();
    if (!v) return std::nullopt;
    auto it = targets_.find(v.get());
    if (it != targets_.end() && f.ref.guide == LayoutGuideKind::View) {
      const AxisState& st = it->second[f.refAttr.axis];
      for (int i = 0; i < st.n; ++i)
        if (st.kinds[i] == f.refAttr.kind) return st.values[i] * f.refAttr.sign;
      double lo, size;
      if (!derive(st, lo, size)) return std::nullopt;
      return attrOf(f.refAttr.axis == 0 ? CGRect{{lo, 0}, {size, 0}} : CGRect{{0, lo}, {0, size}}, f.refAttr.axis,
                    f.refAttr.kind) * f.refAttr.sign;
    }
    return attrOf(rectInParent(*v, f.ref.guide), f.refAttr.axis, f.refAttr.kind) * f.refAttr.sign;
  }

  CGRect rectInParent(UIView& v, LayoutGuideKind guide) {
    if (&v == g_.parent) return v.guideFrame(guide);
    return v.convertRectToView(v.guideFrame(guide), g_.parent);
  }

  CGRect finalRect(UIView* view) {
    CGRect cur = view->frame();
    double lo[2], size[2];
    for (int axis = 0; axis < 2; ++axis) {
      const AxisState& st = targets_[view][axis];
      lo[axis] = attrOf(cur, axis, Lo);
      size[axis] = attrOf(cur, axis, Size);
      if (derive(st, lo[axis], size[axis])) continue;
      if (st.n == 1) {
        double v = st.values[0];
        switch (st.kinds[0]) {
          case Lo: lo[axis] = v; break;
          case Hi: lo[axis] = v - size[axis]; break;
          case Center: lo[axis] = v - size[axis] / 2; break;
          case Size: size[axis] = v; break;
        }
      }
    }
    return {{lo[0], lo[1]}, {std::max(0.0, size[0]), std::max(0.0, size[1])}};
  }

  bool violated(const Fact& f) {
    CGRect r = finalRect(f.target);
    double lhs = attrOf(r, f.attr.axis, f.attr.kind) * f.attr.sign;
    std::optional<double> ref = 0.0;
    if (f.hasRef) {
      auto v = f.ref.lock();
      if (!v) return false;
      CGRect rr = targets_.count(v.get()) && f.ref.guide == LayoutGuideKind::View ? finalRect(v.get())
                                                                                  : rectInParent(*v, f.ref.guide);
      ref = attrOf(rr, f.refAttr.axis, f.refAttr.kind) * f.refAttr.sign;
    }
    double rhs = f.m * *ref + f.c;
    const double eps = 1e-9;
    return f.relation == NSLayoutRelationLessThanOrEqual ? lhs > rhs + eps : lhs < rhs - eps;
  }

  Group& g_;
  unsigned long generation_;
  std::map<UIView*, State> targets_;
  std::vector<Fact> intrinsic_;
  std::map<UIView*, CGSize> read_;  // the natural sizes read
  std::map<UIView*, std::array<bool, 2>> decides_;  // whether a natural size was applied along an axis
};

void collect(UIView& v, std::vector<std::shared_ptr<NSLayoutConstraint>>& out) {
  for (auto& c : v.constraints())
    if (c->isActive()) out.push_back(c);
  for (auto& s : v.subviews()) collect(*s, out);
}

// The solver reads `view`'s frame (and its bounds, when `bounds`): changes of those count as
// changed inputs from now on.
void noteRead(UIView& view, bool bounds) {
  ViewMarks& marks = ViewMarks::of(view);
  marks.solverReadsFrame = true;
  if (bounds) marks.solverReadsBounds = true;
}

// The views whose geometry the solver reads report changes of it from now on (see UIView).
void markReadViews(const std::map<UIView*, Group>& groups) {
  for (const auto& [parent, group] : groups) {
    std::vector<UIView*> parentChain;  // the group's parent and its ancestors, nearest first
    for (UIView* v = parent; v; v = v->superview().get()) parentChain.push_back(v);
    for (const Fact& f : group.facts) {
      noteRead(*f.target, false);
      if (!f.hasRef) continue;
      auto ref = f.ref.lock();
      if (!ref) continue;
      // A reference is converted into the parent's bounds through their closest common ancestor:
      // the frames and bounds on both paths up to it matter, the ancestor's own do not.
      noteRead(*ref, false);
      UIView* v = ref.get();
      auto common = parentChain.end();
      for (; v; v = v->superview().get()) {
        common = std::find(parentChain.begin(), parentChain.end(), v);
        if (common != parentChain.end()) break;
        if (v != ref.get() || f.ref.guide != LayoutGuideKind::View) noteRead(*v, true);
      }
      for (auto it = parentChain.begin(); it != common; ++it) noteRead(**it, true);
    }
    noteRead(*parent, true);
  }
}

bool solveTree(UIView& parent, std::map<UIView*, Group>& groups, unsigned long generation) {
  bool changed = false;
  auto it = groups.find(&parent);
  if (it != groups.end()) changed = GroupSolver(it->second, generation).run();
  auto subs = parent.subviews();
  for (auto& s : subs) changed |= solveTree(*s, groups, generation);
  return changed;
}

// Raised by every change the solver reads; a root records the value it was solved at.
unsigned long gGeneration = 0;
unsigned long gSolves = 0;

// Views whose natural size may have changed since the current generation's solve read it.
constexpr size_t kMostChangedNaturalSizes = 256;
std::vector<std::weak_ptr<UIView>>& changedNaturalSizes() {
  static auto* views = new std::vector<std::weak_ptr<UIView>>();
  return *views;
}

// Raises the generation when a natural size noted as changed differs where it decided a frame.
void settleChangedNaturalSizes() {
  auto& views = changedNaturalSizes();
  if (views.empty()) return;
  std::vector<std::weak_ptr<UIView>> changed;
  changed.swap(views);
  for (const auto& weak : changed) {
    auto view = weak.lock();
    if (!view) continue;
    ViewMarks& marks = ViewMarks::of(*view);
    if (marks.intrinsicReadGeneration != gGeneration) continue;  // a solve reads it anew anyway
    const CGSize now = view->intrinsicContentSize();
    const CGSize before = marks.solvedIntrinsicSize;
    bool decides = false;
    for (int axis = 0; axis < 2; ++axis) {
      const double a = axis == 0 ? before.width : before.height, b = axis == 0 ? now.width : now.height;
      // A size that comes or goes adds or drops a fact; one that changes matters where it decided.
      if ((a == UIViewNoIntrinsicMetric) != (b == UIViewNoIntrinsicMetric) ||
          (marks.intrinsicDecides[axis] && a != b))
        decides = true;
    }
    if (decides) {
      ++gGeneration;
      return;
    }
    marks.solvedIntrinsicSize = now;
  }
}

}  // namespace

void LayoutSolver::inputsChanged() { ++gGeneration; }

void LayoutSolver::intrinsicSizeChanged(UIView& view) {
  const ViewMarks* marks = ViewMarks::find(view);
  // Not read by the current generation's solves: a view no constraint places, or one whose tree
  // is solved anew at its next layout.
  if (!marks || marks->intrinsicReadGeneration != gGeneration) return;
  std::weak_ptr<UIView> weak = view.weak_from_this();
  if (weak.expired()) {
    ++gGeneration;
    return;
  }
  auto& changed = changedNaturalSizes();
  // Changes pile up only while nothing is laid out: past a bound, the next solve starts anew.
  if (changed.size() >= kMostChangedNaturalSizes) {
    changed.clear();
    ++gGeneration;
    return;
  }
  changed.push_back(std::move(weak));
}

unsigned long LayoutSolver::solveCount() { return gSolves; }

bool LayoutSolver::solve(UIView& root) {
  settleChangedNaturalSizes();
  ViewMarks& marks = ViewMarks::of(root);
  if (marks.solvedGeneration == gGeneration) return false;
  marks.solvedGeneration = gGeneration;
  ++gSolves;
  std::vector<std::shared_ptr<NSLayoutConstraint>> all;
  collect(root, all);
  if (all.empty()) return false;
  std::map<UIView*, Group> groups;
  size_t order = 0;
  for (auto& c : all) {
    auto a = c->firstItem();
    if (!a) continue;
    LayoutItem targetItem = c->first();
    LayoutItem refItem = c->second();
    NSLayoutAttribute ta = c->firstAttribute(), ra = c->secondAttribute();
    double m = c->multiplier(), k = c->constant();
    NSLayoutRelation rel = c->relation();
    auto b = c->secondItem();
    bool hasRef = b && ra != NSLayoutAttributeNotAnAttribute;
    // Turn "ancestor = m × descendant + c" around so that the descendant is solved.
    if (hasRef && b != a && b->isDescendantOfView(a.get())) {
      if (m == 0) continue;
      std::swap(targetItem, refItem);
      std::swap(ta, ra);
      k = -k / m;
      m = 1 / m;
      if (rel != NSLayoutRelationEqual && m > 0) rel = static_cast<NSLayoutRelation>(-rel);
      a = b;
    }
    auto parent = a->superview();
    if (!parent) continue;
    bool rtl = parent->isRightToLeft();
    auto tAttr = axisAttr(ta, rtl);
    if (!tAttr) continue;
    Fact f{a.get(), *tAttr, rel, hasRef, refItem, {}, hasRef ? m : 0, k, c->priority(), order++};
    if (hasRef) {
      auto rAttr = axisAttr(ra, rtl);
      if (!rAttr) continue;
      f.refAttr = *rAttr;
    }
    auto& g = groups[parent.get()];
    g.parent = parent.get();
    g.facts.push_back(f);
  }
  markReadViews(groups);
  return solveTree(root, groups, gGeneration);
}
