#pragma once
// The desktop window in front of the application: opens it, builds the shown screen, launches
// the application's lifecycle and runs the main loop through the window host.
//
// Main thread only.
#include <functional>
#include <memory>

#include "app/HostFrontEnd.h"
#include "platform/render/WindowHost.h"

class UIViewController;

class WindowFrontEnd : public HostFrontEnd {
 public:
  enum class Screen { Application, TestScreen };

  WindowFrontEnd(CGSize size, Screen screen) : host_("Murmelio", size), screen_(screen) {}

  bool start() override;
  void runLoop() override;
  void terminate() override;
  void finish() override;
  // Logs the view tree of the shown windows between "view tree N begin" and "view tree N end"
  // lines (N counts the dumps from 1), for the window program tests.
  void logViewTree();

 private:
  WindowHost host_;
  Screen screen_;
  // Run once the first frame is shown (the library load); null afterwards.
  std::function<void()> afterFirstFrame_;
  int treesLogged_ = 0;
};
