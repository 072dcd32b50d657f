#pragma once
// The one place through which screens reach each other: the seven main screens, each made once on
// first request and kept for the process; the topmost presented screen; presenting from it;
// unwinding everything presented above the root; the quick actions; the settings page.
//
// Threads: the accessors may be called from any thread (creation is serialised; the screens are
// made on the caller's thread, which is the main thread everywhere but in tests of that rule);
// presentViewController may be called from any thread and always presents later from the main
// queue; the rest is main-thread only.
#include <memory>

#include "platform/uikit/UIViewController.h"

class RootViewController;
class HomeViewController;
class MaskViewController;
class MainViewController;
class GroupViewController;
class RecordViewController;
class PlayViewController;
class UIDocumentPickerViewController;
class LanguagesViewController;
class LanguagesViewControllerDelegate;
class LaunchViewController;
class NSLocale;

class ControllerFactory {
 public:
  using ControllerPtr = std::shared_ptr<UIViewController>;

  static std::shared_ptr<RootViewController> rootViewController();
  static std::shared_ptr<HomeViewController> homeViewController();
  static std::shared_ptr<MaskViewController> maskViewController();
  static std::shared_ptr<MainViewController> mainViewController();
  static std::shared_ptr<GroupViewController> groupViewController();
  static std::shared_ptr<RecordViewController> recordViewController();
  static std::shared_ptr<PlayViewController> playViewController();

  static std::shared_ptr<UIDocumentPickerViewController> documentPickerViewController();
  // A new speech language chooser showing `locale` as the language in use and telling `delegate`
  // of each choice; the caller shows it (a push in its navigation).
  static std::shared_ptr<LanguagesViewController> languagesViewController(
      const NSLocale& locale, std::weak_ptr<LanguagesViewControllerDelegate> delegate);

  // The topmost presented screen, from the application window's root, however deep: a screen
  // presented by a child (a screen inside a navigation or split view) counts; null without a window.
  static ControllerPtr presentedViewController();
  // Presents over the topmost screen, from the main queue. While the lock screen is shown (it is
  // the root or presented) the presentation is held, in order, and made only after the unwinding
  // that follows the unlock (dismissViewController): nothing is ever shown over the lock or its
  // prompt, none of it leaves the next activation without a prompt, and none of it is unwound.
  static void presentViewController(const ControllerPtr& controller, bool animated,
                                    UIViewController::Completion completion = {});
  // The lock screen when it shows (the window's root or presented at any depth), else null.
  static std::shared_ptr<LaunchViewController> lockViewController();
  // Whether presentations are held now (see presentViewController).
  static bool holdsPresentations();
  // Dismisses every presented screen at once, the topmost first; then `completion` runs, and then the
  // presentations held meanwhile are made, in order, so that nothing asked for is dismissed.
  static void dismissViewController(UIViewController::Completion completion = {});
  static void refreshshortcutItems(bool launching);
  // Reminders cannot sound: opens the desktop's sound settings through the desktop's opener; only
  // when nothing could be opened does an alert say where to allow it.
  static void noPermission();

  // Forgets the seven screens (tests).
  static void resetForTesting();
};
