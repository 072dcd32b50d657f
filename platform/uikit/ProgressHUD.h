#pragma once
// A modal panel over a view (usually the root screen's): a spinner (indeterminate), a progress
// value (determinate), a custom view, or text only; a label, a details label and an optional button.
// It covers its superview and swallows touches while shown. Escape presses its button while the
// button shows (the button is the panel's Cancel, as Escape is an alert's cancel action).
//
// Hiding ends at once (animated or not); a delayed hide runs from the main run loop's clock. The
// hidden callback (delegate's hudWasHidden and the completion block) runs exactly once per show,
// from the main queue, however often hide is asked for; with removeFromSuperViewOnHide the panel
// leaves its superview when hidden.
//
// Main thread only, except progress(), which a job thread may read to decide whether to post an
// update (the value is atomic).
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIView.h"

class UILabel;
class UIButton;
class UIActivityIndicatorView;
class UIProgressView;
class ProgressHUD;

enum class ProgressHUDMode { Indeterminate, Determinate, DeterminateHorizontalBar, AnnularDeterminate, CustomView, Text };

class ProgressHUDDelegate {
 public:
  virtual ~ProgressHUDDelegate() = default;
  virtual void hudWasHidden(ProgressHUD& /*hud*/) {}
};

class ProgressHUD : public UIView {
 public:
  explicit ProgressHUD(CGRect frame = CGRectZero) : UIView(frame) {}
  ~ProgressHUD() override;

  // A new panel added to `view`, covering it, shown.
  static std::shared_ptr<ProgressHUD> showHUDAddedTo(const std::shared_ptr<UIView>& view, bool animated);
  // Hides the topmost panel of `view`; returns whether there was one.
  static bool hideHUDForView(const std::shared_ptr<UIView>& view, bool animated);
  // The topmost panel of `view`, or null.
  static std::shared_ptr<ProgressHUD> HUDForView(const std::shared_ptr<UIView>& view);

  ProgressHUDMode mode() const { return mode_; }
  void setMode(ProgressHUDMode mode);
  // 0...1, clamped.
  float progress() const { return progress_.load(); }
  void setProgress(float progress);
  const std::shared_ptr<UIView>& customView() const { return customView_; }
  void setCustomView(std::shared_ptr<UIView> view);
  const std::shared_ptr<UILabel>& label();
  const std::shared_ptr<UILabel>& detailsLabel();
  // Shown when it has a title.
  const std::shared_ptr<UIButton>& button();
  // The centred panel that holds the content.
  const std::shared_ptr<UIView>& bezelView();
  // The spinner of the indeterminate mode.
  const std::shared_ptr<UIActivityIndicatorView>& indicator();
  // The colour of the panel's content: labels, button title, spinner and progress bar (dark grey
  // until set); parts made later take it too.
  const std::optional<UIColor>& contentColor() const { return contentColor_; }
  void setContentColor(std::optional<UIColor> color);

  bool removeFromSuperViewOnHide() const { return removeOnHide_; }
  void setRemoveFromSuperViewOnHide(bool remove) { removeOnHide_ = remove; }
  // The bezel is at least this large (and never smaller than 80 × 80).
  void setMinSize(CGSize size) {
    minSize_ = size;
    setNeedsLayout();
  }
  std::shared_ptr<ProgressHUDDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ProgressHUDDelegate> delegate) { delegate_ = std::move(delegate); }
  void setCompletionBlock(std::function<void()> block) { completion_ = std::move(block); }

  void showAnimated(bool animated);
  void hideAnimated(bool animated);
  // Hides after `delay` seconds (a later show cancels it).
  void hideAnimated(bool animated, double afterDelay);
  // Whether the panel is shown (not hidden and not hiding).
  bool isShowing() const { return showing_; }

  void layoutSubviews() override;
  void didMoveToSuperview() override;
  // Escape while shown with its button: the button's actions, true. Other keys are not its own.
  bool handleKeyInput(UIKeyInput key) override;

 private:
  void updateContent();
  void cancelDelayedHide();

  ProgressHUDMode mode_ = ProgressHUDMode::Indeterminate;
  std::atomic<float> progress_{0};
  std::shared_ptr<UIView> customView_;
  std::shared_ptr<UIView> bezel_;
  std::shared_ptr<UILabel> label_;
  std::shared_ptr<UILabel> details_;
  std::shared_ptr<UIButton> button_;
  std::shared_ptr<UIActivityIndicatorView> indicator_;
  std::shared_ptr<UIProgressView> progressBar_;
  bool removeOnHide_ = false;
  CGSize minSize_{0, 0};
  std::optional<UIColor> contentColor_;
  std::weak_ptr<ProgressHUDDelegate> delegate_;
  std::function<void()> completion_;
  bool showing_ = false;
  bool hiddenReported_ = true;  // nothing to report before the first show
  RunLoop::TimerId delayedHide_ = 0;
};
