// The audio file reader over any file content: opened by packets (format, cookie, counts, every
// packet, a read backwards) and decoded (all of it, then after a seek).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioFile.h"

namespace {

// Opens the file by path and queries its format, packet count, packet size bound, cookie, bit
// depth, bit rate and duration, ignoring each answer, so that only crashes and the checks below
// count as findings.
void readPackets(const std::string& path) {
  AudioFileID file = nullptr;
  if (AudioFileOpenURL(path, kAudioFileReadPermission, 0, &file) != noErr) return;
  AudioStreamBasicDescription format{};
  uint32_t size = sizeof format;
  AudioFileGetProperty(file, kAudioFilePropertyDataFormat, &size, &format);
  uint64_t count = 0;
  size = sizeof count;
  AudioFileGetProperty(file, kAudioFilePropertyAudioDataPacketCount, &size, &count);
  uint32_t bound = 0;
  size = sizeof bound;
  AudioFileGetProperty(file, kAudioFilePropertyPacketSizeUpperBound, &size, &bound);
  uint32_t cookieSize = 0;
  if (AudioFileGetPropertyInfo(file, kAudioFilePropertyMagicCookieData, &cookieSize, nullptr) == noErr) {
    std::vector<uint8_t> cookie(cookieSize + 1);
    AudioFileGetProperty(file, kAudioFilePropertyMagicCookieData, &cookieSize, cookie.data());
  }
  for (AudioFilePropertyID id : {kAudioFilePropertySourceBitDepth, kAudioFilePropertyBitRate}) {
    uint32_t value = 0;
    size = sizeof value;
    AudioFileGetProperty(file, id, &size, &value);
  }
  double seconds = 0;
  size = sizeof seconds;
  AudioFileGetProperty(file, kAudioFilePropertyEstimatedDuration, &size, &seconds);

  std::vector<uint8_t> buffer(1 << 16);
  std::vector<AudioStreamPacketDescription> descriptions(64);
  int64_t at = 0;
  // The guard caps the scan at 100000 reads, so a reader that keeps answering packets cannot run
  // forever; otherwise the scan ends on an error or on zero packets.
  for (int guard = 0; guard < 100000; ++guard) {
    uint32_t bytes = uint32_t(buffer.size()), packets = uint32_t(descriptions.size());
    if (AudioFileReadPacketData(file, false, &bytes, descriptions.data(), at, &packets, buffer.data()) != noErr ||
        packets == 0)
      break;
    // Each packet described must lie inside the bytes returned: for example, a start of 100 and a
    // size of 50 against 140 bytes aborts.
    for (uint32_t i = 0; i < packets; ++i)
      if (descriptions[i].mStartOffset + descriptions[i].mDataByteSize > bytes) std::abort();
    at += packets;
  }
  // Reads one packet, with no descriptions, at half the count reached: after 10 packets it reads
  // packet 5, going back behind the scan's position.
  uint32_t bytes = uint32_t(buffer.size()), packets = 1;
  AudioFileReadPacketData(file, false, &bytes, nullptr, at / 2, &packets, buffer.data());
  AudioFileClose(file);
}

// Asks for 44100 Hz stereo output; the block is sized by the channel count the decoder reports,
// for 4096 frames per read.
void decode(const std::string& path) {
  AudioDecoder decoder;
  if (!decoder.open(path, 44100, 2)) return;
  std::vector<float> block(4096 * decoder.channels());
  size_t total = 0;
  bool capped = false;
  for (;;) {
    const size_t n = decoder.read(block.data(), 4096);
    total += n;
    // Only a completely full read of 4096 frames keeps the loop going.
    if (n < 4096) break;
    // 44100 × 3600 = 158,760,000 frames; past that the loop stops after a full read, so no reason
    // is demanded below.
    if ((capped = total > size_t(44100) * 3600)) break;  // an hour of output ends the run
  }
  // A short read says why: the end or an error.
  if (!capped && decoder.status() == AudioDecoder::Status::Ok) std::abort();
  // A seek to half the duration must be followed by a readable position; the read after it is only
  // exercised.
  if (decoder.seek(decoder.duration() / 2)) decoder.read(block.data(), 4096);
}

}  // namespace

// Runs once per process: silences library logging and removes the scratch file at exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzinput::quietLibraries();
  return 0;
}

// An input that cannot be written to the scratch file is skipped; both readers then open the same
// file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzzinput::writeScratch(data, size)) return 0;
  readPackets(fuzzinput::scratchPath());
  decode(fuzzinput::scratchPath());
  return 0;
}
