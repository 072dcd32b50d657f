#pragma once
// A fresh application for each test: the shared application without a delegate, no screens made
// yet, no settings, the device of the given width. launch() starts an AppDelegate whose library
// load waits on a gate the test opens.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/foundation/RunLoop.h"
#include "shell/AppDelegate.h"

class ShellTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets the device idiom, the screen and the size class for a window `width` points wide.
  static void describeDevice(double width, double height = 844);
  // Launches an AppDelegate; its load waits until openGate() unless `gateOpen`.
  std::shared_ptr<AppDelegate> launch(bool gateOpen = true);
  void openGate();
  // Launches with the gate open and runs the loop until the root is entered.
  std::shared_ptr<AppDelegate> launchToRoot();

  std::shared_ptr<AppDelegate> delegate_;

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};
