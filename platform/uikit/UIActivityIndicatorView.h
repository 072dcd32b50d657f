/*
 * Declares a spinner view whose style sets its intrinsic size, whose start and stop calls set
 * animating_, and whose visibility follows hidesWhenStopped while stopped. It also has an optional
 * colour.
 */
#pragma once
// A spinner: animating or not; hidden while stopped when hidesWhenStopped.
//
// Main thread only.
#include <optional>

#include "platform/uikit/UIView.h"

// WhiteLarge and Large give a 37 × 37 intrinsic size; every other style gives 20 × 20.
enum class UIActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2, Medium = 100, Large = 101 };

class UIActivityIndicatorView : public UIView {
 public:
  explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyle::White);
  static std::shared_ptr<UIActivityIndicatorView> create(UIActivityIndicatorViewStyle style) {
    return std::make_shared<UIActivityIndicatorView>(style);
  }

  UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
  void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle s);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool h);
  const std::optional<UIColor>& color() const { return color_; }
  void setColor(std::optional<UIColor> c);

  CGSize intrinsicContentSize() const override;

 private:
  UIActivityIndicatorViewStyle style_;
  bool animating_ = false;
  // Defaults to true, which is why the constructor starts the view hidden.
  bool hidesWhenStopped_ = true;
  std::optional<UIColor> color_;
};
