#include "platform/uikit/CALayer.h"

#include <algorithm>
#include <set>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/DisplayDamage.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/ViewMarks.h"

namespace {
// The animations still running, as (layer, key): added, and neither ended nor taken off. One that
// ended and stays for its fill mode shows its last values and is no longer here, so the window
// does not keep redrawing for it. Never destroyed: layers kept by static objects go at exit.
std::set<std::pair<const CALayer*, std::string>>& running() {
  static auto* animations = new std::set<std::pair<const CALayer*, std::string>>();
  return *animations;
}

double now() { return RunLoop::main().now(); }

// Whether a layer with these values paints nothing itself nor lets its sublayers paint. A running
// animation may show other values; the window is drawn whole while one runs.
bool paintsNothing(bool hidden, float opacity) { return hidden || opacity < 0.01f; }
}  // namespace

void CALayer::didChange() {
  if (!RunLoop::main().isMainThread()) {
    DisplayInvalidation::invalidate();
    return;
  }
  if (owningView_) {
    owningView_->setNeedsDisplay();
    return;
  }
  // Shown now: no layer up to the view's layer hides the tree, and the view is in a window with
  // no hidden view above it.
  bool shown = true;
  const CALayer* top = this;
  for (const CALayer* l = this; l; l = l->superlayer_) {
    top = l;
    if (!l->owningView_ && paintsNothing(l->hidden_, l->opacity_) && l->animations_.empty()) shown = false;
  }
  const UIView* view = top->owningView_;
  if (!view) return;  // a detached layer tree is on no screen
  ViewMarks::measureChanged(*view);
  const UIView* root = view;
  for (const UIView* v = view; v; v = v->superview().get()) {
    root = v;
    if (!v->isDrawn()) shown = false;
  }
  const auto* window = dynamic_cast<const UIWindow*>(root);
  if (!window) return;
  // Drawn in the window's latest frame: that area is drawn again without the old look.
  const DrawnMarks& windowMarks = window->layer().marks_;
  bool drawn = marks_.window == window && marks_.pass == windowMarks.windowPass && !CGRectIsEmpty(marks_.area);
  if (!drawn && !shown) return;
  unsigned long frame = DisplayDamage::frame();
  if (marks_.reportedFrame == frame) return;  // listed already; its new area is measured when drawn
  marks_.reportedFrame = frame;
  DisplayDamage::reportLayer(*this, alive_, drawn ? marks_.area : CGRectZero);
}

CALayer::CALayer(const CALayer& other) { *this = other; }

CALayer& CALayer::operator=(const CALayer& other) {
  if (this == &other) return *this;
  cornerRadius_ = other.cornerRadius_;
  borderWidth_ = other.borderWidth_;
  borderColor_ = other.borderColor_;
  masksToBounds_ = other.masksToBounds_;
  shadowColor_ = other.shadowColor_;
  shadowOpacity_ = other.shadowOpacity_;
  shadowOffset_ = other.shadowOffset_;
  shadowRadius_ = other.shadowRadius_;
  bounds_ = other.bounds_;
  position_ = other.position_;
  anchorPoint_ = other.anchorPoint_;
  opacity_ = other.opacity_;
  hidden_ = other.hidden_;
  backgroundColor_ = other.backgroundColor_;
  contentsScale_ = other.contentsScale_;
  transform_ = other.transform_;
  sublayers_ = other.sublayers_;  // shared: a presentation copy draws the same sublayers
  return *this;
}

CALayer::~CALayer() {
  for (const auto& [key, animation] : animations_) running().erase({this, key});
  for (auto& s : sublayers_)
    if (s && s->superlayer_ == this) s->superlayer_ = nullptr;
}

CGRect CALayer::frame() const {
  return CGRectMake(position_.x - bounds_.size.width * anchorPoint_.x, position_.y - bounds_.size.height * anchorPoint_.y,
                    bounds_.size.width, bounds_.size.height);
}

void CALayer::setFrame(CGRect f) {
  f = CGRectStandardize(f);
  CGPoint position{f.origin.x + f.size.width * anchorPoint_.x, f.origin.y + f.size.height * anchorPoint_.y};
  if (bounds_.size == f.size && position_ == position) return;
  bounds_.size = f.size;
  position_ = position;
  didChange();
}

void CALayer::addSublayer(const std::shared_ptr<CALayer>& layer) {
  insertSublayer(layer, static_cast<unsigned>(sublayers_.size()));
}

void CALayer::insertSublayer(const std::shared_ptr<CALayer>& layer, unsigned index) {
  if (!layer || layer.get() == this) return;
  auto keep = layer;
  keep->removeFromSuperlayer();
  index = std::min<unsigned>(index, static_cast<unsigned>(sublayers_.size()));
  sublayers_.insert(sublayers_.begin() + index, keep);
  keep->superlayer_ = this;
  keep->didChange();
}

void CALayer::removeFromSuperlayer() {
  CALayer* parent = superlayer_;
  if (!parent) return;
  didChange();  // what the tree covered is drawn without it
  superlayer_ = nullptr;
  auto& list = parent->sublayers_;
  list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& l) { return l.get() == this; }), list.end());
}

void CALayer::addAnimation(const std::shared_ptr<CAAnimation>& animation, const std::string& key) {
  if (!animation) return;
  if (animation->beginTime() <= 0) animation->setBeginTime(now());
  CATransaction::enlist(animation);
  if (auto it = animations_.find(key); it != animations_.end()) {
    auto old = it->second;
    animations_.erase(it);
    // One that ended has had its completion already.
    if (running().erase({this, key}) > 0 && old->completion()) dispatch_async_main([old] { old->completion()(false); });
  }
  animations_[key] = animation;
  running().insert({this, key});
  DisplayInvalidation::invalidate();
  // The end is a timer on the main loop, so the virtual clock of tests steps it too.
  double end = animation->beginTime() + animation->activeDuration();
  std::weak_ptr<char> alive = alive_;
  std::weak_ptr<CAAnimation> weak = animation;
  RunLoop::main().schedule(std::max(0.0, end - now()), 0, [this, alive, weak, key] {
    auto a = weak.lock();
    if (!alive.lock() || !a) return;
    if (auto it = animations_.find(key); it != animations_.end() && it->second == a) finish(key, a, true);
  });
}

void CALayer::finish(const std::string& key, const std::shared_ptr<CAAnimation>& animation, bool finished) {
  running().erase({this, key});
  if (animation->isRemovedOnCompletion() || !finished) animations_.erase(key);
  DisplayInvalidation::invalidate();
  if (animation->completion()) animation->completion()(finished);
}

std::shared_ptr<CAAnimation> CALayer::animationForKey(const std::string& key) const {
  auto it = animations_.find(key);
  return it == animations_.end() ? nullptr : it->second;
}

void CALayer::removeAnimationForKey(const std::string& key) {
  auto it = animations_.find(key);
  if (it == animations_.end()) return;
  auto a = it->second;
  if (!running().count({this, key})) {  // ended and kept for its fill: its completion ran then
    animations_.erase(it);
    DisplayInvalidation::invalidate();
    return;
  }
  finish(key, a, false);
}

void CALayer::removeAllAnimations() {
  for (const auto& key : animationKeys()) removeAnimationForKey(key);
}

std::vector<std::string> CALayer::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto& [k, a] : animations_) keys.push_back(k);
  return keys;
}

std::shared_ptr<CALayer> CALayer::presentationLayer() const {
  auto copy = clone();
  double t = now();
  for (const auto& [key, animation] : animations_) {
    auto* property = dynamic_cast<CAPropertyAnimation*>(animation.get());
    if (!property) continue;
    auto model = valueForKeyPath(property->keyPath());
    if (!model) continue;
    auto progress = animation->progressAt(t - animation->beginTime());
    if (!progress) continue;
    copy->setValueForKeyPath(property->keyPath(), property->valueAt(*progress, *model));
  }
  return copy;
}

std::optional<CAValue> CALayer::valueForKeyPath(const std::string& k) const {
  if (k == "opacity") return double(opacity_);
  if (k == "position") return position_;
  if (k == "bounds") return bounds_;
  if (k == "bounds.size") return bounds_.size;
  if (k == "cornerRadius") return cornerRadius_;
  if (k == "borderWidth") return borderWidth_;
  if (k == "backgroundColor") return backgroundColor_.value_or(UIColor::clearColor());
  if (k == "borderColor") return borderColor_.value_or(UIColor::clearColor());
  if (k == "transform") return transform_;
  if (k == "transform.scale") return transform_.a;
  return std::nullopt;
}

bool CALayer::setValueForKeyPath(const std::string& k, const CAValue& v) {
  auto num = std::get_if<double>(&v);
  auto color = std::get_if<UIColor>(&v);
  if (k == "opacity" && num) assign(opacity_, float(*num));
  else if (k == "position" && std::holds_alternative<CGPoint>(v)) assign(position_, std::get<CGPoint>(v));
  else if (k == "bounds" && std::holds_alternative<CGRect>(v)) assign(bounds_, std::get<CGRect>(v));
  else if (k == "bounds.size" && std::holds_alternative<CGSize>(v)) assign(bounds_, CGRect{bounds_.origin, std::get<CGSize>(v)});
  else if (k == "cornerRadius" && num) assign(cornerRadius_, *num);
  else if (k == "borderWidth" && num) assign(borderWidth_, *num);
  else if (k == "backgroundColor" && color) assign(backgroundColor_, std::optional<UIColor>(*color));
  else if (k == "borderColor" && color) assign(borderColor_, std::optional<UIColor>(*color));
  else if (k == "transform" && std::holds_alternative<CGAffineTransform>(v)) assign(transform_, std::get<CGAffineTransform>(v));
  else if (k == "transform.scale" && num) assign(transform_, CGAffineTransformMakeScale(*num, *num));
  else return false;
  return true;
}

size_t CALayer::runningAnimationCount() { return running().size(); }
