#include "shell/ControllerFactory.h"

#include <mutex>

#include "audio/PlayingCenter.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDocumentPickerViewController.h"
#include "shell/LanguagesViewController.h"
#include "platform/uikit/UIWindow.h"
#include "shell/AppDelegate.h"
#include "browser/GroupViewController.h"
#include "shell/HomeViewController.h"
#include "shell/MainViewController.h"
#include "shell/MaskViewController.h"
#include "screens/PlayViewController.h"
#include "screens/RecordViewController.h"
#include "shell/RootViewController.h"

namespace {
struct Screens {
  std::recursive_mutex mutex;  // recursive: making one screen asks for others
  std::shared_ptr<RootViewController> root;
  std::shared_ptr<HomeViewController> home;
  std::shared_ptr<MaskViewController> mask;
  std::shared_ptr<MainViewController> main;
  std::shared_ptr<GroupViewController> group;
  std::shared_ptr<RecordViewController> record;
  std::shared_ptr<PlayViewController> play;
};

Screens& screens() {
  static Screens* s = new Screens;  // never freed: screens may be asked for while the process ends
  return *s;
}

template <class T, class Make>
std::shared_ptr<T> once(std::shared_ptr<T>& slot, Make make) {
  std::lock_guard lock(screens().mutex);
  if (!slot) slot = make();
  return slot;
}

UIApplicationShortcutItem shortcut(const std::string& type, const std::string& title, const std::string& icon) {
  UIApplicationShortcutItem item;
  item.type = type;
  item.localizedTitle = NSLocalizedString(title);
  item.icon = UIApplicationShortcutIcon::iconWithTemplateImageName(icon);
  return item;
}
}  // namespace

std::shared_ptr<RootViewController> ControllerFactory::rootViewController() {
  return once(screens().root, [] { return RootViewController::create(); });
}
std::shared_ptr<HomeViewController> ControllerFactory::homeViewController() {
  return once(screens().home, [] { return HomeViewController::create(); });
}
std::shared_ptr<MaskViewController> ControllerFactory::maskViewController() {
  return once(screens().mask, [] { return std::make_shared<MaskViewController>(); });
}
std::shared_ptr<MainViewController> ControllerFactory::mainViewController() {
  return once(screens().main, [] { return MainViewController::create(); });
}
std::shared_ptr<GroupViewController> ControllerFactory::groupViewController() {
  return once(screens().group, [] { return GroupViewController::create(); });
}
std::shared_ptr<RecordViewController> ControllerFactory::recordViewController() {
  return once(screens().record, [] { return RecordViewController::create(); });
}
std::shared_ptr<PlayViewController> ControllerFactory::playViewController() {
  return once(screens().play, [] { return PlayViewController::create(); });
}

std::shared_ptr<UIDocumentPickerViewController> ControllerFactory::documentPickerViewController() {
  return std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.audiovisual-content"},
                                                          UIDocumentPickerMode::Import);
}

std::shared_ptr<LanguagesViewController> ControllerFactory::languagesViewController(
    const NSLocale& locale, std::weak_ptr<LanguagesViewControllerDelegate> delegate) {
  auto chooser = LanguagesViewController::create();
  chooser->setDelegate(std::move(delegate));
  chooser->setLocale(locale);
  return chooser;
}

ControllerFactory::ControllerPtr ControllerFactory::presentedViewController() {
  auto delegate = AppDelegate::shared();
  auto window = delegate ? delegate->window() : nullptr;
  ControllerPtr top = window ? window->rootViewController() : nullptr;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  return top;
}

void ControllerFactory::presentViewController(const ControllerPtr& controller, bool animated,
                                              UIViewController::Completion completion) {
  RunLoop::main().async([controller, animated, completion] {
    auto top = presentedViewController();
    if (top && controller) top->presentViewController(controller, animated, completion);
  });
}

void ControllerFactory::dismissViewController() {
  ControllerPtr top = rootViewController();
  while (top->presentedViewController()) top = top->presentedViewController();
  if (top == std::static_pointer_cast<UIViewController>(rootViewController())) return;
  top->dismissViewControllerAnimated(false, [] { dismissViewController(); });
}

void ControllerFactory::refreshshortcutItems(bool launching) {
  std::vector<UIApplicationShortcutItem> items;
  if (launching) {
    items.push_back(shortcut("record", "Record", "record"));
  } else if (recordViewController()->isRecording()) {
    items.push_back(shortcut("pause-record", "Pause", "pause"));
    items.push_back(shortcut("stop-record", "Stop", "stop"));
  } else if (PlayingCenter::shared()->isPlaying()) {
    items.push_back(shortcut("pause-play", "Pause", "pause"));
  } else {
    items.push_back(shortcut("record", "Record", "record"));
  }
  UIApplication::shared().setShortcutItems(std::move(items));
}

void ControllerFactory::noPermission() { UIApplication::shared().openURL(UIApplicationOpenSettingsURLString, {}, nullptr); }

void ControllerFactory::resetForTesting() {
  Screens& s = screens();
  std::lock_guard lock(s.mutex);
  s.root.reset();
  s.home.reset();
  s.mask.reset();
  s.main.reset();
  s.group.reset();
  s.record.reset();
  s.play.reset();
}
