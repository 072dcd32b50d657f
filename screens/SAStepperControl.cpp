/*
 * Shows the stepper's value between its halves by rendering a small label into the divider image.
 * initWithFrame builds the label once; after that each divider request re-renders it with the
 * current value, and a tint change recolours the text and sets the divider again. Before
 * setupLabel has run, the divider method returns null and a tint change reaches only the base
 * class.
 */
#include "screens/SAStepperControl.h"

#include <cmath>
#include <cstdio>

#include "platform/render/ViewRenderer.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {
// The value as a plain number: 100, 90, and a fraction only when there is one (2.5).
std::string plainNumber(double value) {
  char text[32];
  // Whole values print with no decimals (100 gives "100"); any other value uses %g, which keeps at
  // most six significant digits (2.5 gives "2.5").
  if (value == std::floor(value)) std::snprintf(text, sizeof text, "%.0f", value);
  else std::snprintf(text, sizeof text, "%g", value);
  return text;
}
}  // namespace

std::shared_ptr<SAStepperControl> SAStepperControl::initWithFrame(CGRect frame) {
  auto stepper = std::make_shared<SAStepperControl>(frame);
  stepper->setupLabel();
  return stepper;
}

void SAStepperControl::setupLabel() {
  label_ = std::make_shared<UILabel>(CGRectMake(0, 0, 30, frame().size.height));
  label_->setTextAlignment(NSTextAlignment::Center);
  label_->setTextColor(UIColor::blackColor());
  label_->setFont(UIFont::systemFontOfSize(10));
  label_->setAdjustsFontSizeToFitWidth(false);
  setDividerImage(imageFromView(*label_), UIControlStateNormal, UIControlStateNormal);
}

std::shared_ptr<UIImage> SAStepperControl::dividerImageForLeftSegmentState(UIControlState, UIControlState) {
  if (!label_) return nullptr;
  // The subview list is copied first because removing a view changes the label's own list; this
  // drops the line added at value 0 by an earlier render.
  for (const auto& sub : std::vector<std::shared_ptr<UIView>>(label_->subviews())) sub->removeFromSuperview();
  if (value() != 0) {
    label_->setText(plainNumber(value()));
  } else {
    label_->setText("");
    // At 0 the text is empty and a 2-point line at x 14 of the 30-point-wide label stands in for
    // the number, drawn in the tint at half opacity.
    auto line = std::make_shared<UIView>(CGRectMake(14, 0, 2, 29));
    line->setBackgroundColor(tintColor().colorWithAlphaComponent(0.5));
    label_->addSubview(line);
  }
  return imageFromView(*label_);
}

void SAStepperControl::tintColorDidChange() {
  UIStepper::tintColorDidChange();
  if (!label_) return;
  label_->setTextColor(tintColor());
  setDividerImage(imageFromView(*label_), UIControlStateNormal, UIControlStateNormal);
}

std::shared_ptr<UIImage> SAStepperControl::imageFromView(UIView& view) {
  return ViewRenderer::imageOfView(view, UIScreen::mainScreen().scale());
}
