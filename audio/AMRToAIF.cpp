/*
 * Converts an AMR-NB storage file into a mono 8 kHz 16-bit AIFF on a detached thread. initAMRFile
 * checks the magic and scans the frame headers for the length. convertWithAsset decodes ten frames
 * at a time and appends them to an asset writer, publishing progress_ under mutex_. Its finish
 * handler sets finished_. Other threads block in waitForChange until progress moves, a cancel
 * comes or the conversion finishes; cancel and notify wake them.
 */
#include "audio/AMRToAIF.h"

#include <opencore-amrnb/interf_dec.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "library/Helper.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSThread.h"
#include "platform/media/AVAssetWriter.h"

namespace {

// Bytes after the header byte, by the frame type in bits 3..6.
constexpr int kBodyBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
// Ten 20 ms frames per appended buffer: 1600 samples, 3200 bytes.
constexpr size_t kFramesPerBuffer = 10;
constexpr size_t kFrameSamples = 160;

// Describes the sample buffers handed to the writer; outputSettings describes the file written.
AudioStreamBasicDescription sampleDescription() {
  AudioStreamBasicDescription f;
  f.mSampleRate = 8000;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  f.mBytesPerPacket = 2;
  f.mFramesPerPacket = 1;
  f.mBytesPerFrame = 2;
  f.mChannelsPerFrame = 1;
  f.mBitsPerChannel = 16;
  return f;
}

}  // namespace

AMRToAIF::~AMRToAIF() { closeAMRFile(); }

// An explicit audioURL_ wins; otherwise the fixed temp.aif in the convert folder, created on
// demand, a path every instance shares.
std::string AMRToAIF::audioURL() const {
  if (!audioURL_.empty()) return audioURL_;
  const std::string folder = MurmelioPaths::temporaryDirectory() + "/convert";
  Helper::shared().createDirectoryAtPathIfNotExists(folder);
  return folder + "/temp.aif";
}

// Removes the whole convert folder, output included; a failure is only logged.
void AMRToAIF::clearFiles() {
  const std::string folder = MurmelioPaths::temporaryDirectory() + "/convert";
  auto& fm = NSFileManager::defaultManager();
  std::string error;
  if (fm.fileExistsAtPath(folder) && !fm.removeItemAtPath(folder, &error)) NSLog("%@", error);
}

AVAudioSettings AMRToAIF::outputSettings() {
  return {{AVFormatIDKey, int64_t(kAudioFormatLinearPCM)},
          {AVSampleRateKey, 8000.0},
          {AVNumberOfChannelsKey, int64_t(1)},
          {AVLinearPCMBitDepthKey, int64_t(16)},
          {AVLinearPCMIsBigEndianKey, true},
          {AVLinearPCMIsFloatKey, false},
          {AVLinearPCMIsNonInterleaved, false},
          {AVChannelLayoutKey, channelLayoutData(kAudioChannelLayoutTag_Mono)}};
}

// The thread holds a shared_ptr, so the converter lives until the conversion returns;
// shared_from_this needs the instance owned by a shared_ptr.
void AMRToAIF::convertWithUrl(const std::string& url) {
  auto self = shared_from_this();
  NSThread::detachNewThreadWithBlock([self, url] { self->convertWithUrlThread(url); });
}

// The decode loop checks cancelled_ between buffers; notify wakes waiters at once.
void AMRToAIF::cancel() {
  cancelled_ = true;
  notify();
}

void AMRToAIF::notify() {
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

// True once finished; false when cancelled, or when progress differs from the seenProgress the
// caller passes.
bool AMRToAIF::waitForChange(float seenProgress) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return finished_ || cancelled_ || progress_ != seenProgress; });
  return finished_;
}

bool AMRToAIF::initAMRFile(const std::string& path) {
  destate_ = Decoder_Interface_init();
  amrFile_ = std::fopen(path.c_str(), "rb");
  if (!amrFile_ || !destate_) return false;
  char head[6] = {};
  // The number of bytes actually read; a short file fails the check below.
  sizeOfHead_ = std::fread(head, 1, sizeof head, amrFile_);
  if (sizeOfHead_ != 6 || std::memcmp(head, "#!AMR\n", 6) != 0) {
    std::fclose(amrFile_);
    amrFile_ = nullptr;
    return false;
  }
  // The length from the frame headers: frames of other modes than 4.75 kbit/s have other sizes.
  uint64_t frames = 0;
  // Each header byte picks the size of its body, which is skipped. Example: 250 headers give a
  // duration of 5.0 s.
  for (int header; (header = std::fgetc(amrFile_)) != EOF; ++frames)
    if (std::fseek(amrFile_, kBodyBytes[(header >> 3) & 15], SEEK_CUR) != 0) break;
  sizeAll_ = uint64_t(std::max<long>(0, std::ftell(amrFile_))) - sizeOfHead_;
  duration_ = double(frames) * 0.02;
  // Back to the first frame for decoding.
  std::fseek(amrFile_, long(sizeOfHead_), SEEK_SET);
  return true;
}

// Nulls both handles, so a second call, as from the destructor, does nothing.
void AMRToAIF::closeAMRFile() {
  if (destate_) Decoder_Interface_exit(destate_);
  destate_ = nullptr;
  if (amrFile_) std::fclose(amrFile_);
  amrFile_ = nullptr;
}

// After a failed open, convertWithAsset still runs with error_ set; it skips starting and decoding
// and only finishes the writer.
void AMRToAIF::convertWithUrlThread(const std::string& url) {
  if (!initAMRFile(url)) {
    NSLog("Not an AMR file: %@", url);
    error_ = true;
  }
  convertWithAsset(duration_);
}

void AMRToAIF::convertWithAsset(double allTime) {
  // A cancel is never cleared here: one that came before this thread ran must still count (an
  // instance converts one file only).
  isReadyForMoreMediaData_ = false;
  const std::string output = audioURL();
  std::error_code ec;
  // Removes any earlier output; the error code absorbs a missing file.
  std::filesystem::remove(output, ec);

  auto writer = AVAssetWriter::assetWriterWithURL(output, AVFileTypeAIFF);
  auto input = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeAudio, outputSettings());
  input->setExpectsMediaDataInRealTime(true);
  writer->addInput(input);
  std::weak_ptr<AMRToAIF> weak = weak_from_this();
  // Weak, so the writer's observer keeps no converter alive.
  input->setReadinessObserver([weak](bool ready) {
    if (auto self = weak.lock()) self->isReadyForMoreMediaData_ = ready;
  });
  // An open failure skips the start; only a start failure logs the writer's error.
  if (!error_ && writer->startWriting()) {
    writer->startSessionAtSourceTime(kCMTimeZero);
    started_ = true;
    isReadyForMoreMediaData_ = input->isReadyForMoreMediaData();
  } else if (!error_) {
    NSLog("%@", writer->error());
    error_ = true;
  }

  const AudioStreamBasicDescription description = sampleDescription();
  int16_t samples[kFramesPerBuffer * kFrameSamples];
  uint8_t frame[32];
  while (!error_ && !cancelled_ && amrFile_) {
    if (!isReadyForMoreMediaData_) break;  // the writer never stops taking data while writing
    std::memset(samples, 0, sizeof samples);
    size_t decoded = 0;
    for (; decoded < kFramesPerBuffer; ++decoded) {
      int header = std::fgetc(amrFile_);
      if (header == EOF) break;
      frame[0] = uint8_t(header);
      const size_t body = size_t(kBodyBytes[(header >> 3) & 15]);
      // After a short body read the file is at its end, so the next pass decodes nothing and the
      // loop ends.
      if (std::fread(frame + 1, 1, body, amrFile_) != body) break;  // a cut-off last frame
      Decoder_Interface_Decode(destate_, frame, samples + decoded * kFrameSamples, 0);
    }
    if (decoded == 0) break;
    // The timestamp in samples from the start: after 30 frames it is 4800, that is 0.6 s at 8000.
    const uint64_t at = framesDecoded_ * kFrameSamples;
    auto buffer = CMSampleBufferCreate(samples, decoded * kFrameSamples * 2, description, CMTimeMake(int64_t(at), 8000));
    if (!input->appendSampleBuffer(buffer)) {
      NSLog("%@", writer->error());
      error_ = true;
      break;
    }
    // Counted only after a successful append, so the next timestamp follows on.
    framesDecoded_ += decoded;
    {
      std::lock_guard lock(mutex_);
      // Capped at 1; zero when the length is 0. Example: 2.5 s of 5 s gives 0.5.
      progress_ = allTime > 0 ? float(std::min(1.0, currentTime() / allTime)) : 0.0f;
    }
    changed_.notify_all();
  }
  // The decoder and the file are released whether the loop ended at the end, on an error or on a
  // cancel.
  closeAMRFile();
  input->markAsFinished();
  writer->finishWritingWithCompletionHandler([this, &writer, &input, output] {
    input->setReadinessObserver(nullptr);
    isReadyForMoreMediaData_ = false;
    // A writer failure is recorded only if no earlier error was.
    if (writer->status() == AVAssetWriterStatus::Failed && !error_) {
      NSLog("%@", writer->error());
      error_ = true;
    }
    // Progress reaches 1 only on success.
    if (!error_ && !cancelled_) progress_ = 1.0f;
    // Removed here, before `finished`: the caller may start the next conversion at once.
    if (cancelled_) {
      std::error_code ec;
      std::filesystem::remove(output, ec);
    }
    {
      // Set under mutex_ so waitForChange sees it in its predicate.
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  });
}
