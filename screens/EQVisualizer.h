#pragma once
// The bar widget of the peek screen: a row of equal bars standing on the widget's bottom edge
// whose heights jump at random, scaled by the current level relative to the loudest level seen
// so far (which never decreases), each change animated over 0.3 s.
//
// Heights are kept between 1 point and the widget's height less 1 point.
//
// Main thread only.
#include <memory>
#include <vector>

#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIView.h"

class EQVisualizer : public UIView {
 public:
  EQVisualizer() = default;
  static std::shared_ptr<EQVisualizer> initWithNumberOfBars(NSInteger numberOfBars);

  NSInteger numberOfBars() const { return numberOfBars_; }
  const UIColor& barColor() const { return barColor_; }
  void setBarColor(const UIColor& color);
  double value() const { return value_; }
  // Normalises the level against the loudest seen so far and moves the bars.
  void setValue(double level);
  double maxValue() const { return maxValue_; }
  void reset();
  const std::vector<std::shared_ptr<UIView>>& barArray() const { return barArray_; }
  const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraintArray() const { return constraintArray_; }

 private:
  void build();
  void tick();

  NSInteger numberOfBars_ = 0;
  UIColor barColor_ = UIColor::blackColor();
  double value_ = 0;
  std::vector<std::shared_ptr<UIView>> barArray_;
  std::vector<std::shared_ptr<NSLayoutConstraint>> constraintArray_;
  double maxValue_ = 0;
};
