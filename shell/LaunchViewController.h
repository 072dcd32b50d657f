#pragma once
// The launch screen while the library loads, and the lock over the application after it returns
// from the background. Two independent sides: loading (spinner, then the lock image once loaded
// with a passcode set) and the prompt (a transparent tap area that starts the unlock prompt).
//
// Threads: setLoaded and authorizeIfNeed may be called from any thread; they only queue view
// changes on the main queue. Everything else runs on the main thread.
#include <atomic>
#include <memory>

#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"

class LaunchViewController;

class LaunchViewControllerDelegate {
 public:
  virtual ~LaunchViewControllerDelegate() = default;
  virtual void launchViewControllerDidAuthorize(LaunchViewController& controller) = 0;
};

class LaunchViewController : public UIViewController {
 public:
  static std::shared_ptr<LaunchViewController> create();

  void setDelegate(std::weak_ptr<LaunchViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  void setLoaded(bool loaded);
  // False without a passcode. Otherwise true; the first call shows the tap area and starts the
  // prompt, later calls start nothing (one prompt at a time, also from two threads at once).
  bool authorizeIfNeed();
  void authorizeAction();

  unsigned supportedInterfaceOrientations() const override;

  const std::shared_ptr<UIActivityIndicatorView>& loadingView() const { return loadingView_; }
  const std::shared_ptr<UIButton>& passwordButton() const { return passwordButton_; }
  const std::shared_ptr<UIButton>& authorizeButton() const { return authorizeButton_; }

  void viewDidLoad() override;

 private:
  std::weak_ptr<LaunchViewControllerDelegate> delegate_;
  std::shared_ptr<UIImageView> logoView_;
  std::shared_ptr<UILabel> nameView_;
  std::shared_ptr<UIActivityIndicatorView> loadingView_;
  std::shared_ptr<UIButton> passwordButton_;
  std::shared_ptr<UIButton> authorizeButton_;
  std::atomic<bool> promptStarted_{false};
  bool prompting_ = false;
};
