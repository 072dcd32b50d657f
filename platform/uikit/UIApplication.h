#pragma once
// The running application: its state, its delegate, its windows, and the process-wide switches
// (idle timer, quick actions, remote-control events). Lifecycle events arrive through the
// drive calls below (the window host maps focus and signals to them; tests call them directly);
// each calls the delegate first and then posts the matching notification.
//
// Main thread only.
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIUserNotificationSettings.h"
#include "platform/uikit/UIWindow.h"

class UIApplication;

inline const std::string UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline const std::string UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline const std::string UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline const std::string UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline const std::string UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
// The desktop's settings: "app-settings:" followed by a page ("sound" is the sound settings, where
// the microphone is chosen and allowed). See UIApplication::openURL.
inline const std::string UIApplicationOpenSettingsURLString = "app-settings:";
// Posted (no object; userInfo "UIContentSizeCategoryNewValueKey": the category as a
// std::string) when the user's text size changes.
inline const std::string UIContentSizeCategoryDidChangeNotification = "UIContentSizeCategoryDidChangeNotification";
inline const std::string UIContentSizeCategoryNewValueKey = "UIContentSizeCategoryNewValueKey";
inline const std::string UIContentSizeCategoryLarge = "UICTContentSizeCategoryL";  // the default text size
// The text-size category nearest to the desktop's text-scaling factor (1.0: the default, Large),
// measured by the body text's point size at each category; a factor that is not a positive number
// gives the default.
std::string UIContentSizeCategoryForTextScale(double factor);

enum class UIApplicationState { Active, Inactive, Background };

class UIApplicationShortcutIcon {
 public:
  enum class Type { Compose, Play, Pause, Add, Location, Search, Share, Prohibit, Contact, Home, MarkLocation,
                    Favorite, Love, Cloud, Invitation, Confirmation, Mail, Message, Date, Time, CapturePhoto,
                    CaptureVideo, Task, TaskCompleted, Alarm, Bookmark, Shuffle, Audio, Update };
  static std::shared_ptr<UIApplicationShortcutIcon> iconWithType(Type type);
  static std::shared_ptr<UIApplicationShortcutIcon> iconWithTemplateImageName(const std::string& name);
  std::optional<Type> type() const { return type_; }
  const std::string& templateImageName() const { return templateImageName_; }

 private:
  std::optional<Type> type_;
  std::string templateImageName_;
};

// A home-screen quick action.
struct UIApplicationShortcutItem {
  std::string type;
  std::string localizedTitle;
  std::string localizedSubtitle;
  std::shared_ptr<UIApplicationShortcutIcon> icon;
  std::map<std::string, std::string> userInfo;
  bool operator==(const UIApplicationShortcutItem& o) const {
    return type == o.type && localizedTitle == o.localizedTitle && localizedSubtitle == o.localizedSubtitle &&
           icon == o.icon && userInfo == o.userInfo;
  }
};

using UIApplicationLaunchOptions = std::map<std::string, std::string>;
using UIApplicationOpenURLOptions = std::map<std::string, std::string>;

// Every method is optional.
class UIApplicationDelegate {
 public:
  virtual ~UIApplicationDelegate() = default;
  virtual bool didFinishLaunchingWithOptions(UIApplication& /*application*/, const UIApplicationLaunchOptions&) {
    return true;
  }
  virtual void applicationDidBecomeActive(UIApplication& /*application*/) {}
  virtual void applicationWillResignActive(UIApplication& /*application*/) {}
  virtual void applicationDidEnterBackground(UIApplication& /*application*/) {}
  virtual void applicationWillEnterForeground(UIApplication& /*application*/) {}
  virtual void applicationWillTerminate(UIApplication& /*application*/) {}
  virtual bool openURL(UIApplication& /*application*/, const std::string& /*url*/,
                       const UIApplicationOpenURLOptions& /*options*/) {
    return false;
  }
  virtual void performActionForShortcutItem(UIApplication& /*application*/, const UIApplicationShortcutItem& /*item*/,
                                            std::function<void(bool)> completionHandler) {
    if (completionHandler) completionHandler(false);
  }
  virtual void remoteControlReceivedWithEvent(UIApplication& /*application*/, int /*subtype*/) {}
  // The answer to registerUserNotificationSettings: the types that were granted.
  virtual void didRegisterUserNotificationSettings(UIApplication& /*application*/,
                                                   const UIUserNotificationSettings& /*settings*/) {}
};

class UIApplication {
 public:
  static UIApplication& shared();
  static UIApplication& sharedApplication() { return shared(); }

  UIApplicationState applicationState() const { return state_; }
  std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
  // The application keeps its delegate for its whole life.
  void setDelegate(std::shared_ptr<UIApplicationDelegate> d) { delegate_ = std::move(d); }

  std::vector<std::shared_ptr<UIWindow>> windows() const { return UIWindow::registry(); }
  std::shared_ptr<UIWindow> keyWindow() const { return UIWindow::keyWindow(); }

  // The user's text size ("UICTContentSizeCategoryL" by default); a change posts
  // UIContentSizeCategoryDidChangeNotification, the same value again posts nothing.
  const std::string& preferredContentSizeCategory() const { return contentSizeCategory_; }
  void setPreferredContentSizeCategory(const std::string& category);

  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }
  bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
  void setNetworkActivityIndicatorVisible(bool v) { networkActivity_ = v; }
  NSInteger applicationIconBadgeNumber() const { return badge_; }
  void setApplicationIconBadgeNumber(NSInteger n) { badge_ = n; }

  const std::vector<UIApplicationShortcutItem>& shortcutItems() const { return shortcutItems_; }
  void setShortcutItems(std::vector<UIApplicationShortcutItem> items) { shortcutItems_ = std::move(items); }

  // Hands an http, https, mailto or file URL to the desktop's opener: the program named by
  // $MURMELIO_URL_OPENER, else xdg-open, spawned without a shell with the URL as its one argument.
  // Other schemes are refused. The completion (always from the main queue) gets true only when the
  // opener exited with status 0 within urlOpenerTimeout() seconds; the wait runs on a thread of
  // its own, and an opener still running then is killed. MURMELIO_URL_OPENER=none opens nothing
  // (the answer is false). Every request is recorded in openedURLs().
  // A settings address (UIApplicationOpenSettingsURLString + page) starts the desktop's settings
  // program at that page instead: the one named by $MURMELIO_SETTINGS_OPENER ("none": none), else the
  // first installed of GNOME's settings, KDE's system settings and the PulseAudio volume control.
  // The answer is true when it started and did not fail within urlOpenerTimeout() seconds (it may
  // go on running); false when none is installed or it failed.
  void openURL(const std::string& url, const UIApplicationOpenURLOptions& options = {},
               std::function<void(bool)> completionHandler = nullptr);
  // Whether openURL would hand the URL over (its scheme).
  bool canOpenURL(const std::string& url) const;
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }

  // Replaces the desktop's opener (tests): called on the main thread with each URL that would be
  // handed over, it answers whether the URL was opened. Null restores the desktop's opener.
  using URLOpener = std::function<bool(const std::string& url)>;
  void setURLOpener(URLOpener opener) { urlOpener_ = std::move(opener); }
  double urlOpenerTimeout() const { return urlOpenerTimeout_; }
  void setURLOpenerTimeout(double seconds) { urlOpenerTimeout_ = seconds; }

  // Asks to show notifications of `settings.types`. The desktop shows every type, so all are granted
  // at once: the settings are stored and the delegate is told from the main queue.
  void registerUserNotificationSettings(const UIUserNotificationSettings& settings);
  const std::optional<UIUserNotificationSettings>& currentUserNotificationSettings() const {
    return notificationSettings_;
  }

  void beginReceivingRemoteControlEvents() { receivingRemoteControl_ = true; }
  void endReceivingRemoteControlEvents() { receivingRemoteControl_ = false; }
  bool isReceivingRemoteControlEvents() const { return receivingRemoteControl_; }

  // --- Driving the lifecycle (window host, tests) ---
  // Launch: didFinishLaunchingWithOptions (state Inactive), then becomeActive.
  bool launch(const UIApplicationLaunchOptions& options = {});
  // → Active: delegate applicationDidBecomeActive, then the notification.
  void becomeActive();
  // → Inactive: applicationWillResignActive, notification. Nothing when not active.
  void resignActive();
  // resignActive when active, then → Background: applicationDidEnterBackground, notification.
  void enterBackground();
  // From the background: applicationWillEnterForeground, notification, → Inactive, then becomeActive.
  void enterForeground();
  // applicationWillTerminate, then the notification.
  void terminate();
  // An "open in" request or a quick action, handed to the delegate.
  bool deliverOpenURL(const std::string& url, const UIApplicationOpenURLOptions& options = {});
  void deliverShortcutItem(const UIApplicationShortcutItem& item, std::function<void(bool)> completion = nullptr);
  // A remote-control event, delivered only while receiving them; false when dropped.
  bool deliverRemoteControlEvent(int subtype);

  void resetForTesting();

 private:
  UIApplication() = default;
  void post(const std::string& name);
  void openSettings(const std::string& url, std::function<void(bool)> completionHandler);
  UIApplicationState state_ = UIApplicationState::Inactive;
  std::shared_ptr<UIApplicationDelegate> delegate_;
  bool idleTimerDisabled_ = false;
  std::string contentSizeCategory_ = UIContentSizeCategoryLarge;
  bool networkActivity_ = false;
  NSInteger badge_ = 0;
  std::vector<UIApplicationShortcutItem> shortcutItems_;
  std::vector<std::string> openedURLs_;
  URLOpener urlOpener_;
  double urlOpenerTimeout_ = 10;
  bool receivingRemoteControl_ = false;
  std::optional<UIUserNotificationSettings> notificationSettings_;
};
