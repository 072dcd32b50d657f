/*
 * Keeps the seven main screens in one never-freed record, each made on first request by once();
 * walks the window's controller tree for the topmost presented screen and for the lock screen; and
 * routes every presentation through the main queue, holding it in a list while a
 * LaunchViewController is in that tree. dismissViewController unwinds everything above the root,
 * runs its completion, then replays the held presentations in order, holding again any that still
 * meet a lock. It also builds the quick actions from recording and playback state and opens the
 * sound settings when the microphone is not allowed.
 */
#include "shell/ControllerFactory.h"

#include <mutex>

#include "audio/PlayingCenter.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDocumentPickerViewController.h"
#include "shell/LanguagesViewController.h"
#include "platform/uikit/UIWindow.h"
#include "shell/AppDelegate.h"
#include "browser/GroupViewController.h"
#include "shell/HomeViewController.h"
#include "shell/LaunchViewController.h"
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

// The mutex is held while make runs, so callers on two threads get the same screen and make runs
// at most once per slot until resetForTesting clears it.
template <class T, class Make>
std::shared_ptr<T> once(std::shared_ptr<T>& slot, Make make) {
  std::lock_guard lock(screens().mutex);
  if (!slot) slot = make();
  return slot;
}

// The title goes through NSLocalizedString; the icon is a template image looked up by name.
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

// Made anew on each call, unlike the seven screens; it imports files of the audiovisual content
// type.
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

namespace {
// A screen presented by `controller` or by one of its children (however deeply nested), or null.
ControllerFactory::ControllerPtr presentedFrom(const ControllerFactory::ControllerPtr& controller) {
  // Depth first: the controller's own presented screen wins, then each child in order, so the
  // first child that presents anything decides.
  if (auto presented = controller->presentedViewController()) return presented;
  for (const auto& child : controller->childViewControllers())
    if (auto presented = presentedFrom(child)) return presented;
  return nullptr;
}

ControllerFactory::ControllerPtr windowRoot() {
  // Null when there is no application delegate, no window or no root.
  auto delegate = AppDelegate::shared();
  auto window = delegate ? delegate->window() : nullptr;
  return window ? window->rootViewController() : nullptr;
}

struct HeldPresentation {
  ControllerFactory::ControllerPtr controller;
  bool animated;
  UIViewController::Completion completion;
};

// Main thread only.
struct Presentations {
  std::vector<HeldPresentation> held;
};

Presentations& presentations() {
  static Presentations* p = new Presentations;  // never freed, like the screens
  return *p;
}


// Nothing happens when there is no topmost screen or no controller.
void presentNow(const ControllerFactory::ControllerPtr& controller, bool animated, UIViewController::Completion completion) {
  auto top = ControllerFactory::presentedViewController();
  if (top && controller) top->presentViewController(controller, animated, std::move(completion));
}
}  // namespace

ControllerFactory::ControllerPtr ControllerFactory::presentedViewController() {
  // Follows presentedFrom until nothing more is presented: a root whose navigation child presents
  // A, with A presenting B, gives B.
  ControllerPtr top = windowRoot();
  while (top)
    if (auto presented = presentedFrom(top))
      top = presented;
    else
      break;
  return top;
}

std::shared_ptr<LaunchViewController> ControllerFactory::lockViewController() {
  // Checks the root and then each screen along the same presentation chain; the first
  // LaunchViewController found is returned.
  for (auto c = windowRoot(); c; c = presentedFrom(c))
    if (auto lock = std::dynamic_pointer_cast<LaunchViewController>(c)) return lock;
  return nullptr;
}

bool ControllerFactory::holdsPresentations() { return lockViewController() != nullptr; }

void ControllerFactory::presentViewController(const ControllerPtr& controller, bool animated,
                                              UIViewController::Completion completion) {
  // Everything is captured by value so the call can come from any thread; whether to hold is
  // decided when the block runs on the main queue, not when it is asked for.
  RunLoop::main().async([controller, animated, completion] {
    if (!controller) return;
    if (holdsPresentations()) {
      presentations().held.push_back({controller, animated, completion});
      return;
    }
    presentNow(controller, animated, completion);
  });
}

void ControllerFactory::dismissViewController(UIViewController::Completion completion) {
  // All in one turn of the main queue: nothing can be presented in between and then be dismissed
  // with the rest. A dismissal takes its screen away at once (only its completion comes later).
  const ControllerPtr root = windowRoot();
  // Each pass reads the topmost screen again and dismisses it through its presenter, stopping at
  // the root or at a screen with no presenter.
  for (ControllerPtr top = presentedViewController(); root && top && top != root; top = presentedViewController()) {
    auto presenter = top->presentingViewController();
    if (!presenter) break;
    presenter->dismissViewControllerAnimated(false);
    if (top->presentingViewController()) break;  // refused: never loop
  }
  // The completion runs after the unwinding and before the held presentations are made.
  if (completion) completion();
  // What waited for the lock and the unwinding is shown now, in the order it was asked for.
  auto held = std::move(presentations().held);
  presentations().held.clear();
  for (auto& h : held)
    if (!holdsPresentations()) presentNow(h.controller, h.animated, std::move(h.completion));
    else presentations().held.push_back(std::move(h));
}

void ControllerFactory::refreshshortcutItems(bool launching) {
  // Launching always offers only Record; otherwise recording wins over playback: recording gives
  // Pause and Stop, playing gives Pause, and idle gives Record. Asking about recording makes the
  // record screen if it was not made yet.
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

void ControllerFactory::noPermission() {
  // The desktop's sound settings are where the microphone is chosen and allowed.
  UIApplication::shared().openURL(UIApplicationOpenSettingsURLString + "sound", {}, [](bool opened) {
    // The alert is shown only when the URL could not be opened; it goes through
    // presentViewController, so it is held while the lock shows.
    if (opened) return;
    auto alert = UIAlertController::alertControllerWithTitle(NSLocalizedString("NoPermission"),
                                                             NSLocalizedString("NoPermissionMessage"),
                                                             UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Cancel, nullptr));
    presentViewController(alert, true);
  });
}

void ControllerFactory::resetForTesting() {
  Screens& s = screens();
  // The lock guards only the screens; the held presentations are cleared too, and that list is
  // main-thread only.
  std::lock_guard lock(s.mutex);
  s.root.reset();
  s.home.reset();
  s.mask.reset();
  s.main.reset();
  s.group.reset();
  s.record.reset();
  s.play.reset();
  presentations().held.clear();
}
