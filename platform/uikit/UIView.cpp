#include "platform/uikit/UIView.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/DisplayDamage.h"
#include "platform/uikit/DisplayInvalidation.h"
#include "platform/uikit/LayoutSolver.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIViewAnimationState.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/ViewMarks.h"

namespace {
// A controller whose root view entered or left a window while its parent is on screen (an
// embedded child screen) gets its appearance calls from here.
void notifyControllersOfWindowMove(const std::vector<UIView*>& moved) {
  std::vector<std::shared_ptr<UIViewController>> controllers;
  for (auto* v : moved)
    if (auto* c = dynamic_cast<UIViewController*>(v->owningResponder())) controllers.push_back(c->shared_from_this());
  for (auto& c : controllers) c->rootViewMovedToWindow(c->viewIfLoaded() && c->viewIfLoaded()->window() != nullptr);
}
}  // namespace

namespace {

std::atomic<unsigned long> gAnimations{0};

CGAffineTransform invert(CGAffineTransform t) {
  CGFloat det = t.a * t.d - t.b * t.c;
  if (det == 0) return t;
  CGAffineTransform r;
  r.a = t.d / det;
  r.b = -t.b / det;
  r.c = -t.c / det;
  r.d = t.a / det;
  r.tx = -(r.a * t.tx + r.c * t.ty);
  r.ty = -(r.b * t.tx + r.d * t.ty);
  return r;
}

// A point in `v`'s bounds coordinates expressed in its superview's coordinates, and back.
CGPoint toSuper(const UIView& v, CGPoint p) {
  CGRect b = v.bounds();
  CGPoint q{p.x - (b.origin.x + b.size.width / 2), p.y - (b.origin.y + b.size.height / 2)};
  q = CGPointApplyAffineTransform(q, v.transform());
  return {v.center().x + q.x, v.center().y + q.y};
}

CGPoint fromSuper(const UIView& v, CGPoint p) {
  CGRect b = v.bounds();
  CGPoint q{p.x - v.center().x, p.y - v.center().y};
  q = CGPointApplyAffineTransform(q, invert(v.transform()));
  return {q.x + b.origin.x + b.size.width / 2, q.y + b.origin.y + b.size.height / 2};
}

// Top-level coordinates: the coordinates of the root of the tree (the window's bounds).
CGPoint toRoot(const UIView* v, CGPoint p) {
  for (auto sv = v->superview(); sv; sv = sv->superview()) {
    p = toSuper(*v, p);
    v = sv.get();
  }
  return p;
}

CGPoint fromRoot(const UIView* v, CGPoint p) {
  std::vector<const UIView*> chain;
  for (auto cur = v; cur->superview(); cur = cur->superview().get()) chain.push_back(cur);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = fromSuper(**it, p);
  return p;
}

// Distributes `delta` over the flexible parts among (a, b, c) in proportion to their sizes.
void distribute(CGFloat delta, bool fa, bool fb, bool fc, CGFloat& a, CGFloat& b, CGFloat& c) {
  CGFloat total = (fa ? a : 0) + (fb ? b : 0) + (fc ? c : 0);
  int n = fa + fb + fc;
  if (n == 0) return;
  auto share = [&](CGFloat part) { return total > 0 ? delta * part / total : delta / n; };
  CGFloat da = fa ? share(a) : 0, db = fb ? share(b) : 0, dc = fc ? share(c) : 0;
  a += da;
  b += db;
  c += dc;
}

std::unordered_map<const UIView*, ViewMarks>& marksTable() {
  static auto* table = new std::unordered_map<const UIView*, ViewMarks>();  // views may outlive exit
  return *table;
}

// While set, setNeedsLayout asks for layout without reporting a change of the view's look.
bool gQuietLayout = false;

// setNeedsLayout without reporting a change of `view`'s look (a subview moved, one came or went).
void markNeedsLayout(UIView& view) {
  gQuietLayout = true;
  view.setNeedsLayout();
  gQuietLayout = false;
}

// Tells the drawing layer that the view's look or place changed. What the view covered on screen
// is redrawn once; later changes before the next frame add nothing to that (the area it covers
// then is measured when the frame is drawn).
void reportChange(UIView& view) {
  // Progress may be shown from another thread: that redraws the whole window.
  if (!RunLoop::main().isMainThread()) {
    DisplayInvalidation::invalidate();
    return;
  }
  std::weak_ptr<UIView> self = view.weak_from_this();
  ViewMarks::measureChanged(view);
  ViewMarks& marks = ViewMarks::of(view);
  if (self.expired()) {  // not owned yet (being made): never drawn
    DisplayDamage::reportView(self, marks.drawnArea);
    return;
  }
  unsigned long frame = DisplayDamage::frame();
  if (marks.reportedFrame == frame) return;
  marks.reportedFrame = frame;
  DisplayDamage::reportView(self, marks.drawnArea);
}

// A geometry change of `view` reaches the constraint solver only when the solver reads it.
void geometryChanged(const UIView& view, bool boundsOriginOnly) {
  const ViewMarks* marks = ViewMarks::find(view);
  if (!marks) return;
  if (boundsOriginOnly ? marks->solverReadsBounds : marks->solverReadsFrame || marks->solverReadsBounds)
    LayoutSolver::inputsChanged();
}

}  // namespace

ViewMarks& ViewMarks::of(const UIView& view) { return marksTable()[&view]; }

void ViewMarks::measureChanged(const UIView& view) {
  // The whole chain: an ancestor marked while it was out of the window has not marked its new ones.
  of(view).measureStale = true;
  for (auto sv = view.superview(); sv; sv = sv->superview()) of(*sv).measureStale = true;
}

const ViewMarks* ViewMarks::find(const UIView& view) {
  auto& table = marksTable();
  auto it = table.find(&view);
  return it == table.end() ? nullptr : &it->second;
}

UIView::UIView(CGRect frame)
    : center_{CGRectGetMidX(frame), CGRectGetMidY(frame)},
      bounds_{{0, 0}, {CGRectGetWidth(frame), CGRectGetHeight(frame)}} {
  layer_.owningView_ = this;
}

UIView::~UIView() {
  marksTable().erase(this);
  for (auto& g : gestures_) g->setView(nullptr);
  for (auto& s : subviews_) s->superview_.reset();
}

// --- Geometry ---

CGRect UIView::frame() const {
  CGRect local{{-bounds_.size.width / 2, -bounds_.size.height / 2}, bounds_.size};
  if (!CGAffineTransformIsIdentity(transform_)) local = CGRectApplyAffineTransform(local, transform_);
  return CGRectOffset(local, center_.x, center_.y);
}

void UIView::setFrame(CGRect frame) {
  frame = CGRectStandardize(frame);
  setCenter({CGRectGetMidX(frame), CGRectGetMidY(frame)});
  // Under a transform only the position follows the frame, as the size would be ambiguous.
  if (CGAffineTransformIsIdentity(transform_)) setBounds({bounds_.origin, frame.size});
}

void UIView::setBounds(CGRect bounds) {
  bounds.size.width = std::max(0.0, bounds.size.width);
  bounds.size.height = std::max(0.0, bounds.size.height);
  if (bounds == bounds_) return;
  if (UIViewAnimationState::isRecording() && bounds.size != bounds_.size)
    UIViewAnimationState::recordSize(*this, bounds_.size);
  CGSize old = bounds_.size;
  bounds_ = bounds;
  geometryChanged(*this, old == bounds.size);
  if (old != bounds.size) {
    boundsSizeChanged(old);
    setNeedsLayout();
  } else {
    setNeedsLayout();  // a scrolled bounds origin moves the content
  }
}

void UIView::setCenter(CGPoint center) {
  if (center == center_) return;
  if (UIViewAnimationState::isRecording()) UIViewAnimationState::recordCenter(*this, center_);
  center_ = center;
  geometryChanged(*this, false);
  reportChange(*this);
  // The superview lays out again; its look does not change with a subview's place.
  if (auto sv = superview()) markNeedsLayout(*sv);
}

void UIView::setTransform(CGAffineTransform t) {
  if (UIViewAnimationState::isRecording()) UIViewAnimationState::recordTransform(*this, transform_);
  transform_ = t;
  geometryChanged(*this, false);
  reportChange(*this);
}


void UIView::boundsSizeChanged(CGSize oldSize) {
  if (!autoresizesSubviews_) return;
  CGFloat dw = bounds_.size.width - oldSize.width, dh = bounds_.size.height - oldSize.height;
  for (auto& s : subviews_) {
    unsigned m = s->autoresizingMask_;
    if (m == UIViewAutoresizingNone) continue;
    CGRect f = s->frame();
    CGFloat left = f.origin.x, width = f.size.width, right = oldSize.width - CGRectGetMaxX(f);
    CGFloat top = f.origin.y, height = f.size.height, bottom = oldSize.height - CGRectGetMaxY(f);
    distribute(dw, m & UIViewAutoresizingFlexibleLeftMargin, m & UIViewAutoresizingFlexibleWidth,
               m & UIViewAutoresizingFlexibleRightMargin, left, width, right);
    distribute(dh, m & UIViewAutoresizingFlexibleTopMargin, m & UIViewAutoresizingFlexibleHeight,
               m & UIViewAutoresizingFlexibleBottomMargin, top, height, bottom);
    s->setFrame({{left, top}, {width, height}});
  }
}

CGPoint UIView::convertPointToView(CGPoint point, const UIView* view) const {
  CGPoint p = toRoot(this, point);
  return view ? fromRoot(view, p) : p;
}

CGPoint UIView::convertPointFromView(CGPoint point, const UIView* view) const {
  CGPoint p = view ? toRoot(view, point) : point;
  return fromRoot(this, p);
}

CGRect UIView::convertRectToView(CGRect rect, const UIView* view) const {
  rect = CGRectStandardize(rect);
  CGPoint a = convertPointToView(rect.origin, view);
  CGPoint b = convertPointToView({CGRectGetMaxX(rect), CGRectGetMaxY(rect)}, view);
  return CGRectStandardize({a, {b.x - a.x, b.y - a.y}});
}

CGRect UIView::convertRectFromView(CGRect rect, const UIView* view) const {
  rect = CGRectStandardize(rect);
  CGPoint a = convertPointFromView(rect.origin, view);
  CGPoint b = convertPointFromView({CGRectGetMaxX(rect), CGRectGetMaxY(rect)}, view);
  return CGRectStandardize({a, {b.x - a.x, b.y - a.y}});
}

bool UIView::pointInside(CGPoint point) const { return CGRectContainsPoint(bounds_, point); }

bool UIView::isDrawn() const {
  if (hidden_) return false;
  auto moving = UIViewAnimationState::presentation(*this);
  return (moving && moving->alpha ? *moving->alpha : alpha_) >= kMinimumDrawnAlpha;
}

bool UIView::takesClicks() const { return userInteractionEnabled_ && alpha_ >= kMinimumDrawnAlpha && isDrawn(); }

std::shared_ptr<UIView> UIView::hitTest(CGPoint point) {
  if (!takesClicks() || !pointInside(point)) return nullptr;
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    auto sub = *it;  // keeps the subview alive should a hit test reorder the tree
    if (auto hit = sub->hitTest(fromSuper(*sub, point))) return hit;
  }
  return shared_from_this();
}

// --- Tree ---

std::shared_ptr<UIWindow> UIView::window() const {
  const UIView* v = this;
  while (auto sv = v->superview()) v = sv.get();
  if (auto w = dynamic_cast<const UIWindow*>(v))
    return std::static_pointer_cast<UIWindow>(const_cast<UIWindow*>(w)->shared_from_this());
  return nullptr;
}

UIView* UIView::root() {
  UIView* v = this;
  while (auto sv = v->superview()) v = sv.get();
  return v;
}

bool UIView::isDescendantOfView(const UIView* view) const {
  if (!view) return false;
  for (const UIView* v = this; v;) {
    if (v == view) return true;
    auto sv = v->superview();
    v = sv.get();
  }
  return false;
}

void UIView::snapshotTints(std::vector<std::pair<UIView*, UIColor>>& out) {
  out.emplace_back(this, tintColor());
  for (auto& s : subviews_) s->snapshotTints(out);
}

namespace {
// Calls tintColorDidChange on every view of a snapshot whose effective tint differs now.
void notifyTintChanges(const std::vector<std::pair<UIView*, UIColor>>& before) {
  for (const auto& [view, old] : before)
    if (!(view->tintColor() == old)) view->tintColorDidChange();
}

void collectWindowMoves(UIView* v, std::vector<UIView*>& out) {
  out.push_back(v);
  for (auto& s : v->subviews()) collectWindowMoves(s.get(), out);
}
}  // namespace

// `view` is taken by value: callers may pass an element of a subview list this call changes.
void UIView::attach(std::shared_ptr<UIView> view, size_t index) {
  if (!view) return;
  if (view.get() == this || isDescendantOfView(view.get())) {
    NSLog("UIView: refusing to add a view inside itself");
    return;
  }
  auto self = shared_from_this();
  auto oldSuper = view->superview();
  if (oldSuper.get() == this) {  // reordering only
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    size_t from = it - subviews_.begin();
    subviews_.erase(it);
    if (index > from) --index;
    subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
    setNeedsDisplay();
    return;
  }
  std::vector<std::pair<UIView*, UIColor>> tints;
  view->snapshotTints(tints);
  auto oldWindow = view->window();
  auto newWindow = window();

  view->willMoveToSuperview(this);
  std::vector<UIView*> moved;
  if (oldWindow != newWindow) {
    collectWindowMoves(view.get(), moved);
    for (auto* v : moved) v->willMoveToWindow(newWindow.get());
  }
  if (oldSuper) {
    oldSuper->willRemoveSubview(view.get());
    view->deactivateExternalConstraints(view.get());
    auto& sibs = oldSuper->subviews_;
    sibs.erase(std::find(sibs.begin(), sibs.end(), view));
    if (oldSuper.get() != this) markNeedsLayout(*oldSuper);
  }
  subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
  view->superview_ = weak_from_this();
  didAddSubview(view.get());
  view->didMoveToSuperview();
  for (auto* v : moved) v->didMoveToWindow();
  notifyControllersOfWindowMove(moved);
  notifyTintChanges(tints);
  LayoutSolver::inputsChanged();  // the set of constraints to solve changed
  // The new subview is drawn where it lands (and no longer where it was); this view's own look
  // stays.
  view->setNeedsLayout();
  markNeedsLayout(*this);
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) { attach(view, subviews_.size()); }

void UIView::insertSubview(const std::shared_ptr<UIView>& view, NSInteger index) {
  attach(view, static_cast<size_t>(std::max<NSInteger>(0, index)));
}

void UIView::insertSubviewBelowSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  attach(view, it == subviews_.end() ? subviews_.size() : it - subviews_.begin());
}

void UIView::insertSubviewAboveSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  attach(view, it == subviews_.end() ? subviews_.size() : it - subviews_.begin() + 1);
}

void UIView::bringSubviewToFront(const std::shared_ptr<UIView>& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end() || it + 1 == subviews_.end()) return;  // not a subview, or in front already
  std::rotate(it, it + 1, subviews_.end());
  setNeedsDisplay();
}

void UIView::sendSubviewToBack(const std::shared_ptr<UIView>& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end() || it == subviews_.begin()) return;  // not a subview, or at the back already
  std::rotate(subviews_.begin(), it, it + 1);
  setNeedsDisplay();
}

void UIView::exchangeSubviewAtIndex(NSInteger index1, NSInteger index2) {
  auto n = static_cast<NSInteger>(subviews_.size());
  if (index1 < 0 || index2 < 0 || index1 >= n || index2 >= n) {
    NSLog("UIView: exchangeSubviewAtIndex out of range (%@, %@ of %@)", index1, index2, n);
    return;
  }
  std::swap(subviews_[index1], subviews_[index2]);
  setNeedsDisplay();
}

void UIView::removeFromSuperview() {
  auto sv = superview();
  if (!sv) return;
  auto self = shared_from_this();
  std::vector<std::pair<UIView*, UIColor>> tints;
  snapshotTints(tints);
  auto oldWindow = window();
  std::vector<UIView*> moved;
  sv->willRemoveSubview(this);
  willMoveToSuperview(nullptr);
  if (oldWindow) {
    collectWindowMoves(this, moved);
    for (auto* v : moved) v->willMoveToWindow(nullptr);
  }
  deactivateExternalConstraints(this);
  reportChange(*this);  // what it covered is drawn without it
  // A first responder leaving the screen gives up its status.
  if (auto* fr = UIResponder::currentFirstResponder()) {
    if (auto* frView = dynamic_cast<UIView*>(fr); frView && frView->isDescendantOfView(this))
      frView->resignFirstResponder();
  }
  sv->subviews_.erase(std::find(sv->subviews_.begin(), sv->subviews_.end(), self));
  superview_.reset();
  didMoveToSuperview();
  for (auto* v : moved) v->didMoveToWindow();
  notifyControllersOfWindowMove(moved);
  notifyTintChanges(tints);
  LayoutSolver::inputsChanged();
  markNeedsLayout(*sv);
}

void UIView::deactivateExternalConstraints(const UIView* subtreeRoot) {
  // Constraints held above the subtree that mention a view inside it lose their meaning once the
  // subtree leaves; deactivate them so they are not solved against a detached view.
  for (auto sv = subtreeRoot->superview(); sv; sv = sv->superview()) {
    auto list = sv->constraints_;
    for (auto& c : list) {
      auto a = c->firstItem(), b = c->secondItem();
      if ((a && a->isDescendantOfView(subtreeRoot)) || (b && b->isDescendantOfView(subtreeRoot)))
        c->setActive(false);
    }
  }
}

std::shared_ptr<UIView> UIView::viewWithTag(NSInteger tag) {
  if (tag_ == tag) return shared_from_this();
  for (auto& s : subviews_)
    if (auto v = s->viewWithTag(tag)) return v;
  return nullptr;
}

// --- Appearance ---

void UIView::setHidden(bool hidden) {
  if (hidden_ == hidden) return;
  hidden_ = hidden;
  setNeedsDisplay();
}

void UIView::setAlpha(CGFloat alpha) {
  if (UIViewAnimationState::isRecording()) UIViewAnimationState::recordAlpha(*this, alpha_);
  alpha_ = std::clamp(alpha, 0.0, 1.0);
  setNeedsDisplay();
}

void UIView::setBackgroundColor(std::optional<UIColor> color) {
  if (UIViewAnimationState::isRecording()) UIViewAnimationState::recordBackgroundColor(*this, backgroundColor_);
  backgroundColor_ = std::move(color);
  setNeedsDisplay();
}

UIViewTintAdjustmentMode UIView::tintAdjustmentMode() const {
  for (const UIView* v = this; v;) {
    if (v->tintAdjustmentMode_ != UIViewTintAdjustmentMode::Automatic) return v->tintAdjustmentMode_;
    auto sv = v->superview();
    v = sv.get();
  }
  return UIViewTintAdjustmentMode::Normal;
}

UIColor UIView::tintColor() const {
  if (tintAdjustmentMode() == UIViewTintAdjustmentMode::Dimmed) return UIColor::colorWithWhite(0.5, 1);
  for (const UIView* v = this; v;) {
    if (v->tintColor_) return *v->tintColor_;
    auto sv = v->superview();
    v = sv.get();
  }
  return UIColor::systemBlueColor();
}

void UIView::setTintColor(std::optional<UIColor> color) {
  std::vector<std::pair<UIView*, UIColor>> tints;
  snapshotTints(tints);
  tintColor_ = std::move(color);
  notifyTintChanges(tints);
  reportChange(*this);
}

void UIView::setTintAdjustmentMode(UIViewTintAdjustmentMode mode) {
  std::vector<std::pair<UIView*, UIColor>> tints;
  snapshotTints(tints);
  tintAdjustmentMode_ = mode;
  notifyTintChanges(tints);
  reportChange(*this);
}

void UIView::setContentMode(UIViewContentMode mode) {
  contentMode_ = mode;
  setNeedsDisplay();
}

void UIView::setSemanticContentAttribute(UISemanticContentAttribute a) {
  semantic_ = a;
  LayoutSolver::inputsChanged();
  setNeedsLayout();
}

bool UIView::isRightToLeft() const {
  for (const UIView* v = this; v;) {
    if (v->semantic_ == UISemanticContentAttribute::ForceRightToLeft) return true;
    if (v->semantic_ == UISemanticContentAttribute::ForceLeftToRight) return false;
    auto sv = v->superview();
    v = sv.get();
  }
  return false;
}

// --- Layout ---

void UIView::setNeedsLayout() {
  needsLayout_ = true;
  // Ancestors learn that something below them waits for layout; an ancestor already told has told
  // its own ancestors.
  for (auto sv = superview(); sv; sv = sv->superview()) {
    ViewMarks& marks = ViewMarks::of(*sv);
    if (marks.descendantNeedsLayout) break;
    marks.descendantNeedsLayout = true;
  }
  if (!gQuietLayout) reportChange(*this);
}

void UIView::setNeedsLayoutKeepingLook() { markNeedsLayout(*this); }

void UIView::setNeedsDisplay() {
  ++displayRequests_;
  reportChange(*this);
}

void UIView::setNeedsDisplayInRect(CGRect rect) {
  ++displayRequests_;
  std::weak_ptr<UIView> self = weak_from_this();
  // Off the main thread, or before anything owns the view, the whole view is reported as usual.
  if (!RunLoop::main().isMainThread() || self.expired()) {
    reportChange(*this);
    return;
  }
  // Already reported whole for the coming frame: that covers the part.
  if (const ViewMarks* marks = ViewMarks::find(*this); marks && marks->reportedFrame == DisplayDamage::frame()) return;
  // The drawing layer works in the coordinates the look is drawn in: the bounds' size at the origin.
  rect.origin.x -= bounds_.origin.x;
  rect.origin.y -= bounds_.origin.y;
  DisplayDamage::reportViewPart(self, rect);
}


void UIView::layoutSubtree() {
  auto self = shared_from_this();  // a layoutSubviews override may remove this view
  if (needsLayout_) {
    needsLayout_ = false;
    layoutSubviews();
  }
  ViewMarks& marks = ViewMarks::of(*this);
  if (!marks.descendantNeedsLayout) return;
  marks.descendantNeedsLayout = false;
  auto subs = subviews_;
  for (auto& s : subs) s->layoutSubtree();
}

void UIView::layoutIfNeeded() {
  auto self = shared_from_this();
  // Solving sets frames, which may ask for layout; a layoutSubviews may change constraints or
  // frames the solver reads. A few rounds settle every form the screens use.
  for (int round = 0; round < 4; ++round) {
    bool changed = LayoutSolver::solve(*root());
    if (!changed && !needsLayout_ && !ViewMarks::of(*this).descendantNeedsLayout) break;
    layoutSubtree();
  }
}

CGSize UIView::sizeThatFits(CGSize) const {
  CGSize s = intrinsicContentSize();
  if (s.width == UIViewNoIntrinsicMetric && s.height == UIViewNoIntrinsicMetric) return bounds_.size;
  return {s.width == UIViewNoIntrinsicMetric ? bounds_.size.width : s.width,
          s.height == UIViewNoIntrinsicMetric ? bounds_.size.height : s.height};
}

void UIView::sizeToFit() {
  CGSize s = sizeThatFits(bounds_.size);
  CGRect f = frame();
  setFrame({f.origin, s});
}

void UIView::invalidateIntrinsicContentSize() {
  LayoutSolver::intrinsicSizeChanged(*this);
  setNeedsLayout();
  // The superview places its subviews again; what moves is redrawn as it moves.
  if (auto sv = superview()) markNeedsLayout(*sv);
}

void UIView::setLayoutMargins(UIEdgeInsets margins) {
  if (margins == layoutMargins_) return;
  layoutMargins_ = margins;
  LayoutSolver::inputsChanged();
  setNeedsLayout();
}

void UIView::setSafeAreaInsets(UIEdgeInsets insets) {
  if (insets == safeAreaInsets_) return;
  safeAreaInsets_ = insets;
  LayoutSolver::inputsChanged();
  safeAreaInsetsDidChange();
  setNeedsLayout();
}

CGRect UIView::guideFrame(LayoutGuideKind kind) const {
  switch (kind) {
    case LayoutGuideKind::View: return bounds_;
    case LayoutGuideKind::SafeArea: return UIEdgeInsetsInsetRect(bounds_, safeAreaInsets_);
    case LayoutGuideKind::Margins: {
      UIEdgeInsets m = layoutMargins_;
      m.top += safeAreaInsets_.top;
      m.bottom += safeAreaInsets_.bottom;
      m.left += safeAreaInsets_.left;
      m.right += safeAreaInsets_.right;
      return UIEdgeInsetsInsetRect(bounds_, m);
    }
  }
  return bounds_;
}

LayoutItem UIView::item(LayoutGuideKind kind) { return LayoutItem{weak_from_this(), kind}; }

// The list operations below copy what they are given first: callers may pass an element of (or the
// whole of) a constraint or recognizer list that the call itself changes.
void UIView::addConstraint(const std::shared_ptr<NSLayoutConstraint>& given) {
  auto constraint = given;
  if (!constraint) return;
  if (auto holder = constraint->holder_.lock(); holder && holder.get() != this) holder->removeConstraint(constraint);
  if (std::find(constraints_.begin(), constraints_.end(), constraint) == constraints_.end())
    constraints_.push_back(constraint);
  constraint->holder_ = weak_from_this();
  constraint->active_ = true;
  LayoutSolver::inputsChanged();
  setNeedsLayout();
}

void UIView::addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& given) {
  auto constraints = given;
  for (auto& c : constraints) addConstraint(c);
}

void UIView::removeConstraint(const std::shared_ptr<NSLayoutConstraint>& given) {
  auto constraint = given;
  auto it = std::find(constraints_.begin(), constraints_.end(), constraint);
  if (it == constraints_.end()) return;
  constraints_.erase(it);
  constraint->holder_.reset();
  constraint->active_ = false;
  LayoutSolver::inputsChanged();
  setNeedsLayout();
}

void UIView::removeConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& given) {
  auto constraints = given;
  for (auto& c : constraints) removeConstraint(c);
}

UILayoutPriority UIView::contentHuggingPriorityForAxis(UILayoutConstraintAxis axis) const {
  return hugging_[static_cast<int>(axis)];
}
void UIView::setContentHuggingPriority(UILayoutPriority p, UILayoutConstraintAxis axis) {
  hugging_[static_cast<int>(axis)] = p;
}
UILayoutPriority UIView::contentCompressionResistancePriorityForAxis(UILayoutConstraintAxis axis) const {
  return compression_[static_cast<int>(axis)];
}
void UIView::setContentCompressionResistancePriority(UILayoutPriority p, UILayoutConstraintAxis axis) {
  compression_[static_cast<int>(axis)] = p;
}

// --- Gestures ---

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& given) {
  auto recognizer = given;
  if (!recognizer) return;
  if (recognizer->view() && recognizer->view() != this)
    recognizer->view()->removeGestureRecognizer(recognizer);
  if (std::find(gestures_.begin(), gestures_.end(), recognizer) == gestures_.end()) gestures_.push_back(recognizer);
  recognizer->setView(this);
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
  auto it = std::find(gestures_.begin(), gestures_.end(), recognizer);
  if (it == gestures_.end()) return;
  (*it)->setView(nullptr);
  gestures_.erase(it);
}

// --- Responder chain ---

UIResponder* UIView::nextResponder() const {
  if (owningResponder_) return owningResponder_;
  return superview().get();
}

// --- Animation ---

void UIView::animateWithDuration(double duration, const std::function<void()>& animations) {
  animateWithDuration(duration, 0, 0, animations, nullptr);
}

void UIView::animateWithDuration(double duration, const std::function<void()>& animations,
                                 std::function<void(bool)> completion) {
  animateWithDuration(duration, 0, 0, animations, std::move(completion));
}

void UIView::animateWithDuration(double duration, double delay, UIViewAnimationOptions,
                                 const std::function<void()>& animations, std::function<void(bool)> completion) {
  ++gAnimations;
  UIViewAnimationState::begin(duration, delay);
  if (animations) animations();
  UIViewAnimationState::commit();
  if (completion) dispatch_async_main([completion = std::move(completion)] { completion(true); });
}

void UIView::animateWithDuration(double duration, double delay, CGFloat, CGFloat, UIViewAnimationOptions options,
                                 const std::function<void()>& animations, std::function<void(bool)> completion) {
  animateWithDuration(duration, delay, options, animations, std::move(completion));
}

void UIView::transitionWithView(const std::shared_ptr<UIView>&, double duration, UIViewAnimationOptions options,
                                const std::function<void()>& animations, std::function<void(bool)> completion) {
  animateWithDuration(duration, 0, options, animations, std::move(completion));
}

void UIView::performWithoutAnimation(const std::function<void()>& actions) {
  UIViewAnimationState::suspend();
  if (actions) actions();
  UIViewAnimationState::resume();
}

unsigned long UIView::animationCount() { return gAnimations.load(); }
