/*
 * Builds the writer settings and the end-of-job steps for each editor output format. baseSettings
 * gives the format, rate, channel count and a mono or stereo layout, and pcmSettings adds
 * linear-PCM keys, big-endian for AIFF and little-endian for WAV. The subBitDepth hooks bring bit
 * depths into the supported set. M4R and AIF supply default end times for ringtones and reminders,
 * and AAC turns the M4A output into ADTS after the main pass. MP3 and AMR encode raw reader
 * buffers into a file of their own: subStart opens it, subWrite feeds it, and subStop flushes,
 * closes and calls commonFinish.
 */
#include "audio/EditorFormats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "audio/ID3Tags.h"
#include "library/StringEqualBugFixes.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/media/AudioFile.h"

namespace {

AVAudioSettings baseSettings(AudioFormatID format, double rate, uint32_t channels) {
  return {{AVFormatIDKey, int64_t(format)},
          {AVSampleRateKey, double(float(rate))},
          {AVNumberOfChannelsKey, int64_t(channels)},
          {AVChannelLayoutKey, channelLayoutData(channels == 1 ? kAudioChannelLayoutTag_Mono : kAudioChannelLayoutTag_Stereo)}};
}

AVAudioSettings pcmSettings(double rate, uint32_t channels, int16_t bits, bool bigEndian) {
  AVAudioSettings s = baseSettings(kAudioFormatLinearPCM, rate, channels);
  s[AVLinearPCMBitDepthKey] = int64_t(bits);
  s[AVLinearPCMIsBigEndianKey] = bigEndian;
  s[AVLinearPCMIsFloatKey] = false;
  s[AVLinearPCMIsNonInterleaved] = false;
  return s;
}

void keepOr32(int16_t& bits) {
  // An unsupported depth becomes 32, e.g. 20 gives 32, while 16, 24 and 32 are kept.
  if (bits != 16 && bits != 24 && bits != 32) bits = 32;
}

}  // namespace

// --- Writer formats ---

std::optional<AVAudioSettings> EditorToAACFamily::outputSettings() const {
  return baseSettings(kAudioFormatMPEG4AAC, sampleRate(), numberOfChannels_);
}

std::optional<AVAudioSettings> EditorToCAF::outputSettings() const {
  AVAudioSettings s = baseSettings(kAudioFormatAppleLossless, sampleRate(), numberOfChannels_);
  s[AVEncoderBitDepthHintKey] = int64_t(bitDepth_);
  return s;
}
void EditorToCAF::subBitDepth() { keepOr32(bitDepth_); }

std::optional<AVAudioSettings> EditorToIMA4::outputSettings() const {
  return baseSettings(kAudioFormatAppleIMA4, sampleRate(), numberOfChannels_);
}

std::optional<AVAudioSettings> EditorToAIFF::outputSettings() const {
  return pcmSettings(sampleRate(), numberOfChannels_, bitDepth_, true);
}
void EditorToAIFF::subBitDepth() {
  if (bitDepth_ != 8) keepOr32(bitDepth_);  // 8 stays here; input preparation raises it to 16
}

std::optional<AVAudioSettings> EditorToWAV::outputSettings() const {
  return pcmSettings(sampleRate(), numberOfChannels_, bitDepth_, false);
}
void EditorToWAV::subBitDepth() { keepOr32(bitDepth_); }

double EditorToM4R::endTime() const {
  const double inherited = Editor::endTime();
  // An inherited end beyond the start is kept; otherwise a ringtone ends at 39 s and anything else
  // keeps the inherited value.
  if (inherited > startTime_) return inherited;
  return isRing_ ? 39.0 : inherited;
}

void EditorToM4R::subAudioMix() {
  if (!isRing_ || !audioMix_) return;
  const int32_t ts = int32_t(sampleRate());
  for (const auto& params : audioMix_->inputParameters())
    if (params) params->setVolumeRampFromStartVolume(0.0f, 1.0f, CMTimeRangeMake(CMTimeMake(0, ts), CMTimeMake(10ll * ts, ts)));
}

double EditorToAIF::endTime() const {
  const double inherited = Editor::endTime();
  if (inherited > startTime_) return inherited;
  // As for ringtones, but a reminder with no end beyond its start gets 29 s.
  return isReminder_ ? 29.0 : inherited;
}

// --- AAC: M4A repackaged as ADTS ---

void EditorToAAC::convertWithUrl(const std::string& url) {
  // The flag is reset so that each conversion repackages its own output.
  repackaged_ = false;
  Editor::convertWithUrl(url);
}

// The three shares always sum to 1: non-AMR gives 0 + 0.9 + 0.1, AMR with pitch gives 0.2 + 0.75 +
// 0.05, and AMR without pitch gives 0.4 + 0.5 + 0.1.
float EditorToAAC::subProcessScale() const { return !isAMR_ ? 0.0f : isPitch_ ? 0.2f : 0.4f; }
float EditorToAAC::mainProcessScale() const { return !isAMR_ ? 0.9f : isPitch_ ? 0.75f : 0.5f; }
float EditorToAAC::selfProcessScale() const { return isAMR_ && isPitch_ ? 0.05f : 0.1f; }

// Copies the M4A's packets unchanged into an ADTS .aac beside it with the same data format, then
// deletes the M4A whether or not the copy succeeded.
bool EditorToAAC::repackage(const std::string& m4a, float base) {
  AudioFileID in = nullptr, out = nullptr;
  AudioStreamBasicDescription format{};
  uint64_t packetCount = 0;
  if (AudioFileOpenURL(m4a, kAudioFileReadPermission, kAudioFileM4AType, &in) == noErr) {
    uint32_t size = sizeof format;
    AudioFileGetProperty(in, kAudioFilePropertyDataFormat, &size, &format);
    size = sizeof packetCount;
    AudioFileGetProperty(in, kAudioFilePropertyAudioDataPacketCount, &size, &packetCount);
  }
  constexpr uint32_t kBufferSize = 65536;
  uint32_t bound = kBufferSize;
  if (in) {
    uint32_t size = sizeof bound;
    AudioFileGetProperty(in, kAudioFilePropertyPacketSizeUpperBound, &size, &bound);
    bound = std::clamp<uint32_t>(bound, 1, kBufferSize);
  }
  // The number of packets per read is the buffer size over the largest packet, e.g. a bound of
  // 1536 gives 42. The clamp to [1, 65536] keeps this at least 1.
  const uint32_t packetsPerRead = kBufferSize / bound;
  std::vector<AudioStreamPacketDescription> descriptions(packetsPerRead);
  std::vector<uint8_t> buffer(kBufferSize);
  const std::string aac = std::filesystem::path(m4a).replace_extension("aac").string();
  bool ok = true;
  if (in && AudioFileCreateWithURL(aac, kAudioFileAAC_ADTSType, &format, kAudioFileFlags_EraseFile, &out) == noErr) {
    // The loop stops on cancel, on a read or write error, or on an empty read; a cancel alone
    // leaves ok true.
    for (int64_t index = 0; uint64_t(index) < packetCount;) {
      if (cancelled_) break;
      uint32_t bytes = kBufferSize, packets = packetsPerRead;
      if (AudioFileReadPacketData(in, false, &bytes, descriptions.data(), index, &packets, buffer.data()) != noErr) {
        ok = false;
        break;
      }
      if (packets == 0) break;
      uint32_t written = packets;
      if (AudioFileWritePackets(out, false, bytes, descriptions.data(), index, &written, buffer.data()) != noErr) {
        ok = false;
        break;
      }
      index += packets;
      // For example, with base 0.9, a self share of 0.1 and half the packets copied, progress is
      // 0.95.
      progress_ = base + float(double(index) / double(packetCount)) * selfProcessScale();
    }
  } else {
    ok = false;
  }
  // A failed close of the output counts as failure, since the file may be incomplete.
  if (out && AudioFileClose(out) != noErr) ok = false;
  if (in) AudioFileClose(in);
  std::string error;
  if (std::filesystem::exists(m4a) && !NSFileManager::defaultManager().removeItemAtPath(m4a, &error)) NSLog("%@", error);
  return ok;
}

void EditorToAAC::endProcess() {
  std::string error;
  auto names = NSFileManager::defaultManager().contentsOfDirectoryAtPath(outputFolderURL(), &error);
  if (!error.empty()) NSLog("%@", error);
  const float base = progress_;
  // Every .m4a in the output folder, matched case-insensitively, is repackaged from the same base,
  // and any failure sets error_.
  for (const auto& name : names) {
    std::string ext = std::filesystem::path(name).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!fixedIsEqualToString(ext, ".m4a")) continue;
    if (!repackage(outputFolderURL() + "/" + name, base)) {
      NSLog("Could not repackage %@ as AAC", name);
      error_ = true;
    }
  }
  bool isDirectory = false;
  const std::string output = outputURL();
  // Only a single-file output gets its path changed to .aac, under the editor's mutex; a folder
  // output keeps its path.
  if (!(NSFileManager::defaultManager().fileExistsAtPath(output, &isDirectory) && isDirectory)) {
    std::lock_guard lock(mutex_);
    outputURL_ = std::filesystem::path(output).replace_extension("aac").string();
  }
  repackaged_ = true;
}

// --- MP3 through LAME ---

EditorToMP3::~EditorToMP3() {
  if (hw_) std::fclose(hw_);
}

bool EditorToMP3::subStart() {
  // The output file is opened before the encoder; if the encoder fails to open, the file is closed
  // and removed.
  hw_ = std::fopen(outputAudioURL_.c_str(), "wb+");
  if (!hw_) return false;
  // Bit rate 0 (AMR-only inputs leave it unset) lets LAME choose.
  if (!gf1_.open(int(sampleRate()), int(numberOfChannels_), int(bitRate_))) {
    std::fclose(hw_);
    hw_ = nullptr;
    std::filesystem::remove(outputAudioURL_);
    return false;
  }
  return true;
}

bool EditorToMP3::append(const uint8_t* bytes, int count) {
  // count is the encoder's return value: negative means failure, zero means nothing to write, and
  // positive is a byte count.
  if (count < 0) {
    NSLog("The MP3 encoder failed");
    error_ = true;
    return false;
  }
  if (count > 0 && std::fwrite(bytes, 1, size_t(count), hw_) != size_t(count)) {
    NSLog("Cannot write %@", outputAudioURL_);
    error_ = true;
    return false;
  }
  return true;
}

void EditorToMP3::subWrite(uint8_t* bytes, size_t totalLength) {
  if (!hw_ || bytesPerFrame() == 0) return;
  // Samples are interleaved floats, so piece number at starts at at times the channel count. For
  // example, 150000 frames go in pieces of 65536, 65536 and 18928.
  const size_t frames = totalLength / bytesPerFrame();
  const auto* samples = reinterpret_cast<const float*>(bytes);
  // LAME's output for one call must fit its buffer: long reader buffers go in pieces.
  constexpr size_t kMaxFrames = 65536;
  for (size_t at = 0; at < frames; at += kMaxFrames) {
    const size_t n = std::min(kMaxFrames, frames - at);
    if (!append(mp3buf_.data(), gf1_.encode(samples + at * numberOfChannels_, n, mp3buf_.data(), mp3buf_.size()))) return;
  }
}

void EditorToMP3::subStop(bool isLast) {
  if (hw_) {
    // The encoder's remaining output is flushed before closing. Tags go only into files that were
    // neither cancelled nor failed.
    append(mp3buf_.data(), gf1_.flush(mp3buf_.data(), mp3buf_.size()));
    if (std::fclose(hw_) != 0) error_ = true;
    hw_ = nullptr;
    gf1_.close();
    if (!cancelled_ && !error_) ID3Tags::shared().updateMp3Tags(outputAudioURL_);
  }
  // commonFinish runs even when no file was open.
  commonFinish(isLast);
}

// --- AMR through opencore-amr ---

EditorToAMR::~EditorToAMR() {
  if (hw_) std::fclose(hw_);
}

bool EditorToAMR::subStart() {
  // State left over from a previous item is reset; the magic header is written first, and any
  // failure undoes what was opened.
  carryCount_ = 0;
  writeBuffer_.clear();
  writeFailed_ = false;
  if (!destate_.open()) return false;
  hw_ = std::fopen(outputAudioURL_.c_str(), "wb+");
  if (!hw_) {
    destate_.close();
    return false;
  }
  if (std::fwrite(AmrNbEncoder::kMagic, 1, AmrNbEncoder::kMagicSize, hw_) != AmrNbEncoder::kMagicSize) {
    std::fclose(hw_);
    hw_ = nullptr;
    destate_.close();
    return false;
  }
  return true;
}

void EditorToAMR::processAudioBuffer(int16_t* frame) {
  // Each full frame goes through doubleGain before encoding, and only positive encoder results are
  // kept.
  AmrNbEncoder::doubleGain(frame, AmrNbEncoder::kFrameSamples);
  const int n = destate_.encodeFrame(frame, amrbuf_);
  if (n > 0) writeBuffer_.insert(writeBuffer_.end(), amrbuf_, amrbuf_ + n);
}

void EditorToAMR::flashWriteBuffer() {
  if (hw_ && !writeBuffer_.empty() && std::fwrite(writeBuffer_.data(), 1, writeBuffer_.size(), hw_) != writeBuffer_.size())
    writeFailed_ = true;
  writeBuffer_.clear();
}

void EditorToAMR::subWrite(uint8_t* bytes, size_t totalLength) {
  if (!hw_) return;
  // Frames are cut across buffer boundaries: a frame the buffer does not complete waits in
  // carry_ for the next one, so no sample is dropped whatever length the reader hands over.
  constexpr size_t kFrame = AmrNbEncoder::kFrameSamples;
  // A trailing odd byte is ignored.
  const size_t count = totalLength / sizeof(int16_t);
  auto* samples = reinterpret_cast<int16_t*>(bytes);
  size_t at = 0;
  if (carryCount_ > 0) {
    const size_t take = std::min(kFrame - carryCount_, count);
    std::memcpy(carry_ + carryCount_, samples, take * sizeof(int16_t));
    carryCount_ += take;
    at = take;
    // If the buffer ends before the carried frame is complete, all its samples stay in carry_ and
    // nothing is encoded yet.
    if (carryCount_ < kFrame) return;
    processAudioBuffer(carry_);
    carryCount_ = 0;
  }
  for (; at + kFrame <= count; at += kFrame) processAudioBuffer(samples + at);
  // The samples after the last full frame are kept in carry_ for the next call.
  carryCount_ = count - at;
  std::memcpy(carry_, samples + at, carryCount_ * sizeof(int16_t));
  // Written in pieces of about three seconds of frames.
  if (writeBuffer_.size() >= 150 * 13) flashWriteBuffer();
}

void EditorToAMR::subStop(bool isLast) {
  if (hw_) {
    if (carryCount_ > 0) {  // the last partial frame, padded with silence
      std::fill(carry_ + carryCount_, carry_ + AmrNbEncoder::kFrameSamples, int16_t(0));
      processAudioBuffer(carry_);
      carryCount_ = 0;
    }
    flashWriteBuffer();
    if (std::fclose(hw_) != 0) writeFailed_ = true;
    hw_ = nullptr;
    destate_.close();
    // Write failures from every flush and from the close are reported once, here.
    if (writeFailed_) {
      NSLog("Cannot write %@", outputAudioURL_);
      error_ = true;
    }
  }
  commonFinish(isLast);
}
