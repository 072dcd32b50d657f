#include "shell/AppDelegate.h"

#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#include "audio/ApplePlayer.h"
#include "audio/EditorAdapter.h"
#include "audio/PlayingCenter.h"
#include "library/AVAudioSessionOptions.h"
#include "library/Helper.h"
#include "library/RecordsManager.h"
#include "library/Settings.h"
#include "library/StringEqualBugFixes.h"
#include "library/UIAppearance.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/StartupTrace.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SignalStack.h"
#include "platform/media/AudioDevice.h"
#include "platform/media/AudioDurationProbe.h"
#include "platform/media/AVAudioSession.h"
#include "platform/services/CSSearchableIndex.h"
#include "platform/services/LocalNotificationCenter.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIScreen.h"
#include "shell/Analytics.h"
#include "shell/Authorize.h"
#include "shell/ControllerFactory.h"
#include "shell/CrashMonitor.h"
#include "shell/DesktopNotifier.h"
#include "browser/GroupViewController.h"
#include "screens/RecordViewController.h"
#include "shell/FileURL.h"
#include "shell/RootViewController.h"
#include "shell/ThemeViewController.h"
#include "shell/WatchAdapter.h"
#include "shell/wifi/WiFiTransfer.h"
#include "shell/wifi/WiFiTransferAuth.h"

namespace fs = std::filesystem;

std::shared_ptr<AppDelegate> AppDelegate::shared() {
  return std::dynamic_pointer_cast<AppDelegate>(UIApplication::shared().delegate());
}

AppDelegate::AppDelegate() : wifiGate_(std::make_shared<WiFiTransferAuth>()) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

bool AppDelegate::didFinishLaunchingWithOptions(UIApplication&, const UIApplicationLaunchOptions&) {
  Analytics::shared().start();
  // A crash while recording closes the take first, so that it survives.
  CrashMonitor::install([] {
    if (RecordViewController* panel = RecordViewController::crashTarget()) panel->onCrash();
  });
  ControllerFactory::refreshshortcutItems(true);
  // Results the edit jobs file beside library items show up in the library home's lists.
  EditorAdapter::shared()->setItemInsertedHandler([](const RecordItem::Ptr& item, size_t index) {
    if (item) ControllerFactory::groupViewController()->insertItem(item, index);
  });
  UIAppearance::shared().appearanceForGlobal();
  window_ = UIWindow::create(UIScreen::mainScreen().bounds());
  window_->setTintColor(UIAppearance::shared().tintColor());
  auto launch = LaunchViewController::create();
  launch->setDelegate(std::static_pointer_cast<LaunchViewControllerDelegate>(shared_from_this()));
  window_->setRootViewController(launch);
  window_->makeKeyAndVisible();
  std::weak_ptr<AppDelegate> weak = shared_from_this();
  LocalNotificationCenter::shared().setDeliveryHandler([weak](const UILocalNotification& n) {
    if (auto self = weak.lock()) self->didReceiveLocalNotification(n);
  });
  // The search index is kept across launches: the load hands it the library's entries, and only
  // what changed since the last launch is written again (what is gone is deleted).
  if (!loadWaitsForStart_)
    RunLoop::main().async([weak] {
      if (auto self = weak.lock()) self->startLoader();
    });
  return true;
}

void AppDelegate::startLoader() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
  }
  if (loadsStarted_++ > 0) return;
  auto self = shared_from_this();
  std::thread([self] {
    SignalStack::ensureForThisThread();  // a crash while loading still closes a take
    if (self->loader_)
      self->loader_();
    else
      RecordsManager::shared().loadRecords();
    self->loaderEnded_ = true;
    RunLoop::main().async([self] { self->loadDidEnd(); });
  }).detach();
}

void AppDelegate::loadDidEnd() {
  loaded_ = true;
  cancelRemovedNotifications();
  auto launch = std::dynamic_pointer_cast<LaunchViewController>(window_->rootViewController());
  if (!launch) return;
  if (launch->authorizeIfNeed()) {
    launch->setLoaded(true);
    if (unlocked_) enterRootViewController();
  } else {
    enterRootViewController();
  }
}

void AppDelegate::cancelRemovedNotifications() {
  std::map<std::string, bool> keys;
  if (auto reminders = RecordsManager::shared().remindersRoot())
    for (const auto& item : reminders->children())
      if (auto key = item->reminderKey(); !item->isFolder() && key && !key->empty()) keys[*key] = true;
  auto& center = LocalNotificationCenter::shared();
  for (const auto& notification : center.scheduledLocalNotifications()) {
    auto it = notification.userInfo.find("Key");
    if (it == notification.userInfo.end() || it->second.empty()) continue;
    if (!keys.count(it->second)) center.cancelLocalNotification(notification);
  }
}

void AppDelegate::launchViewControllerDidAuthorize(LaunchViewController&) {
  if (!loaded_) {
    unlocked_ = true;  // entered when loading ends
    return;
  }
  enterRootViewController();
}

void AppDelegate::enterRootViewController() {
  if (std::dynamic_pointer_cast<LaunchViewController>(window_->rootViewController())) {
    window_->setRootViewController(ControllerFactory::rootViewController());
    StartupTrace::markAfterNextFrame("list");
  }
  {
    std::lock_guard lock(mutex_);
    didLoad_ = true;
  }
  changed_.notify_all();
  WatchAdapter::shared()->activate();
  // The lock and everything under it go; what waited for the unlock (and the theme chooser on the
  // first start) is presented only once they are gone, so that none of it is dismissed with them.
  ControllerFactory::dismissViewController([] {
    if (!Settings::shared().themeDidPrompt())
      ControllerFactory::presentViewController(ThemeViewController::create(), false);
  });
}

void AppDelegate::waitLoading(std::function<void()> task) {
  auto self = shared_from_this();
  std::thread([self, task = std::move(task)] {
    {
      std::unique_lock lock(self->mutex_);
      self->changed_.wait(lock, [&] { return self->didLoad_.load() || self->stopping_; });
      if (self->stopping_) return;
    }
    RunLoop::main().async([self, task] {
      // Locked again in between: wait for the next unlock.
      if (!self->didLoad_.load()) {
        self->waitLoading(task);
        return;
      }
      task();
    });
  }).detach();
}

void AppDelegate::applicationDidBecomeActive(UIApplication&) {
  // Whatever happened while in the background, one answerable prompt is on top of the lock.
  if (auto lock = ControllerFactory::lockViewController(); lock && Settings::shared().passwordEnabled())
    lock->authorizeIfNeed();
  auto self = shared_from_this();
  waitLoading([self] { self->importRecords(); });
}

void AppDelegate::importHandedOver() {
  auto self = shared_from_this();
  waitLoading([self] { self->importRecords(); });
}

void AppDelegate::applicationDidEnterBackground(UIApplication&) {
  if (!Settings::shared().passwordEnabled()) return;
  if (auto lock = ControllerFactory::lockViewController()) {
    // Locked already: the lock and its prompt stay. An unlock made while the library still
    // loads no longer counts.
    lock->relock();
    unlocked_ = false;
    return;
  }
  // A confirmation asked of the unlocked application (removing the passcode, ...) ends unanswered.
  Authorize::shared()->cancel();
  didLoad_ = false;
  auto lock = LaunchViewController::create();
  lock->setDelegate(std::static_pointer_cast<LaunchViewControllerDelegate>(shared_from_this()));
  lock->setLoaded(true);
  // At once, over whatever is on top (however deep), so that nothing shows in the background.
  if (auto top = ControllerFactory::presentedViewController()) top->presentViewController(lock, false);
}

void AppDelegate::applicationWillTerminate(UIApplication&) {
  ControllerFactory::recordViewController()->stopRecord();
  PlayingCenter::shared()->stop();
  WiFiTransferServer::stopAll();  // no page is served once the application has ended
  // A length found by decoding a whole stream (seconds for a long one) is not waited for: the
  // entries and rows that wanted it get it next launch.
  AudioDurationProbe::abandonMeasuring();
  shutdown();
  // The process must not end under a running load (the library's objects go with it); the main
  // queue keeps running meanwhile, as the load may need it.
  if (loadsStarted_ > 0 && !RunLoop::main().runUntil([this] { return loaderEnded_.load(); }, 30))
    NSLog("The library load did not end before termination");
  // Index writes queued last (a take just filed, a file just imported) read the file's duration
  // on the index's worker through shared objects that end with the process: let them finish first.
  // A launch's indexing of the whole library stops after its current entry and goes on next launch.
  CSSearchableIndex& index = CSSearchableIndex::defaultSearchableIndex();
  index.abandonReplacements();
  index.waitUntilIdle();
}

void AppDelegate::didRegisterUserNotificationSettings(UIApplication&, const UIUserNotificationSettings& settings) {
  if (!(settings.types & UIUserNotificationTypeSound)) ControllerFactory::noPermission();
}

bool AppDelegate::openURL(UIApplication&, const std::string& url, const UIApplicationOpenURLOptions&) {
  // The address is percent-encoded: the library home is given the file's own path.
  const auto path = FileURL::toPath(url);
  std::error_code ec;
  if (!path || !fs::is_regular_file(*path, ec)) {
    NSLog("Refused to open %@: not an existing file", url);
    const std::string shown = path ? *path : url;
    waitLoading([shown] {
      auto alert = UIAlertController::alertControllerWithTitle(
          NSLocalizedString("CannotOpenFile"), NSLocalizedStringWithFormat("NotAFileFormat", shown),
          UIAlertControllerStyle::Alert);
      alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Cancel, nullptr));
      ControllerFactory::presentViewController(alert, true, nullptr);
    });
    return false;
  }
  waitLoading([file = *path] { ControllerFactory::groupViewController()->importRecord(file); });
  return true;
}

void AppDelegate::performActionForShortcutItem(UIApplication&, const UIApplicationShortcutItem& item,
                                               std::function<void(bool)> completionHandler) {
  auto self = shared_from_this();
  const std::string type = item.type;
  waitLoading([self, type] { self->performActionForType(type); });
  if (completionHandler) completionHandler(true);
}

void AppDelegate::didReceiveLocalNotification(const UILocalNotification& notification) {
  auto self = shared_from_this();
  waitLoading([self, notification] { self->showReminder(notification); });
}

void AppDelegate::continueUserActivity(const std::optional<std::string>& key) {
  auto self = shared_from_this();
  waitLoading([self, key] { self->selectItemWithKey(key); });
}

void AppDelegate::selectItemWithKey(const std::optional<std::string>& key) {
  if (key) ControllerFactory::groupViewController()->selectItemWithKey(*key);
}

void AppDelegate::importRecords() {
  const std::string folder = Helper::shared().importURL();
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  if (ec) NSLog("%@", ec.message());
  auto group = ControllerFactory::groupViewController();
  for (const auto& name : names) {
    const std::string path = folder + "/" + name;
    // What was imported is gone; what was refused is removed; what failed to move stays for the
    // next activation.
    if (group->importRecord(FileURL::fromPath(path)) == GroupViewController::ImportResult::Unsupported) {
      fs::remove_all(path, ec);
      if (ec) NSLog("%@", ec.message());
    }
  }
  removeStaleImportCopies(MurmelioPaths::groupContainerDirectory(), kStaleImportCopyAge);
}

void AppDelegate::removeStaleImportCopies(const std::string& groupFolder, std::chrono::seconds age) {
  // The import plug-in writes each copy as "group/.import-XXXXXX" and renames it into the Import
  // folder when done; a killed plug-in leaves it behind. A copy being written has its modification
  // time renewed by every write, so only files untouched for `age` are taken as left over. Folders
  // (the Import folder among them), links and other names are never touched.
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(groupFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != std::string(".import-XXXXXX").size() || name.rfind(".import-", 0) != 0) continue;
    std::error_code fileError;
    if (!fs::is_regular_file(it->symlink_status(fileError)) || fileError) continue;
    const auto modified = fs::last_write_time(it->path(), fileError);
    if (!fileError && now - modified >= age) stale.push_back(it->path());
  }
  if (ec && ec != std::errc::no_such_file_or_directory) NSLog("%@", ec.message());
  for (const auto& path : stale) {
    if (!fs::remove(path, ec) && ec) NSLog("Could not remove the left-over import copy %@: %@", path.string(), ec.message());
  }
}

void AppDelegate::performActionForType(const std::string& type) {
  if (fixedIsEqualToString(type, "record"))
    ControllerFactory::recordViewController()->startRecord();
  else if (fixedIsEqualToString(type, "pause-record"))
    ControllerFactory::recordViewController()->pauseRecord();
  else if (fixedIsEqualToString(type, "stop-record"))
    ControllerFactory::recordViewController()->stopRecord();
  else if (fixedIsEqualToString(type, "pause-play"))
    PlayingCenter::shared()->pause();
}

void AppDelegate::showReminder(const UILocalNotification& notification) {
  // The sound name is one file name inside the reminders folder, never a path.
  const std::string& name = notification.soundName;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return;
  auto reminders = RecordsManager::shared().remindersRoot();
  if (!reminders) return;
  const std::string path = reminders->fullPath() + "/" + name;
  // Not focused: the desktop shows it as well (off the main thread: the bus may be slow to answer).
  std::error_code ec;
  if (UIApplication::shared().applicationState() != UIApplicationState::Active && fs::is_regular_file(path, ec)) {
    const std::string body = notification.alertBody;
    std::thread([body] { DesktopNotifier::notify(NSLocalizedString("Reminder"), body); }).detach();
  }
  alertNotificationWith(path, notification.alertBody);
}

void AppDelegate::alertNotificationWith(const std::string& path, const std::string& message) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;
  // Each alert owns its player until it is closed.
  auto player = ApplePlayer::create(path);
  auto alert = UIAlertController::alertControllerWithTitle(NSLocalizedString("Reminder"), message,
                                                           UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Cancel,
                                                  [player](UIAlertAction&) {
                                                    if (player) player->stop();
                                                    PlayingCenter::shared()->playParams();
                                                  }));
  ControllerFactory::presentViewController(alert, true, [player] {
    activePlaySession(AVAudioSession::sharedInstance(), false);
    if (player) player->play();
  });
}
