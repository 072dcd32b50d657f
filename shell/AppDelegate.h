#pragma once
// The application delegate: the start-up order, the library load on a thread of its own, the flag
// `didLoad` (the root is entered and, with a passcode, unlocked), and the events that wait for it:
// the Import folder at each activation, opened files, reminder notifications, search continuations
// and quick actions. Each event gets a wait thread that sleeps on a condition until `didLoad` holds
// and then hands the event to the main thread, where it runs once; an event whose turn comes while
// the lock covers the application again waits for the next unlock.
//
// The root is entered once on the first start: when loading ends without a passcode, or when
// loading has ended and the user has unlocked (in whichever order the two happen).
//
// Threads: every operation runs on the main thread except the waits; didLoad() may be read from any
// thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/services/UILocalNotification.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "shell/LaunchViewController.h"

class ApplePlayer;
class WiFiTransferAuth;

class AppDelegate : public UIApplicationDelegate,
                    public LaunchViewControllerDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
 public:
  using Loader = std::function<void()>;

  // The shared application's delegate when it is an AppDelegate, else null.
  static std::shared_ptr<AppDelegate> shared();

  AppDelegate();
  ~AppDelegate() override;

  // The passcode gate of every Wi-Fi transfer this run starts: one for the run, so that what it
  // learnt of guessers is kept while the transfer is closed and opened again.
  const std::shared_ptr<WiFiTransferAuth>& wifiGate() const { return wifiGate_; }

  // What the loader thread runs (default: the library's launch load). Set before launching.
  void setLoader(Loader loader) { loader_ = std::move(loader); }
  // Set before launching: the launch does not start the library load; startLoader() does. The window
  // starts it once the launch screen's first frame is shown, which shows nothing of the library:
  // a load running beside that frame would only take the processor from it.
  void setLoadWaitsForStart(bool waits) { loadWaitsForStart_ = waits; }
  // Starts the library load on its thread, unless one was started or the application is ending.
  void startLoader();

  const std::shared_ptr<UIWindow>& window() const { return window_; }
  bool didLoad() const { return didLoad_.load(); }
  // Lets every waiting thread end without acting (the process is ending).
  void shutdown();

  // --- The system's calls ---
  bool didFinishLaunchingWithOptions(UIApplication& application, const UIApplicationLaunchOptions& options) override;
  void applicationDidBecomeActive(UIApplication& application) override;
  void applicationDidEnterBackground(UIApplication& application) override;
  void applicationWillTerminate(UIApplication& application) override;
  bool openURL(UIApplication& application, const std::string& url, const UIApplicationOpenURLOptions& options) override;
  // Reminders need their sound: without the sound type the system settings page is opened.
  void didRegisterUserNotificationSettings(UIApplication& application,
                                           const UIUserNotificationSettings& settings) override;
  void performActionForShortcutItem(UIApplication& application, const UIApplicationShortcutItem& item,
                                    std::function<void(bool)> completionHandler) override;
  void didReceiveLocalNotification(const UILocalNotification& notification);
  // A search continuation with the library key of the chosen item (may be absent).
  void continueUserActivity(const std::optional<std::string>& key);
  void launchViewControllerDidAuthorize(LaunchViewController& controller) override;

  // --- On the main thread, once the root is entered ---
  void importRecords();
  // murmelio-import put copies into the Import folder while the application runs: they are taken in
  // as on becoming active (after the unlock while the lock shows).
  void importHandedOver();
  // Removes the import plug-in's temporary copies in `groupFolder` untouched for at least `age`.
  static void removeStaleImportCopies(const std::string& groupFolder, std::chrono::seconds age);
  // A copy in progress is written continuously; one this old was left by a plug-in that died.
  static constexpr std::chrono::seconds kStaleImportCopyAge{60 * 60};
  void performActionForType(const std::string& type);
  void selectItemWithKey(const std::optional<std::string>& key);
  void showReminder(const UILocalNotification& notification);
  // The reminder alert with its sound; nothing when no file is at `path`.
  void alertNotificationWith(const std::string& path, const std::string& message);
  void enterRootViewController();

  // The number of loader threads started (at most one per process).
  int loadsStarted() const { return loadsStarted_; }
  // Main thread: the launch load has ended.
  bool isLoaded() const { return loaded_; }

 private:
  void loadDidEnd();
  void cancelRemovedNotifications();
  // Starts a wait thread that hands `task` to the main thread once didLoad holds.
  void waitLoading(std::function<void()> task);

  std::shared_ptr<UIWindow> window_;
  std::shared_ptr<WiFiTransferAuth> wifiGate_;
  Loader loader_;
  std::atomic<bool> didLoad_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;   // under mutex_
  bool loaded_ = false;     // main thread: the launch load has ended
  bool unlocked_ = false;   // main thread: the user unlocked before the load ended
  int loadsStarted_ = 0;
  bool loadWaitsForStart_ = false;
  std::atomic<bool> loaderEnded_{false};
};
