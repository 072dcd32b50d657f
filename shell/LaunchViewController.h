#pragma once
// The launch screen while the library loads, and the lock over the application after it returns
// from the background. Two independent sides: loading (spinner, then the lock image once loaded
// with a passcode set) and the prompt (a transparent tap area that starts the unlock prompt).
//
// The tap area stays usable for as long as the lock shows: a tap while its prompt is open brings that
// prompt back to the top instead of asking a second time. Return and Space on the lock do what a
// tap does, so that a keyboard alone always leads back to the passcode (Escape on the prompt is
// its Cancel, which leaves the bare lock).
//
// Threads: setLoaded and authorizeIfNeed may be called from any thread; they only queue view
// changes on the main queue. Everything else runs on the main thread.
#include <memory>

#include "platform/uikit/NSLayoutConstraint.h"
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
  // False without a passcode. Otherwise true, and (from the main queue) the tap area shows and the
  // prompt starts, or the prompt that is open is made answerable (one prompt at a time).
  bool authorizeIfNeed();
  void authorizeAction();
  // Forgets an unlock of this screen (the application went to the background before it left).
  void relock() { authorized_ = false; }

  unsigned supportedInterfaceOrientations() const override;
  // Return and Space while the lock shows act as a tap on it; they never reach what it covers.
  bool handleKeyInput(UIKeyInput key) override;

  const std::shared_ptr<UIActivityIndicatorView>& loadingView() const { return loadingView_; }
  const std::shared_ptr<UIImageView>& logoView() const { return logoView_; }
  const std::shared_ptr<UIButton>& passwordButton() const { return passwordButton_; }
  const std::shared_ptr<UIButton>& authorizeButton() const { return authorizeButton_; }

  void loadView() override;
  void viewDidLoad() override;

 private:
  // The logo's side as drawn at rest, its top relative to the centre at rest, and the layout while
  // the prompt is open or not.
  CGFloat logoSide() const;
  CGFloat restingLogoTop() const;
  void showPrompting(bool prompting);
  // Places the logo, name and spinner for a view `height` points high (each layout of the view).
  void fitToHeight(CGFloat height);
  std::weak_ptr<LaunchViewControllerDelegate> delegate_;
  std::shared_ptr<UIImageView> logoView_;
  std::shared_ptr<UILabel> nameView_;
  std::shared_ptr<NSLayoutConstraint> logoTop_;  // lifted while the prompt is open
  std::shared_ptr<NSLayoutConstraint> logoWidth_, logoHeight_, nameHeight_;  // smaller in a low window
  std::shared_ptr<UIActivityIndicatorView> loadingView_;
  std::shared_ptr<UIButton> passwordButton_;
  std::shared_ptr<UIButton> authorizeButton_;
  bool prompting_ = false;   // main thread: this screen's prompt is open
  bool authorized_ = false;  // main thread: the user unlocked this screen
};
