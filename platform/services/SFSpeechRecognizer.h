#pragma once
// Speech recognition on pocketsphinx with the installed acoustic models: a locale is supported
// when its model folder exists (Debian's en-US model gives "en-US"). Audio is appended to a
// request as float samples at any rate and channel count (mixed to mono, resampled to 16 kHz);
// a task decodes it on a thread of its own and reports results, partial ones while audio arrives
// and a final one after `endAudio`, each with its words and their times. Authorization is always
// granted here.
//
// Threads: requests take audio from any one thread; the handler runs on the task's thread, never
// on the main thread. `cancel` from any thread; no result follows a cancel.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SFTranscriptionSegment {
  std::string substring;
  double timestamp = 0;  // seconds from the start of the audio
  double duration = 0;
};

struct SFTranscription {
  std::string formattedString;
  std::vector<SFTranscriptionSegment> segments;
};

struct SFSpeechRecognitionResult {
  SFTranscription bestTranscription;
  bool isFinal = false;
};

class SFSpeechAudioBufferRecognitionRequest {
 public:
  // Interleaved float samples of `channels` channels at `sampleRate`.
  void appendAudio(const float* samples, size_t frames, unsigned channels, double sampleRate);
  void endAudio();

 private:
  friend class SFSpeechRecognitionTask;
  // Takes the 16 kHz mono samples queued so far; false once the audio has ended and all is taken.
  bool take(std::vector<int16_t>& out, bool& ended, const bool& stop);
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int16_t> pending_;
  bool ended_ = false;
  double position_ = 0;  // resampling phase in input frames
  float last_ = 0;
};

class SFSpeechRecognizer;

class SFSpeechRecognitionTask {
 public:
  using Handler = std::function<void(const SFSpeechRecognitionResult* result, const std::string* error)>;
  ~SFSpeechRecognitionTask();
  void cancel();
  bool isCancelled() const;

 private:
  friend class SFSpeechRecognizer;
  SFSpeechRecognitionTask() = default;
  void run(std::string modelFolder, std::shared_ptr<SFSpeechAudioBufferRecognitionRequest> request, Handler handler);
  void runStandIn(const std::function<SFSpeechRecognitionResult(double, bool)>& decoder,
                  std::shared_ptr<SFSpeechAudioBufferRecognitionRequest> request, Handler handler);
  std::thread thread_;
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::shared_ptr<SFSpeechAudioBufferRecognitionRequest> request_;
};

enum class SFSpeechRecognizerAuthorizationStatus { NotDetermined, Denied, Restricted, Authorized };

class SFSpeechRecognizer {
 public:
  // Null when no model is installed for the locale ("en-US", "en_US" and "en-us" are the same).
  static std::shared_ptr<SFSpeechRecognizer> recognizerWithLocale(const std::string& localeIdentifier);
  // The locales with an installed model, as "en-US".
  static std::vector<std::string> supportedLocales();
  static void requestAuthorization(const std::function<void(SFSpeechRecognizerAuthorizationStatus)>& handler);
  // Tests: the answer requestAuthorization gives (Authorized until set).
  static void setAuthorizationStatusForTesting(SFSpeechRecognizerAuthorizationStatus status);
  // Tests: a stand-in for the decoder, so that screens can be driven without a model. While one is
  // set every well-formed locale has a recognizer, and a task reports the decoder's answer for the
  // seconds of audio taken so far after each second of audio (partial) and once at the end (final).
  // Null goes back to pocketsphinx.
  using DecoderForTesting = std::function<SFSpeechRecognitionResult(double seconds, bool final)>;
  static void setDecoderForTesting(DecoderForTesting decoder);
  // The folder holding the model folders (/usr/share/pocketsphinx/model unless set, for tests);
  // a model folder "en-us" holds "en-us" (acoustic), "en-us.lm.bin" and "cmudict-en-us.dict".
  static void setModelRoot(std::string path);
  static std::string modelRoot();

  const std::string& localeIdentifier() const { return locale_; }
  // Starts decoding at once; the handler gets each result, or one error (a model that cannot be
  // loaded, a failing decoder) after which nothing follows.
  std::shared_ptr<SFSpeechRecognitionTask> recognitionTaskWithRequest(
      std::shared_ptr<SFSpeechAudioBufferRecognitionRequest> request, SFSpeechRecognitionTask::Handler handler);

 private:
  std::string locale_;
  std::string folder_;
};
