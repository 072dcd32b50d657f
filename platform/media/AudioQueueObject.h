#pragma once
// The object behind an AudioQueueRef (see AudioQueue.h for the calls and their promises): its
// buffers, its state and its device. AudioQueue.cpp holds the C-style calls and the registry of
// handles; AudioQueueObject.cpp the buffers, the owner's calls, meters and properties;
// AudioQueueInput.cpp the capture path and the input driven from the audio control thread;
// AudioQueueOutput.cpp the render path and the output's open on that thread.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/AudioDevice.h"
#include "platform/media/AudioQueue.h"
#include "platform/media/AudioQueueEncoder.h"
#include "platform/media/AudioTimePitch.h"
#include "platform/media/PulseAudioWait.h"
#include "platform/media/StartWhenOpen.h"

// One queue. Its lock (mutex_) is held while the device delivers, so the owner's calls and the
// callbacks never overlap. The device's own lock is held around a delivery too, and every device
// call (open, start, pause, stop, close) waits for a delivery in progress, so device calls are
// never made with mutex_ held: that order (mutex_, then the device's lock) against the delivery's
// (the device's lock, then mutex_) could deadlock. The calls that drive the device are serialized
// by controlMutex_ instead, which the delivery path never takes. Lock order: controlMutex_, then
// the device's lock, then mutex_.
//
// An input on a device that may wait for a sound server (every input but the virtual one) is
// driven off the owner's thread: Start, Pause and Stop note the press and return; the audio
// control thread opens, starts and cuts the device in the order of the presses, each at its
// press's time. A cut waits for the source's frames from before its press (up to 2 s): it is
// polled there, so another queue's tasks run meanwhile, and this queue's next task follows it.
// The device is made and opened at the Prime (the press that makes the take), or at a Start when
// it is not open, within kInputStartSeconds of it, or the start fails: the input event listener
// hears CouldNotStart. An open that a Start
// asked for and that ends after a Pause or Stop is closed unused. A Stop before the input
// started abandons the opening and finishes at once. Dispose never waits for the control thread:
// no callback runs after it, and the control thread closes the device.
//
// An output on such a device opens on the audio control thread at the Prime, or at a
// Start that finds it neither open nor opening, and no owner call waits for it: while it opens, a
// Start marks the queue running and the device starts once open (or, when it cannot open within
// pulsewait::kBackgroundOpenSeconds, the queue stops and the IsRunning listener runs); Pause, Stop
// and Reset touch only the queue's own state, and Dispose leaves the closing to that thread.
class AudioQueueObject : public std::enable_shared_from_this<AudioQueueObject> {
 public:
  static constexpr size_t kMaxChannels = 8;
  using Press = std::chrono::steady_clock::time_point;

  AudioQueueObject(bool input, const AudioStreamBasicDescription& format) : input_(input), format_(format) {}
  ~AudioQueueObject() { closeDevice(); }

  AudioQueueRef ref = nullptr;
  AudioQueueInputCallback inputCallback = nullptr;
  AudioQueueOutputCallback outputCallback = nullptr;
  void* userData = nullptr;

  OSStatus init();
  OSStatus allocate(uint32_t bytes, AudioQueueBufferRef* out);
  OSStatus freeBuffer(AudioQueueBufferRef buffer);
  OSStatus enqueue(AudioQueueBufferRef buffer);
  OSStatus start();
  OSStatus prime();
  OSStatus pause();
  OSStatus stop(bool immediate, bool* cutPending = nullptr);
  OSStatus reset();
  void dispose();
  OSStatus currentTime(AudioTimeStamp* out);
  OSStatus propertySize(AudioQueuePropertyID id, uint32_t* size);
  OSStatus getProperty(AudioQueuePropertyID id, void* data, uint32_t* size);
  OSStatus setProperty(AudioQueuePropertyID id, const void* data, uint32_t size);
  OSStatus setParameter(AudioQueueParameterID id, float value);
  OSStatus getParameter(AudioQueueParameterID id, float* value);
  OSStatus addListener(AudioQueuePropertyID id, AudioQueuePropertyListenerProc proc, void* data);
  OSStatus setInputEventListener(AudioQueueInputEventProc proc, void* data);

 private:
  struct BufferStorage {
    AudioQueueBuffer buffer{};
    std::vector<uint8_t> data;
    std::vector<AudioStreamPacketDescription> descriptions;
    bool enqueued = false;
  };

  BufferStorage* storageOf(AudioQueueBufferRef buffer);
  bool openDevice();
  void closeDevice();
  void captured(const float* samples, size_t frames);
  size_t render(float* out, size_t frames);
  size_t readSource(float* out, size_t frames);
  void measure(const float* samples, size_t frames, uint32_t channels);
  void clearMeters();
  void clearFill();          // the fragments since the last hand-over
  void clearBufferMeters();  // and the meter the last hand-over showed
  void drainInput();
  void handOver();
  bool holdsHandOverTime(const AudioQueueBuffer& b) const;
  void takeBackAll();
  void emptyOutput();  // under mutex_: every buffer taken back, the tempo filter emptied with them
  void deviceFailed();  // delivery thread
  void finishInputStop();  // under mutex_: the encoder's tail and the partial buffer go to the callback
  OSStatus openEncoder();  // owner's thread, not under mutex_: the input's encoder, once

  // The input driven from the audio control thread (see the class comment).
  enum class TaskKind { Open, Start, Pause, Stop, Close };
  struct Task {
    TaskKind kind;
    Press press;
    bool tell = false;  // Stop: the input event listener hears CutFinished once the cut is finished
  };
  OSStatus startInBackground();
  OSStatus pauseInBackground();
  OSStatus stopInBackground(bool wait, bool* cutPending);
  // Waits under mutex_ until `done`, or ends the stop here if the control thread has ended.
  template <typename Done>
  void waitForControl(std::unique_lock<std::recursive_mutex>& lock, Done done);
  void post(Task task);  // under mutex_
  void work();           // audio control thread: runs the tasks posted so far
  void openAndStart(Press press, bool start);
  void tellRunning();    // under mutex_: an output's IsRunning listener, unless disposed
  void tellInput(AudioQueueInputEvent event);  // under mutex_: the input event listener, unless disposed
  void tellInputFailed();  // under mutex_: Lost once the input started, else CouldNotStart
  void failedToStart();    // under mutex_: a start the device refused, told once
  void openOutputInBackground(Press asked);  // under mutex_: its budget counts from `asked`
  void openOutput(Press asked);   // control thread: the output's open, asked for at `asked`
  void dropPendingStart();        // under mutex_, while the output opens: nothing plays yet

  const bool input_;
  const AudioStreamBasicDescription format_;
  // Serializes the owner's device-driving calls (start, pause, stop, dispose). Recursive: the
  // partial-buffer callback of a synchronous stop runs under it and may start the queue again.
  std::recursive_mutex controlMutex_;
  std::recursive_mutex mutex_;
  // A field's value, read under mutex_.
  template <class T>
  T locked(const T& field) {
    std::lock_guard lock(mutex_);
    return field;
  }
  std::vector<std::unique_ptr<BufferStorage>> buffers_;
  std::deque<BufferStorage*> enqueued_;
  std::shared_ptr<AudioInputDevice> inDevice_;
  std::shared_ptr<AudioOutputDevice> outDevice_;
  // Whether the queue takes (input) or gives (output) audio, in one value. The device callbacks
  // read it under mutex_, which they hold for the whole delivery, so it needs no atomic.
  enum class Run {
    Stopped,   // made, paused, stopped or failed: the callbacks take and give nothing
    Running,   // the callbacks take or give audio (kAudioQueueProperty_IsRunning)
    Draining,  // an output stopped but not immediately: it plays what is enqueued, then Stopped
    Disposed,  // gone: no callback runs and every call fails; never left
  };
  Run run_ = Run::Stopped;
  bool running() const { return run_ == Run::Running || run_ == Run::Draining; }
  bool disposed() const { return run_ == Run::Disposed; }
  // Running or Stopped, unless disposed (a control-thread task may end after Dispose).
  void setRunning(bool on) {
    if (run_ != Run::Disposed) run_ = on ? Run::Running : Run::Stopped;
  }
  double sampleTime_ = 0;
  // meters
  bool metering_ = false;
  std::array<AudioQueueLevelMeterState, kMaxChannels> meters_{};
  // Input: the fragments measured since the last hand-over (per channel: sum of squares, peak),
  // and the meter the last hand-over showed its callback.
  std::array<double, kMaxChannels> fillSquares_{};
  std::array<float, kMaxChannels> fillPeaks_{};
  double fillFrames_ = 0;
  std::array<AudioQueueLevelMeterState, kMaxChannels> handedMeters_{};
  // input
  std::unique_ptr<AudioQueueEncoder> encoder_;
  double deviceRate_ = 0;
  uint32_t deviceChannels_ = 1;
  double framesIntoBuffers_ = 0;  // format frames placed into (or dropped for lack of) buffers
  double bufferStart_ = 0;        // sample time of the current buffer's first frame
  // output
  size_t playOffset_ = 0;  // bytes of the front buffer already played
  float volume_ = 1;
  float playRate_ = 1;
  bool timePitch_ = false;
  AudioTimePitch tempo_;
  std::vector<float> scratch_;
  AudioQueuePropertyListenerProc runningListener_ = nullptr;  // under mutex_
  void* runningListenerData_ = nullptr;
  AudioQueuePropertyListenerProc meterListener_ = nullptr;  // under mutex_
  void* meterListenerData_ = nullptr;
  AudioQueueInputEventProc inputListener_ = nullptr;  // under mutex_
  void* inputListenerData_ = nullptr;
  // The input driven from the audio control thread, under mutex_ (inDevice_ too, once made there).
  bool background_ = false;      // this input is driven from the audio control thread
  // The input's encoder, opened by the owner's thread outside mutex_: no other thread uses it
  // before the first Start, and the control thread's open does not wait for it.
  bool encoderOpen_ = false;
  // What the owner's calls asked of the input, in one value: every decision reads it here. Kept
  // apart from run_, which says what the device does: a Start asks for Recording while the open
  // it needs runs, and the input runs only once the device started.
  enum class Asked {
    Paused,     // made, or paused: nothing is to be captured
    Recording,  // the last call was Start
    Cutting,    // stopped after the input started: the Stop's cut runs
    Stopped,    // stopped, the cut finished: nothing more starts
    Abandoned,  // stopped before the input started: what the open brings is closed unused
  };
  Asked asked_ = Asked::Paused;
  bool wanted() const { return asked_ == Asked::Recording; }
  bool stopped() const { return asked_ == Asked::Cutting || asked_ == Asked::Stopped || asked_ == Asked::Abandoned; }
  // The input started once (a failure then is Lost, before it CouldNotStart): its history, kept
  // apart from run_, which a Pause or a lost server sets back.
  bool started_ = false;
  // Where the audio control thread is with this queue's tasks.
  enum class Work {
    Idle,     // no task posted
    Posted,   // it runs them (or is about to)
    Cutting,  // the front task's cut was begun; a timer looks again
  };
  Work work_ = Work::Idle;
  std::deque<Task> tasks_;
  uint64_t tasksPosted_ = 0, tasksDone_ = 0;
  std::condition_variable_any taskDone_;
  Press primedAt_{};             // the Prime: the press that made the take
  // The output's open, under mutex_: no owner call touches the device while it runs.
  bool outBackground_ = false;   // an output whose device may wait for a sound server
  // The open runs on the control thread and owns the device until it ends. Kept apart from run_:
  // a Start, Pause or Stop meanwhile changes run_ (and startWhenOpen_) and leaves the open be.
  bool outOpening_ = false;
  StartWhenOpen startWhenOpen_{pulsewait::kBackgroundOpenSeconds};  // a Start that waits for the open
};
