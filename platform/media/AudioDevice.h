#pragma once
// Sound devices as the audio queues, players and system sounds see them: a capture source and a
// playback sink, both carrying interleaved 32-bit float samples at the rate and channel count
// given to open(). Two back ends: PulseAudio (also serves PipeWire desktops) and the virtual
// devices (a scripted microphone and a counting sink) that tests always use.
//
// Back end: MURMELIO_AUDIO=virtual chooses the virtual devices; otherwise devices are PulseAudio's,
// and whether a server answers is learnt at each contact with it (the launch's connection of the
// audio session, made on the audio control thread, and every open), never decided for good: a
// server that comes later is used at the next press, and without one an open fails (nothing is
// recorded, nothing shown playing) and says so. The window's thread never waits for any of it.
//
// Data flow (both directions are "pull by the device"):
//  - output: once running, the device asks its render callback for one fragment at a time
//    (10 ms; PulseAudio asks for several in a row, one piece of the server's buffer); the callback
//    writes up to `frames` frames and returns how many it wrote. A short count plays the rest of
//    the fragment as silence; only the frames given count as rendered. What the device holds
//    after the callback (latency()) is heard later; pause keeps it for start, stop and flush drop it.
//  - input: once running, the device hands each captured fragment (10 ms; PulseAudio pieces of
//    up to 50 ms) to its capture callback. Pause and stop cut the take at the call's time (what
//    was captured before it is handed over before they return, nothing captured after it).
//
// Threads: open/start/pause/stop/close come from one owner thread (normally the main thread).
// The callbacks run on the device's delivery thread: for PulseAudio a thread of its own that is
// not the sound server's loop thread (an ordinary thread, not real time; a slow callback holds up
// neither the server's timing nor a press); for the virtual devices the main run loop (a timer per
// fragment, deterministic under RunLoop::advance) unless a test asks for a device thread. A
// callback must not allocate in the copy path, and must not wait for the owner thread.
// stop(), pause() and close() return only once no callback is running, and none starts after.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Writes up to `frames` interleaved frames into `out`; returns the frames written.
using AudioRenderCallback = std::function<size_t(float* out, size_t frames)>;
// Receives one captured fragment of `frames` interleaved frames.
using AudioCaptureCallback = std::function<void(const float* in, size_t frames)>;

class AudioInputDevice;
class AudioOutputDevice;

class AudioDevice {
 public:
  enum class Backend { Virtual, PulseAudio, None };

  // The back end new devices are of: Virtual when chosen, else PulseAudio. Never waits.
  static Backend backend();
  // What serves as of the last contact: Virtual when chosen; PulseAudio when a server answered
  // last, None when none did; before any contact PulseAudio when MURMELIO_AUDIO names it, else
  // nullopt. Never waits.
  static std::optional<Backend> knownBackend();
  // Devices tell what their contact with the server found (any thread).
  static void noteServerAnswer(bool answered);
  // New, unopened devices of the back end. Never wait.
  static std::shared_ptr<AudioInputDevice> newInput();
  static std::shared_ptr<AudioOutputDevice> newOutput();
  // The launch's start: for PulseAudio, makes the audio session's connection (PulseAudioContext)
  // on the audio control thread, trying again with back-off until a server answers, so that
  // neither the window's thread nor the first take or playback waits for it; the audio session
  // tells from then on when a server comes or goes (see AVAudioSession.h). Opens no stream; the
  // first take's capture loop is started there too (PulseAudioInputDevice::prepareCapture).
  static void probeBackendInBackground();
  // Whether new inputs are the virtual devices, as MURMELIO_AUDIO says; answered without the probe.
  static bool virtualChosen();

  // Frames per fragment: the device's unit of delivery (10 ms at the open rate).
  static size_t fragmentFramesFor(double sampleRate) {
    size_t n = static_cast<size_t>(sampleRate / 100.0);
    return n == 0 ? 1 : n;
  }

  virtual ~AudioDevice() = default;

  // Starts (or resumes) delivery; false when the device is not open or the sound server refused.
  virtual bool start() = 0;
  // Stops delivery but keeps the stream; start() resumes.
  virtual void pause() = 0;
  // Stops delivery and drops what the device still buffers; start() begins afresh.
  virtual void stop() = 0;
  // Seconds the next open() may wait for the sound server to get the stream ready, at most: by
  // default a bound for the window's thread (pulsewait::kOpenSeconds); an owner that opens on the
  // audio control thread gives what is left of its press's budget. Set before open(); a device
  // that opens at once ignores it.
  virtual void setOpenSeconds(double seconds) { (void)seconds; }
  // Releases the stream; the device may be opened again.
  virtual void close() = 0;

  virtual bool isOpen() const = 0;
  virtual bool isRunning() const = 0;
  virtual double sampleRate() const = 0;
  virtual uint32_t channels() const = 0;
  virtual size_t fragmentFrames() const = 0;
};

class AudioInputDevice : public AudioDevice {
 public:
  // Opens the default (or preferred, see AVAudioSession) input; false on failure (logged). The
  // capture stream exists from here to close(): nothing holds the input outside a take.
  virtual bool open(double sampleRate, uint32_t channels, AudioCaptureCallback capture) = 0;
  // `failed` runs once, on the device's delivery thread, when a running input fails for good (the
  // sound server went away): delivery has stopped and isOpen() is false from then on (open()
  // makes a new stream). Set before open(). A device that cannot fail never calls it.
  virtual void setFailureCallback(std::function<void()> failed) { (void)failed; }
  // start(), pause() and stop() as pressed at `press` (a caller that runs them after the press,
  // off the thread that took it): the take's edges are the press, not the call.
  using Press = std::chrono::steady_clock::time_point;
  virtual bool startAt(Press press) { (void)press; return start(); }
  virtual void pauseAt(Press press) { (void)press; pause(); }
  virtual void stopAt(Press press) { (void)press; stop(); }
  // pauseAt() or stopAt() for a caller that must not wait for the device (the audio control
  // thread): cutAt() notes the press and returns; the caller polls cutFinished() until it answers
  // true, once what was captured before the press was handed over (at most 2 s after the press). A
  // device that cuts at once does it in cutAt().
  virtual void cutAt(Press press, bool stopping) { stopping ? stopAt(press) : pauseAt(press); }
  virtual bool cutFinished() { return true; }
};

class AudioOutputDevice : public AudioDevice {
 public:
  // Opens the default output; false on failure (logged).
  virtual bool open(double sampleRate, uint32_t channels, AudioRenderCallback render) = 0;
  // Frames the render callback supplied since open().
  virtual uint64_t framesRendered() const = 0;
  // Seconds between a frame leaving the render callback and its being heard: what the device
  // holds (kept while paused). 0 for a device that holds nothing.
  virtual double latency() const { return 0; }
  // Drops what the device holds but has not played, so that the next frames heard are the next
  // ones rendered. `between` runs first, while no callback runs (a seek, so nothing of the old
  // position is rendered after it). Delivery goes on as before.
  virtual void flush(const std::function<void()>& between) { between(); }
  // `failed` runs once, on the device's delivery thread, when the output fails for good (the sound
  // server went away, or stopped answering a pause, stop or flush, which then return within half a
  // second): delivery has stopped and isOpen() is false from then on (open() makes a new stream).
  // Set before open(). A device that cannot fail never calls it.
  virtual void setFailureCallback(std::function<void()> failed) { (void)failed; }
};
