#pragma once
// The passcode screen: set, change or remove the application's passcode and switch the biometric
// unlock. Entries are typed into alerts whose OK is enabled only while they are valid. The current
// passcode is checked against its stored hash, and only once the rest of the alert is valid, so the
// costly hash does not run at every keystroke.
//
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "library/SettingItem.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UITableViewController.h"
#include "platform/uikit/UITextField.h"
#include "shell/PasswordViewControllerDelegate.h"
#include "shell/SwitchCellDelegate.h"

class UIAlertAction;
class UIAlertController;
class WiFiTransferAuth;

class PasswordViewController : public UITableViewController, public UITextFieldDelegate, public SwitchCellDelegate {
 public:
  // Confirms the user (the lock's prompt): the reply may come on any thread.
  using Authorizer = std::function<void(const std::string& reason, bool onlyPassword, std::function<void(bool)> reply)>;

  PasswordViewController() : UITableViewController(UITableViewStyle::Grouped) {}
  static std::shared_ptr<PasswordViewController> create();

  std::shared_ptr<PasswordViewControllerDelegate> delegate() const { return delegate_.lock(); }
  // Held weakly: the settings list that opened the screen.
  void setDelegate(std::weak_ptr<PasswordViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  SettingItem::Ptr settingItem() const { return settingItem_.lock(); }
  void setSettingItem(const SettingItem::Ptr& item) { settingItem_ = item; }
  // Without an authorizer, reset and switching biometrics off are refused.
  void setAuthorizer(Authorizer authorizer) { authorizer_ = std::move(authorizer); }
  // The Wi-Fi pages' gate, told of each passcode set here (proven: its hash was just made from it) and
  // of the passcode turned off; none without Wi-Fi pages.
  void setWiFiGate(std::shared_ptr<WiFiTransferAuth> gate) { wifiGate_ = std::move(gate); }
  const std::vector<std::vector<std::shared_ptr<UITableViewCell>>>& cellsGroup() const { return cellsGroup_; }
  std::shared_ptr<UIAlertController> alert() const { return alert_.lock(); }
  // How many times the current passcode was checked against its hash.
  int passwordChecks() const { return passwordChecks_; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void configCells();
  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool shouldHighlightRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  void setPassword();
  void performSetPassword();
  void changePassword();
  void performChangePassword();
  void resetPassword();
  void performResetPassword();
  bool verify();
  bool textFieldShouldReturn(UITextField& textField) override;
  bool switchCellOff(SwitchCell& cell) override;

 private:
  std::shared_ptr<UITextField> addField(UIAlertController& alert, const std::string& placeholderKey, bool secure,
                                        UIReturnKeyType returnKey, const std::string& text);
  void presentPasswordAlert(const std::string& titleKey, bool withOld, void (PasswordViewController::*perform)());
  void clearFields();
  // Stores `passcode` (empty: none) and tells the gate.
  void storePasscode(const std::string& passcode);

  std::weak_ptr<PasswordViewControllerDelegate> delegate_;
  std::weak_ptr<SettingItem> settingItem_;
  std::vector<std::vector<std::shared_ptr<UITableViewCell>>> cellsGroup_;
  std::weak_ptr<UITextField> oldPasswordField_;
  std::weak_ptr<UITextField> okPasswordField_;
  std::weak_ptr<UITextField> verifyPasswordField_;
  std::weak_ptr<UITextField> hintPasswordField_;
  std::weak_ptr<UIAlertAction> doneAction_;
  std::weak_ptr<UIAlertController> alert_;
  std::shared_ptr<NSNotificationCenter::Token> textObserver_;
  Authorizer authorizer_;
  std::shared_ptr<WiFiTransferAuth> wifiGate_;
  // The last current-passcode text checked and its answer, so an unchanged entry is not hashed again.
  std::string checkedOld_;
  bool checkedOldValid_ = false;
  bool hasCheckedOld_ = false;
  int passwordChecks_ = 0;
};
