#pragma once
// The single unlock prompt: a password alert that accepts only the stored passcode and shows the
// passcode hint after every 15 text changes or 3 Returns. Biometrics are not available on this
// system, so the password alert is always the prompt.
//
// The passcode check is a costly hash, so it never runs on the main thread and typing never waits
// for it: each change of the text disables OK at once and asks a worker thread to check the new
// text; one check runs at a time, and when it ends only the latest text is checked next. A result
// counts only while the field still holds the text it was made for: OK is enabled exactly when the
// current text is known to be the passcode. A Return answered while the text it was pressed on is
// still being checked is kept: when the check says that text is the passcode, OK is chosen then. The
// worker thread is owned: each check joins the one before it, and the last is joined when the
// application terminates, so no check outlives the process's end.
//
// One prompt at a time: a request while the alert is open joins it and gets the same answer; the
// prompt is presented over the topmost screen even while the lock holds other presentations back.
//
// Main thread only, except the check itself (on its worker thread).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UITextField.h"

class Authorize : public UITextFieldDelegate, public std::enable_shared_from_this<Authorize> {
 public:
  using Reply = std::function<void(bool success)>;
  // Whether `passcode` matches `hash` (the stored passcode hash). Runs on a worker thread.
  using Check = std::function<bool(const std::string& hash, const std::string& passcode)>;

  static std::shared_ptr<Authorize> shared();
  // Replaces the check (tests); null restores Settings::passcodeMatchesHash.
  static void setCheckForTesting(Check check);

  void authorizeWithReason(const std::string& reason, Reply reply);
  void authorizeWithReason(const std::string& reason, bool onlyPassword, Reply reply);
  // Whether the field's current text is known to be the passcode (the latest finished check of that
  // very text said so). Sets OK and the text colour to match; starts a check when none is known.
  bool verify();
  // A check runs.
  bool isChecking() const { return checking_; }

  void textFieldTextDidChange(const NSNotification& notification);
  bool textFieldShouldReturn(UITextField& textField) override;

  // The open prompt (kept until it is answered), or null.
  std::shared_ptr<UIAlertController> inputAlert() const { return inputAlert_; }
  // The prompt is presented and nothing is presented over it: the user can answer it.
  bool isAnswerable() const;
  // Makes the open prompt answerable: what is presented over it is dismissed, and a prompt that is
  // no longer presented is presented again over the topmost screen. Nothing without an open prompt.
  void makeAnswerable();
  // Closes the open prompt as if cancelled: every request waiting on it is answered no.
  void cancel();
  // Waits for a check that runs (the application terminates).
  void joinCheck();

 private:
  struct Result {
    std::string hash;  // the stored passcode hash the text was checked against
    std::string text;
    bool match = false;
  };

  void showHint();
  void answer(bool success);
  void presentPrompt();
  void startCheck(const std::string& text);
  void checkDidEnd(const Result& result);
  bool counts(const Result& result) const;
  void showResult();

  std::weak_ptr<UITextField> passwordField_;
  std::weak_ptr<UIAlertAction> doneAction_;
  std::shared_ptr<UIAlertController> inputAlert_;  // from the request until the answer
  unsigned doneCount_ = 0;
  unsigned inputCount_ = 0;
  std::vector<Reply> replies_;  // every request waiting on the alert that shows
  std::shared_ptr<NSNotificationCenter::Token> textObserver_;
  std::shared_ptr<NSNotificationCenter::Token> terminateObserver_;
  std::thread worker_;            // the latest check's thread, joined before the next starts
  bool returnPending_ = false;    // a Return waits for the check of the text it was pressed on
  std::optional<Result> result_;  // the latest finished check
  bool checking_ = false;         // a worker thread checks a text; the next waits for it
};
