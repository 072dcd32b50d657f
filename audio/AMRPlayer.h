#pragma once
// The player of AMR files: frames read and decoded by AmrReader (opencore-amr) into 8 kHz mono
// 16-bit samples, played through an output audio queue of three buffers of ten frames (200 ms)
// with level metering and time-pitch rate control.
//
// Position and duration come from the frame headers: every frame is 20 ms. currentTime is the
// read position while playing, which runs up to three buffers (0.6 s) and what the output holds
// ahead of what is heard. A pause moves the read position back to what was heard last (the
// queue's sample time since the last seek, less what the output still held), so playback resumes
// where it was heard to stop, and the position shown while paused is that place. A seek resets
// the queue and, while playing, refills it at once so playback goes on. The end of the file is
// reported once the queue has played out its last buffer; a file without frames ends at once and
// a read error ends playback, both reported as unsuccessful. An output that fails (the sound
// server went away) leaves the player paused where it was heard, told as playerOutputDidFail.
//
// Threads: created and driven on the main thread. The queue's output callback runs on the
// device's delivery thread (the main thread for the virtual device); it and the main thread share
// the reader under readerMutex_, which is never held while calling into the queue (the queue
// calls back holding its own lock). The finish event reaches the main thread through the main
// queue. The callback path allocates nothing.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "audio/Player.h"
#include "platform/media/AmrReader.h"
#include "platform/media/AudioQueue.h"

class AMRPlayer : public Player {
 public:
  static constexpr size_t kBufferCount = 3;
  static constexpr size_t kFramesPerBuffer = 10;
  static constexpr uint32_t kBufferBytes = kFramesPerBuffer * AmrReader::kFrameSamples * 2;  // 3200

  // A player on `path`; one that cannot play (logged) when the file is not a readable AMR file.
  static std::shared_ptr<AMRPlayer> create(const std::string& path);
  ~AMRPlayer() override;

  bool play() override;
  void prepareToPlay() override;
  void pause() override;
  void stop() override;
  double currentTime() const override;
  void setCurrentTime(double seconds) override;
  double duration() const override { return duration_; }
  void setRate(float rate) override;
  float peakPower() const override;
  float averagePower() const override;
  bool isOpen() const override { return isStarted_; }

  AudioQueueRef queue() const { return queue_; }
  const AudioStreamBasicDescription& dataFormat() const { return dataFormat_; }

 protected:
  AMRPlayer() = default;
  void initWithPath(const std::string& path) override;

 private:
  static void outputCallback(void* userData, AudioQueueRef queue, AudioQueueBufferRef buffer);
  static void runningChanged(void* userData, AudioQueueRef queue, AudioQueuePropertyID id);
  // Main thread: the output failed while playing.
  void outputFailed();
  // Seconds of the file heard last: the queue's sample time since the last seek, less what the
  // output still holds (at the play rate). Call with the queue paused for a still answer.
  double heardTime() const;
  // Sets up the reader, the queue and its buffers; false (logged) when any fails.
  bool start();
  // Decodes up to ten frames into `buffer`; the frames decoded (0 at the end or on an error).
  size_t readPacketsIntoBuffer(AudioQueueBufferRef buffer);
  void audioQueueOutput(AudioQueueRef queue, AudioQueueBufferRef buffer);
  // Fills the free buffers and enqueues them; the buffers enqueued.
  size_t prime();
  bool startQueue();
  void stopQueue();
  void pauseQueue();
  // Reports the end once (any thread); through the main queue.
  void reportEnd(bool successfully);
  bool enqueueSilenceWhileFileHeld(AudioQueueRef queue, AudioQueueBufferRef buffer);
  void release();

  AudioStreamBasicDescription dataFormat_{};
  AudioQueueRef queue_ = nullptr;
  std::array<AudioQueueBufferRef, kBufferCount> buffers_{};
  mutable std::mutex readerMutex_;
  AmrReader reader_;  // under readerMutex_
  double duration_ = 0;
  double seekedTo_ = 0;             // seconds: where the queue's audio starts since the last seek
  double sampleTimeAtSeek_ = 0;     // the queue's sample time then
  bool isStarted_ = false;
  std::atomic<bool> isStoped_{false};        // the end has been reported
  std::atomic<int> enqueued_{0};             // buffers in the queue
  std::atomic<bool> readFailed_{false};      // the reader hit a read error
  std::atomic<bool> draining_{false};        // the last buffer went out as the output's silence
  double silenceHanded_ = 0;                 // seconds of it the output took (device thread)
};
