#include "platform/uikit/UIApplication.h"

#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"

std::shared_ptr<UIApplicationShortcutIcon> UIApplicationShortcutIcon::iconWithType(Type type) {
  auto icon = std::make_shared<UIApplicationShortcutIcon>();
  icon->type_ = type;
  return icon;
}

std::shared_ptr<UIApplicationShortcutIcon> UIApplicationShortcutIcon::iconWithTemplateImageName(const std::string& name) {
  auto icon = std::make_shared<UIApplicationShortcutIcon>();
  icon->templateImageName_ = name;
  return icon;
}

UIApplication& UIApplication::shared() {
  static UIApplication app;
  return app;
}

void UIApplication::post(const std::string& name) { NSNotificationCenter::defaultCenter().postNotificationName(name); }

void UIApplication::openURL(const std::string& url, const UIApplicationOpenURLOptions&,
                            std::function<void(bool)> completionHandler) {
  openedURLs_.push_back(url);
  NSLog("UIApplication: not opening %@ (no handler on this platform)", url);
  if (completionHandler) dispatch_async_main([completionHandler] { completionHandler(false); });
}

bool UIApplication::canOpenURL(const std::string&) const { return false; }

bool UIApplication::launch(const UIApplicationLaunchOptions& options) {
  state_ = UIApplicationState::Inactive;
  bool ok = true;
  if (auto d = delegate_) ok = d->didFinishLaunchingWithOptions(*this, options);
  becomeActive();
  return ok;
}

void UIApplication::becomeActive() {
  if (state_ == UIApplicationState::Active) return;
  state_ = UIApplicationState::Active;
  if (auto d = delegate_) d->applicationDidBecomeActive(*this);
  post(UIApplicationDidBecomeActiveNotification);
}

void UIApplication::resignActive() {
  if (state_ != UIApplicationState::Active) return;
  state_ = UIApplicationState::Inactive;
  if (auto d = delegate_) d->applicationWillResignActive(*this);
  post(UIApplicationWillResignActiveNotification);
}

void UIApplication::enterBackground() {
  if (state_ == UIApplicationState::Background) return;
  resignActive();
  state_ = UIApplicationState::Background;
  if (auto d = delegate_) d->applicationDidEnterBackground(*this);
  post(UIApplicationDidEnterBackgroundNotification);
}

void UIApplication::enterForeground() {
  if (state_ != UIApplicationState::Background) return;
  if (auto d = delegate_) d->applicationWillEnterForeground(*this);
  post(UIApplicationWillEnterForegroundNotification);
  state_ = UIApplicationState::Inactive;
  becomeActive();
}

void UIApplication::terminate() {
  if (auto d = delegate_) d->applicationWillTerminate(*this);
  post(UIApplicationWillTerminateNotification);
}

bool UIApplication::deliverOpenURL(const std::string& url, const UIApplicationOpenURLOptions& options) {
  auto d = delegate_;
  return d && d->openURL(*this, url, options);
}

void UIApplication::deliverShortcutItem(const UIApplicationShortcutItem& item, std::function<void(bool)> completion) {
  if (auto d = delegate_)
    d->performActionForShortcutItem(*this, item, std::move(completion));
  else if (completion)
    completion(false);
}

bool UIApplication::deliverRemoteControlEvent(int subtype) {
  if (!receivingRemoteControl_ || !delegate_) return false;
  delegate_->remoteControlReceivedWithEvent(*this, subtype);
  return true;
}

void UIApplication::resetForTesting() { *this = UIApplication(); }
