/*
 * Builds and drives a panel that covers a view while work runs. The static helpers add a panel to
 * a view, find the topmost one among its subviews and hide it. Each content part (bezel, labels,
 * button, spinner, bar) is created on first use and added to the bezel. updateContent shows the
 * parts the mode calls for, and layoutSubviews stacks the visible parts in a centred bezel.
 * showing_ and hiddenReported_ make the hidden callback fire once per show. A delayed hide is a
 * main run-loop timer whose id, delayedHide_, is cancelled by each show, each hide and the
 * destructor.
 */
#include "platform/uikit/ProgressHUD.h"

#include <algorithm>

#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIProgressView.h"

namespace {
// Padding inside the bezel around its content. The screen edge also keeps 2 × kMargin on each
// side, so content rows get at most bounds width − 4 × kMargin.
constexpr CGFloat kMargin = 20;
// Vertical gap between two stacked rows; n rows have n − 1 gaps.
constexpr CGFloat kSpacing = 4;
// Smallest bezel side; minSize_ can only raise it.
constexpr CGFloat kMinBezel = 80;
}  // namespace

// Drops any pending delayed-hide timer from the main run loop.
ProgressHUD::~ProgressHUD() { cancelDelayedHide(); }

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(const std::shared_ptr<UIView>& view, bool animated) {
  if (!view) return nullptr;
  // The panel's frame is the target view's bounds size at origin 0, so it covers the view whatever
  // the view's own origin is.
  auto hud = std::make_shared<ProgressHUD>(CGRect{{0, 0}, view->bounds().size});
  hud->setRemoveFromSuperViewOnHide(true);
  view->addSubview(hud);
  hud->showAnimated(animated);
  return hud;
}

// Walks the subviews back to front, so the most recently added panel wins; subviews that are not
// panels are skipped.
std::shared_ptr<ProgressHUD> ProgressHUD::HUDForView(const std::shared_ptr<UIView>& view) {
  if (!view) return nullptr;
  const auto& subs = view->subviews();
  for (auto it = subs.rbegin(); it != subs.rend(); ++it)
    if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(*it)) return hud;
  return nullptr;
}

bool ProgressHUD::handleKeyInput(UIKeyInput key) {
  // The key is left for others unless the panel is showing and its button exists, is visible and
  // is enabled.
  if (key != UIKeyInput::Escape || !showing_ || !button_ || button_->isHidden() || !button_->isEnabled()) return false;
  // An untitled button is hidden by layoutSubviews, so Escape must not press it either.
  if (button_->titleForState(UIControlStateNormal).value_or("").empty()) return false;
  // Holds a strong reference while the actions run: an action that hides or removes the panel
  // could drop the superview's reference, which may be the last one.
  auto protector = std::static_pointer_cast<ProgressHUD>(shared_from_this());  // its button may remove it
  button_->sendActionsForControlEvents(UIControlEventTouchUpInside);
  return true;
}

bool ProgressHUD::hideHUDForView(const std::shared_ptr<UIView>& view, bool animated) {
  auto hud = HUDForView(view);
  if (!hud) return false;
  // Forces removal even on a panel that was created without removeFromSuperViewOnHide.
  hud->setRemoveFromSuperViewOnHide(true);
  hud->hideAnimated(animated);
  return true;
}

const std::shared_ptr<UIView>& ProgressHUD::bezelView() {
  if (!bezel_) {
    bezel_ = UIView::create();
    // Light grey at 0.95 alpha; the dark grey default content colour is chosen to read on it.
    bezel_->setBackgroundColor(UIColor::colorWithWhite(0.8, 0.95));
    bezel_->layer().setCornerRadius(10);
    addSubview(bezel_);
  }
  return bezel_;
}

const std::shared_ptr<UILabel>& ProgressHUD::label() {
  if (!label_) {
    // Calling label() creates the bezel if needed. The label only gets a row once its text is
    // non-empty.
    label_ = UILabel::create();
    label_->setFont(UIFont::boldSystemFontOfSize(16));
    if (contentColor_) label_->setTextColor(*contentColor_);
    bezelView()->addSubview(label_);
    setNeedsLayout();
  }
  return label_;
}

const std::shared_ptr<UILabel>& ProgressHUD::detailsLabel() {
  if (!details_) {
    details_ = UILabel::create();
    details_->setFont(UIFont::boldSystemFontOfSize(12));
    // Zero lines means the text wraps without limit; its height comes from sizeThatFits at
    // maxWidth.
    details_->setNumberOfLines(0);
    if (contentColor_) details_->setTextColor(*contentColor_);
    bezelView()->addSubview(details_);
    setNeedsLayout();
  }
  return details_;
}

const std::shared_ptr<UIButton>& ProgressHUD::button() {
  if (!button_) {
    // The button is laid out and shown only when it has a normal-state title.
    button_ = UIButton::buttonWithType(UIButtonTypeSystem);
    if (contentColor_) button_->setTitleColor(*contentColor_, UIControlStateNormal);
    bezelView()->addSubview(button_);
    setNeedsLayout();
  }
  return button_;
}

const std::shared_ptr<UIActivityIndicatorView>& ProgressHUD::indicator() {
  if (!indicator_) {
    // WhiteLarge gives the 37 × 37 size that layoutSubviews also assumes for the spinner row.
    indicator_ = UIActivityIndicatorView::create(UIActivityIndicatorViewStyle::WhiteLarge);
    indicator_->setColor(contentColor_.value_or(UIColor::colorWithWhite(0.2, 1)));  // dark spokes on the light bezel
    bezelView()->addSubview(indicator_);
  }
  return indicator_;
}

void ProgressHUD::setMode(ProgressHUDMode mode) {
  mode_ = mode;
  updateContent();
}

void ProgressHUD::setProgress(float progress) {
  // For example, 1.3 becomes 1 and −0.2 becomes 0. The value is stored even with no bar, and
  // updateContent pushes it to a bar created later.
  progress_ = std::clamp(progress, 0.0f, 1.0f);
  if (progressBar_) progressBar_->setProgress(progress_.load());
}

void ProgressHUD::setCustomView(std::shared_ptr<UIView> view) {
  // The old custom view leaves the bezel before it is replaced, so the bezel never keeps two of
  // them.
  if (customView_ && customView_->superview()) customView_->removeFromSuperview();
  customView_ = std::move(view);
  updateContent();
}

// Shows the one indicator the mode calls for.
void ProgressHUD::updateContent() {
  const bool spinner = mode_ == ProgressHUDMode::Indeterminate;
  // All three determinate modes share the same horizontal UIProgressView. Text mode shows neither
  // a spinner nor a bar.
  const bool bar = mode_ == ProgressHUDMode::Determinate || mode_ == ProgressHUDMode::DeterminateHorizontalBar ||
                   mode_ == ProgressHUDMode::AnnularDeterminate;
  // The spinner is created only when the mode needs it. Other modes just stop and hide an existing
  // one.
  if (spinner) {
    indicator()->setHidden(false);
    indicator_->startAnimating();
  } else if (indicator_) {
    indicator_->stopAnimating();
    indicator_->setHidden(true);
  }
  if (bar) {
    if (!progressBar_) {
      progressBar_ = std::make_shared<UIProgressView>();
      if (contentColor_) progressBar_->setProgressTintColor(*contentColor_);
      bezelView()->addSubview(progressBar_);
    }
    progressBar_->setHidden(false);
    progressBar_->setProgress(progress_.load());
  } else if (progressBar_) {
    progressBar_->setHidden(true);
  }
  if (customView_) {
    // The custom view stays stored in every mode but is visible only in CustomView mode. It joins
    // the bezel only then, and only once.
    customView_->setHidden(mode_ != ProgressHUDMode::CustomView);
    if (mode_ == ProgressHUDMode::CustomView && customView_->superview() != bezelView()) bezelView()->addSubview(customView_);
  }
  setNeedsLayout();
}

void ProgressHUD::didMoveToSuperview() {
  // Keeps the panel covering the new superview's bounds.
  if (auto sv = superview()) setFrame({{0, 0}, sv->bounds().size});
}

void ProgressHUD::layoutSubviews() {
  if (auto sv = superview()) setFrame({{0, 0}, sv->bounds().size});
  auto bezel = bezelView();
  // For example, a 320-wide panel gives 320 − 80 = 240. A panel narrower than 80 gives 0, never a
  // negative width.
  const CGFloat maxWidth = std::max<CGFloat>(0, bounds().size.width - 4 * kMargin);
  std::vector<std::pair<UIView*, CGSize>> rows;
  auto add = [&](UIView* v, CGSize s) {
    // Null or hidden parts get no row; every row is clamped to maxWidth.
    if (v && !v->isHidden()) rows.emplace_back(v, CGSize{std::min(s.width, maxWidth), s.height});
  };
  if (mode_ == ProgressHUDMode::Indeterminate && indicator_) add(indicator_.get(), {37, 37});
  if (progressBar_ && !progressBar_->isHidden()) add(progressBar_.get(), {std::min<CGFloat>(120, maxWidth), 4});
  if (mode_ == ProgressHUDMode::CustomView && customView_) {
    CGSize s = customView_->intrinsicContentSize();
    // A negative intrinsic dimension means the view has none, so its current bounds size is used
    // instead.
    if (s.width < 0 || s.height < 0) s = customView_->bounds().size;
    add(customView_.get(), s);
  }
  if (label_ && !label_->text().empty()) add(label_.get(), label_->sizeThatFits({maxWidth, 0}));
  if (details_ && !details_->text().empty()) add(details_.get(), details_->sizeThatFits({maxWidth, 0}));
  if (button_) {
    bool titled = button_->titleForState(UIControlStateNormal).value_or("").size() > 0;
    // Hiding the untitled button here also keeps add() from giving it a row.
    button_->setHidden(!titled);
    if (titled) add(button_.get(), button_->sizeThatFits({maxWidth, 0}));
  }
  CGFloat width = 0, height = 0;
  for (auto& [v, s] : rows) {
    width = std::max(width, s.width);
    height += s.height;
  }
  if (!rows.empty()) height += kSpacing * CGFloat(rows.size() - 1);
  const CGFloat contentHeight = height;
  // For example, rows 100 × 37 and 80 × 20 in a 320 × 480 panel give width max(80, 0, 140) = 140,
  // capped at max(80, 320). Height is 37 + 20 + 4 = 61 plus 40, which is 101.
  width = std::min(std::max({kMinBezel, minSize_.width, width + 2 * kMargin}), std::max(kMinBezel, bounds().size.width));
  height = std::max({kMinBezel, minSize_.height, height + 2 * kMargin});
  // Centres the bezel; in the example above it sits at x 90.
  bezel->setFrame(CGRectMake((bounds().size.width - width) / 2, (bounds().size.height - height) / 2, width, height));
  // Centres the block of rows vertically in the bezel: (101 − 61) / 2 = 20. Each row is also
  // centred horizontally.
  CGFloat y = (height - contentHeight) / 2;
  for (auto& [v, s] : rows) {
    v->setFrame(CGRectMake((width - s.width) / 2, y, s.width, s.height));
    y += s.height + kSpacing;
  }
}

void ProgressHUD::showAnimated(bool) {
  // A pending delayed hide from before must not hide this new show.
  cancelDelayedHide();
  showing_ = true;
  // Resetting this lets the next hide report again.
  hiddenReported_ = false;
  setHidden(false);
  setAlpha(1);
  updateContent();
}

void ProgressHUD::cancelDelayedHide() {
  if (delayedHide_) {
    RunLoop::main().cancel(delayedHide_);
    delayedHide_ = 0;
  }
}

void ProgressHUD::hideAnimated(bool) {
  cancelDelayedHide();
  // A second hide while already hidden returns here, so the callback is not queued twice.
  if (!showing_) return;
  showing_ = false;
  // Keeps the panel alive past removeFromSuperview below, which may drop the last other reference.
  auto self = std::static_pointer_cast<ProgressHUD>(shared_from_this());
  setAlpha(0);
  setHidden(true);
  if (indicator_) indicator_->stopAnimating();
  if (removeOnHide_) removeFromSuperview();
  // The hidden callback: once per show, from the main queue; the task keeps the panel alive.
  dispatch_async_main([self] {
    // Skips the callback if it was already reported or if the panel was shown again before this
    // task ran.
    if (self->hiddenReported_ || self->showing_) return;
    self->hiddenReported_ = true;
    if (auto d = self->delegate_.lock()) d->hudWasHidden(*self);
    if (self->completion_) {
      // Calls a copy, so the block may replace or clear completion_ while it runs.
      auto block = self->completion_;
      block();
    }
  });
}

void ProgressHUD::hideAnimated(bool animated, double afterDelay) {
  cancelDelayedHide();
  // The timer captures a weak reference, so a pending hide never keeps the panel alive.
  std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared_from_this());
  // The panel's superview keeps it alive until then; a panel already gone needs no hiding.
  delayedHide_ = RunLoop::main().schedule(afterDelay, 0, [weak, animated] {
    if (auto self = weak.lock()) {
      // Cleared before hideAnimated so that its cancelDelayedHide does not cancel the timer that
      // is running now.
      self->delayedHide_ = 0;
      self->hideAnimated(animated);
    }
  });
}

void ProgressHUD::setContentColor(std::optional<UIColor> color) {
  contentColor_ = std::move(color);
  // Clearing the colour gives labels, button and spinner the dark grey default again. The bar
  // receives the optional as it is.
  const UIColor applied = contentColor_.value_or(UIColor::colorWithWhite(0.2, 1));
  if (label_) label_->setTextColor(applied);
  if (details_) details_->setTextColor(applied);
  if (button_) button_->setTitleColor(applied, UIControlStateNormal);
  if (indicator_) indicator_->setColor(applied);
  if (progressBar_) progressBar_->setProgressTintColor(contentColor_);
}
