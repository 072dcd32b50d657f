// Audio files: packets written in each recording container read back unchanged with the right
// format, takes that were never closed stay readable where the container allows it, and misuse
// is refused with an error.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "EncodedFixtures.h"
#include "MediaFixtures.h"
#include "platform/foundation/NSLog.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioDurationProbe.h"
#include "platform/media/AudioFile.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace mediafixtures;

// One container under test: the file type and extension to create, the stream description passed
// at creation, and how makeTake gets its packets. bitsPerRawSample goes to encodeSine; it is 32
// only for the ALAC case and 0 elsewhere.
struct FileCase {
  const char* name;
  AudioFileTypeID type;
  const char* extension;
  AudioStreamBasicDescription format;
  AVCodecID encoder;  // AV_CODEC_ID_NONE: linear PCM made here
  int bitsPerRawSample;
};

// An AAC-LC description has variable-size packets (mBytesPerPacket 0) of 1024 frames each. That
// zero is what makes writeTake pass packet descriptions.
AudioStreamBasicDescription aac(double rate, uint32_t ch) {
  return {rate, kAudioFormatMPEG4AAC, kMPEG4Object_AAC_LC, 0, 1024, 0, ch, 0, 0};
}
// Packed signed 32-bit PCM with one frame per packet, so bytes per packet and bytes per frame are
// both 4 per channel. For example, stereo gives 8-byte packets.
AudioStreamBasicDescription pcm32(double rate, uint32_t ch, bool bigEndian) {
  return {rate, kAudioFormatLinearPCM,
          kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | (bigEndian ? kAudioFormatFlagIsBigEndian : 0u),
          ch * 4, 1, ch * 4, ch, 32, 0};
}

// The stream descriptions the recorders capture in, one per container.
const FileCase kCases[] = {
    {"M4A", kAudioFileM4AType, "m4a", aac(44100, 1), AV_CODEC_ID_AAC, 0},
    {"ADTS", kAudioFileAAC_ADTSType, "aac", aac(44100, 2), AV_CODEC_ID_AAC, 0},
    {"MP4", kAudioFileMPEG4Type, "mp4", aac(48000, 1), AV_CODEC_ID_AAC, 0},
    {"CAF", kAudioFileCAFType, "caf",
     {44100, kAudioFormatAppleLossless, kAppleLosslessFormatFlag_32BitSourceData, 0, 4096, 0, 1, 0, 0},
     AV_CODEC_ID_ALAC, 32},
    {"AIFC", kAudioFileAIFCType, "aifc", {44100, kAudioFormatAppleIMA4, 1, 34, 64, 0, 1, 0, 0}, AV_CODEC_ID_ADPCM_IMA_QT, 0},
    {"AIFF", kAudioFileAIFFType, "aiff", pcm32(44100, 2, true), AV_CODEC_ID_NONE, 0},
    {"WAVE", kAudioFileWAVEType, "wav", pcm32(22050, 1, false), AV_CODEC_ID_NONE, 0},
};

// Packets of a take: encoded by libavcodec, or 32-bit PCM frames made here (one packet a frame).
EncodedAudio makeTake(const FileCase& c, double seconds) {
  // Encoded formats come from encodeSine at the case's rate and channels. Only the AIFF and WAVE
  // cases, which have no encoder, fall through to the loop below.
  if (c.encoder != AV_CODEC_ID_NONE)
    return encodeSine(c.encoder, int(c.format.mSampleRate), int(c.format.mChannelsPerFrame), seconds, c.bitsPerRawSample);
  EncodedAudio take;
  const bool big = c.format.mFormatFlags & kAudioFormatFlagIsBigEndian;
  // The frame count is rounded, and each frame becomes one packet. For example, 1.0 s at 22050 Hz
  // gives 22050 packets.
  take.frames = std::llround(seconds * c.format.mSampleRate);
  for (int64_t i = 0; i < take.frames; ++i) {
    // A 440 Hz sine at half of full scale, with the same value on every channel. This is why every
    // container later expects an RMS of 0.5/sqrt(2), about 0.354.
    auto v = uint32_t(int32_t(0.5 * 2147483647.0 * std::sin(2 * M_PI * 440 * double(i) / c.format.mSampleRate)));
    std::vector<uint8_t> frame;
    // The most significant byte goes first when the description says big-endian (AIFF) and last
    // otherwise (WAVE). The packets then equal, byte for byte, what a reader must return.
    for (uint32_t ch = 0; ch < c.format.mChannelsPerFrame; ++ch)
      for (int b = 0; b < 4; ++b) frame.push_back(uint8_t(v >> (8 * (big ? 3 - b : b))));
    take.packets.push_back(frame);
  }
  return take;
}

// Creates the file and writes the take in buffers of about half a second, as a recorder does.
AudioFileID writeTake(const std::filesystem::path& path, const FileCase& c, const EncodedAudio& take,
                      uint32_t flags = kAudioFileFlags_EraseFile) {
  AudioFileID file = nullptr;
  // EXPECT rather than ASSERT, because this helper returns a value. A failed create leaves file
  // null, and the caller's ASSERT_NE on the result stops the test.
  EXPECT_EQ(AudioFileCreateWithURL(path.string(), c.type, &c.format, flags, &file), noErr);
  if (!file) return nullptr;
  // The cookie is set before the first packet. The errors test shows that a cookie can only change
  // until the header is out.
  if (!take.cookie.empty()) {
    EXPECT_EQ(AudioFileSetProperty(file, kAudioFilePropertyMagicCookieData, uint32_t(take.cookie.size()), take.cookie.data()), noErr);
  }
  const double packetSeconds = double(c.format.mFramesPerPacket) / c.format.mSampleRate;
  // Packets per half-second buffer, at least one. AAC at 44100 Hz lasts 1024/44100, about 0.0232 s
  // a packet, giving 21 per buffer. PCM at 22050 Hz gives 11025 per buffer.
  const size_t perBuffer = std::max<size_t>(1, size_t(0.5 / packetSeconds));
  int64_t next = 0;
  for (size_t at = 0; at < take.packets.size(); at += perBuffer) {
    std::vector<uint8_t> buffer;
    std::vector<AudioStreamPacketDescription> descs;
    for (size_t i = at; i < std::min(take.packets.size(), at + perBuffer); ++i) {
      // Offsets count from the start of this call's buffer, not from the take. A variable frame
      // count of 0 keeps mFramesPerPacket for every packet.
      descs.push_back({int64_t(buffer.size()), 0, uint32_t(take.packets[i].size())});
      buffer.insert(buffer.end(), take.packets[i].begin(), take.packets[i].end());
    }
    uint32_t count = uint32_t(descs.size());
    // Descriptions are passed only for variable-size formats (AAC, ALAC). IMA4 and PCM have a
    // fixed packet size, so they are written without them.
    const bool variable = c.format.mBytesPerPacket == 0;
    EXPECT_EQ(AudioFileWritePackets(file, false, uint32_t(buffer.size()), variable ? descs.data() : nullptr, next, &count,
                                    buffer.data()),
              noErr);
    // count is in-out and reports how many packets were written. The next call starts right after
    // them, so packets go in order with no gap; the errors test shows a gap is refused.
    EXPECT_EQ(count, descs.size());
    next += count;
  }
  return file;
}

// Reads 4096 frames at a time until read returns 0 and gives back interleaved samples. The result
// is empty when the file cannot be opened, so callers check decoder.status() to tell the end of
// the file from a failure.
std::vector<float> decodeAll(const std::filesystem::path& path, AudioDecoder& decoder) {
  std::vector<float> all;
  if (!decoder.open(path.string())) return all;
  std::vector<float> block(4096 * decoder.channels());
  while (size_t n = decoder.read(block.data(), 4096)) all.insert(all.end(), block.begin(), block.begin() + long(n * decoder.channels()));
  return all;
}

// The top-level boxes of an MPEG-4 file, in order.
std::vector<std::string> topLevelBoxes(const std::filesystem::path& path) {
  const std::string bytes = testsupport::readFile(path);
  std::vector<std::string> boxes;
  // Each box starts with a 4-byte big-endian size and a 4-character type. The walk stops once
  // fewer than 8 bytes remain.
  for (size_t at = 0; at + 8 <= bytes.size();) {
    uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | uint8_t(bytes[at + i]);
    std::string type = bytes.substr(at + 4, 4);
    // A size of 1 means a 64-bit size follows the type in bytes 8 to 15. A size of 0 means the box
    // runs to the end of the file.
    if (size == 1 && at + 16 <= bytes.size()) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | uint8_t(bytes[at + i]);
    } else if (size == 0) {
      size = bytes.size() - at;
    }
    boxes.push_back(type);
    // A size under 8 cannot cover its own header, and `at` would never reach the end, so the walk
    // stops. This also covers a size-1 box cut short before its 64-bit size.
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

// The take, closed, reads back packet for packet with its format, and plays.
void expectTakeReadsBack(const std::filesystem::path& path, const FileCase& c, const EncodedAudio& take) {
  AudioFileID file = nullptr;
  // ASSERT here returns only from this void helper; the failure is still recorded for the calling
  // test.
  ASSERT_EQ(AudioFileOpenURL(path.string(), kAudioFileReadPermission, 0, &file), noErr);
  AudioStreamBasicDescription format{};
  uint32_t size = sizeof format;
  ASSERT_EQ(AudioFileGetProperty(file, kAudioFilePropertyDataFormat, &size, &format), noErr);
  EXPECT_EQ(format.mFormatID, c.format.mFormatID);
  EXPECT_EQ(format.mSampleRate, c.format.mSampleRate);
  EXPECT_EQ(format.mChannelsPerFrame, c.format.mChannelsPerFrame);
  EXPECT_EQ(format.mBytesPerPacket, c.format.mBytesPerPacket);
  EXPECT_EQ(format.mFramesPerPacket, c.format.mFramesPerPacket);
  // Flags are compared only for linear PCM, where they set byte order and sample type.
  if (c.format.mFormatID == kAudioFormatLinearPCM) {
    EXPECT_EQ(format.mFormatFlags, c.format.mFormatFlags);
  }

  uint64_t packetCount = 0;
  size = sizeof packetCount;
  ASSERT_EQ(AudioFileGetProperty(file, kAudioFilePropertyAudioDataPacketCount, &size, &packetCount), noErr);
  uint32_t bound = 0;
  size = sizeof bound;
  ASSERT_EQ(AudioFileGetProperty(file, kAudioFilePropertyPacketSizeUpperBound, &size, &bound), noErr);
  size_t largest = 0;
  std::vector<uint8_t> expected;
  for (const auto& p : take.packets) {
    largest = std::max(largest, p.size());
    expected.insert(expected.end(), p.begin(), p.end());
  }
  EXPECT_EQ(packetCount, take.packets.size());
  // The upper bound must equal the largest packet written, not merely cover it.
  EXPECT_EQ(bound, largest);

  // Read 64 KB at a time, packets as they fit.
  std::vector<uint8_t> got, buffer(65536);
  // Enough descriptions for 64 KB of the largest packets. For example, a bound of 4 (mono PCM)
  // gives 16384; the max with 1 keeps a zero bound from dividing by zero.
  std::vector<AudioStreamPacketDescription> descs(65536 / std::max<uint32_t>(bound, 1));
  int64_t index = 0;
  for (;;) {
    // Both values are in-out: capacity on entry, amount read on return. A returned packet count of
    // 0 marks the end.
    uint32_t bytes = uint32_t(buffer.size()), packets = uint32_t(descs.size());
    ASSERT_EQ(AudioFileReadPacketData(file, false, &bytes, descs.data(), index, &packets, buffer.data()), noErr);
    if (packets == 0) break;
    // Descriptions are relative to the buffer, so the last one's end equals the bytes returned.
    // Packets come whole and are never split across reads.
    EXPECT_EQ(descs[packets - 1].mStartOffset + descs[packets - 1].mDataByteSize, bytes);
    got.insert(got.end(), buffer.begin(), buffer.begin() + bytes);
    index += packets;
  }
  EXPECT_EQ(index, int64_t(take.packets.size()));
  EXPECT_TRUE(got == expected) << "read " << got.size() << " bytes, wrote " << expected.size();
  // Going back re-reads from the start.
  uint32_t bytes = uint32_t(buffer.size()), packets = 1;
  // Reading packet 0 again after the end proves the reader seeks back rather than only streaming
  // forward. Null descriptions are accepted here.
  ASSERT_EQ(AudioFileReadPacketData(file, false, &bytes, nullptr, 0, &packets, buffer.data()), noErr);
  ASSERT_EQ(packets, 1u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + bytes, take.packets[0].begin(), take.packets[0].end()));
  EXPECT_EQ(AudioFileClose(file), noErr);

  // And it plays: a second of the sine at its level.
  AudioDecoder decoder;
  auto samples = decodeAll(path, decoder);
  EXPECT_EQ(decoder.status(), AudioDecoder::Status::EndOfFile) << decoder.errorMessage();
  // The decoded length, in frames per channel over the rate, must be within 0.1 s of the
  // one-second take.
  EXPECT_NEAR(double(samples.size()) / c.format.mChannelsPerFrame / c.format.mSampleRate, 1.0, 0.1);
  EXPECT_NEAR(rmsOf(samples), 0.5 / std::sqrt(2.0), 0.03);
}

// A fixture with no state of its own; each test gets a FileCase through GetParam.
class AudioFileContainers : public testing::TestWithParam<FileCase> {};

TEST_P(AudioFileContainers, WrittenPacketsReadBackUnchangedWithTheirFormat) {
  const FileCase& c = GetParam();
  testsupport::TempDir dir;
  const auto path = dir / (std::string("take.") + c.extension);
  const EncodedAudio take = makeTake(c, 1.0);
  ASSERT_FALSE(take.packets.empty());
  AudioFileID writer = writeTake(path, c, take);
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(AudioFileClose(writer), noErr);
  expectTakeReadsBack(path, c, take);
}

// Buffered writes (an edit job's output): the same file, finished in place at close. MPEG-4 is
// written whole with its index behind the data, never as fragments turned into a new file.
TEST_P(AudioFileContainers, BufferedWritesReadBackTheSameAndAreFinishedInPlace) {
  const FileCase& c = GetParam();
  testsupport::TempDir dir;
  const auto path = dir / (std::string("job.") + c.extension);
  const EncodedAudio take = makeTake(c, 1.0);
  AudioFileID writer = writeTake(path, c, take, kAudioFileFlags_EraseFile | kAudioFileFlags_BufferedWrites);
  ASSERT_NE(writer, nullptr);
  // The inode is taken while the writer is still open and again after close. A match shows close
  // finished the same file rather than putting a new one in its place.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_EQ(AudioFileClose(writer), noErr);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "the file was replaced at close";
  expectTakeReadsBack(path, c, take);
  // For the MPEG-4 types: no fragment boxes, and the media data box comes before the movie box.
  if (c.type == kAudioFileM4AType || c.type == kAudioFileMPEG4Type) {
    const auto boxes = topLevelBoxes(path);
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0);
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat"), moov = std::find(boxes.begin(), boxes.end(), "moov");
    ASSERT_NE(mdat, boxes.end());
    ASSERT_NE(moov, boxes.end());
    EXPECT_LT(mdat, moov);
  }
}

// Each instance is named after its case, so a failure reads as, for example,
// RecorderFormats/AudioFileContainers.…/CAF.
INSTANTIATE_TEST_SUITE_P(RecorderFormats, AudioFileContainers, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioDurationProbe, ReadsTheLengthOfEveryRecordingContainer) {
  testsupport::TempDir dir;
  for (const FileCase& c : kCases) {
    const auto path = dir / (std::string("probe.") + c.extension);
    const EncodedAudio take = makeTake(c, 1.5);
    AudioFileID writer = writeTake(path, c, take);
    ASSERT_NE(writer, nullptr) << c.name;
    ASSERT_EQ(AudioFileClose(writer), noErr);
    // Encoded formats round up to whole packets (and AAC adds its priming packet).
    const double packetSeconds = double(c.format.mFramesPerPacket) / c.format.mSampleRate;
    // The tolerance is two packets plus 1 ms. ALAC at 44100 Hz has 4096/44100, about 0.093 s a
    // packet, giving ±0.187 s; PCM, one frame a packet, allows about 1.05 ms.
    EXPECT_NEAR(AudioDurationProbe::durationOfFile(path.string()), 1.5, 2 * packetSeconds + 1e-3) << c.name;
  }
  // A plain WAVE must be exact, while a file that is not audio despite its extension, and a
  // missing file, both give NaN.
  writeSineWav(dir / "plain.wav", 0.75);
  EXPECT_NEAR(AudioDurationProbe::durationOfFile((dir / "plain.wav").string()), 0.75, 1e-6);
  testsupport::writeFile(dir / "words.m4a", "not audio");
  EXPECT_TRUE(std::isnan(AudioDurationProbe::durationOfFile((dir / "words.m4a").string())));
  EXPECT_TRUE(std::isnan(AudioDurationProbe::durationOfFile((dir / "missing.wav").string())));
}

TEST(AudioFileRecovery, TakeThatWasNeverClosedStillPlays) {
  // (case, seconds that must survive): sizes and ALAC's table are rewritten after every write.
  const std::pair<FileCase, double> cases[] = {{kCases[3], 2.5}, {kCases[6], 2.5}, {kCases[5], 2.0}, {kCases[1], 2.45}};
  for (const auto& [c, survives] : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const auto path = dir / (std::string("open.") + c.extension);
    // The take is a temporary. writeTake has written every packet before it returns, so the take
    // is not needed afterwards.
    AudioFileID writer = writeTake(path, c, makeTake(c, 2.5));
    ASSERT_NE(writer, nullptr);
    // The writer stays open: what is on disk now is what a killed recorder leaves behind.
    AudioDecoder decoder;
    auto samples = decodeAll(path, decoder);
    EXPECT_EQ(decoder.status(), AudioDecoder::Status::EndOfFile) << decoder.errorMessage();
    const double seconds = double(samples.size()) / c.format.mChannelsPerFrame / c.format.mSampleRate;
    // At least the surviving length less 10 ms, and never more than the 2.6 s bound.
    EXPECT_GE(seconds, survives - 0.01);
    EXPECT_LE(seconds, 2.6);
    EXPECT_NEAR(rmsOf(samples), 0.5 / std::sqrt(2.0), 0.03);
    // Closed only after decoding, so the decode saw the file as a writer that was never closed
    // leaves it.
    EXPECT_EQ(AudioFileClose(writer), noErr);
  }
}

TEST(AudioFileErrors, MisuseIsRefusedAndLeavesFilesAlone) {
  testsupport::TempDir dir;
  const auto existing = dir / "existing.wav";
  testsupport::writeFile(existing, "keep me");
  AudioFileID file = nullptr;
  const auto wav = pcm32(44100, 1, false);
  // An Apple Lossless description paired with an ADTS file, a codec that container cannot hold.
  const AudioStreamBasicDescription alac{44100, kAudioFormatAppleLossless, 4, 0, 4096, 0, 1, 0, 0};

  struct Case {
    const char* what;
    std::filesystem::path path;
    AudioFileTypeID type;
    AudioStreamBasicDescription format;
    uint32_t flags;
    OSStatus expected;
  } cases[] = {
      {"existing file without the erase flag", existing, kAudioFileWAVEType, wav, 0, kAudioFilePermissionsError},
      {"codec the container cannot hold", dir / "x.aac", kAudioFileAAC_ADTSType, alac, kAudioFileFlags_EraseFile,
       kAudioFileUnsupportedDataFormatError},
      {"unknown file type", dir / "x.bin", kFourCC("zzzz"), wav, kAudioFileFlags_EraseFile, kAudioFileUnsupportedFileTypeError},
      {"unknown data format", dir / "x.wav", kAudioFileWAVEType, {44100, kFourCC("zzzz"), 0, 0, 1, 0, 1, 0, 0},
       kAudioFileFlags_EraseFile, kAudioFileUnsupportedDataFormatError},
  };
  // file starts null, and each refused create must leave it null.
  for (const auto& c : cases) {
    EXPECT_EQ(AudioFileCreateWithURL(c.path.string(), c.type, &c.format, c.flags, &file), c.expected) << c.what;
    EXPECT_EQ(file, nullptr) << c.what;
  }
  // The create refused for lacking the erase flag must not have touched the existing file's bytes.
  EXPECT_EQ(testsupport::readFile(existing), "keep me");

  EXPECT_EQ(AudioFileOpenURL((dir / "missing.wav").string(), kAudioFileReadPermission, 0, &file), kAudioFileFileNotFoundError);
  // The existing file holds plain text, so opening it as audio fails as an invalid file rather
  // than a missing one.
  EXPECT_EQ(AudioFileOpenURL(existing.string(), kAudioFileReadPermission, 0, &file), kAudioFileInvalidFileError);

  // Packets go in order; a cookie can change only until the header is out.
  const FileCase& m4a = kCases[0];
  EncodedAudio take = makeTake(m4a, 0.1);
  ASSERT_EQ(AudioFileCreateWithURL((dir / "a.m4a").string(), m4a.type, &m4a.format, kAudioFileFlags_EraseFile, &file), noErr);
  uint32_t writable = 0;
  // Before any packet is written, the cookie property reports itself as writable.
  ASSERT_EQ(AudioFileGetPropertyInfo(file, kAudioFilePropertyMagicCookieData, nullptr, &writable), noErr);
  EXPECT_EQ(writable, 1u);
  ASSERT_EQ(AudioFileSetProperty(file, kAudioFilePropertyMagicCookieData, uint32_t(take.cookie.size()), take.cookie.data()), noErr);
  AudioStreamPacketDescription desc{0, 0, uint32_t(take.packets[0].size())};
  uint32_t count = 1;
  // Starting at packet 5 of an empty file would leave a gap, so it is refused with an invalid
  // packet offset.
  EXPECT_EQ(AudioFileWritePackets(file, false, desc.mDataByteSize, &desc, 5, &count, take.packets[0].data()),
            kAudioFileInvalidPacketOffsetError);
  count = 1;
  EXPECT_EQ(AudioFileWritePackets(file, false, desc.mDataByteSize, &desc, 0, &count, take.packets[0].data()), noErr);
  EXPECT_EQ(count, 1u);
  // Setting the same cookie again after the first packet is accepted; a different cookie is
  // refused once the header is written.
  EXPECT_EQ(AudioFileSetProperty(file, kAudioFilePropertyMagicCookieData, uint32_t(take.cookie.size()), take.cookie.data()), noErr);
  const uint8_t other[2] = {0x12, 0x08};
  EXPECT_EQ(AudioFileSetProperty(file, kAudioFilePropertyMagicCookieData, 2, other), kAudioFileOperationNotSupportedError);
  EXPECT_EQ(AudioFileClose(file), noErr);
}

TEST(AudioFileErrors, AWriteTheSystemRefusesIsReportedByThatCall) {
  // A file size limit stands in for a full disk: the header fits, the packets do not.
  testsupport::TempDir dir;
  const auto format = pcm32(8000, 1, false);
  AudioFileID file = nullptr;
  ASSERT_EQ(AudioFileCreateWithURL((dir / "big.wav").string(), kAudioFileWAVEType, &format, kAudioFileFlags_EraseFile, &file),
            noErr);
  // 8000 samples of 4 bytes is 32000 bytes, far past the 4096-byte limit, while the header was
  // already written at create.
  std::vector<int32_t> samples(8000, 1 << 20);
  NSLogCapture log;
  uint32_t count = uint32_t(samples.size());
  OSStatus status;
  {
    // The limit lives only in this block, so it is lifted before the log check and close.
    testsupport::FileSizeLimit limit(4096);
    status = AudioFileWritePackets(file, false, uint32_t(samples.size() * 4), nullptr, 0, &count, samples.data());
  }
  EXPECT_NE(status, noErr);
  // The refused write is logged exactly once.
  EXPECT_EQ(log.count("Cannot write to"), 1u);
  // The failure stays visible at close as well, even with the limit lifted.
  EXPECT_NE(AudioFileClose(file), noErr);
}

TEST(AudioFileErrors, AFileThatCannotBeCreatedGivesFFmpegsReasonAndIsLoggedOnce) {
  testsupport::TempDir dir;
  // The parent folder does not exist, so the create cannot open the file.
  const auto path = dir / "missing folder" / "take.wav";
  const FileCase& c = kCases[6];
  AudioFileID file = nullptr;
  {
    // With the reason taken, the caller logs it at its boundary: nothing is logged here.
    NSLogCapture log;
    // With a reason out-parameter, the message goes to the caller and nothing is logged. Without
    // it, further down, the create logs the reason itself as the only line.
    std::string reason;
    EXPECT_EQ(AudioFileCreateWithURL(path.string(), c.type, &c.format, kAudioFileFlags_EraseFile, &file, &reason),
              kAudioFileFileNotFoundError);
    EXPECT_EQ(reason, "No such file or directory");
    EXPECT_TRUE(log.lines().empty());
  }
  NSLogCapture log;
  EXPECT_NE(AudioFileCreateWithURL(path.string(), c.type, &c.format, kAudioFileFlags_EraseFile, &file), noErr);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(log.count("No such file or directory"), 1u);
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(AudioFileTags, InfoDictionarySetBeforeThePacketsBecomesTheFilesMetadata) {
  testsupport::TempDir dir;
  const auto path = dir / "tagged.m4a";
  const FileCase& c = kCases[0];
  AudioFileID file = nullptr;
  ASSERT_EQ(AudioFileCreateWithURL(path.string(), c.type, &c.format, kAudioFileFlags_EraseFile, &file), noErr);
  AudioFileInfoDictionary info{{"title", "Morning take"}, {"artist", "Murmelio"}};
  // The property's value is a pointer to the dictionary, so its size is that of the pointer. The
  // close that follows writes no packets at all.
  const AudioFileInfoDictionary* pointer = &info;
  ASSERT_EQ(AudioFileSetProperty(file, kAudioFilePropertyInfoDictionary, sizeof pointer, &pointer), noErr);
  ASSERT_EQ(AudioFileClose(file), noErr);

  AVFormatContext* ctx = nullptr;
  // The file is read back with libavformat, which sees the tags as container metadata.
  ASSERT_EQ(avformat_open_input(&ctx, path.string().c_str(), nullptr, nullptr), 0);
  const AVDictionaryEntry* title = av_dict_get(ctx->metadata, "title", nullptr, 0);
  const AVDictionaryEntry* artist = av_dict_get(ctx->metadata, "artist", nullptr, 0);
  ASSERT_NE(title, nullptr);
  ASSERT_NE(artist, nullptr);
  EXPECT_STREQ(title->value, "Morning take");
  EXPECT_STREQ(artist->value, "Murmelio");
  avformat_close_input(&ctx);
}

}  // namespace

// A packet of no bytes (a ringtone whose sample table lists one) reads as a packet of no bytes
// among the others, and copies nothing from nowhere.
TEST(AudioFilePackets, AnEmptyPacketReadsAsAPacketOfNoBytes) {
  testsupport::TempDir dir;
  const std::filesystem::path made = dir / "tone.m4a", path = dir / "empty-packet.m4r";
  // Makes a real AAC m4a of 0.5 s at 8000 Hz with the ffmpeg command-line tool.
  const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.5 "
                              "-c:a aac -b:a 32k '" + made.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::string bytes = testsupport::readFile(made);
  // The sample size table: "stsz", version and flags, one size for all (0: a table follows), the
  // count, then a size per sample. The second sample becomes empty.
  const size_t table = bytes.find("stsz");
  ASSERT_NE(table, std::string::npos);
  // find returns the offset of the type, so version and flags sit at +4, the shared size at +8,
  // the count at +12, and the first entry at +16. Zeroing +20 to +23 makes the second sample's
  // size 0.
  for (int i = 0; i < 4; ++i) bytes[table + 20 + i] = 0;
  testsupport::writeFile(path, bytes);

  AudioFileID file = nullptr;
  ASSERT_EQ(AudioFileOpenURL(path.string(), kAudioFileReadPermission, 0, &file), noErr);
  std::vector<uint8_t> buffer(65536);
  // 256 descriptions per read; the loop continues until a read returns no packets.
  std::vector<AudioStreamPacketDescription> descs(256);
  std::vector<uint32_t> sizes;
  for (int64_t index = 0;;) {
    uint32_t got = uint32_t(buffer.size()), packets = uint32_t(descs.size());
    ASSERT_EQ(AudioFileReadPacketData(file, false, &got, descs.data(), index, &packets, buffer.data()), noErr);
    if (packets == 0) break;
    for (uint32_t p = 0; p < packets; ++p) sizes.push_back(descs[p].mDataByteSize);
    index += packets;
  }
  EXPECT_EQ(AudioFileClose(file), noErr);
  // At least three packets, so the empty one sits among others.
  ASSERT_GE(sizes.size(), 3u);
  // Exactly one zero-size packet, and it is the second one, the only size that was zeroed.
  EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 0u), 1);
  EXPECT_EQ(sizes[1], 0u);
}
