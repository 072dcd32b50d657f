/*
 * Runs an edit job from start to end. createInstanceWithFormat picks the output subclass, and
 * convertWithUrl starts convertThread on its own thread. That thread clears the temporary folders,
 * converts AMR inputs through AMRToAIF, fixes the output rate, channels, depth and bit rate,
 * builds one source per output, and passes each to readingPass. readingPass reads the source as
 * PCM in inputSettings, pitch-shifts it in place when asked, and feeds the subclass through
 * subStart, subWrite and subStop. subProcessScale and mainProcessScale split progress between
 * conversion and reading, and lastProcess_ carries the share already done from one step to the
 * next.
 */
#include "audio/Editor.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "audio/AMRToAIF.h"
#include "audio/EditorToAAC.h"
#include "audio/EditorToAIF.h"
#include "audio/EditorToAIFC.h"
#include "audio/EditorToAIFF.h"
#include "audio/EditorToAMR.h"
#include "audio/EditorToCAF.h"
#include "audio/EditorToM4A.h"
#include "audio/EditorToM4R.h"
#include "audio/EditorToMP3.h"
#include "audio/EditorToMP4.h"
#include "audio/EditorToWAV.h"
#include "audio/ID3Tags.h"
#include "library/Helper.h"
#include "library/StringEqualBugFixes.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSThread.h"
#include "platform/media/AVURLAsset.h"
#include "platform/media/AudioFile.h"

namespace {

// Returns the extension without its dot, lower-cased: "/a/B.AMR" gives "amr", and a name without
// an extension gives an empty string.
std::string lowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Reads an unsigned integer of `bytes` bytes in either byte order. For example, the bytes 0x12
// 0x34 give 0x1234 big-endian and 0x3412 little-endian.
uint64_t load(const uint8_t* p, uint32_t bytes, bool big) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (big ? (bytes - 1 - i) * 8 : i * 8);
  return v;
}

// The inverse of load: writes the low `bytes` bytes of v, so the higher bits of a sign-extended
// negative value are dropped.
void store(uint8_t* p, uint64_t v, uint32_t bytes, bool big) {
  for (uint32_t i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (big ? (bytes - 1 - i) * 8 : i * 8));
}

}  // namespace

std::shared_ptr<Editor> Editor::createInstanceWithFormat(const std::string& format) {
  const std::string key = upper(format);
  if (fixedIsEqualToString(key, "M4A")) return std::shared_ptr<Editor>(new EditorToM4A());
  if (fixedIsEqualToString(key, "AAC")) return std::shared_ptr<Editor>(new EditorToAAC());
  if (fixedIsEqualToString(key, "MP4")) return std::shared_ptr<Editor>(new EditorToMP4());
  if (fixedIsEqualToString(key, "M4R")) return std::shared_ptr<Editor>(new EditorToM4R());
  if (fixedIsEqualToString(key, "CAF")) return std::shared_ptr<Editor>(new EditorToCAF());
  if (fixedIsEqualToString(key, "AIF")) return std::shared_ptr<Editor>(new EditorToAIF());
  if (fixedIsEqualToString(key, "AIFC")) return std::shared_ptr<Editor>(new EditorToAIFC());
  if (fixedIsEqualToString(key, "AIFF")) return std::shared_ptr<Editor>(new EditorToAIFF());
  if (fixedIsEqualToString(key, "WAV")) return std::shared_ptr<Editor>(new EditorToWAV());
  if (fixedIsEqualToString(key, "AMR")) return std::shared_ptr<Editor>(new EditorToAMR());
  return std::shared_ptr<Editor>(new EditorToMP3());
}

Editor::~Editor() = default;

std::string Editor::outputURL() const {
  std::lock_guard lock(mutex_);
  return outputURL_;
}

// --- Temporary locations ---

std::string Editor::outputFolderURL() { return MurmelioPaths::temporaryDirectory() + "/editor"; }
std::string Editor::convertFolderURL() { return MurmelioPaths::temporaryDirectory() + "/convert"; }
std::string Editor::middleAudioURL() { return MurmelioPaths::temporaryDirectory() + "/middle.aif"; }

// Each location that exists is removed. A failed removal is logged, and the remaining locations
// are still tried.
void Editor::clearFiles() {
  auto& fm = NSFileManager::defaultManager();
  for (const std::string& path : {outputFolderURL(), convertFolderURL(), middleAudioURL()}) {
    std::string error;
    if (fm.fileExistsAtPath(path) && !fm.removeItemAtPath(path, &error)) NSLog("%@", error);
  }
}

void Editor::generateOutputAudioURL() {
  // A split job names each part after the input's stem, e.g. "talk.mp3" for "talk.m4a" edited to
  // MP3. Every other job writes "Audio.<format>".
  const std::string name = (inputFilename_.empty() ? std::string("Audio") : inputFilename_) + "." + format();
  std::string path = outputFolderURL() + "/" + name;
  // Only split parts go through uniquePath, since all parts of one job share the same stem.
  if (!inputFilename_.empty()) path = Helper::shared().uniquePath(path);
  outputAudioURL_ = path;
}

// --- Job ---

void Editor::initParams() {
  // Only per-job state is reset here; the caller's parameters and the output parameters stay.
  lastProcess_ = 0;
  progress_ = 0;
  cancelled_ = false;
  finished_ = false;
  error_ = false;
  {
    // convert_ is cleared under the lock because cancel reads it from other threads.
    std::lock_guard lock(mutex_);
    convert_.reset();
  }
  assetWriter_.reset();
  audioWriterInput_.reset();
  audioMix_.reset();
  inputFilename_.clear();
}

void Editor::convertWithUrl(const std::string& url) {
  // The reset happens on the caller's thread before the job starts, so a poll right after this
  // call cannot see the previous job's `finished`.
  initParams();
  auto self = shared_from_this();
  // The block holds `self`, which keeps the editor alive until convertThread returns.
  NSThread::detachNewThreadWithBlock([self, url] { self->convertThread(url); });
}

void Editor::cancel() {
  // The flag is set first so the job thread's checks see it. The converter is copied under the
  // lock and cancelled outside it.
  cancelled_ = true;
  std::shared_ptr<AMRToAIF> converter;
  {
    std::lock_guard lock(mutex_);
    converter = convert_;
  }
  if (converter) converter->cancel();
}

void Editor::fail(const std::string& message) {
  if (!message.empty()) NSLog("%@", message);
  error_ = true;
  finished_ = true;
}

float Editor::subProcessScale() const {
  // Sets the share of progress given to AMR conversion; the reading pass gets the rest. For
  // example, an AMR input with pitch spends 0.2 on conversion and 0.8 on reading, while a non-AMR
  // input spends all 1.0 on reading.
  if (!isAMR_) return 0.0f;
  return isPitch_ ? 0.2f : 0.5f;
}

float Editor::mainProcessScale() const {
  if (!isAMR_) return 1.0f;
  return isPitch_ ? 0.8f : 0.5f;
}

void Editor::convertThread(std::string url) {
  // Removes the previous job's outputs and conversions before this job writes its own.
  clearFiles();
  Helper::shared().createDirectoryAtPathIfNotExists(outputFolderURL());
  if (!splitTimes_.empty()) inputFilename_ = std::filesystem::path(url).stem().string();
  // Pitch shifters keep state across buffers, so each job starts with fresh ones.
  shifters_.clear();

  // An AMR single input is replaced by its converted AIFF. Mix and merge inputs are replaced
  // inside processURLs_ instead.
  if (auto converted = startProcess(url)) url = *converted;
  // Catches an error or cancel that startProcess recorded, including a failed single-file
  // conversion whose path was still returned.
  if (stopRequested()) {
    finished_ = true;
    return;
  }
  // The reading pass adds its progress on top of the conversion's share.
  lastProcess_ = progress_;

  std::vector<std::shared_ptr<AVAsset>> sources;
  if (!splitTimes_.empty()) {
    {
      std::lock_guard lock(mutex_);
      outputURL_ = outputFolderURL();
    }
    allTime_ = Helper::shared().realDurationWithAudioUrl(url);
    // The negated test also rejects NaN, since NaN compares false with everything.
    if (!(allTime_ > 0)) {  // NaN (not audio) or nothing to split
      fail("Cannot read the length of " + url);
      return;
    }
    sources = splitInputs(url, allTime_);
  } else {
    generateOutputAudioURL();
    {
      std::lock_guard lock(mutex_);
      outputURL_ = outputAudioURL_;
    }
    allTime_ = 0;
    std::shared_ptr<AVAsset> source;
    // processParams_ set makes the job a mix; URLs without it make a merge; no URLs means the
    // single input file.
    if (!processURLs_.empty() && processParams_) {
      source = mixInputs();
      allTime_ = source ? CMTimeGetSeconds(source->duration()) : 0;
    } else if (!processURLs_.empty()) {
      source = mergerInputs();
      allTime_ = source ? CMTimeGetSeconds(source->duration()) : 0;
    }
    if (processURLs_.empty() && !url.empty()) {
      source = AVURLAsset::URLAssetWithURL(url);
      allTime_ = Helper::shared().realDurationWithAudioUrl(url);
      if (std::isnan(allTime_)) {
        fail("Cannot read the length of " + url);
        return;
      }
    }
    if (stopRequested()) {
      finished_ = true;
      return;
    }
    // A range is applied only when the end lies after the start. isCut removes the range, while
    // crop keeps only the range.
    if (source && endTime() > startTime_) {
      source = isCut_ ? cutAsset(source, allTime_) : cropAsset(source, allTime_);
      if (stopRequested()) return void(finished_ = true);
    }
    // The stages run in a fixed order (range, pitch, volume, speed), and each works on the
    // previous stage's result. The check after each one stops the job at the first stage that
    // fails or is cancelled.
    if (source && isPitch_) {
      source = pitchAsset(source, allTime_);
      if (stopRequested()) return void(finished_ = true);
    }
    if (source && volumeZoom_ > 0) {
      source = volumeZoomAsset(source, allTime_);
      if (stopRequested()) return void(finished_ = true);
    }
    if (source && scale_ > 0) {
      source = adjustSpeedAsset(source, allTime_);
      if (stopRequested()) return void(finished_ = true);
    }
    if (!source || !(allTime_ > 0)) {
      // A source that could not be read said why where it failed; one without samples says so here.
      fail(source ? "There is no audio to edit in " + (url.empty() ? std::string("the inputs") : url) : "");
      return;
    }
    sources.push_back(source);
  }

  for (size_t i = 0; i < sources.size(); ++i) {
    if (stopRequested()) {
      finished_ = true;
      return;
    }
    // Each split part gets its own output path before its pass.
    if (!splitTimes_.empty()) generateOutputAudioURL();
    // Only the last pass is flagged isLast, so `finished` and the final progress of 1 come only
    // after every part is written. A pass returns false when it failed before writing, with the
    // failure already recorded.
    if (!readingPass(sources[i], i + 1 == sources.size())) return;
  }
}

// --- Input preparation ---

std::optional<std::string> Editor::startProcess(const std::string& url) {
  // Runs one conversion, copying its progress and forwarding a cancel until it has finished.
  auto runConversion = [this](const std::string& input, const std::string& output, float start, float share) {
    // Each conversion writes to a path chosen by the job. It is published in convert_ under the
    // lock so cancel can reach it.
    auto converter = AMRToAIF::create();
    converter->setAudioURL(output);
    {
      std::lock_guard lock(mutex_);
      convert_ = converter;
    }
    converter->setStarted(true);
    converter->convertWithUrl(input);
    if (cancelled_) converter->cancel();  // a cancel that came before convert_ was set
    float seen = -1;
    // waitForChange returns true once the conversion has finished. Until then, each change is
    // copied into the job's progress scaled to its share: start 0.25, share 0.25 and converter
    // progress 0.4 give 0.35.
    while (!converter->waitForChange(seen)) {
      seen = converter->progress();
      progress_ = start + seen * share;
    }
    // The last value is copied after the loop, since the final change ends the wait before it is
    // read.
    progress_ = start + converter->progress() * share;
    return converter;
  };
  // Takes over a conversion's error or cancel; true when the job ends there. `finished` is left to
  // the job thread's end: a job reported over must have stopped writing.
  auto conversionEndsJob = [this](const AMRToAIF& converter) {
    if (converter.error()) {
      error_ = true;
      return true;
    }
    if (converter.cancelled()) {
      // Files of a cancelled conversion are removed right away on the job thread.
      clearFiles();
      cancelled_ = true;
      return true;
    }
    return false;
  };
  // Every conversion writes a file of its own in a folder of this job's, so that no other job
  // (one still converting, or the next) can write or take it.
  std::string jobFolder;
  auto makeJobFolder = [this, &jobFolder] {
    Helper::shared().createDirectoryAtPathIfNotExists(convertFolderURL());
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder. On failure, error_
    // stops the job at convertThread's next check.
    std::string pattern = convertFolderURL() + "/job-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      NSLog("Cannot make a folder in %@: %@", convertFolderURL(), std::string(std::strerror(errno)));
      error_ = true;
      return false;
    }
    jobFolder = pattern;
    return true;
  };
  // AMR decodes to 8 kHz mono 16-bit.
  auto takeAmrParams = [this] {
    sampleRate_ = 8000;
    numberOfChannels_ = 1;
    bitDepth_ = 16;
    // subBitDepth lets the output format adjust the depth after the AMR values are set.
    subBitDepth();
  };

  if (processURLs_.empty()) {
    isAMR_ = fixedIsEqualToString(lowerExtension(url), "amr");
    if (!isAMR_) {
      // A non-AMR input takes its parameters from its own file and is read as it is.
      maxOutputParams({url});
      return std::nullopt;
    }
    takeAmrParams();
    if (!makeJobFolder()) return std::nullopt;
    auto converter = runConversion(url, jobFolder + "/middle.aif", 0.0f, subProcessScale());
    // The result is ignored here; the flags set by conversionEndsJob stop the job at
    // convertThread's next check.
    conversionEndsJob(*converter);
    return converter->audioURL();
  }

  std::vector<size_t> amr;
  for (size_t i = 0; i < processURLs_.size(); ++i)
    if (fixedIsEqualToString(lowerExtension(processURLs_[i]), "amr")) amr.push_back(i);
  // AMR parameters apply only when every input is AMR. A mixed set takes the maxima over all the
  // inputs.
  if (amr.size() == processURLs_.size()) {
    takeAmrParams();
  } else {
    maxOutputParams(processURLs_);
  }
  // A job folder is made only when at least one input needs converting.
  if (!amr.empty() && !makeJobFolder()) return std::nullopt;
  // The job stops at its first failed conversion.
  for (size_t k = 1; k <= amr.size(); ++k) {
    isAMR_ = true;
    const float start = progress_;
    const std::string output = jobFolder + "/temp" + std::to_string(k) + ".aif";
    // Each conversion gets an equal part of the conversion share and starts where the previous one
    // stopped. For example, two AMR inputs without pitch each get 0.25, and the second starts at
    // 0.25.
    auto converter = runConversion(processURLs_[amr[k - 1]], output, start, subProcessScale() / float(amr.size()));
    if (conversionEndsJob(*converter)) return std::nullopt;
    // Later mix or merge steps read the converted AIFF in place of the AMR file.
    processURLs_[amr[k - 1]] = output;
  }
  return std::nullopt;
}

void Editor::maxOutputParams(const std::vector<std::string>& urls) {
  for (const auto& url : urls) {
    AudioFileID file = nullptr;
    // Files that cannot be opened are skipped. A property that cannot be read stays zero, so it
    // never raises a maximum.
    if (AudioFileOpenURL(url, kAudioFileReadPermission, 0, &file) != noErr || !file) continue;
    AudioStreamBasicDescription format{};
    uint32_t size = sizeof format;
    AudioFileGetProperty(file, kAudioFilePropertyDataFormat, &size, &format);
    int32_t depth = 0;
    size = sizeof depth;
    AudioFileGetProperty(file, kAudioFilePropertySourceBitDepth, &size, &depth);
    uint32_t bitRate = 0;
    size = sizeof bitRate;
    AudioFileGetProperty(file, kAudioFilePropertyBitRate, &size, &bitRate);
    AudioFileClose(file);
    sampleRate_ = std::max(sampleRate_, format.mSampleRate);
    numberOfChannels_ = std::max(numberOfChannels_, format.mChannelsPerFrame);
    // The absolute value is taken so that a negative source depth counts by its size.
    bitDepth_ = std::max<int16_t>(bitDepth_, int16_t(std::abs(depth)));
    // The bit rate is kept in kbit/s.
    bitRate_ = std::max(bitRate_, bitRate / 1000);
  }
  // Channels end within 1..2: no readable file gives mono, and more than two becomes stereo.
  if (numberOfChannels_ == 0) numberOfChannels_ = 1;
  if (numberOfChannels_ > 2) numberOfChannels_ = 2;
  // The "x." prefix gives lowerExtension a file name, so a toFormat of "AMR" matches and forces
  // mono.
  if (fixedIsEqualToString(lowerExtension("x." + toFormat()), "amr")) numberOfChannels_ = 1;
  subBitDepth();
  // Depths are snapped to 16, 24 or 32: 8 becomes 16, and anything else, such as 20 or 0, becomes
  // 32.
  if (bitDepth_ == 8) bitDepth_ = 16;
  else if (bitDepth_ != 16 && bitDepth_ != 24 && bitDepth_ != 32) bitDepth_ = 32;
  static const uint32_t kept[] = {64, 128, 160, 192, 224, 256, 320};
  // A bit rate outside the kept list becomes 192: 128 stays, while 96 or 0 becomes 192.
  if (std::find(std::begin(kept), std::end(kept), bitRate_) == std::end(kept)) bitRate_ = 192;
}

AVAudioSettings Editor::inputSettings() const {
  // An integer PCM output reads integers of its own depth, so that 32-bit integer samples keep the
  // low bits a float would round away; every other output reads float at 32 bits.
  bool integerOutput = false;
  if (const auto output = outputSettings()) {
    const PlistValue settings(*output);
    integerOutput = settings[AVFormatIDKey].integerValue() == int64_t(kAudioFormatLinearPCM) &&
                    !settings[AVLinearPCMIsFloatKey].boolValue().value_or(false);
  }
  return {{AVFormatIDKey, int64_t(kAudioFormatLinearPCM)},
          {AVSampleRateKey, double(float(sampleRate()))},
          {AVNumberOfChannelsKey, int64_t(numberOfChannels_)},
          {AVLinearPCMBitDepthKey, int64_t(bitDepth_)},
          {AVLinearPCMIsFloatKey, bitDepth_ == 32 && !integerOutput},
          {AVLinearPCMIsBigEndianKey, false},
          {AVLinearPCMIsNonInterleaved, false},
          {AVChannelLayoutKey,
           channelLayoutData(numberOfChannels_ > 1 ? kAudioChannelLayoutTag_Stereo : kAudioChannelLayoutTag_Mono)}};
}

// --- Reading and writing ---

bool Editor::subStart() {
  // Both the writer and the output settings must exist; the writer's error text is logged when
  // either is missing.
  auto settings = outputSettings();
  std::string error;
  assetWriter_ = AVAssetWriter::assetWriterWithURL(outputAudioURL_, fileType(), &error);
  if (!assetWriter_ || !settings) {
    NSLog("%@", error);
    return false;
  }
  // The tags are attached before the input is added and writing starts.
  assetWriter_->setMetadata(ID3Tags::shared().metadata());
  audioWriterInput_ = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeAudio, *settings);
  audioWriterInput_->setExpectsMediaDataInRealTime(true);
  assetWriter_->addInput(audioWriterInput_);
  std::weak_ptr<Editor> weak = weak_from_this();
  // The observer holds the editor weakly, so the writer input does not keep it alive. The observer
  // mirrors readiness into the flag readingPass checks before each append.
  audioWriterInput_->setReadinessObserver([weak](bool ready) {
    if (auto self = weak.lock()) self->isReadyForMoreMediaData_ = ready;
  });
  return true;
}

void Editor::startWriting() {
  // A writer that cannot start is left as it is; readingPass reads its status right after this
  // call and fails the job.
  if (!assetWriter_->startWriting()) return;
  // The session starts at zero, so the reader's timestamps are used unchanged.
  assetWriter_->startSessionAtSourceTime(kCMTimeZero);
  isReadyForMoreMediaData_ = audioWriterInput_->isReadyForMoreMediaData();
}

void Editor::subWrite(const CMSampleBufferRef& buffer) {
  if (audioWriterInput_) audioWriterInput_->appendSampleBuffer(buffer);
}

void Editor::subStop(bool isLast) {
  auto writer = assetWriter_;
  // The readiness observer is removed after the input is finished, so later readiness changes no
  // longer touch the flag.
  audioWriterInput_->markAsFinished();
  audioWriterInput_->setReadinessObserver(nullptr);
  isReadyForMoreMediaData_ = false;
  std::weak_ptr<AVAssetWriter> weakWriter = writer;
  writer->finishWritingWithCompletionHandler([this, weakWriter, isLast] {
    // The handler holds the writer weakly. If the writer is gone, its status is not checked.
    auto finishedWriter = weakWriter.lock();
    if (finishedWriter && finishedWriter->status() != AVAssetWriterStatus::Completed) {
      NSLog("%@", finishedWriter->error());
      error_ = true;
    }
    // The writer's metadata carries the cover art too, but the MPEG-4 writer cannot place it
    // yet: the finished file is stamped with the same values (cover art included) here.
    if (!error_ && !cancelled_ && (fileType() == AVFileTypeAppleM4A || fileType() == AVFileTypeMPEG4))
      ID3Tags::shared().updateAudioTags(outputAudioURL_);
    if (!error_ && !cancelled_) {
      // lastProcess_ advances so the next split part adds its progress on top.
      lastProcess_ = progress_;
      if (isLast) {
        endProcess();
        // Progress reaches 1 only when endProcess left no error and no cancel.
        if (!error_ && !cancelled_) progress_ = 1.0f;
      }
    }
    if (cancelled_) clearFiles();
    if (isLast) finished_ = true;
  });
}

void Editor::commonFinish(bool isLast) {
  // Only the last part of a successful job sets progress to 1.
  if (!error_ && !cancelled_ && isLast) progress_ = 1.0f;
  // Removed here on the job thread, before `finished`: a removal queued to another thread could
  // run after the next job has started and take its files.
  if (cancelled_) clearFiles();
  isReadyForMoreMediaData_ = false;
  if (isLast) finished_ = true;
}

// Each channel of interleaved integer or float PCM is gathered into floats in -1..1, pitch-shifted
// by that channel's shifter, and written back in place in the buffer's own format.
void Editor::pitchBuffer(CMSampleBuffer& buffer) {
  const auto& f = buffer.format;
  const uint32_t ch = f.mChannelsPerFrame, bytes = f.mBitsPerChannel / 8;
  const bool isFloat = f.mFormatFlags & kAudioFormatFlagIsFloat, big = f.mFormatFlags & kAudioFormatFlagIsBigEndian;
  // Only samples of 2 to 4 bytes are shifted; 8-bit samples or zero channels leave the buffer
  // unchanged.
  if (ch == 0 || bytes < 2 || bytes > 4) return;
  if (shifters_.size() != ch) shifters_.assign(ch, PitchShifter());
  const size_t frames = size_t(buffer.numSamples);
  channelSamples_.resize(frames);
  // Full scale is 2^(bits-1), e.g. 32768 for 16-bit samples.
  const double full = double(1ull << (f.mBitsPerChannel - 1));
  for (uint32_t c = 0; c < ch; ++c) {
    uint8_t* p = buffer.data.data() + c * bytes;
    for (size_t i = 0; i < frames; ++i, p += ch * bytes) {
      uint64_t v = load(p, bytes, big);
      // Shifting left and then arithmetically right sign-extends the sample: 16-bit 0xFFFF becomes
      // -1, which gives -1/32768.
      channelSamples_[i] = isFloat ? std::bit_cast<float>(uint32_t(v))
                                   : float(double(int64_t(v << (64 - 8 * bytes)) >> (64 - 8 * bytes)) / full);
    }
    shifters_[c].pitchShiftSamples(pitchShift_, int64_t(frames), 2048, 4, float(sampleRate()), channelSamples_.data(),
                                   channelSamples_.data());
    p = buffer.data.data() + c * bytes;
    for (size_t i = 0; i < frames; ++i, p += ch * bytes) {
      const float s = channelSamples_[i];
      if (isFloat) {
        store(p, std::bit_cast<uint32_t>(s), 4, big);
      } else {
        // Samples are rounded and clamped to the integer range. For 16-bit, 1.0 gives 32768, which
        // is clamped to 32767.
        const double scaled = std::clamp(std::round(double(s) * full), -full, full - 1);
        store(p, uint64_t(int64_t(scaled)), bytes, big);
      }
    }
  }
}

bool Editor::readingPass(const std::shared_ptr<AVAsset>& source, bool isLast) {
  auto tracks = source->tracksWithMediaType(AVMediaTypeAudio);
  if (tracks.empty()) {
    fail("The source has no audio track");
    return false;
  }
  auto reader = AVAssetReader::assetReaderWithAsset(source);
  // The mix output reads all audio tracks as interleaved little-endian PCM in inputSettings.
  auto output = AVAssetReaderAudioMixOutput::assetReaderAudioMixOutputWithAudioTracks(tracks, inputSettings());
  // audioMix_ carries the volumes recorded by the composition steps.
  if (audioMix_) output->setAudioMix(audioMix_);
  reader->addOutput(output);
  if (!subStart()) {
    fail("Cannot create " + outputAudioURL_);
    return false;
  }
  startWriting();
  // Writerless outputs (no assetWriter_) skip this status check.
  if (assetWriter_ && assetWriter_->status() != AVAssetWriterStatus::Writing) {
    fail(assetWriter_->error());
    return false;
  }
  // A reader that cannot start is logged and flagged. The loop then gets no buffers, and subStop
  // still closes the output.
  if (!reader->startReading()) {
    NSLog("%@", reader->error());
    error_ = true;
  }
  const bool writerless = !assetWriter_;
  while (CMSampleBufferRef buffer = output->copyNextSampleBuffer()) {
    if (cancelled_) {
      reader->cancelReading();
      break;
    }
    if (!isReadyForMoreMediaData_) {  // writers never stop taking data while a pass writes
      NSLog("The output stopped taking data");
      error_ = true;
      reader->cancelReading();
      break;
    }
    // The timestamp is taken for the progress computed below.
    const double seconds = CMTimeGetSeconds(CMSampleBufferGetOutputPresentationTimeStamp(buffer));
    if (isPitch_) pitchBuffer(*buffer);
    // Writer-backed outputs and "txt" get the sample buffer; other writerless outputs get its raw
    // bytes.
    if (!writerless || format() == "txt") subWrite(buffer);
    else subWrite(buffer->data.data(), buffer->data.size());
    // Progress is the share already done plus this pass's fraction scaled by mainProcessScale,
    // capped at 1. For example, lastProcess 0.5, at 30 s of 60 s with scale 0.5, gives 0.75.
    progress_ = std::min(1.0f, float(double(lastProcess_) + (seconds / allTime_) * double(mainProcessScale())));
  }
  lastProcess_ = progress_;
  if (reader->status() == AVAssetReaderStatus::Failed) {
    NSLog("%@", reader->error());
    error_ = true;
    // A failed read ends the job here, even when this is not the last part.
    finished_ = true;
  }
  // subStop runs after a cancel or error too, so the output is closed and a cancel's files are
  // removed on that path.
  subStop(isLast);
  return true;
}
