#pragma once
// Runs the application: makes the data folders, logs where they are, runs the main loop (through
// a front end such as the desktop window, when given one), and ends cleanly on SIGTERM or SIGINT.
//
// Threads: run() is called on the main thread before any other thread is started, because it
// blocks SIGTERM and SIGINT for the process (threads started later inherit the mask) and receives
// them on a watcher thread through a signalfd. The watcher marks the process ending
// (ProcessEnd::markEnding, on its thread) and otherwise only posts to the main queue; on the
// main thread the host has the front end tell the application (without one it posts
// "UIApplicationWillTerminateNotification" itself), stops the loop, drains the main queue and
// answers exit status 0.
//
// With an inspection handler set, SIGUSR1 runs it on the main thread (the window program tests ask
// for the view tree that way) and the program goes on.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/HostFrontEnd.h"

class HeadlessHost {
 public:
  explicit HeadlessHost(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}
  ~HeadlessHost();
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  // Runs until a termination signal arrives (or the front end stops the loop); answers the
  // process exit status. `frontEnd` (may be null) outlives the call.
  int run(HostFrontEnd* frontEnd = nullptr);
  // What SIGUSR1 runs on the main thread; set before run().
  void setInspectionHandler(std::function<void()> handler) { inspect_ = std::move(handler); }

 private:
  bool startSignalWatcher();
  void stopSignalWatcher();
  void terminate(int signal);

  std::vector<std::string> arguments_;  // the files to open, once opening exists
  std::thread watcher_;
  int signalFd_ = -1;
  int wakeFd_ = -1;  // an eventfd that ends the watcher when the loop stops some other way
  HostFrontEnd* frontEnd_ = nullptr;  // during run() only
  std::function<void()> inspect_;
};
