/*
 * Drives the main settings list from the sectioned items in Settings. A keyed item that is not
 * on/off pushes a choice list; any other item runs the action its kind names. The controller is
 * the delegate of the choice list and the passcode screen, and reloads the affected row when
 * either reports a change. Its actions are importing a media file through a document picker, a
 * Wi-Fi transfer panel that starts a server and shows its addresses, sharing, review and opening a
 * configured page. The transfer's server and panel live in server_ and wifiPanel_. start always
 * stops any earlier pair first, and the destructor stops them.
 */
#include "shell/SettingsViewController.h"

#include <any>

#include "library/Settings.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSTimer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/services/BDHost.h"
#include "platform/services/HTTPServer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "shell/AppDelegate.h"
#include "shell/Authorize.h"
#include "shell/ControllerFactory.h"
#include "browser/GroupViewController.h"
#include "shell/RootViewController.h"
#include "shell/SettingCell.h"
#include "shell/ShareAdapter.h"
#include "shell/SettingsDetailViewController.h"
#include "shell/wifi/WiFiTransfer.h"
#include "shell/wifi/WiFiTransferAuth.h"

namespace {

// Sections are read from Settings on every call and never cached here.
const std::vector<std::vector<SettingItem::Ptr>>& rows() { return Settings::shared().settingItems(); }

// Returns null for any section or row out of range, so a stale index gets no item.
SettingItem::Ptr itemAt(const NSIndexPath& indexPath) {
  const auto& sections = rows();
  if (indexPath.section < 0 || size_t(indexPath.section) >= sections.size()) return nullptr;
  const auto& section = sections[indexPath.section];
  if (indexPath.row < 0 || size_t(indexPath.row) >= section.size()) return nullptr;
  return section[indexPath.row];
}

}  // namespace

std::shared_ptr<SettingsViewController> SettingsViewController::create() {
  auto controller = std::make_shared<SettingsViewController>();
  controller->setTitle(NSLocalizedString("Settings"));
  // Counts as success only when a group screen exists and reports Imported; any other outcome
  // leads to the failure alert after picking.
  controller->setImportHandler([](const std::filesystem::path& url) {
    auto group = ControllerFactory::groupViewController();
    return group && group->importRecord(url.string()) == GroupViewController::ImportResult::Imported;
  });
  controller->setAuthorizer([](const std::string& reason, bool onlyPassword, std::function<void(bool)> reply) {
    Authorize::shared()->authorizeWithReason(reason, onlyPassword, std::move(reply));
  });
  // Without an application delegate the gate stays unset; start or the passcode screen create it
  // on first use.
  if (auto application = AppDelegate::shared()) controller->setWiFiGate(application->wifiGate());
  return controller;
}

SettingsViewController::~SettingsViewController() {
  // The transfer never outlives the screen that shows its panel.
  if (server_ || wifiPanel_) stop();
}

void SettingsViewController::loadView() {
  UITableViewController::loadView();
  tableView()->setRowHeight(44);
  tableView()->setBackgroundColor(UIAppearance::shared().backgroundColor());
}

void SettingsViewController::viewWillAppear(bool animated) {
  UITableViewController::viewWillAppear(animated);
  if (clearsSelectionOnViewWillAppear() && !tableView()->isEditing()) {
    if (auto selected = tableView()->indexPathForSelectedRow()) tableView()->deselectRowAtIndexPath(*selected, true);
  }
  if (auto nav = navigationController()) nav->setToolbarHidden(true, animated);
}

// The section count follows Settings directly, so the row counts below check the section against
// the same list.
NSInteger SettingsViewController::numberOfSectionsInTableView(UITableView&) { return NSInteger(rows().size()); }

NSInteger SettingsViewController::numberOfRowsInSection(UITableView&, NSInteger section) {
  return section >= 0 && size_t(section) < rows().size() ? NSInteger(rows()[section].size()) : 0;
}

std::shared_ptr<UITableViewCell> SettingsViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                               const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<SettingCell>(tableView.dequeueReusableCellWithIdentifier("Cell"));
  if (!cell) cell = SettingCell::initWithReuseIdentifier("Cell");
  cell->setItem(itemAt(indexPath));
  // Only the first four sections keep the disclosure arrow; build sets it on every cell, so the
  // others must clear it here.
  cell->setAccessoryType(indexPath.section < 4 ? UITableViewCellAccessoryType::DisclosureIndicator
                                               : UITableViewCellAccessoryType::None);
  return cell;
}

void SettingsViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  auto item = itemAt(indexPath);
  // Keyed multi-choice items push a choice list. Keyed on/off items and unkeyed items go to the
  // action switch.
  if (item && item->key() && !item->isOnOff()) {
    auto detail = SettingsDetailViewController::create();
    auto self = std::static_pointer_cast<SettingsViewController>(shared_from_this());
    // The aliasing constructor shares ownership with self while pointing at the delegate base, so
    // the choice list's weak reference expires together with this controller.
    detail->setDelegate(std::shared_ptr<SettingsDetailViewControllerDelegate>(self, static_cast<SettingsDetailViewControllerDelegate*>(self.get())));
    detail->setSettingItem(item);
    showViewController(detail, self);
  } else if (item) {
    switch (item->action()) {
      case SettingItem::ActionPasscode: passowrdSettings(item); break;
      case SettingItem::ActionImport: importAction(); break;
      case SettingItem::ActionWiFi: wifiAction(indexPath); break;
      case SettingItem::ActionRate: reviewAction(); break;
      case SettingItem::ActionTellFriend: shareAction(); break;
      case SettingItem::ActionMore: moreAction(); break;
      default: break;
    }
  }
  // Every tapped row is deselected after its push or action.
  tableView.deselectRowAtIndexPath(indexPath, true);
}

void SettingsViewController::reloadCellWithItem(const SettingItem::Ptr& item) {
  const auto& sections = rows();
  for (size_t s = 0; s < sections.size(); ++s) {
    for (size_t r = 0; r < sections[s].size(); ++r) {
      // Items are matched by pointer. A null item, or one not in the list, reloads nothing.
      if (sections[s][r] == item) {
        tableView()->reloadRowsAtIndexPaths({NSIndexPath::indexPathForRow(NSInteger(r), NSInteger(s))},
                                            UITableViewRowAnimation::None);
        return;
      }
    }
  }
}

void SettingsViewController::passowrdSettings(const SettingItem::Ptr& item) {
  auto password = PasswordViewController::create();
  auto self = std::static_pointer_cast<SettingsViewController>(shared_from_this());
  password->setDelegate(std::shared_ptr<PasswordViewControllerDelegate>(self, static_cast<PasswordViewControllerDelegate*>(self.get())));
  password->setSettingItem(item);
  password->setAuthorizer(authorizer_);
  // Created on first use and kept in wifiGate_, so the passcode screen and the transfer server
  // share the same gate.
  if (!wifiGate_) wifiGate_ = std::make_shared<WiFiTransferAuth>();
  password->setWiFiGate(wifiGate_);
  showViewController(password, self);
}

void SettingsViewController::importAction() {
  // documentPicker_ keeps the picker alive while it is presented; both delegate callbacks release
  // it.
  documentPicker_ = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.audiovisual-content"},
                                                                     UIDocumentPickerMode::Import);
  auto self = std::static_pointer_cast<SettingsViewController>(shared_from_this());
  documentPicker_->setDelegate(std::shared_ptr<UIDocumentPickerDelegate>(self, static_cast<UIDocumentPickerDelegate*>(self.get())));
  presentViewController(documentPicker_, true);
}

void SettingsViewController::didPickDocumentAtURL(UIDocumentPickerViewController& controller,
                                                  const std::filesystem::path& url) {
  bool imported = importHandler_ && importHandler_(url);
  // Clears the picker's delegate and drops the picker before the result is shown.
  controller.setDelegate({});
  documentPicker_.reset();
  std::weak_ptr<SettingsViewController> weak = std::static_pointer_cast<SettingsViewController>(shared_from_this());
  // The feedback runs on a later main-loop turn through a weak reference, so a screen that has
  // since closed shows nothing.
  dispatch_async_main([weak, imported] {
    auto self = weak.lock();
    if (!self) return;
    // The HUD covers the navigation controller's view when there is one, so the bar is covered as
    // well.
    auto host = self->navigationController() ? self->navigationController()->view() : self->view();
    if (!imported) {
      // A declined or failed import says so instead of showing the success mark.
      auto alert = UIAlertController::alertControllerWithTitle(NSLocalizedString("ImportFailed"), "",
                                                               UIAlertControllerStyle::Alert);
      alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Cancel, nullptr));
      self->presentViewController(alert, true);
      return;
    }
    auto hud = ProgressHUD::showHUDAddedTo(host, true);
    hud->setMode(ProgressHUDMode::CustomView);
    hud->setCustomView(UIAppearance::shared().successView());
    std::weak_ptr<ProgressHUD> weakHud = hud;
    (void)NSTimer::scheduledTimerWithTimeInterval(1.0, false, [weak, weakHud](NSTimer&) {
      auto s = weak.lock();
      auto h = weakHud.lock();
      if (s && h) s->hideHUD(h);
    });
  });
}

void SettingsViewController::documentPickerWasCancelled(UIDocumentPickerViewController& controller) {
  controller.setDelegate({});
  documentPicker_.reset();
}

void SettingsViewController::hideHUD(const std::shared_ptr<ProgressHUD>& hud) {
  std::weak_ptr<ProgressHUD> weak = hud;
  dispatch_async_main([weak] {
    if (auto h = weak.lock()) h->hideAnimated(true);
  });
}

void SettingsViewController::wifiAction(const NSIndexPath&) {
  if (wifiStarter_)
    wifiStarter_();
  else
    start();
}

void SettingsViewController::start() {
  // Stopping first ends any earlier server and panel, so repeated taps leave at most one of each.
  stop();
  // Over the application's root screen; over this screen's navigation when that root is not shown.
  auto root = ControllerFactory::rootViewController();
  std::shared_ptr<UIView> host;
  // The root screen counts as shown only while its view is in a window.
  if (root && root->view()->window())
    host = root->view();
  else
    host = navigationController() ? navigationController()->view() : view();
  wifiPanel_ = ProgressHUD::showHUDAddedTo(host, true);
  wifiPanel_->setMode(ProgressHUDMode::Text);
  // A panel the user reads addresses from while it stays up: as wide as an alert, and opaque, so the
  // list beneath does not show through its text.
  wifiPanel_->setMinSize(CGSizeMake(270, 0));
  wifiPanel_->bezelView()->setBackgroundColor(UIColor::colorWithWhite(0.94, 1));
  // Its text is read, as an alert's message is: regular weight, centred under the title.
  wifiPanel_->detailsLabel()->setFont(UIFont::systemFontOfSize(13));
  wifiPanel_->detailsLabel()->setTextAlignment(NSTextAlignment::Center);
  wifiPanel_->setRemoveFromSuperViewOnHide(true);
  wifiPanel_->button()->setTitle(NSLocalizedString("Cancel"), UIControlStateNormal);
  std::weak_ptr<SettingsViewController> weak = std::static_pointer_cast<SettingsViewController>(shared_from_this());
  // Cancel reaches the screen through a weak reference, so the button does not keep the controller
  // alive.
  wifiPanel_->button()->addTarget(
      std::weak_ptr<void>(weak), [weak](UIControl&) {
        if (auto self = weak.lock()) self->stop();
      },
      UIControlEventTouchUpInside);
  // The idle timer stays disabled while the panel is up; stop re-enables it.
  WiFiTransfer::setIdleTimerDisabled(true);
  // The error paths leave the panel up with the message; Cancel then closes it and re-enables the
  // idle timer.
  auto showError = [this](const std::string& details) {
    wifiPanel_->label()->setText(NSLocalizedString("HTTPError"));
    wifiPanel_->detailsLabel()->setText(details);
  };
  const auto address = BDHost::ipAddress();
  if (!address) {  // no network to serve on
    showError(NSLocalizedString("ConnectWiFiFailed"));
    return;
  }
  std::string error;
  if (!wifiGate_) wifiGate_ = std::make_shared<WiFiTransferAuth>();
  // A failed start returns null and fills error, which then becomes the panel's details.
  server_ = WiFiTransferServer::start(WiFiTransfer::port(), wifiGate_, &error);
  if (!server_) {
    showError(error);
    return;
  }
  const std::string hostName = HTTPServer::hostName();
  // An empty host name is passed as none, and the port is read back from the started server.
  const auto details = WiFiTransfer::addressDetails(
      address, hostName.empty() ? std::nullopt : std::optional<std::string>(hostName), server_->port());
  if (!details) {
    showError(NSLocalizedString("ConnectWiFiFailed"));
    return;
  }
  // The title line heads the panel; the lines after it say what the addresses are for, above them.
  const std::string title = NSLocalizedTitle("WiFiFileSharing");
  const std::string whole = NSLocalizedString("WiFiFileSharing");
  wifiPanel_->label()->setText(title);
  // The localized whole text is the title, one separator character, then the explanation. For a
  // 10-character title and a 40-character whole, substr(11) keeps 29 characters and a blank line
  // follows. When whole is no longer than the title plus one character, the details hold only the
  // addresses.
  std::string text = whole.size() > title.size() + 1 ? whole.substr(title.size() + 1) + "\n\n" : std::string();
  text += *details;
  // The passcode note appears only while a password is enabled.
  if (Settings::shared().passwordEnabled()) text += "\n" + NSLocalizedString("WiFiPasscodeNote") + "\n";
  wifiPanel_->detailsLabel()->setText(text);
}

void SettingsViewController::stop() {
  // Each step checks for null, so calling stop with nothing running only re-enables the idle
  // timer.
  if (server_) server_->stop();
  server_.reset();
  if (wifiPanel_) wifiPanel_->hideAnimated(true);
  wifiPanel_.reset();
  WiFiTransfer::setIdleTimerDisabled(false);
}

void SettingsViewController::reviewAction() { Settings::shared().gotoReview("settings"); }

void SettingsViewController::shareAction() {
  // The name and the link go to the share sheet that the window shows (its text activities); an
  // icon is no text the desktop's ways out can carry.
  std::vector<std::string> texts{
      NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleName").stringValue().value_or("Murmelio")};
  std::string link = NSBundle::mainBundle().objectForInfoDictionaryKey("ShareURL").stringValue().value_or("");
  if (!link.empty()) texts.push_back(link);
  auto& share = ShareAdapter::shared();
  share.setTextItems(std::move(texts));
  if (auto nav = navigationController()) {
    // The sheet is anchored to the navigation bar when there is one; otherwise no source is set
    // here.
    share.setSourceView(nav->navigationBar());
    share.setSourceRect(nav->navigationBar()->bounds());
  }
  share.show();
}

void SettingsViewController::moreAction() {
  std::string url = Settings::shared().moreURL();
  // Without a configured page, the missing page is logged and nothing is opened.
  if (url.empty()) {
    NSLog("No address of the maker's page is configured");
    return;
  }
  UIApplication::shared().openURL(url);
}

void SettingsViewController::settingsDetailViewControllerSettingDidChange(SettingsDetailViewController& controller) {
  // Reloads only the row of the item that screen was showing.
  reloadCellWithItem(controller.settingItem());
}

void SettingsViewController::passwordViewControllerSettingDidChange(PasswordViewController& controller) {
  reloadCellWithItem(controller.settingItem());
}
