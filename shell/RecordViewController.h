#pragma once
// FIXME: stand-in for the recording panel until the recording screens land; it keeps only the
// state the shell reads (whether a take exists and runs) so that quick actions and the containers
// can be driven. The real panel replaces this file.
//
// Main thread only, except onCrash (async-signal-safe: reads and writes nothing but atomics).
#include <atomic>
#include <memory>

#include "platform/uikit/UIViewController.h"

class RecordViewController : public UIViewController {
 public:
  static std::shared_ptr<RecordViewController> create();
  ~RecordViewController() override;

  void startRecord();
  void pauseRecord();
  void stopRecord();
  void onCrash();
  bool hasRecorder() const { return hasRecorder_.load(); }
  bool isRecording() const { return recording_.load(); }

  // The panel the crash monitor calls; published when a panel is made, cleared when it goes.
  static RecordViewController* crashTarget() { return crashTarget_.load(); }

  void loadView() override;

 private:
  std::atomic<bool> hasRecorder_{false};
  std::atomic<bool> recording_{false};
  static std::atomic<RecordViewController*> crashTarget_;
};
