#pragma once
// One take from the audio input into one file. The base owns an input audio queue with three
// buffers of sampleRate x 4 bytes, hands each filled buffer to its format's writer, keeps the
// take's clock, reads the input level, and runs two optional modes: voice-activated ("smart":
// write while the level is at or above the threshold and for 2 s after it falls below) and
// timed (drop input before a begin offset, stop itself once the window has been written).
// Nine format classes derive from it (MP3Recorder ... AMRRecorder); the base writes nothing.
//
// Calling order (main thread): create, setDelegate, prepareToRecord, optionally setIsSmart /
// setSmartPeakPower / startWithBeginTime, then record and pause any number of times, then stop
// once. A recorder serves one take.
//
// Safe forms kept here:
//  - A take never overwrites a file: its name is made unique in the folder when the recorder is
//    created, and the file is created exclusively.
//  - A take whose file cannot be created, or whose writes fail (a full disk, a file-size limit),
//    fails: one log line, isFailed()/failureReason(), recorderDidFail to the delegate. A take
//    that never had a file is not stopped and is never to be filed; a take that failed while
//    writing stops and keeps what was written.
//  - A take whose input cannot start (no sound server, one that went away or does not answer
//    within 5 s of the press; the input opens off the main thread, so this is told later) fails
//    the same way and its file goes: nothing is filed. An input lost during a take (the
//    server went away) pauses it as an interruption, keeps what was captured and tells the
//    delegate (recorderDidLoseInput); a resume that cannot start the input tells it again.
//
// Threads: every public member except onCrash runs on the main thread. The capture callback
// (processAudioBuffer, wirteAudioBuffer, the format writer) and the meter listener (levelMeasured:
// the smoothed level, and whether the shown status changed) run on the queue's delivery thread
// (the main thread for the virtual devices, a device thread for PulseAudio); they read the mode
// flags through atomics and ask the main thread for a stop, a background pause, a failure or a
// status through one-shot latches. stop() stops the queue synchronously before closing the file, so no
// callback writes into a closed file. A recorder let go without stop() finishes its take the same
// way (without events) before any of its destructors runs: the factory's deleter does it. The capture path allocates nothing per buffer. onCrash may
// run from a signal handler on any thread: it only writes header fields and closes descriptors
// (async-signal-safe calls), so the file holds everything written before the crash.
//
// Size limit: WAVE, AIFF and AIFC hold at most 4 GiB (32-bit size fields). A take of those formats
// stops itself before its data passes that limit, the way a timed take ends: what was written is
// kept and stopReason() says why.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/RecorderDelegate.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/media/AudioFile.h"
#include "platform/media/AudioQueue.h"
#include "platform/media/CoreAudioTypes.h"

class Recorder : public std::enable_shared_from_this<Recorder> {
 public:
  // A new recorder of the recording format chosen in the settings (see recordingFormat), writing
  // into `folder`. Never null: when the input queue cannot be made, prepareToRecord fails the take.
  static std::shared_ptr<Recorder> createInstanceWithPath(const std::string& folder);
  // The same for an explicit format index: 1 M4A, 2 AAC, 3 MP4, 4 CAF, 5 AIFC, 6 AIFF, 7 WAV,
  // 8 AMR, any other value MP3.
  static std::shared_ptr<Recorder> createInstanceWithPath(const std::string& folder, int recordingFormat);
  // An unconfigured recorder of the format index (the factory table alone).
  static std::shared_ptr<Recorder> recorderForFormat(int recordingFormat);
  // The recording format chosen in the settings (0..8; a missing or unknown choice is MP3).
  static int recordingFormat();

  virtual ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Set-up: reads the session's rate and channels, fills the stream description, makes the
  // queue and its buffers, observes the application and session notifications, names the take.
  // False when the queue cannot be made (logged; the take then fails at prepareToRecord).
  bool initWithPath(const std::string& folder);

  void setDelegate(std::weak_ptr<RecorderDelegate> delegate);
  // The smallest change of the shown level (averagePower, recordPeakPower in smart mode) that the
  // delegate can show: a pixel of its level bar, as a share of the bar. Statuses for the level come
  // only for changes at least this big. Non-positive restores the default, kDefaultLevelStep.
  void setLevelResolution(float step);
  static constexpr float kDefaultLevelStep = 0.001f;
  // The delegate's look of the status changed: it is told the status again with the next fragment
  // (while recording for it).
  void setNeedsStatus();
  // Once: metering on, creates the file, clears the timed window, queues the buffers and starts
  // the status (see recorderNeedUpdateStatus in Recorder.cpp). A file that cannot be created fails
  // the take (see above).
  void prepareToRecord();
  // Timed mode, between prepareToRecord and the first record: writes from max(0, begin - now)
  // seconds of queue time for end - begin seconds (no end when that is 0 or less), then stops.
  void startWithBeginTime(NSDate begin, NSDate end);
  void record();
  void pause();
  void stop();
  // Stop as the window asks for it: the take is cut at the call and shows Paused at once; the
  // input's late frames are waited for off the main thread, and once that cut is finished the
  // take ends as stop() ends it (recorderDidStop). A stop() meanwhile waits for the cut.
  void stopAfterCut();
  // Whether a stopAfterCut waits for its cut (main thread).
  bool isStopPending() const { return stopPending_; }
  // From the crash hook, any thread, async-signal-safe: marks the take stopped and finalises its
  // file with raw writes and closes. Leaves the queue, the status and the delegate alone.
  virtual void onCrash();

  bool isRecording() const { return isRecording_.load(); }
  bool isStoped() const { return isStoped_.load(); }
  bool isPrepared() const { return isPrepared_; }
  bool isFailed() const { return failed_.load(); }
  // The take never had its file (it could not be created, or the input could not be opened): it
  // is never stopped (no recorderDidStop) and there is nothing to file.
  bool isAbandoned() const { return abandoned_; }
  std::string failureReason() const { return failureReason_; }
  // Why the take ended by itself (the format's size limit, the end of the timed window), for the
  // recording panel to show; empty while recording and for a take the user stopped.
  const std::string& stopReason() const { return stopReason_; }
  // Seconds shown for the take: queue time minus the timed offset (negative before a timed take
  // begins); in smart mode, once past the offset, the length of the audio actually written.
  float currentTime() const;
  const std::string& recordName() const { return recordName_; }
  // The file path of the recording (folder + recordName).
  const std::string& recordURL() const { return recordURL_; }
  // Smoothed linear average level 0..1 while recording, else 0. It follows the input fragment by
  // fragment: 5 % of the fragment's RMS (0 in smart mode while the peak is below the threshold)
  // and 95 % of the previous average for every 0.01 s of audio.
  float averagePower() const;
  // The queue meter's live linear peak 0..1; -120 when it cannot be read.
  float recordPeakPower() const { return innerPeakPower(); }
  bool isSmart() const { return isSmart_.load(); }
  void setIsSmart(bool smart) { isSmart_.store(smart); }
  float smartPeakPower() const { return smartPeakPower_.load(); }
  void setSmartPeakPower(float level) { smartPeakPower_.store(level); }
  bool inputGainSettable() const;
  // The input boost: while on, a running take raises its input to full gain; the user's level is
  // given back when the boost goes off, when the take stops (a normal quit stops it too) and to an
  // input the route leaves. Off, the take never touches the input's level.
  void setInputGainEnabled(bool enabled);

  // The session's values as read at set-up.
  double sampleRate() const { return sampleRate_; }
  uint32_t inputNumberOfChannels() const { return channels_; }
  uint32_t bytesPerFrame() const { return channels_ * 4; }
  uint64_t frameSize() const { return static_cast<uint64_t>(sampleRate_ * 4); }
  const AudioStreamBasicDescription& dataFormat() const { return mDataFormat_; }

  // --- What the format classes provide ---
  virtual std::string format() const { return ""; }
  virtual void subDataFormat(AudioStreamBasicDescription&) {}
  virtual AudioFileTypeID subFileTypeID() const { return 0; }
  virtual bool supportID3Tags() const { return false; }
  virtual double subSamplingRate() const { return sampleRate_; }

  // Replaces the size limit of the formats that have one (bytes of audio data); 0 restores it.
  static void setFileSizeLimitForTesting(uint64_t bytes);

 protected:
  Recorder() = default;

  // Opens the output at prepareToRecord; returns "" or why the file could not be created.
  virtual std::string subStart();
  // Bytes of audio data the format's file can hold; 0 for no limit.
  virtual uint64_t fileSizeLimit() const { return 0; }
  // The limit of the formats with 32-bit size fields, less room for the header and tags.
  static constexpr uint64_t k32BitFileDataLimit = 0xFFFFFFFFull - 1024 * 1024;
  // Closes the output at stop (main thread; the queue is already stopped).
  virtual void subStop();
  // Writes one filled buffer (capture thread). Reports a failed write with writeFailed().
  virtual void subWriteAudioBuffer(AudioQueueBufferRef buffer, AudioQueueRef queue,
                                   const AudioStreamPacketDescription* packetDesc, uint32_t numPackets);
  // The crash-context finish of the output, async-signal-safe: the base brings the audio file's
  // size fields up to date and releases it (every packet is on disk already, see AudioFile.h).
  virtual void subCrashClose();

  // Capture thread: a write failed with `error` (errno). The first report stops the take from the
  // main thread and tells the delegate.
  void writeFailed(int error);
  // Main thread: fails the take with a one-line reason (logged, told to the delegate).
  void failTake(const std::string& reason);
  // Main thread: a take that never got its file ends without events.
  void abandonTake();
  AudioQueueRef queue() const { return queue_; }
  std::atomic<bool>& isStopedFlag() { return isStoped_; }
  std::atomic<int>& runFlag() { return run_; }

 private:
  // The deleter of every recorder the factory makes: see finishOnDestruction.
  struct FinishingDelete {
    void operator()(Recorder* recorder) const;
  };
  template <class Format>
  static std::shared_ptr<Recorder> make();
  // stop() and finishOnDestruction: stops the queue, writes what it still hands over and closes
  // the file. False when the take had already ended.
  bool finishTake();
  // A take discarded without stop is finished, without events, while the recorder is still whole
  // (from the factory's deleter, before any destructor runs): the capture thread has stopped and
  // the format's own writer has closed its file before the format's members go.
  void finishOnDestruction();
  static void captureCallback(void* user, AudioQueueRef queue, AudioQueueBufferRef buffer,
                              const AudioTimeStamp* startTime, uint32_t numPackets,
                              const AudioStreamPacketDescription* packetDesc);
  void processAudioBuffer(AudioQueueBufferRef buffer, AudioQueueRef queue,
                          const AudioStreamPacketDescription* packetDesc, uint32_t numPackets);
  void wirteAudioBuffer(AudioQueueBufferRef buffer, AudioQueueRef queue,
                        const AudioStreamPacketDescription* packetDesc, uint32_t numPackets);
  // Capture thread: false when the buffer would take the file past its size limit; the packets
  // that fit are written (numPackets shrinks) and the take ends with that reason.
  bool withinSizeLimit(AudioQueueBufferRef buffer, uint32_t& numPackets);
  // Capture thread: stops the take from the main thread with the reason (a string-table key).
  void endTakeByItself(const char* reasonKey);
  float realCurrentTime() const;
  // The time currentTime shows for a queue time of `real` seconds.
  float shownTime(float real) const;
  float innerPeakPower() const;
  void copyEncoderCookieToFile();
  // Raises the current input while the boost is on (record, boost on, route changes).
  void recordParams();
  // Gives every raised input but `except` its level back.
  void restoreInputGain(const std::string& except = {});
  // Main thread: the status from prepareToRecord to stop, told to the delegate.
  void startStatus();
  void stopStatus();
  // Whether the delivery thread tells status changes: recording, for a delegate.
  void updateStatusWanted();
  void recorderNeedUpdateStatus();
  // Main thread: the task levelMeasured posted.
  void statusChanged();
  static void meterCallback(void* user, AudioQueueRef queue, AudioQueuePropertyID id);
  static void inputEventCallback(void* user, AudioQueueRef queue, AudioQueueInputEvent event);
  // Main thread: what the input queue told.
  void inputEvent(AudioQueueInputEvent event);
  // The input could not start a take that captured nothing yet: the file goes, nothing is filed.
  void discardTake();
  // Delivery thread, after every fragment the queue measured: moves the smoothed level and posts
  // a status when what is shown would change.
  void levelMeasured(AudioQueueRef queue);
  void recorderBeginInterruption();
  void recorderEndedInterruption(bool shouldResume);
  void didEnterBackground();
  void didBecomeActive();
  void willTerminate();
  void handleInterruption(const NSNotification& note);
  void routeChange(const NSNotification& note);
  void disposeQueue();
  std::shared_ptr<RecorderDelegate> delegate() const { return delegate_.lock(); }

  // Main-thread state.
  bool isPrepared_ = false;
  bool needResume_ = false;
  bool stopPending_ = false;  // stopAfterCut waits for the input's cut
  bool isTiming_ = false;
  bool inputGainEnabled_ = false;
  bool enableMetering_ = true;
  std::weak_ptr<RecorderDelegate> delegate_;  // the recording panel keeps itself alive
  std::string folder_;
  std::string recordName_;
  std::string recordURL_;
  bool statusOn_ = false;  // from prepareToRecord to stop
  std::vector<std::shared_ptr<NSNotificationCenter::Token>> observers_;
  std::string failureReason_;
  std::string stopReason_;
  std::map<std::string, float> raisedInputs_;  // input UID -> the level it had before the boost

  // Shared with the capture thread.
  std::atomic<bool> isStoped_{true};
  std::atomic<bool> isRecording_{false};
  std::atomic<bool> didEnd_{false};
  std::atomic<bool> didPause_{false};
  std::atomic<bool> didFail_{false};
  std::atomic<bool> failed_{false};
  bool inputUnavailable_ = false;  // the input could not be opened at the press
  bool everStarted_ = false;       // the queue started once: the take has something to file
  bool abandoned_ = false;  // main thread
  std::atomic<bool> isSmart_{false};
  std::atomic<bool> inBackground_{false};
  std::atomic<float> smartPeakPower_{0.1f};
  std::atomic<double> backgroundTime_{0};
  std::atomic<double> time_{0};
  std::atomic<double> duration_{0};
  std::atomic<int> run_{0};
  std::atomic<int> writeError_{0};
  std::atomic<bool> didReachLimit_{false};
  uint64_t bytesWritten_ = 0;  // capture thread: audio bytes handed to the writer
  // The status (levelMeasured on the delivery thread; statusChanged and averagePower read them).
  std::atomic<float> level_{0};                    // the smoothed average
  std::atomic<float> levelStep_{kDefaultLevelStep};
  std::atomic<bool> statusWanted_{false};          // see updateStatusWanted
  std::atomic<bool> statusStale_{false};           // tell the next fragment's status whatever it is
  std::atomic<bool> statusPosted_{false};          // a status task is on its way to the main thread
  double meterAt_ = -1;                            // delivery thread: take seconds at the last fragment
  float postedLevel_ = -1;                         // delivery thread: what the last status showed
  double postedSecond_ = 0;
  double levelPostedAt_ = -1;                      // delivery thread: take seconds of the last level move told
  // Smart mode (capture thread; recordingTime_ is read by currentTime on the main thread).
  bool needStop_ = false;
  float lastTime_ = 0;
  std::atomic<float> recordingTime_{0};
  uint64_t autoStopDelay_ = 2;
  double autoStopTime_ = -1.0;

  // Capture record.
  double sampleRate_ = 0;
  uint32_t channels_ = 0;
  AudioStreamBasicDescription mDataFormat_{};
  AudioQueueRef queue_ = nullptr;
  AudioQueueBufferRef mBuffers_[3] = {};

 protected:
  // The audio file of the formats written through the audio-file service (null for MP3/AMR).
  AudioFileID outputFile_ = nullptr;
  int64_t recPtr_ = 0;  // next packet index in outputFile_
};
