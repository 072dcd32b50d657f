#pragma once
// The audio-input chooser of the recording panel: an action sheet of the session's inputs (the
// sound server's capture sources, monitors of outputs left out), made by sheet(), which also sets
// the session up for recording. For a Bluetooth take it makes the hands-free input preferred and
// returns no sheet, or, without one, a "not available" sheet that offers only Cancel. A normal
// take with fewer than two inputs needs no sheet either.
//
// Main thread only; the action handlers run on the main thread.
#include <functional>
#include <memory>

#include "platform/uikit/UIAlertController.h"

class SoundInputsViewController;

class SoundInputsViewControllerDelegate {
 public:
  virtual ~SoundInputsViewControllerDelegate() = default;
  // `cancelled` is false when an input was chosen, true when the user cancelled.
  virtual void didFinish(SoundInputsViewController& controller, bool cancelled) = 0;
};

class SoundInputsViewController : public UIAlertController {
 public:
  SoundInputsViewController(std::string title, std::string message)
      : UIAlertController(std::move(title), std::move(message), UIAlertControllerStyle::ActionSheet) {}

  // Null when the take can start without asking.
  static std::shared_ptr<SoundInputsViewController> sheet(bool bluetooth);

  std::shared_ptr<SoundInputsViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SoundInputsViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  // What the delegate performs once an input was chosen; kept here for it.
  const std::function<void()>& selector() const { return selector_; }
  void setSelector(std::function<void()> selector) { selector_ = std::move(selector); }

 private:
  void tellDelegate(bool cancelled);
  std::weak_ptr<SoundInputsViewControllerDelegate> delegate_;
  std::function<void()> selector_;
};
