/*
 * Builds a row of bar views positioned by Auto Layout and animates them by changing their height
 * constants. build runs once, from the factory. setValue and reset update the normalised level and
 * then call tick, which picks a random height for each bar and animates a layout pass.
 */
#include "screens/EQVisualizer.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Random.h"

namespace {
// Each change starts from where the bars are drawn now (the platform eases every animation so).
constexpr UIViewAnimationOptions kBeginFromCurrentState = 1 << 2;
}  // namespace

std::shared_ptr<EQVisualizer> EQVisualizer::initWithNumberOfBars(NSInteger numberOfBars) {
  auto widget = std::make_shared<EQVisualizer>();
  // A negative count becomes 0, so build adds no bars and activates no constraints.
  widget->numberOfBars_ = std::max<NSInteger>(numberOfBars, 0);
  widget->build();
  return widget;
}

void EQVisualizer::build() {
  const size_t n = size_t(numberOfBars_);
  barArray_.reserve(n);
  constraintArray_.reserve(n);
  std::vector<std::shared_ptr<NSLayoutConstraint>> constraints;
  for (size_t i = 0; i < n; ++i) {
    auto bar = UIView::create();
    bar->setTranslatesAutoresizingMaskIntoConstraints(false);
    bar->setBackgroundColor(barColor_);
    addSubview(bar);
    if (i == 0)
      constraints.push_back(bar->leadingAnchor().constraintEqualToAnchor(leadingAnchor(), 1));
    else
      constraints.push_back(bar->leadingAnchor().constraintEqualToAnchor(barArray_.back()->trailingAnchor(), 2));
    constraints.push_back(bar->bottomAnchor().constraintEqualToAnchor(bottomAnchor()));
    // Each width is the widget's width / n − 2. For example, 40 bars in 300 points are 5.5 wide
    // each and fill 1 + 220 + 78 = 299 points.
    constraints.push_back(bar->widthAnchor().constraintEqualToAnchor(widthAnchor(), 1.0 / double(n), -2));
    // The height constraints are kept in bar order so tick can change only their constants.
    auto height = bar->heightAnchor().constraintEqualToConstant(1);
    constraints.push_back(height);
    barArray_.push_back(bar);
    constraintArray_.push_back(height);
  }
  NSLayoutConstraint::activateConstraints(constraints);
}

void EQVisualizer::setBarColor(const UIColor& color) {
  barColor_ = color;
  for (const auto& bar : barArray_) bar->setBackgroundColor(color);
}

void EQVisualizer::setValue(double level) {
  const double magnitude = std::fabs(level);
  // The maximum only grows until reset, and a negative level counts by its magnitude. Levels 0.5
  // then −0.25 give values 1 then 0.5.
  maxValue_ = std::max(maxValue_, magnitude);
  // A first level of 0 leaves the maximum at 0; the guard gives value 0 instead of dividing 0 by
  // 0.
  value_ = maxValue_ > 0 ? magnitude / maxValue_ : 0;
  tick();
}

void EQVisualizer::reset() {
  value_ = 0;
  maxValue_ = 0;
  tick();
}

void EQVisualizer::tick() {
  const double height = bounds().size.height;
  for (const auto& constraint : constraintArray_) {
    double h = 1;
    if (value_ != 0) {
      // r steps in hundredths below 1.
      const double r = double(Random::next() % 100) / 100;
      // A widget under 2 points high keeps its bars at 1 point rather than at nothing.
      h = std::max(std::min(std::max(2 * height * value_ * r, 1.0), height - 1), 1.0);
    }
    constraint->setConstant(h);
  }
  std::weak_ptr<UIView> weak = weak_from_this();
  // The constants are already set, so the layout pass inside the block animates the bars to them.
  // The block holds the widget weakly, so a pending animation does not keep it alive.
  UIView::animateWithDuration(0.3, 0, kBeginFromCurrentState, [weak] {
    if (auto self = weak.lock()) self->layoutIfNeeded();
  }, {});
}
