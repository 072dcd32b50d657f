#pragma once
// PulseAudio capture and playback (PipeWire desktops answer the same protocol).
//
// Output: see PulseAudioPlayback below. Input: see PulseAudioCapture below. Both are streams of the
// asynchronous API, each on a main loop thread of its own, and run their callbacks there.
//
// Threads: open/start/pause/stop/close on the owner thread; they wait for a callback in progress
// (the callbacks must not wait for the owner thread).
#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/AudioDevice.h"
#include "platform/media/CaptureHooks.h"
#include "platform/media/PulseAudioWait.h"

struct pa_context;
struct pa_defer_event;
struct pa_mainloop_api;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;

// Playback: a stream of the asynchronous API on a main loop thread of its own. The server asks for
// audio whenever its buffer has room for a piece (40 ms); the loop thread renders straight into the
// stream's memory from the write request, one fragment per callback, so one thread wakes per
// piece. The server holds about 100 ms: pause corks the stream (what it holds plays on start),
// stop corks and drops it, and flush (a seek) drops it, so none of them is heard late.
//
// Pause, stop and flush wait for the server's answer half a second at most (opening: a second).
// A server that does not answer by then is taken as stalled: the stream is given up as if it had
// failed (isOpen() false, the failure callback runs on the loop thread, later calls ask the server
// nothing), and latency() counts what it held as of the server's last request for audio, which is
// the last the server confirmed to have played: the clock would claim the stalled server played on.
// Until that server answers again, new playback streams of the process are refused at once.
class PulseAudioPlayback {
 public:
  ~PulseAudioPlayback() { close(); }

  // Opens a stream on `device` ("" for the server's default), waiting `openSeconds` at most for
  // the server; false on failure (logged).
  bool open(double sampleRate, uint32_t channels, const std::string& device,
            std::function<void(float*, size_t)> work, double openSeconds);
  bool start();
  void pause();
  void stop();
  // Drops what the server holds; `between` runs first, while no callback runs.
  void flush(const std::function<void()>& between);
  void close();
  // Runs once on the loop thread when the stream fails (see AudioOutputDevice::setFailureCallback).
  void setFailureCallback(std::function<void()> failed) { failedCallback_ = std::move(failed); }
  // A stream that failed (the server went away) is closed for its owner: the next open makes a new one.
  bool isOpen() const { return stream_ != nullptr && !failed_; }
  bool isRunning() const { return running_; }
  double sampleRate() const { return rate_; }
  uint32_t channels() const { return channels_; }
  size_t fragmentFrames() const { return fragment_; }
  // Seconds until what was rendered last is heard: what the stream holds (what was written, less
  // what the server took at the rate of the stream since; nothing while corked) and the sink's
  // share of the latency; 0 when the stream holds nothing.
  double latency() const;

 private:
  static void onState(pa_stream* stream, void* self);
  static void onWrite(pa_stream* stream, size_t bytes, void* self);
  static void onDeferredWrite(pa_mainloop_api* api, pa_defer_event* event, void* self);
  static void onStallNotice(pa_mainloop_api* api, pa_defer_event* event, void* self);
  void write(size_t bytes);
  // Loop thread: the stream broke; nothing more is played or asked for.
  void fail();
  // Owner thread, loop locked: waits half a second at most for `operations` (sent just before) to
  // be carried out; true when they were. A server that did not answer by then is stalled: the
  // stream is given up, holding `heldIfStalled` frames unheard. (On the loop thread, which cannot
  // wait: they are sent unwaited, false.)
  bool answerIn(std::initializer_list<pa_operation*> operations, double heldIfStalled);
  // Owner thread, loop locked: the server stopped answering; the stream holds `held` frames unheard.
  void stalled(double held);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_defer_event* kick_ = nullptr;  // writes what the server asked for while the stream stood
  pa_defer_event* stallNotice_ = nullptr;  // runs the failure callback after a stall
  std::function<void(float*, size_t)> work_;
  std::function<void()> failedCallback_;
  double rate_ = 0;
  uint32_t channels_ = 0;
  size_t fragment_ = 0;
  uint32_t grantedBuffer_ = 0;  // bytes of the whole buffer as the server granted it
  double sinkLatency_ = 0;  // seconds
  // What the stream holds, in frames. Under a lock of its own, so that latency() never waits for
  // the loop thread's render.
  double heldFrames() const;
  double heldAsAsked() const;  // as of the last request for audio, the clock not counted
  void holdMore(double frames);  // rendered into the stream
  void setHeld(double frames);
  void setFlowing(bool flowing);
  double heldAt(std::chrono::steady_clock::time_point now) const;  // under heldMutex_
  mutable std::mutex heldMutex_;
  double held_ = 0;  // as of heldAt_
  std::chrono::steady_clock::time_point heldAt_;
  bool flowing_ = false;  // uncorked: the server takes from the stream
  std::atomic<bool> running_{false};  // changed under the loop's lock
  std::atomic<bool> failed_{false};   // a write failed: no more until the next open
  bool stalled_ = false;              // given up for a server that stopped answering
  bool signalStackReady_ = false;     // the loop thread has its signal stack
};

// Capture: a record stream whose audio is stamped on the loop thread as it arrives and handed to
// the callback on a delivery thread of its own, in pieces of at most 50 ms, through a ring of a
// few seconds. The loop thread only copies; the callback (encoding, file writes) never runs under
// the loop's lock, so a slow write neither holds up the server's timing nor a press.
//
// The stream exists from open() to close(), which the audio queue of a take calls as the take is
// made (at the Record press) and as it ends: no stream of this process reads the input outside a
// take. A source that joins late (a monitor of a sink that a player filled ahead sends a new
// stream nothing until the block it rendered before has played) starts the take with the first
// audio it delivers, as any new stream of the server would.
//
// The take follows the owner's calls, not the server's blocks: every frame is stamped with the
// time the source captured it (from the server's timing: the stream's read index against its
// capture position, for a latency up to a second), and only frames captured between a start and
// the next pause or stop are handed over. Pause and stop note the press's time first, wait until
// the source's frames from before it have arrived (the source's latency and 0.15 s more; before
// its first piece, whose latency is not known yet, the longest: never longer than
// kEdgeWaitLimitSeconds, and the window does not wait on a server that stopped answering),
// and cut there; then they wait until the delivery thread has handed over what was cut. A pause
// keeps the stream flowing and the last of it, so that a resume has what its source sent a little
// ahead of time; a stop corks the stream and drops what the server still holds.
//
// A source that hands over blocks ahead of time (a sine source) may claim them as already
// captured; since no source captures faster than the clock, a run between two presses never holds
// more frames than its time allows: the rest waits and is handed over as the clock catches up; at
// a pause what was captured after the press is kept for the resume (the source sent it already),
// at a stop it is dropped.
//
// A stream that fails (the sound server went away) stops delivering; the failure callback runs
// once on the delivery thread, after what came before it was handed over. A pause or stop after
// the failure still waits for that hand-over: what the stream received is part of the take.
//
// Opening waits for the server kOpenSeconds by default (setOpenSeconds changes it). Hooks given to
// open() (tests) hold pieces back or stall a delivery; see CaptureHooks.
//
// Threads: open/start/pause/stop/close on the owner thread; the loop thread (libpulse) stamps and
// copies; the delivery thread ("audio-in-write") runs the callback, which may pause its own
// stream (the pause then does not wait for its own delivery).
class PulseAudioCapture {
 public:
  PulseAudioCapture() = default;
  ~PulseAudioCapture() { close(); }
  PulseAudioCapture(const PulseAudioCapture&) = delete;
  PulseAudioCapture& operator=(const PulseAudioCapture&) = delete;

  bool open(double sampleRate, uint32_t channels, const std::string& device, std::function<void(float*, size_t)> work,
            std::shared_ptr<const CaptureHooks> hooks = nullptr);
  // Runs once on the delivery thread when the stream fails while open. Set before open().
  void setFailureCallback(std::function<void()> failed) { failedCallback_ = std::move(failed); }
  // Frames every capture stream of this process handed to its callback: what the takes must
  // hold, for tests that compare them.
  static uint64_t framesReceived();
  // Seconds the next open waits for the connection and the stream to get ready.
  void setOpenSeconds(double seconds) { openSeconds_ = seconds; }
  bool start() { return startAt(Clock::now()); }
  void pause() { halt(false, Clock::now()); }
  void stop() { halt(true, Clock::now()); }
  bool startAt(std::chrono::steady_clock::time_point press);
  void pauseAt(std::chrono::steady_clock::time_point press) { halt(false, press); }
  void stopAt(std::chrono::steady_clock::time_point press) { halt(true, press); }
  // The same cut for an owner that must not wait: cutAt() notes the press and returns;
  // cutFinished() finishes the cut once the frames from before the press arrived (or the wait's
  // bound passed) and answers true once they were handed over. Polled by the owner, never waited.
  void cutAt(bool stopping, std::chrono::steady_clock::time_point press);
  bool cutFinished();
  void close();
  bool isOpen() const { return stream_ != nullptr && !failed_; }
  bool isRunning() const { return running_; }
  double sampleRate() const { return rate_; }
  uint32_t channels() const { return channels_; }
  size_t fragmentFrames() const { return fragment_; }  // frames of one piece
  const std::string& device() const { return device_; }

 private:
  using Clock = std::chrono::steady_clock;

  static constexpr double kPieceSeconds = 0.05;     // one piece the server sends, one delivery
  static constexpr double kEdgeWaitSeconds = 0.15;  // pause and stop wait this long past the latency
  // ... and never longer than this after the press: a server that stopped answering sends nothing
  // more. (No window waits for it: the audio queue polls the cut from the audio control thread.)
  static constexpr double kEdgeWaitLimitSeconds = 2.0;
  // A source's latency up to this is trusted (a Bluetooth headset's is 0.2-0.5 s); a source that
  // claims more hands over blocks ahead of time and is paced by the clock instead. A latency is
  // counted up to kMaxLatencySeconds.
  static constexpr double kTrustedLatencySeconds = 1.0;
  static constexpr double kMaxLatencySeconds = 2.0;
  static constexpr double kRingSeconds = 8.0;  // what the delivery thread may fall behind
  // Kept while paused, for a resume: more than a monitor's sink sends ahead of time.
  static constexpr double kRecentSeconds = 2.5;
  static constexpr double kSamePressSeconds = 0.5;  // a first start this soon after the open

  bool connect(double sampleRate, uint32_t channels, const std::string& device);
  static void onRead(pa_stream* stream, size_t bytes, void* self);
  static void onState(pa_stream* stream, void* self);
  void read();  // loop thread
  void noteArrival(pa_stream* stream);  // loop thread: when audio came, and whether after a silence
  void take(const float* samples, size_t frames, double latency);  // loop thread: one piece
  void holdBack(const float* samples, size_t frames, double latency);
  void armLateTimer();
  void dropLate();
  void fail();  // loop thread: the stream broke
  void deliver(const float* samples, size_t frames, Clock::time_point firstStamp);
  size_t framesAllowed() const;  // what the run may hold by now (by until_ once halting)
  void releaseHeld();
  void pass(const float* samples, size_t frames);  // into the ring (loop thread)
  void halt(bool stopping, Clock::time_point press);
  bool cutReady() const;  // under the loop's lock: the frames from before the cut's press arrived
  void cutThere();        // under the loop's lock: cuts the run at until_
  void keepRecent(const float* samples, size_t frames, Clock::time_point stamp);  // while paused
  void deliveryLoop();  // delivery thread
  void waitUntilDelivered();

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::function<void(float*, size_t)> work_;
  std::function<void()> failedCallback_;
  std::string device_;
  double openSeconds_ = 0.4;  // pulsewait::kOpenSeconds unless set
  double rate_ = 0;
  uint32_t channels_ = 0;
  size_t fragment_ = 0;
  // Under the loop's lock: the take holds the frames captured in [from_, until_).
  Clock::time_point readyAt_;    // when the open's stream got ready
  Clock::time_point from_;
  Clock::time_point until_ = Clock::time_point::max();
  Clock::time_point joined_;     // when the stream was asked for
  Clock::time_point heardUpTo_;  // when the last frame read was captured
  Clock::time_point lastArrival_;   // when audio last came (or the stream joined)
  Clock::time_point silenceEnded_ = Clock::time_point::min();  // the last silence's end, if any
  struct Held {                  // frames that came ahead of the clock, oldest first
    Clock::time_point stamp;     // of the first frame not yet handed over
    std::vector<float> samples;
    size_t used = 0;             // frames handed over
  };
  std::vector<Held> held_;
  std::vector<Held> recent_;     // the last frames read while paused
  size_t runFrames_ = 0;         // frames handed over since the last start
  double latency_ = 0;           // seconds, the last the server's timing gave
  double longestLatency_ = 0;    // the longest it gave since open
  bool heardAny_ = false;        // a piece was read since the stream joined
  std::shared_ptr<const CaptureHooks> hooks_;  // from open(); null for none
  Clock::time_point openedAt_;  // when open() was called: a stall's time counts from here
  bool stallDone_ = false;      // delivery thread: the hooks' stall was made
  // Pieces held back (hooks_->holdBackSeconds), oldest first, and the timer that takes them.
  struct Late {
    Clock::time_point arrived;
    double latency;
    size_t frames;
    std::vector<float> samples;  // empty for a hole
  };
  double holdBack_ = 0;
  std::deque<Late> late_;
  pa_time_event* lateTimer_ = nullptr;
  bool started_ = false;         // started since open
  // A pause's or stop's cut in progress (owner thread): waiting for the source's frames from
  // before the press until cutDeadline_, then for their hand-over.
  enum class Cut { None, Frames, Delivery };
  Cut cut_ = Cut::None;
  bool cutStopping_ = false;
  Clock::time_point cutDeadline_;
  std::atomic<bool> running_{false};
  std::atomic<bool> failed_{false};
  // The ring from the loop thread to the delivery thread: frame counts since open, written by one
  // side each; frames in [delivered_, copied_) wait in ring_.
  std::vector<float> ring_;
  size_t ringFrames_ = 0;
  std::atomic<uint64_t> copied_{0};
  std::atomic<uint64_t> delivered_{0};
  std::atomic<uint64_t> overrun_{0};  // frames the ring had no room for
  std::mutex deliveryMutex_;
  std::condition_variable deliveryWake_;  // frames copied, or quit
  std::condition_variable deliveredAll_;  // the delivery thread caught up
  bool quit_ = false;                     // under deliveryMutex_
  bool failNotice_ = false;               // under deliveryMutex_: the stream failed, tell the owner
  std::thread delivery_;
};

class PulseAudioInputDevice : public AudioInputDevice {
 public:
  // The source new inputs open ("" for the server's default); set by the audio session. Tests give
  // `hooks` for the streams that record it (see CaptureHooks); a new choice drops them.
  static void setPreferredSource(const std::string& name, std::shared_ptr<const CaptureHooks> hooks = nullptr);
  static std::string preferredSource();
  // Audio control thread: starts the thread of the next capture's main loop ahead of its open (at
  // the launch, and after each open). A thread started while another one opens a shared library
  // waits for that load (the dynamic loader's lock): at a take's first press the window's thread
  // opens FFmpeg for the take's file, and the input's start would wait for it, losing the take's
  // first tenth of a second.
  static void prepareCapture();

  bool open(double sampleRate, uint32_t channels, AudioCaptureCallback capture) override;
  void setFailureCallback(std::function<void()> failed) override { stream_.setFailureCallback(std::move(failed)); }
  void setOpenSeconds(double seconds) override { stream_.setOpenSeconds(seconds); }
  bool start() override { return stream_.start(); }
  void pause() override { stream_.pause(); }
  void stop() override { stream_.stop(); }
  bool startAt(Press press) override { return stream_.startAt(press); }
  void pauseAt(Press press) override { stream_.pauseAt(press); }
  void stopAt(Press press) override { stream_.stopAt(press); }
  void cutAt(Press press, bool stopping) override { stream_.cutAt(stopping, press); }
  bool cutFinished() override { return stream_.cutFinished(); }
  void close() override { stream_.close(); }
  bool isOpen() const override { return stream_.isOpen(); }
  bool isRunning() const override { return stream_.isRunning(); }
  double sampleRate() const override { return stream_.sampleRate(); }
  uint32_t channels() const override { return stream_.channels(); }
  size_t fragmentFrames() const override { return stream_.fragmentFrames(); }
  // The stream goes first: a delivery in progress still uses the callback member below it.
  ~PulseAudioInputDevice() override { stream_.close(); }

 private:
  AudioCaptureCallback capture_;
  PulseAudioCapture stream_;
};

class PulseAudioOutputDevice : public AudioOutputDevice {
 public:
  // The stream goes first: a render in progress still uses the callback members below it.
  ~PulseAudioOutputDevice() override { stream_.close(); }
  bool open(double sampleRate, uint32_t channels, AudioRenderCallback render) override;
  void setOpenSeconds(double seconds) override { openSeconds_ = seconds; }
  bool start() override { return stream_.start(); }
  void pause() override { stream_.pause(); }
  void stop() override { stream_.stop(); }
  void close() override { stream_.close(); }
  bool isOpen() const override { return stream_.isOpen(); }
  bool isRunning() const override { return stream_.isRunning(); }
  double sampleRate() const override { return stream_.sampleRate(); }
  uint32_t channels() const override { return stream_.channels(); }
  size_t fragmentFrames() const override { return stream_.fragmentFrames(); }
  uint64_t framesRendered() const override { return rendered_; }
  double latency() const override { return stream_.latency(); }
  void flush(const std::function<void()>& between) override { stream_.flush(between); }
  void setFailureCallback(std::function<void()> failed) override { stream_.setFailureCallback(std::move(failed)); }

 private:
  PulseAudioPlayback stream_;
  AudioRenderCallback render_;
  std::atomic<uint64_t> rendered_{0};
  double openSeconds_ = pulsewait::kOpenSeconds;
};
