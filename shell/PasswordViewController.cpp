/*
 * Runs the passcode screen: configCells rebuilds one-cell sections from Settings, and a row's tag
 * picks the action on tap. Set and change open an alert whose fields are held weakly; every
 * text-change notification runs verify, which enables OK only when the entries are valid, and OK
 * calls the chosen perform method. Reset and switching biometrics off go through the authorizer,
 * whose reply is moved to the main thread. storePasscode is the single place a passcode is
 * written, and it reports the result to the Wi-Fi gate.
 */
#include "shell/PasswordViewController.h"

#include "library/Settings.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UITableView.h"
#include "shell/ActionCell.h"
#include "shell/SwitchCell.h"
#include "shell/wifi/WiFiTransferAuth.h"

std::shared_ptr<PasswordViewController> PasswordViewController::create() {
  auto controller = std::make_shared<PasswordViewController>();
  controller->setTitle(NSLocalizedString("Password"));
  std::weak_ptr<PasswordViewController> weak = controller;
  // The observer hears every text field, so verify must cope with no alert being open; the weak
  // capture keeps the notification centre from holding the screen.
  controller->textObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
      UITextFieldTextDidChangeNotification, [weak](const NSNotification&) {
        if (auto self = weak.lock()) self->verify();
      });
  return controller;
}

void PasswordViewController::loadView() {
  // The base class builds the table first; configCells then fills the sections.
  UITableViewController::loadView();
  tableView()->setBackgroundColor(UIAppearance::shared().backgroundColor());
  tableView()->setRowHeight(44);
  configCells();
}

void PasswordViewController::viewWillAppear(bool animated) {
  UITableViewController::viewWillAppear(animated);
  if (clearsSelectionOnViewWillAppear() && !tableView()->isEditing()) {
    if (auto selected = tableView()->indexPathForSelectedRow()) tableView()->deselectRowAtIndexPath(*selected, true);
  }
}

// Tags select the action: 1 set, 2 change, 3 reset, 0 the biometric switch. With a passcode and
// Touch ID the sections are Change, Reset and the switch; without a passcode they are Set and a
// disabled switch.
void PasswordViewController::configCells() {
  auto& settings = Settings::shared();
  const bool enabled = settings.passwordEnabled();
  cellsGroup_.clear();
  auto main = ActionCell::initWithReuseIdentifier("Cell");
  main->setTag(enabled ? 2 : 1);
  main->setText(NSLocalizedString(enabled ? "ChangePassword" : "SetPassword"));
  cellsGroup_.push_back({main});
  if (enabled) {
    auto reset = ActionCell::initWithReuseIdentifier("Cell");
    reset->setIsDestructive(true);
    reset->setTag(3);
    reset->setText(NSLocalizedString("ResetPassword"));
    cellsGroup_.push_back({reset});
  }
  if (settings.hasTouchID()) {
    auto touch = SwitchCell::initWithReuseIdentifier("Cell");
    auto self = std::static_pointer_cast<PasswordViewController>(shared_from_this());
    // Aliasing constructor: the delegate pointer shares ownership of the controller.
    touch->setDelegate(std::shared_ptr<SwitchCellDelegate>(self, static_cast<SwitchCellDelegate*>(self.get())));
    touch->setTag(0);
    touch->setIsOFF(true);
    touch->setKey("TouchIdOff");
    touch->setText("Touch ID");
    touch->setEnabled(enabled);
    cellsGroup_.push_back({touch});
  }
  if (isViewLoaded()) tableView()->reloadData();
}

NSInteger PasswordViewController::numberOfSectionsInTableView(UITableView&) { return NSInteger(cellsGroup_.size()); }

NSInteger PasswordViewController::numberOfRowsInSection(UITableView&, NSInteger section) {
  // Sections outside the groups have no rows.
  return section >= 0 && size_t(section) < cellsGroup_.size() ? NSInteger(cellsGroup_[section].size()) : 0;
}

std::shared_ptr<UITableViewCell> PasswordViewController::cellForRowAtIndexPath(UITableView&, const NSIndexPath& ip) {
  return cellsGroup_.at(ip.section).at(ip.row);
}

bool PasswordViewController::shouldHighlightRowAtIndexPath(UITableView&, const NSIndexPath& ip) {
  auto tag = cellsGroup_.at(ip.section).at(ip.row)->tag();
  // Only the action rows highlight; the switch row, tag 0, does not.
  return tag >= 1 && tag <= 3;
}

void PasswordViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& ip) {
  tableView.deselectRowAtIndexPath(ip, true);
  switch (cellsGroup_.at(ip.section).at(ip.row)->tag()) {
    case 1: setPassword(); break;
    case 2: changePassword(); break;
    case 3: resetPassword(); break;
    default: break;
  }
}

// Forgets the previous alert's fields and the cached current-passcode check, so a new alert hashes
// its entry afresh.
void PasswordViewController::clearFields() {
  oldPasswordField_.reset();
  okPasswordField_.reset();
  verifyPasswordField_.reset();
  hintPasswordField_.reset();
  doneAction_.reset();
  hasCheckedOld_ = false;
}

// Every field gets this controller as delegate so Return reaches textFieldShouldReturn; only
// secure fields block an empty Return, so the hint may be left empty. The field just added is the
// alert's last.
std::shared_ptr<UITextField> PasswordViewController::addField(UIAlertController& alert, const std::string& placeholderKey,
                                                              bool secure, UIReturnKeyType returnKey,
                                                              const std::string& text) {
  auto self = std::static_pointer_cast<PasswordViewController>(shared_from_this());
  std::shared_ptr<UITextFieldDelegate> asDelegate(self, static_cast<UITextFieldDelegate*>(self.get()));
  alert.addTextFieldWithConfigurationHandler([&](UITextField& field) {
    field.setDelegate(asDelegate);
    field.setClearButtonMode(UITextFieldViewMode::WhileEditing);
    field.setTextColor(UIAppearance::shared().textColor());
    field.setPlaceholder(NSLocalizedString(placeholderKey));
    field.setSecureTextEntry(secure);
    field.setReturnKeyType(returnKey);
    field.setEnablesReturnKeyAutomatically(secure);
    field.setText(text);
  });
  return alert.textFields().back();
}

// Fields are added as old (change only), new, verify, hint; the change alert's hint starts with
// the stored hint. The alert owns the fields, so the weak references lapse once it goes.
void PasswordViewController::presentPasswordAlert(const std::string& titleKey, bool withOld,
                                                  void (PasswordViewController::*perform)()) {
  clearFields();
  auto alert = UIAlertController::alertControllerWithTitle(NSLocalizedString(titleKey), "", UIAlertControllerStyle::Alert);
  if (withOld) oldPasswordField_ = addField(*alert, "OldPassword", true, UIReturnKeyType::Next, "");
  okPasswordField_ = addField(*alert, "NewPassword", true, UIReturnKeyType::Next, "");
  verifyPasswordField_ = addField(*alert, "Verify", true, UIReturnKeyType::Next, "");
  hintPasswordField_ = addField(*alert, "PasswordHint", false, UIReturnKeyType::Done,
                                withOld ? Settings::shared().passwordHint().value_or("") : "");
  std::weak_ptr<PasswordViewController> weak = std::static_pointer_cast<PasswordViewController>(shared_from_this());
  // perform is a member pointer, run on OK only while the screen still exists.
  auto ok = UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Default, [weak, perform](UIAlertAction&) {
    if (auto self = weak.lock()) ((*self).*perform)();
  });
  // OK stays off until verify finds the entries valid.
  ok->setEnabled(false);
  alert->addAction(ok);
  alert->setPreferredAction(ok);  // Return chooses OK once the entries are valid
  doneAction_ = ok;
  alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel, nullptr));
  alert_ = alert;
  presentViewController(alert, true);
}

void PasswordViewController::setPassword() { presentPasswordAlert("SetPassword", false, &PasswordViewController::performSetPassword); }
void PasswordViewController::changePassword() {
  presentPasswordAlert("ChangePassword", true, &PasswordViewController::performChangePassword);
}

void PasswordViewController::storePasscode(const std::string& passcode) {
  auto& settings = Settings::shared();
  // Read before the write, so a write that left the hash as it was is not taken as proof.
  const std::string before = settings.passwordHash();
  settings.setPassword(passcode);
  if (!wifiGate_) return;
  // A passcode whose hash was stored is proven; one that could not be stored proves nothing.
  const std::string hash = settings.passwordHash();
  if (!hash.empty() && hash != before)
    wifiGate_->passcodeProven(hash, passcode);
  else
    wifiGate_->passcodeChanged();
}

void PasswordViewController::performSetPassword() {
  auto ok = okPasswordField_.lock();
  auto hint = hintPasswordField_.lock();
  if (!ok) return;
  auto& settings = Settings::shared();
  storePasscode(ok->text());
  // An empty hint field stores an empty hint; no hint is stored only when the field is gone.
  settings.setPasswordHint(hint ? std::optional<std::string>(hint->text()) : std::nullopt);
  settings.setUseTouchID(true);
  configCells();
  // The delegate hears of a set and a reset, not of a change.
  if (auto d = delegate_.lock()) d->passwordViewControllerSettingDidChange(*this);
}

void PasswordViewController::performChangePassword() {
  auto ok = okPasswordField_.lock();
  auto hint = hintPasswordField_.lock();
  if (!ok || !verify()) return;  // never store a change whose current passcode was not confirmed
  auto& settings = Settings::shared();
  storePasscode(ok->text());
  settings.setPasswordHint(hint ? std::optional<std::string>(hint->text()) : std::nullopt);
  configCells();
}

// Example: new "abc" with verify "abd" tints the verify field and disables OK without hashing;
// with both "abc" and a wrong current passcode, the hash runs once and tints the current field,
// and retyping the same wrong text reuses the cached answer.
bool PasswordViewController::verify() {
  const auto& appearance = UIAppearance::shared();
  bool result = true;
  auto ok = okPasswordField_.lock();
  auto repeat = verifyPasswordField_.lock();
  // With no alert fields the result stays true.
  if (ok && repeat) {
    if (!ok->text().empty() && ok->text() == repeat->text()) {
      repeat->setTextColor(appearance.textColor());
    } else {
      repeat->setTextColor(appearance.tintColor());
      result = false;
    }
  }
  if (auto old = oldPasswordField_.lock()) {
    // The current passcode is checked against its hash only once the rest is valid: before that the
    // entry cannot be accepted anyway, and hashing at every keystroke would stall typing.
    bool valid = false;
    if (result && !old->text().empty()) {
      if (!hasCheckedOld_ || checkedOld_ != old->text()) {
        ++passwordChecks_;
        checkedOld_ = old->text();
        checkedOldValid_ = Settings::shared().verifyPassword(checkedOld_);
        hasCheckedOld_ = true;
      }
      valid = checkedOldValid_;
    }
    // The current field is tinted only when the rest is valid and it is empty or wrong.
    old->setTextColor(valid || !result ? appearance.textColor() : appearance.tintColor());
    if (!valid) result = false;
  }
  if (auto done = doneAction_.lock()) done->setEnabled(result);
  return result;
}

bool PasswordViewController::textFieldShouldReturn(UITextField& textField) {
  // Return on the hint field, the only Done one, is allowed only when verify passes; the other
  // fields always return.
  if (textField.returnKeyType() == UIReturnKeyType::Done) return verify();
  return true;
}

void PasswordViewController::resetPassword() {
  std::weak_ptr<PasswordViewController> weak = std::static_pointer_cast<PasswordViewController>(shared_from_this());
  // Refused without a prompt, so the passcode is never removed unconfirmed.
  if (!authorizer_) {
    NSLog("No lock prompt is connected; the passcode is not removed");
    return;
  }
  authorizer_(NSLocalizedString("ResetPassword"), false, [weak](bool granted) {
    if (!granted) return;
    // The reply may arrive on any thread; the reset runs on the main thread and only if the screen
    // still exists.
    dispatch_async_main([weak] {
      if (auto self = weak.lock()) self->performResetPassword();
    });
  });
}

void PasswordViewController::performResetPassword() {
  auto& settings = Settings::shared();
  // Resetting also clears the hint and turns biometric use back on.
  storePasscode("");
  settings.setPasswordHint(std::nullopt);
  settings.setUseTouchID(true);
  configCells();
  if (auto d = delegate_.lock()) d->passwordViewControllerSettingDidChange(*this);
}

bool PasswordViewController::switchCellOff(SwitchCell& cell) {
  std::weak_ptr<SwitchCell> weakCell = std::static_pointer_cast<SwitchCell>(cell.shared_from_this());
  // A granted prompt leaves the switch off; a refusal sets it back on.
  auto answer = [weakCell](bool granted) {
    dispatch_async_main([weakCell, granted] {
      if (auto c = weakCell.lock()) c->setOn(!granted);
    });
  };
  if (!authorizer_) {
    NSLog("No lock prompt is connected; the biometric unlock stays on");
    // No prompt counts as a refusal.
    answer(false);
    return true;
  }
  // Asks only for the passcode when the cell is the biometric switch, tag 0; the reason is the
  // cell text with the localized Off in parentheses.
  authorizer_(cell.text() + " (" + NSLocalizedString("Off") + ")", cell.tag() == 0, answer);
  return true;
}
