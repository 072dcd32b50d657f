#pragma once
// The single unlock prompt: a password alert that accepts only the stored passcode (checked with
// Settings::verifyPassword) and shows the passcode hint after every 15 text changes or 3 Returns.
// Biometrics are not available on this system, so the password alert is always the prompt.
//
// One prompt at a time: a request while the alert shows joins it and gets the same answer.
//
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UITextField.h"

class Authorize : public UITextFieldDelegate, public std::enable_shared_from_this<Authorize> {
 public:
  using Reply = std::function<void(bool success)>;

  static std::shared_ptr<Authorize> shared();

  void authorizeWithReason(const std::string& reason, Reply reply);
  void authorizeWithReason(const std::string& reason, bool onlyPassword, Reply reply);
  bool verify();

  void textFieldTextDidChange(const NSNotification& notification);
  bool textFieldShouldReturn(UITextField& textField) override;

  std::shared_ptr<UIAlertController> inputAlert() const { return inputAlert_.lock(); }

 private:
  void showHint();
  void answer(bool success);

  std::weak_ptr<UITextField> passwordField_;
  std::weak_ptr<UIAlertAction> doneAction_;
  std::weak_ptr<UIAlertController> inputAlert_;
  unsigned doneCount_ = 0;
  unsigned inputCount_ = 0;
  std::vector<Reply> replies_;  // every request waiting on the alert that shows
  std::shared_ptr<NSNotificationCenter::Token> textObserver_;
};
