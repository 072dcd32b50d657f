#include "shell/Authorize.h"

#include "library/Settings.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "shell/AppDelegate.h"
#include "shell/ControllerFactory.h"
#include "shell/wifi/WiFiTransferAuth.h"

namespace {
Authorize::Check& checkSlot() {
  static Authorize::Check check;
  return check;
}
}  // namespace

std::shared_ptr<Authorize> Authorize::shared() {
  static std::shared_ptr<Authorize>* instance = [] {
    auto* p = new std::shared_ptr<Authorize>(std::make_shared<Authorize>());
    std::weak_ptr<Authorize> weak = *p;
    (*p)->textObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
        UITextFieldTextDidChangeNotification, [weak](const NSNotification& n) {
          if (auto a = weak.lock()) a->textFieldTextDidChange(n);
        });
    (*p)->terminateObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
        UIApplicationWillTerminateNotification, [weak](const NSNotification&) {
          if (auto a = weak.lock()) a->joinCheck();
        });
    return p;
  }();
  return *instance;
}

void Authorize::authorizeWithReason(const std::string& reason, Reply reply) {
  authorizeWithReason(reason, false, std::move(reply));
}

void Authorize::authorizeWithReason(const std::string& reason, bool /*onlyPassword*/, Reply reply) {
  if (!Settings::shared().passwordEnabled()) {
    if (reply) reply(true);
    return;
  }
  replies_.push_back(std::move(reply));
  if (inputAlert_) {  // joins the prompt that is open
    makeAnswerable();
    return;
  }
  doneCount_ = 0;
  inputCount_ = 0;
  returnPending_ = false;
  result_.reset();  // the passcode may have changed since the last prompt
  auto alert = UIAlertController::alertControllerWithTitle(reason, "", UIAlertControllerStyle::Alert);
  inputAlert_ = alert;
  std::weak_ptr<Authorize> weak = shared_from_this();
  alert->addTextFieldWithConfigurationHandler([this](UITextField& field) {
    passwordField_ = std::static_pointer_cast<UITextField>(field.shared_from_this());
    field.setDelegate(std::static_pointer_cast<UITextFieldDelegate>(shared_from_this()));
    field.setPlaceholder(NSLocalizedString("Password"));
    field.setClearButtonMode(UITextFieldViewMode::WhileEditing);
    field.setSecureTextEntry(true);
    field.setEnablesReturnKeyAutomatically(true);
    field.setReturnKeyType(UIReturnKeyType::Done);
    field.setTextColor(UIAppearance::shared().textColor());
  });
  auto ok = UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Default, [weak](UIAlertAction&) {
    if (auto a = weak.lock()) a->answer(true);
  });
  ok->setEnabled(false);
  doneAction_ = ok;
  alert->addAction(ok);
  alert->setPreferredAction(ok);  // Return chooses OK once the field lets it
  alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel,
                                                  [weak](UIAlertAction&) {
                                                    if (auto a = weak.lock()) a->answer(false);
                                                  }));
  // Biometrics report "not available" here: the password alert is the prompt in every case.
  presentPrompt();
}

void Authorize::presentPrompt() {
  std::weak_ptr<UIAlertController> weak = inputAlert_;
  RunLoop::main().async([weak] {
    auto alert = weak.lock();
    if (!alert || alert->presentingViewController()) return;
    if (auto top = ControllerFactory::presentedViewController()) top->presentViewController(alert, true);
  });
}

void Authorize::makeAnswerable() {
  if (!inputAlert_) return;
  if (inputAlert_->presentedViewController())
    inputAlert_->presentedViewController()->dismissViewControllerAnimated(false);
  else if (!inputAlert_->presentingViewController())
    presentPrompt();
}

void Authorize::cancel() {
  auto alert = inputAlert_;
  if (!alert) return;
  if (alert->presentingViewController()) alert->dismissViewControllerAnimated(false);
  answer(false);
}

void Authorize::answer(bool success) {
  returnPending_ = false;
  inputAlert_.reset();
  passwordField_.reset();
  doneAction_.reset();
  auto replies = std::move(replies_);
  replies_.clear();
  for (auto& reply : replies)
    if (reply) reply(success);
}

bool Authorize::isAnswerable() const {
  return inputAlert_ && inputAlert_->presentingViewController() && !inputAlert_->presentedViewController();
}

void Authorize::setCheckForTesting(Check check) { checkSlot() = std::move(check); }

bool Authorize::counts(const Result& result) const {
  auto field = passwordField_.lock();
  return field && result.text == field->text() && result.hash == Settings::shared().passwordHash();
}

bool Authorize::verify() {
  auto field = passwordField_.lock();
  if (!field) return false;
  const bool known = result_ && counts(*result_);
  if (!known && !field->text().empty()) startCheck(field->text());
  showResult();
  return known && result_->match;
}

void Authorize::showResult() {
  auto field = passwordField_.lock();
  if (!field) return;
  const bool known = result_ && counts(*result_);
  const bool match = known && result_->match;
  // Red only once the text is known to be wrong; plain while it is being checked.
  field->setTextColor(known && !match ? UIAppearance::shared().tintColor() : UIAppearance::shared().textColor());
  if (auto done = doneAction_.lock()) done->setEnabled(match);
}

void Authorize::startCheck(const std::string& text) {
  if (checking_) return;  // when it ends, the text the field holds then is checked
  checking_ = true;
  std::weak_ptr<Authorize> weak = shared_from_this();
  Check check = checkSlot();
  if (!check) check = &Settings::passcodeMatchesHash;
  Result asked{Settings::shared().passwordHash(), text, false};
  // The thread before has posted its result already (checking_ was false): joining is immediate.
  joinCheck();
  worker_ = std::thread([weak, check = std::move(check), asked]() mutable {
    asked.match = check(asked.hash, asked.text);
    RunLoop::main().async([weak, asked] {
      if (auto self = weak.lock()) self->checkDidEnd(asked);
    });
  });
}

void Authorize::joinCheck() {
  if (worker_.joinable()) worker_.join();
}

void Authorize::checkDidEnd(const Result& result) {
  checking_ = false;
  // A result for a text the field no longer holds is stale: dropped, and the text it holds now is
  // checked next.
  if (counts(result)) {
    result_ = result;
    // The passcode is proven: the Wi-Fi pages' gate keeps a fast verifier of it for the run.
    if (result.match)
      if (auto application = AppDelegate::shared()) application->wifiGate()->passcodeProven(result.hash, result.text);
  }
  const bool match = verify();
  if (!returnPending_ || checking_) return;
  // The Return waited for this text's check: the right passcode chooses OK, a wrong one was its answer.
  returnPending_ = false;
  auto alert = inputAlert_;
  auto done = doneAction_.lock();
  if (match && alert && done && isAnswerable()) alert->chooseAction(done);
}

void Authorize::textFieldTextDidChange(const NSNotification& notification) {
  auto field = passwordField_.lock();
  if (!field || notification.object.get() != static_cast<void*>(field.get())) return;
  if (++inputCount_ >= 15) {
    inputCount_ = 0;
    showHint();
  }
  // OK goes off at once: a result for the earlier text no longer counts, nor a Return pressed on it.
  returnPending_ = false;
  if (auto done = doneAction_.lock()) done->setEnabled(false);
  verify();
}

bool Authorize::textFieldShouldReturn(UITextField&) {
  if (++doneCount_ >= 3) {
    doneCount_ = 0;
    showHint();
  }
  if (verify()) return true;
  // Still being checked: the Return is answered when the check ends.
  returnPending_ = checking_;
  return false;
}

void Authorize::showHint() {
  std::weak_ptr<UIAlertController> weak = inputAlert_;
  RunLoop::main().async([weak] {
    auto alert = weak.lock();
    if (!alert) return;
    auto& settings = Settings::shared();
    auto hint = settings.passwordHint();
    if (settings.passwordHintEnabled() && hint)
      alert->setMessage(NSLocalizedStringWithFormat("HintFormat", *hint));
    else
      alert->setMessage("");
  });
}
