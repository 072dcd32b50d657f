#pragma once
// A small screen for the window program tests (murmelio --test-screen): a button that logs
// "button tapped" and a text field whose text is logged when the application terminates. It logs
// where both are, in window-system coordinates, so a test can click them, and every change of the
// application's state. Below them, the standard overlays and a picker, each logging what the user
// chose: buttons that show an alert with two fields ("alert action: TITLE name=[...]
// passcode=N characters"), an action sheet ("sheet action: TITLE") and the edit menu ("menu item:
// TITLE"), and a date picker ("picker: SECONDS" at every change).
//
// Main thread only.
#include <memory>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIViewController.h"

class WindowHost;
class UITextField;

class TestScreen : public UIViewController {
 public:
  // `host` shows the screen and outlives it.
  explicit TestScreen(const WindowHost& host) : host_(host) {}
  static std::shared_ptr<TestScreen> create(const WindowHost& host) { return std::make_shared<TestScreen>(host); }

  void viewDidLoad() override;

 private:
  const WindowHost& host_;
  void showAlert();
  void showSheet();
  void showMenu();

  std::shared_ptr<UITextField> field_;
  std::shared_ptr<UIView> sheetButton_, menuButton_;
  std::vector<std::shared_ptr<NSNotificationCenter::Token>> observers_;
};
