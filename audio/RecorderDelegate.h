#pragma once
// What a recorder tells its one delegate (the recording panel). Every method is optional and
// arrives on the main thread.
class Recorder;
#include <string>

class RecorderDelegate {
 public:
  virtual ~RecorderDelegate() = default;
  // Recording started or resumed.
  virtual void recorderDidRecord(Recorder&) {}
  // Paused; also the first half of a stop.
  virtual void recorderDidPause(Recorder&) {}
  // The file is closed.
  virtual void recorderDidStop(Recorder&) {}
  // An audio interruption began, or capture in the background ran for 48 hours; the recorder has
  // paused.
  virtual void recorderDidInterruption(Recorder&) {}
  // An interruption ended with the resume option and the recorder resumed by itself.
  virtual void recorderShouldResume(Recorder&) {}
  // The status: once at prepareToRecord, once at stop, and while recording whenever what a window
  // shows of it would change (the running time's second; the level by the recorder's level
  // resolution, at most about 20 times a second). Main thread.
  virtual void recorderNeedUpdateStatus(Recorder&) {}
  // The take failed: its file could not be created, or a write failed (disk full, file too
  // large, device gone). `reason` says why in one line. Sent before the stop events of a take
  // that was running; Recorder::isFailed() is true from then on. A take whose file was never
  // created is never stopped (no recorderDidStop): there is nothing to file.
  virtual void recorderDidFail(Recorder&, const std::string& /*reason*/) {}
  // The input stopped delivering (the sound server went away) or could not start again for a
  // resume: the take is paused and keeps what it captured; Record tries the input again, Stop
  // files the take.
  virtual void recorderDidLoseInput(Recorder&) {}
};
