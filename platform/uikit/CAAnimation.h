#pragma once
// Layer animations run by the main loop's clock (so tests step them with the virtual clock):
// basic (from/to) and keyframe animations of a layer's key paths, timing functions, and the
// transaction that gives implicit settings (duration, completion). A running animation changes
// only what is drawn (the layer's presentation); the model value is the one set on the layer.
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIColor.h"

using CAValue = std::variant<double, CGPoint, CGSize, CGRect, UIColor, CGAffineTransform>;
// Linear interpolation between two values of the same kind; `a` when the kinds differ.
CAValue CAValueInterpolate(const CAValue& a, const CAValue& b, double t);

inline const std::string kCAMediaTimingFunctionLinear = "linear";
inline const std::string kCAMediaTimingFunctionEaseIn = "easeIn";
inline const std::string kCAMediaTimingFunctionEaseOut = "easeOut";
inline const std::string kCAMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
inline const std::string kCAMediaTimingFunctionDefault = "default";

// A cubic Bézier from (0,0) to (1,1) mapping time to progress.
class CAMediaTimingFunction {
 public:
  CAMediaTimingFunction(double c1x, double c1y, double c2x, double c2y) : c1x_(c1x), c1y_(c1y), c2x_(c2x), c2y_(c2y) {}
  static std::shared_ptr<CAMediaTimingFunction> functionWithName(const std::string& name);
  double progress(double t) const;

 private:
  double c1x_, c1y_, c2x_, c2y_;
};

inline const std::string kCAFillModeRemoved = "removed";
inline const std::string kCAFillModeForwards = "forwards";

class CAAnimation {
 public:
  virtual ~CAAnimation() = default;
  double duration() const { return duration_; }
  void setDuration(double d) { duration_ = d; }
  // On the main loop's clock; 0 = when added to a layer.
  double beginTime() const { return beginTime_; }
  void setBeginTime(double t) { beginTime_ = t; }
  const std::shared_ptr<CAMediaTimingFunction>& timingFunction() const { return timing_; }
  void setTimingFunction(std::shared_ptr<CAMediaTimingFunction> f) { timing_ = std::move(f); }
  bool isRemovedOnCompletion() const { return removedOnCompletion_; }
  void setRemovedOnCompletion(bool r) { removedOnCompletion_ = r; }
  const std::string& fillMode() const { return fillMode_; }
  void setFillMode(const std::string& m) { fillMode_ = m; }
  float repeatCount() const { return repeatCount_; }
  void setRepeatCount(float n) { repeatCount_ = n; }
  bool autoreverses() const { return autoreverses_; }
  void setAutoreverses(bool a) { autoreverses_ = a; }
  // Called from the main loop when the animation ends (true) or is removed before (false).
  void setCompletion(std::function<void(bool finished)> c) { completion_ = std::move(c); }
  const std::function<void(bool)>& completion() const { return completion_; }

  // Seconds from the begin time to the end, repeats and reversals included.
  double activeDuration() const;
  // Progress 0...1 of one pass at `elapsed` seconds after the begin time (timing function,
  // repeats and reversal applied); nullopt before the begin time or after the end.
  std::optional<double> progressAt(double elapsed) const;

 private:
  double duration_ = 0.25;
  double beginTime_ = 0;
  std::shared_ptr<CAMediaTimingFunction> timing_;
  bool removedOnCompletion_ = true;
  std::string fillMode_ = kCAFillModeRemoved;
  float repeatCount_ = 0;
  bool autoreverses_ = false;
  std::function<void(bool)> completion_;
};

class CAPropertyAnimation : public CAAnimation {
 public:
  const std::string& keyPath() const { return keyPath_; }
  void setKeyPath(const std::string& k) { keyPath_ = k; }
  // The value at `progress`, given the layer's model value for the key path.
  virtual CAValue valueAt(double progress, const CAValue& model) const = 0;

 private:
  std::string keyPath_;
};

class CABasicAnimation : public CAPropertyAnimation {
 public:
  static std::shared_ptr<CABasicAnimation> animationWithKeyPath(const std::string& keyPath);
  const std::optional<CAValue>& fromValue() const { return from_; }
  void setFromValue(std::optional<CAValue> v) { from_ = std::move(v); }
  const std::optional<CAValue>& toValue() const { return to_; }
  void setToValue(std::optional<CAValue> v) { to_ = std::move(v); }
  // A missing end is the model value.
  CAValue valueAt(double progress, const CAValue& model) const override;

 private:
  std::optional<CAValue> from_, to_;
};

class CAKeyframeAnimation : public CAPropertyAnimation {
 public:
  static std::shared_ptr<CAKeyframeAnimation> animationWithKeyPath(const std::string& keyPath);
  const std::vector<CAValue>& values() const { return values_; }
  void setValues(std::vector<CAValue> v) { values_ = std::move(v); }
  // 0...1 per value, ascending; evenly spread when empty or of another length.
  const std::vector<double>& keyTimes() const { return keyTimes_; }
  void setKeyTimes(std::vector<double> t) { keyTimes_ = std::move(t); }
  CAValue valueAt(double progress, const CAValue& model) const override;

 private:
  std::vector<CAValue> values_;
  std::vector<double> keyTimes_;
};

// Settings for the animations made while a transaction is open (nested transactions stack).
class CATransaction {
 public:
  static void begin();
  static void commit();
  static double animationDuration();
  static void setAnimationDuration(double d);
  static bool disableActions();
  static void setDisableActions(bool d);
  // Runs once every animation added during the transaction has ended (at commit when none was).
  static void setCompletionBlock(std::function<void()> block);
  // The open transaction takes part in an animation added now (internal to CALayer).
  static void enlist(const std::shared_ptr<CAAnimation>& animation);
};
