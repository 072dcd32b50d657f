#pragma once
// The system player: plays one file of any type libavformat opens into the output device.
// Rate 0.5..2 keeps the pitch (libavfilter atempo) once enableRate is set; meters give the
// average (RMS) and peak level per channel of the audio last rendered, in decibels.
//
// Events: the end of the file (audioPlayerDidFinishPlaying, successfully = true) and a decode
// error, a cut-off file included (audioPlayerDecodeErrorDidOccur, never followed by a finish),
// and a failed output (audioPlayerOutputDidFail: the sound server went away, stopped answering a
// seek, or the output a play waited for could not be opened) each arrive once, on the main queue,
// carrying the sender. Playback has stopped when they arrive; currentTime is back at 0 after a
// finish, and after a failed output it is what was heard before the failure. A pause waits half a
// second at most for a server that stopped answering, and then shows the place heard; the next
// play opens a new output.
//
// Threads: created and driven on the main thread. The render callback runs on the device's
// delivery thread (the main thread for the virtual device); it shares the decoder with the main
// thread under one mutex that the main thread never holds while it waits for the device. The
// render path decodes (FFmpeg allocates) but allocates nothing itself.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioTimePitch.h"
#include "platform/media/PulseAudioWait.h"
#include "platform/media/StartWhenOpen.h"

class AVAudioPlayer;
class AudioOutputDevice;

class AVAudioPlayerDelegate {
 public:
  virtual ~AVAudioPlayerDelegate() = default;
  virtual void audioPlayerDidFinishPlaying(AVAudioPlayer* /*player*/, bool /*successfully*/) {}
  // `error` is the localized description of the fault.
  virtual void audioPlayerDecodeErrorDidOccur(AVAudioPlayer* /*player*/, const std::string& /*error*/) {}
  // The output failed (the sound server went away), or the output a play waited for could not be
  // opened: playback has stopped where it was last heard. Not an end of the file; the next play
  // opens a new output.
  virtual void audioPlayerOutputDidFail(AVAudioPlayer* /*player*/) {}
};

class AVAudioPlayer : public std::enable_shared_from_this<AVAudioPlayer> {
 public:
  // Opens the file (no device yet); null when it cannot be opened, with the localized
  // description in `error` and one log line.
  static std::shared_ptr<AVAudioPlayer> initWithContentsOfURL(const std::string& path, std::string* error = nullptr);
  ~AVAudioPlayer();

  // Opens the output device ahead of play(), on the audio control thread (the window never waits
  // for the sound server here; the virtual output, which waits for nothing, opens at once).
  bool prepareToPlay();
  // Starts or resumes from currentTime; false when the device cannot start. Never waits for the
  // sound server: without an open output one is opened as prepareToPlay does, and a play while
  // the output opens counts as playing (isPlaying) and starts once it is open (a sound server is
  // given pulsewait::kBackgroundOpenSeconds from the play's press to answer, even when the open it
  // joined was begun earlier); when it cannot be opened, the player stops where it was and
  // audioPlayerOutputDidFail tells the delegate (no finish event).
  bool play();
  void pause();
  // Stops playback and releases the device; the position stays where it was heard.
  void stop();
  bool isPlaying() const { return playing_; }

  double duration() const;
  double currentTime() const;
  void setCurrentTime(double seconds);

  // Extra passes after the first: 0 plays once, a negative value loops until stopped.
  int64_t numberOfLoops() const { return loops_; }
  void setNumberOfLoops(int64_t loops) { loops_ = loops; }

  bool enableRate() const { return enableRate_; }
  void setEnableRate(bool enable) { enableRate_ = enable; }
  float rate() const { return rate_; }
  // 0.5..2 (clamped); takes effect only while enableRate is set.
  void setRate(float rate);
  float volume() const { return volume_; }
  void setVolume(float volume);

  bool isMeteringEnabled() const { return metering_; }
  void setMeteringEnabled(bool enabled) { metering_ = enabled; }
  void updateMeters();
  // Decibels (0 full scale; -160 silence) of the last updateMeters; -160 for a missing channel.
  float averagePowerForChannel(size_t channel) const;
  float peakPowerForChannel(size_t channel) const;
  size_t numberOfChannels() const { return channels_; }

  const std::string& url() const { return path_; }
  void setDelegate(std::weak_ptr<AVAudioPlayerDelegate> delegate) { delegate_ = std::move(delegate); }
  std::weak_ptr<AVAudioPlayerDelegate> delegate() const { return delegate_; }

  // The constructor only stores the path; use initWithContentsOfURL.
  explicit AVAudioPlayer(std::string path) : path_(std::move(path)) {}

 private:
  enum class Ending { None, Finished, Failed, OutputFailed };
  using Press = std::chrono::steady_clock::time_point;
  // Begins opening the output on the audio control thread, its budget counted from `asked`.
  bool beginOpen(Press asked);
  bool openFile(std::string* error);
  // Main thread, once open number `id` ended with `opened` (null: it could not open): takes the
  // device and starts a play that waited, or tells the delegate that play could not.
  void outputOpened(uint64_t id, std::shared_ptr<AudioOutputDevice> opened);
  // Closes a device no player took, away from the window's thread (a close may wait on the server).
  static void closeOnControlThread(std::shared_ptr<AudioOutputDevice> device);
  // Who a device's callbacks reach: the player while it lives (cleared by its destructor).
  struct OutputLink {
    explicit OutputLink(AVAudioPlayer* owner) : player(owner) {}
    std::mutex mutex;
    AVAudioPlayer* player;  // under mutex
  };
  // What opening an output needs, copied: an open on another thread may outlive the player.
  struct OutputTarget {
    std::string path;
    double sampleRate = 0;
    uint32_t channels = 0;
    AVAudioPlayer* player = nullptr;  // for the render callback, which runs only once started
    std::shared_ptr<OutputLink> link;
  };
  OutputTarget outputTarget();
  // A new open device, its server given `openSeconds` to answer, or null (logged). Any thread.
  static std::shared_ptr<AudioOutputDevice> openOutput(const OutputTarget& target, double openSeconds);
  // Device thread.
  size_t render(float* out, size_t frames, const AudioOutputDevice& device);
  size_t produce(float* out, size_t frames);  // under mutex_
  bool openTempoUnlocked(float rate);           // under mutex_: the tempo stage at `rate`
  void prepareTempo();                          // builds it for the chosen rate before a start
  void ended(Ending how, const std::string& error);
  void deliverEnding(Ending how, const std::string& error);  // main thread
  // Main thread: closes the output, keeping the place last heard from it.
  void releaseOutput();
  float effectiveRate() const { return enableRate_ ? rate_.load() : 1.0f; }

  std::string path_;
  std::weak_ptr<AVAudioPlayerDelegate> delegate_;
  std::shared_ptr<AudioOutputDevice> device_;
  std::shared_ptr<OutputLink> link_ = std::make_shared<OutputLink>(this);
  bool opening_ = false;  // an open on the control thread is under way; outputOpened tells its end
  StartWhenOpen startWhenOpen_{pulsewait::kBackgroundOpenSeconds};  // a play that waits for that open
  uint64_t openings_ = 0;       // opens begun on the control thread; the last is the one under way

  mutable std::mutex mutex_;  // decoder_, tempo_, scratch_, meters
  AudioDecoder decoder_;
  AudioTimePitch tempo_;
  std::vector<float> scratch_;
  bool sourceEnded_ = false;  // the decoder reached the end; the tempo stage is draining
  float appliedRate_ = 1.0f;
  double tempoBase_ = 0;  // source position when the tempo stage started
  uint64_t tempoOut_ = 0; // frames the tempo stage has given since
  double currentTimeUnlocked() const;
  // Silence given to the device since the source ran dry: the end comes once all the device
  // still holds is silence.
  double silentFrames_ = 0;
  double floor_ = 0;  // the position of the last seek: what is shown never goes back past it
  std::vector<float> sumSquares_, peaks_;  // of the last rendered fragment, per channel
  size_t meteredFrames_ = 0;
  std::vector<float> averageDb_, peakDb_;   // the values of the last updateMeters

  uint32_t channels_ = 0;
  double sampleRate_ = 0;
  std::atomic<bool> playing_{false};
  std::atomic<bool> ending_{false};  // an end event is on its way to the main queue
  std::atomic<int64_t> loops_{0};
  int64_t loopsLeft_ = 0;
  std::atomic<bool> enableRate_{false};  // read by the render path
  std::atomic<float> rate_{1.0f};
  std::atomic<float> volume_{1.0f};
  std::atomic<bool> metering_{false};     // read by the render path
};
