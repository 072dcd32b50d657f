#pragma once
// PulseAudio capture and playback (PipeWire desktops answer the same protocol).
//
// Each device owns one simple-API stream. Output: one device thread (an ordinary thread, not real
// time) asks the render callback for a fragment and writes it, blocking on the server. Input: a
// reader thread blocks on the server and fills a ring buffer; a delivery thread hands the ring's
// audio to the capture callback in pieces of 50 ms, no faster than the clock runs. (Capture reads
// and delivers in pieces of 50 ms, not the 10 ms fragments of playback: every piece wakes three
// threads, and at 10 ms the wake-ups cost more than the codecs.) Sources
// hand over audio in blocks of up to seconds (the server's source latency), some ahead of time;
// paced delivery keeps the take's clock to the time that really passed, and the owner never waits
// for a read: pause and stop hand over what the ring holds (every frame the server delivered
// before the call) and wait for no read; close waits for one piece's callback at most. A read
// that returns after a halt is dropped. The reader is left to finish its read on its own after
// close (it owns the stream from then on). The loops allocate nothing.
//
// Threads: open/start/pause/stop/close on the owner thread; they wait for a callback in progress
// (the callbacks must not wait for the owner thread).
#include <atomic>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/AudioDevice.h"

struct pa_simple;

// Shared by the two PulseAudio devices: the stream, its thread and the run state.
class PulseAudioStream {
 public:
  enum class Direction { Capture, Playback };
  explicit PulseAudioStream(Direction direction) : direction_(direction) {}
  ~PulseAudioStream() { close(); }

  // Opens a stream on `device` ("" for the server's default); false on failure (logged).
  bool open(double sampleRate, uint32_t channels, const std::string& device,
            std::function<void(float*, size_t)> work);
  bool start();
  void pause();
  void stop();
  void close();
  bool isOpen() const { return stream_ != nullptr; }
  bool isRunning() const { return running_; }
  double sampleRate() const { return rate_; }
  uint32_t channels() const { return channels_; }
  size_t fragmentFrames() const { return fragment_; }

 private:
  void loop();
  void halt(bool flush);

  Direction direction_;
  pa_simple* stream_ = nullptr;
  std::function<void(float*, size_t)> work_;
  std::vector<float> buffer_;
  double rate_ = 0;
  uint32_t channels_ = 0;
  size_t fragment_ = 0;
  std::thread thread_;
  std::mutex mutex_;            // run state
  std::condition_variable cv_;  // thread: started or closing
  std::mutex workMutex_;        // held around one callback + server call
  std::atomic<bool> running_{false};
  bool closing_ = false;
  bool flushPending_ = false;
};

// Capture: see the header comment.
class PulseAudioCapture {
 public:
  PulseAudioCapture() = default;
  ~PulseAudioCapture() { close(); }

  bool open(double sampleRate, uint32_t channels, const std::string& device, std::function<void(float*, size_t)> work);
  // Frames every capture stream of this process received from the server while it ran: what the
  // takes must hold, for tests that compare them.
  static uint64_t framesReceived();
  bool start();
  void pause() { halt(); }
  void stop() { halt(); }
  void close();
  bool isOpen() const { return reader_ != nullptr; }
  bool isRunning() const { return running_; }
  double sampleRate() const { return rate_; }
  uint32_t channels() const { return channels_; }
  size_t fragmentFrames() const { return fragment_; }  // frames of one piece

  struct Reader;  // the stream, the ring buffer and the reader thread's state

 private:
  static constexpr double kRingSeconds = 8;
  static constexpr double kPieceSeconds = 0.05;  // one read of the server, one delivery

  void deliverLoop();
  void halt();

  std::shared_ptr<Reader> reader_;
  std::function<void(float*, size_t)> work_;
  std::vector<float> buffer_;
  double rate_ = 0;
  uint32_t channels_ = 0;
  size_t fragment_ = 0;
  std::thread thread_;
  std::mutex mutex_;            // run state
  std::condition_variable cv_;  // delivery thread: started or closing
  std::mutex workMutex_;        // held around one callback
  std::atomic<bool> running_{false};
  bool closing_ = false;
};

class PulseAudioInputDevice : public AudioInputDevice {
 public:
  // The source new inputs open ("" for the server's default); set by the audio session.
  static void setPreferredSource(const std::string& name);
  static std::string preferredSource();

  bool open(double sampleRate, uint32_t channels, AudioCaptureCallback capture) override;
  bool start() override { return stream_.start(); }
  void pause() override { stream_.pause(); }
  void stop() override { stream_.stop(); }
  void close() override { stream_.close(); }
  bool isOpen() const override { return stream_.isOpen(); }
  bool isRunning() const override { return stream_.isRunning(); }
  double sampleRate() const override { return stream_.sampleRate(); }
  uint32_t channels() const override { return stream_.channels(); }
  size_t fragmentFrames() const override { return stream_.fragmentFrames(); }

 private:
  PulseAudioCapture stream_;
  AudioCaptureCallback capture_;
};

class PulseAudioOutputDevice : public AudioOutputDevice {
 public:
  bool open(double sampleRate, uint32_t channels, AudioRenderCallback render) override;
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

 private:
  PulseAudioStream stream_{PulseAudioStream::Direction::Playback};
  AudioRenderCallback render_;
  std::atomic<uint64_t> rendered_{0};
};
