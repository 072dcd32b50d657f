#pragma once
// The settings screen: a grouped table of exactly the rows Settings holds. A keyed row opens its
// choice list; the others run their action (passcode, import, Wi-Fi transfer, review, telling a
// friend, the maker's page). A choice list that reports a change reloads that one row.
//
// Main thread only.
#include <filesystem>
#include <functional>
#include <memory>

#include "library/SettingItem.h"
#include "platform/uikit/UIDocumentPickerViewController.h"
#include "platform/uikit/UITableViewController.h"
#include "shell/PasswordViewController.h"
#include "shell/SettingsDetailViewControllerDelegate.h"

class ProgressHUD;
class WiFiTransferAuth;
class WiFiTransferServer;

class SettingsViewController : public UITableViewController,
                               public SettingsDetailViewControllerDelegate,
                               public PasswordViewControllerDelegate,
                               public UIDocumentPickerDelegate {
 public:
  // Brings a picked file into the library; true only when a file really came in. Set by the screen
  // that owns the library list.
  using ImportHandler = std::function<bool(const std::filesystem::path& url)>;

  SettingsViewController() : UITableViewController(UITableViewStyle::Grouped) {}
  ~SettingsViewController() override;
  // A settings list connected to the library home's import, the application's Wi-Fi gate (when an
  // application runs) and the lock.
  static std::shared_ptr<SettingsViewController> create();

  void setImportHandler(ImportHandler handler) { importHandler_ = std::move(handler); }
  // Replaces the Wi-Fi transfer that the row starts (start() unless set).
  void setWifiStarter(std::function<void()> starter) { wifiStarter_ = std::move(starter); }
  // The passcode gate the transfer's servers are handed (create() hands the application's). Without
  // one, the first start() makes one that this screen keeps for its life.
  void setWiFiGate(std::shared_ptr<WiFiTransferAuth> gate) { wifiGate_ = std::move(gate); }
  const std::shared_ptr<WiFiTransferAuth>& wifiGate() const { return wifiGate_; }
  // The lock's prompt, handed to the passcode screen.
  void setAuthorizer(PasswordViewController::Authorizer authorizer) { authorizer_ = std::move(authorizer); }
  const std::shared_ptr<UIDocumentPickerViewController>& documentPicker() const { return documentPicker_; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  void reloadCellWithItem(const SettingItem::Ptr& item);
  void passowrdSettings(const SettingItem::Ptr& item);
  void importAction();
  void wifiAction(const NSIndexPath& indexPath);
  // The Wi-Fi transfer: a panel over the root screen with the addresses (or the error) and
  // "Cancel"; the server runs and the screensaver stays away until stop(), which also runs when
  // this screen goes away.
  void start();
  void stop();
  const std::shared_ptr<WiFiTransferServer>& server() const { return server_; }
  const std::shared_ptr<ProgressHUD>& wifiPanel() const { return wifiPanel_; }
  void reviewAction();
  void shareAction();
  void moreAction();

  void settingsDetailViewControllerSettingDidChange(SettingsDetailViewController& controller) override;
  void passwordViewControllerSettingDidChange(PasswordViewController& controller) override;
  void didPickDocumentAtURL(UIDocumentPickerViewController& controller, const std::filesystem::path& url) override;
  void documentPickerWasCancelled(UIDocumentPickerViewController& controller) override;
  void hideHUD(const std::shared_ptr<ProgressHUD>& hud);

 private:
  std::shared_ptr<UIDocumentPickerViewController> documentPicker_;
  ImportHandler importHandler_;
  std::function<void()> wifiStarter_;
  PasswordViewController::Authorizer authorizer_;
  std::shared_ptr<WiFiTransferAuth> wifiGate_;
  std::shared_ptr<WiFiTransferServer> server_;
  std::shared_ptr<ProgressHUD> wifiPanel_;
};
