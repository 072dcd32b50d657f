#include "shell/Authorize.h"

#include "library/Settings.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "shell/ControllerFactory.h"

std::shared_ptr<Authorize> Authorize::shared() {
  static std::shared_ptr<Authorize>* instance = [] {
    auto* p = new std::shared_ptr<Authorize>(std::make_shared<Authorize>());
    std::weak_ptr<Authorize> weak = *p;
    (*p)->textObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
        UITextFieldTextDidChangeNotification, [weak](const NSNotification& n) {
          if (auto a = weak.lock()) a->textFieldTextDidChange(n);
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
  if (inputAlert_.lock()) return;  // joins the prompt that shows
  doneCount_ = 0;
  inputCount_ = 0;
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
  alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel,
                                                  [weak](UIAlertAction&) {
                                                    if (auto a = weak.lock()) a->answer(false);
                                                  }));
  // Biometrics report "not available" here: the password alert is the prompt in every case.
  ControllerFactory::presentViewController(alert, true);
}

void Authorize::answer(bool success) {
  auto replies = std::move(replies_);
  replies_.clear();
  for (auto& reply : replies)
    if (reply) reply(success);
}

bool Authorize::verify() {
  auto field = passwordField_.lock();
  if (!field) return false;
  const bool match = Settings::shared().verifyPassword(field->text());
  field->setTextColor(match ? UIAppearance::shared().textColor() : UIAppearance::shared().tintColor());
  if (auto done = doneAction_.lock()) done->setEnabled(match);
  return match;
}

void Authorize::textFieldTextDidChange(const NSNotification&) {
  if (!passwordField_.lock()) return;
  if (++inputCount_ >= 15) {
    inputCount_ = 0;
    showHint();
  }
  verify();
}

bool Authorize::textFieldShouldReturn(UITextField&) {
  if (++doneCount_ >= 3) {
    doneCount_ = 0;
    showHint();
  }
  return verify();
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
