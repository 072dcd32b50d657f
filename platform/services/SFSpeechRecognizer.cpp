/*
 * Turns audio into text in two halves joined by a request. appendAudio converts float audio of any
 * rate and channel count into 16 kHz mono 16-bit samples, queued under the request's mutex. A
 * task's thread drains that queue through take and feeds it to pocketsphinx, or to a test decoder
 * when one is set. Partial results reach the handler after each second of audio taken, and a final
 * one after the audio ends; nothing is reported once the task is cancelled. The model root, the
 * authorization answer and the test decoder are shared by all recognizers under rootMutex.
 */
#include "platform/services/SFSpeechRecognizer.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
constexpr double kRate = 16000;
constexpr double kFrameSeconds = 0.01;  // the decoder's frame rate is 100 per second

// Guards rootFolder, authorizationStatus and standInDecoder.
std::mutex rootMutex;
std::string rootFolder = "/usr/share/pocketsphinx/model";
SFSpeechRecognizerAuthorizationStatus authorizationStatus = SFSpeechRecognizerAuthorizationStatus::Authorized;
SFSpeechRecognizer::DecoderForTesting standInDecoder;

// Returns a copy, so a task keeps the decoder it started with when the setting later changes.
SFSpeechRecognizer::DecoderForTesting decoderForTesting() {
  std::lock_guard lock(rootMutex);
  return standInDecoder;
}

// "en_US", "en-us", "en-US" → "en-us", the model folder's name.
std::string folderName(const std::string& locale) {
  std::string out;
  for (char c : locale) out += c == '_' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Example: "en-us" becomes "en-US"; everything after the first dash is upper-cased, and a name
// without a dash is returned unchanged.
std::string displayName(const std::string& folder) {
  auto dash = folder.find('-');
  if (dash == std::string::npos) return folder;
  std::string region = folder.substr(dash + 1);
  for (char& c : region) c = char(std::toupper(static_cast<unsigned char>(c)));
  return folder.substr(0, dash) + "-" + region;
}
}  // namespace

void SFSpeechAudioBufferRecognitionRequest::appendAudio(const float* samples, size_t frames, unsigned channels,
                                                        double sampleRate) {
  // Nothing is queued for null samples, zero channels, a rate that is not positive, or after
  // endAudio.
  if (!samples || channels == 0 || sampleRate <= 0) return;
  std::lock_guard lock(mutex_);
  if (ended_) return;
  // Linear interpolation from the input rate to 16 kHz, mixing the channels to mono.
  const double step = sampleRate / kRate;
  auto mono = [&](size_t i) {
    float sum = 0;
    for (unsigned c = 0; c < channels; ++c) sum += samples[i * channels + c];
    return sum / float(channels);
  };
  // Example at 48 kHz: step is 3, so a 10-frame buffer yields samples at frames 0, 3, 6 and 9;
  // position_ ends at 12 and drops to 2 below, so the next buffer starts at its frame 2 and the
  // output rate holds across buffers.
  for (; position_ < double(frames); position_ += step) {
    const size_t i = size_t(position_);
    const double t = position_ - double(i);
    // At a buffer's last frame there is no next frame, so the sample takes that frame's value.
    const float a = i == 0 && t == 0 ? mono(0) : mono(i), b = i + 1 < frames ? mono(i + 1) : a;
    const double v = std::clamp(double(a) + (double(b) - double(a)) * t, -1.0, 1.0);
    // Clamped to -1..1 first so the value scaled by 32767 fits in int16_t.
    pending_.push_back(int16_t(std::lround(v * 32767)));
  }
  position_ -= double(frames);
  changed_.notify_all();
}

void SFSpeechAudioBufferRecognitionRequest::endAudio() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

bool SFSpeechAudioBufferRecognitionRequest::take(std::vector<int16_t>& out, bool& ended, const bool& stop) {
  std::unique_lock lock(mutex_);
  // Blocks until audio is queued, the audio has ended, or stop is set.
  changed_.wait(lock, [&] { return stop || ended_ || !pending_.empty(); });
  out.swap(pending_);
  pending_.clear();
  ended = ended_;
  // A chunk taken together with the end still returns true, so it is processed before the next
  // call returns false.
  return !(stop || (ended_ && out.empty()));
}

SFSpeechRecognitionTask::~SFSpeechRecognitionTask() {
  cancel();
  // When the last reference is dropped on the task's own thread, such as from the handler, joining
  // would throw, so the thread is detached instead.
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
}

void SFSpeechRecognitionTask::cancel() {
  std::shared_ptr<SFSpeechAudioBufferRecognitionRequest> request;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    request = request_;
  }
  // Notifies under the request's mutex, waking any take blocked on that request.
  if (request) {
    std::lock_guard lock(request->mutex_);
    request->changed_.notify_all();
  }
}

bool SFSpeechRecognitionTask::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void SFSpeechRecognitionTask::run(std::string folder, std::shared_ptr<SFSpeechAudioBufferRecognitionRequest> request,
                                  Handler handler) {
  // No error reaches the handler once the task is cancelled.
  auto fail = [&](const std::string& text) {
    if (!isCancelled() && handler) handler(nullptr, &text);
  };
  // A model folder "en-us" holds the acoustic model "en-us", the language model "en-us.lm.bin" and
  // the dictionary "cmudict-en-us.dict".
  const std::string name = fs::path(folder).filename().string();
  const std::string hmm = folder + "/" + name, lm = folder + "/" + name + ".lm.bin",
                    dict = folder + "/cmudict-" + name + ".dict";
  // Only the existence of the three paths is checked here; files that are present but unusable
  // fail in ps_init below.
  if (!fs::is_directory(hmm) || !fs::exists(lm) || !fs::exists(dict)) {
    fail("The speech model in " + folder + " is incomplete");
    return;
  }
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                 dict.c_str(), "-logfn", "/dev/null", nullptr);
  ps_decoder_t* ps = config ? ps_init(config) : nullptr;
  if (!ps) {
    if (config) cmd_ln_free_r(config);
    fail("The speech model in " + folder + " cannot be loaded");
    return;
  }
  auto resultNow = [&](bool final) {
    SFSpeechRecognitionResult result;
    result.isFinal = final;
    int32 score = 0;
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
      std::string word = ps_seg_word(seg);
      // Markers and fillers starting with < or [ are left out of the segments, and an alternate
      // pronunciation such as "read(2)" keeps only "read".
      if (word.empty() || word[0] == '<' || word[0] == '[' || word == "<sil>") continue;
      if (auto paren = word.find('('); paren != std::string::npos) word.erase(paren);  // alternate pronunciations
      int sf = 0, ef = 0;
      ps_seg_frames(seg, &sf, &ef);
      // Frames are 10 ms: a word over frames 120 to 149 gets timestamp 1.2 s and duration 0.3 s.
      result.bestTranscription.segments.push_back({word, sf * kFrameSeconds, (ef - sf + 1) * kFrameSeconds});
    }
    const char* hyp = ps_get_hyp(ps, &score);
    result.bestTranscription.formattedString = hyp ? hyp : "";
    return result;
  };
  bool ok = ps_start_utt(ps) >= 0;
  std::vector<int16_t> chunk;
  bool ended = false;
  bool stop = false;
  size_t sinceReport = 0;
  while (ok) {
    {
      std::lock_guard lock(mutex_);
      // Cancellation is read under the task's mutex and passed to take, which then returns false.
      stop = cancelled_;
    }
    if (!request->take(chunk, ended, stop)) break;
    if (!chunk.empty() && ps_process_raw(ps, chunk.data(), chunk.size(), FALSE, FALSE) < 0) ok = false;
    sinceReport += chunk.size();
    // sinceReport counts 16 kHz samples, so 16000 of them is one second of audio between partial
    // results.
    if (ok && sinceReport >= size_t(kRate) && !isCancelled()) {
      sinceReport = 0;
      SFSpeechRecognitionResult partial = resultNow(false);
      if (handler && !isCancelled()) handler(&partial, nullptr);
    }
    if (ended && chunk.empty()) break;
  }
  // The utterance is ended even after a cancel, but its result is then not reported.
  if (ok) ok = ps_end_utt(ps) >= 0;
  if (!isCancelled()) {
    if (!ok) {
      fail("The speech decoder failed");
    } else {
      SFSpeechRecognitionResult final = resultNow(true);
      if (handler) handler(&final, nullptr);
    }
  }
  // Decoder and configuration are freed on every path that reached here.
  ps_free(ps);
  cmd_ln_free_r(config);
}

void SFSpeechRecognitionTask::runStandIn(const std::function<SFSpeechRecognitionResult(double, bool)>& decoder,
                                         std::shared_ptr<SFSpeechAudioBufferRecognitionRequest> request,
                                         Handler handler) {
  std::vector<int16_t> chunk;
  bool ended = false, stop = false;
  size_t taken = 0, sinceReport = 0;
  while (true) {
    {
      std::lock_guard lock(mutex_);
      stop = cancelled_;
    }
    if (!request->take(chunk, ended, stop)) break;
    taken += chunk.size();
    sinceReport += chunk.size();
    if (sinceReport >= size_t(kRate) && !isCancelled()) {
      sinceReport = 0;
      // Example: after 40000 samples the decoder is asked about 2.5 seconds.
      SFSpeechRecognitionResult partial = decoder(double(taken) / kRate, false);
      if (handler && !isCancelled()) handler(&partial, nullptr);
    }
    if (ended && chunk.empty()) break;
  }
  if (isCancelled()) return;
  SFSpeechRecognitionResult final = decoder(double(taken) / kRate, true);
  final.isFinal = true;
  if (handler) handler(&final, nullptr);
}

void SFSpeechRecognizer::setAuthorizationStatusForTesting(SFSpeechRecognizerAuthorizationStatus status) {
  std::lock_guard lock(rootMutex);
  authorizationStatus = status;
}

void SFSpeechRecognizer::setDecoderForTesting(DecoderForTesting decoder) {
  std::lock_guard lock(rootMutex);
  standInDecoder = std::move(decoder);
}

void SFSpeechRecognizer::setModelRoot(std::string path) {
  std::lock_guard lock(rootMutex);
  rootFolder = std::move(path);
}

std::string SFSpeechRecognizer::modelRoot() {
  std::lock_guard lock(rootMutex);
  return rootFolder;
}

// A folder counts only if it holds <name>.lm.bin; a missing root leaves an empty list through the
// error code.
std::vector<std::string> SFSpeechRecognizer::supportedLocales() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(modelRoot(), ec))
    if (entry.is_directory() &&
        fs::exists(entry.path() / (entry.path().filename().string() + ".lm.bin")))
      out.push_back(displayName(entry.path().filename().string()));
  std::sort(out.begin(), out.end());
  return out;
}

std::shared_ptr<SFSpeechRecognizer> SFSpeechRecognizer::recognizerWithLocale(const std::string& localeIdentifier) {
  const std::string name = folderName(localeIdentifier);
  // The name becomes one path component under the root, so names with a slash and dot names are
  // refused.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return nullptr;
  const std::string folder = modelRoot() + "/" + name;
  // With a test decoder set no folder is needed; otherwise only the folder's existence is checked,
  // and missing files inside it surface as the task's error.
  if (!decoderForTesting() && !fs::is_directory(folder)) return nullptr;
  auto recognizer = std::make_shared<SFSpeechRecognizer>();
  recognizer->locale_ = displayName(name);
  recognizer->folder_ = folder;
  return recognizer;
}

void SFSpeechRecognizer::requestAuthorization(const std::function<void(SFSpeechRecognizerAuthorizationStatus)>& handler) {
  SFSpeechRecognizerAuthorizationStatus status;
  {
    std::lock_guard lock(rootMutex);
    status = authorizationStatus;
  }
  // The handler is called at once, on the caller's thread.
  if (handler) handler(status);
}

std::shared_ptr<SFSpeechRecognitionTask> SFSpeechRecognizer::recognitionTaskWithRequest(
    std::shared_ptr<SFSpeechAudioBufferRecognitionRequest> request, SFSpeechRecognitionTask::Handler handler) {
  std::shared_ptr<SFSpeechRecognitionTask> task(new SFSpeechRecognitionTask());
  // Without a request the task has no thread and its handler is never called.
  if (!request) return task;
  task->request_ = request;
  if (auto decoder = decoderForTesting()) {
    // The thread holds a raw pointer to the task; the destructor cancels and joins, so the task
    // outlives its thread unless it is destroyed on that thread.
    task->thread_ = std::thread([raw = task.get(), decoder, request, handler] { raw->runStandIn(decoder, request, handler); });
    return task;
  }
  task->thread_ = std::thread([raw = task.get(), folder = folder_, request, handler] { raw->run(folder, request, handler); });
  return task;
}
