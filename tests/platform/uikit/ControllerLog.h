/*
 * LoggingController overrides the load, appearance, containment and trait hooks so that each call
 * appends "<name>:<event>" to a vector the test owns. Several controllers can share one log, so a
 * test can compare the order of calls across a whole hierarchy. showAsRoot drives one complete,
 * non-animated appearing transition on a controller, as a window does for its root.
 */
#pragma once
// A controller that writes its lifecycle and containment calls into a shared log, for the
// presentation and container tests.
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIViewController.h"

class LoggingController : public UIViewController {
 public:
  LoggingController(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  static std::shared_ptr<LoggingController> make(const std::string& name, std::vector<std::string>* log) {
    return std::make_shared<LoggingController>(name, log);
  }
  const std::string& name() const { return name_; }

  void viewDidLoad() override { note("didLoad"); }
  void viewWillAppear(bool) override { note("willAppear"); }
  void viewDidAppear(bool) override { note("didAppear"); }
  void viewWillDisappear(bool) override { note("willDisappear"); }
  void viewDidDisappear(bool) override { note("didDisappear"); }
  void willMoveToParentViewController(const ControllerPtr& parent) override {
    // A null parent means the controller is leaving its parent, and it is logged apart from a move
    // into one.
    note(parent ? "willMove" : "willMove(null)");
  }
  void didMoveToParentViewController(const ControllerPtr& parent) override { note(parent ? "didMove" : "didMove(null)"); }
  void traitCollectionDidChange(const UITraitCollection&) override {
    // Logs the size class the controller has now, read from traitCollection(), not from the
    // argument.
    note(traitCollection().horizontalSizeClass == UIUserInterfaceSizeClass::Compact ? "traits:compact" : "traits:regular");
  }

 private:
  void note(const std::string& what) {
    // With a null log the controller records nothing.
    if (log_) log_->push_back(name_ + ":" + what);
  }
  std::string name_;
  std::vector<std::string>* log_;
};

// Shows a controller as a window root would: the full appearance transition.
inline void showAsRoot(const std::shared_ptr<UIViewController>& controller) {
  // Begins an appearing, non-animated transition and ends it at once, so both the will and did
  // appearance hooks run.
  controller->beginAppearanceTransition(true, false);
  controller->endAppearanceTransition();
}
