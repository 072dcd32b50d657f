// Durations never exceed what a file holds: headers that claim more than the data present, streams
// that break off inside their last frame, faults in the middle of a decoded stream, streams joined
// from others, and files made
// by other programs. Fixtures come from the ffmpeg command.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "FFmpegCalls.h"
#include "MediaFixtures.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioDurationProbe.h"
#include "platform/media/AudioFile.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace mediafixtures;
namespace fs = std::filesystem;

// Makes `out` from a 440 Hz sine of `seconds` at 8 kHz mono with the given output options. No
// metadata, so nothing follows the audio data.
void makeWithFfmpeg(const fs::path& out, double seconds, const std::string& options) {
  const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000:duration=" +
                              std::to_string(seconds) + " -map_metadata -1 -fflags +bitexact -flags:a +bitexact " +
                              options + " '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Everything the decoder gives, in seconds; `status` gets how reading ended.
double decodedSeconds(AudioDecoder& decoder, AudioDecoder::Status& status) {
  std::vector<float> block(4096 * decoder.channels());
  uint64_t frames = 0;
  while (size_t n = decoder.read(block.data(), 4096)) frames += n;
  status = decoder.status();
  return double(frames) / decoder.sampleRate();
}

// Seconds FFmpeg's own tool decodes from `path`, each part at its own rate: its output converted
// to one rate, counted.
double decodedByFfmpeg(const fs::path& path) {
  const std::string command = "ffmpeg -nostdin -v quiet -i '" + path.string() + "' -f s16le -ac 1 -ar 48000 -";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return NAN;
  char buffer[65536];
  size_t bytes = 0;
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) bytes += n;
  pclose(pipe);
  return double(bytes) / 2 / 48000;
}

struct PcmCase {
  const char* name;
  const char* options;
  uintmax_t dataBytes;  // of 3 s at 8 kHz mono
  int blockBytes, blockFrames;
};

class CutPcmFile : public testing::TestWithParam<PcmCase> {};

TEST_P(CutPcmFile, ReportsWhatTheDataHoldsNotWhatTheHeaderClaims) {
  const PcmCase& c = GetParam();
  testsupport::TempDir dir;
  const fs::path whole = dir / (std::string("whole.") + c.name);
  makeWithFfmpeg(whole, 3.0, c.options);
  const uintmax_t header = fs::file_size(whole) - c.dataBytes;
  // (bytes kept after the header, seconds they hold)
  const auto secondsOf = [&](uintmax_t bytes) { return double(bytes / c.blockBytes * c.blockFrames) / 8000; };
  const std::pair<uintmax_t, double> cuts[] = {
      {c.dataBytes, 3.0}, {c.dataBytes / 2, secondsOf(c.dataBytes / 2)}, {c.dataBytes / 2 + 1, secondsOf(c.dataBytes / 2 + 1)},
      {0, 0.0}};
  for (const auto& [kept, expected] : cuts) {
    SCOPED_TRACE(std::string(c.name) + " keeping " + std::to_string(kept) + " bytes of data");
    const fs::path path = dir / (std::to_string(kept) + "." + c.name);
    fs::copy_file(whole, path);
    fs::resize_file(path, header + kept);
    EXPECT_NEAR(AudioDurationProbe::durationOfFile(path.string()), expected, 1e-6);
    // The audio-file service's estimate follows the same rule.
    AudioFileID file = nullptr;
    ASSERT_EQ(AudioFileOpenURL(path.string(), kAudioFileReadPermission, 0, &file), noErr);
    double estimated = -1;
    uint32_t size = sizeof estimated;
    EXPECT_EQ(AudioFileGetProperty(file, kAudioFilePropertyEstimatedDuration, &size, &estimated), noErr);
    AudioFileClose(file);
    EXPECT_NEAR(estimated, expected, 1e-6);
    AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(path.string())) << decoder.errorMessage();
    EXPECT_NEAR(decoder.duration(), expected, 1e-6);
    // The player plays what it reports.
    AudioDecoder::Status status;
    EXPECT_NEAR(decodedSeconds(decoder, status), expected, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, CutPcmFile,
    testing::Values(PcmCase{"wav", "-c:a pcm_s16le", 48000, 2, 1}, PcmCase{"aiff", "-c:a pcm_s16be", 48000, 2, 1},
                    PcmCase{"aifc", "-c:a adpcm_ima_qt -f aiff", 375 * 34, 34, 64},
                    PcmCase{"au", "-c:a pcm_s16be", 48000, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioDurationProbe, CompressedAudioInASampleContainerIsNotBoundedAsSamples) {
  // An MP3 stream in a WAVE file has a block size of one byte but far more than one frame a byte.
  testsupport::TempDir dir;
  const fs::path path = dir / "mp3.wav";
  makeWithFfmpeg(path, 1.3, "-c:a libmp3lame -b:a 32k");
  EXPECT_GT(AudioDurationProbe::durationOfFile(path.string()), 1.29);
  AudioDecoder decoder;
  ASSERT_TRUE(decoder.open(path.string())) << decoder.errorMessage();
  EXPECT_GT(decoder.duration(), 1.29);
}

struct DecodedCase {
  const char* name;
  const char* options;
  int frameSamples;  // at 8 kHz
};

class StreamWithoutStatedLength : public testing::TestWithParam<DecodedCase> {};

TEST_P(StreamWithoutStatedLength, EndsWithItsLastWholeFrameAndCountsWhatDecodesAroundAFaultInTheMiddle) {
  const DecodedCase& c = GetParam();
  testsupport::TempDir dir;
  const fs::path whole = dir / (std::string("whole.") + c.name);
  makeWithFfmpeg(whole, 1.0, c.options);
  const double full = AudioDurationProbe::durationOfFile(whole.string());
  ASSERT_GE(full, 1.0);
  const uintmax_t size = fs::file_size(whole);

  // A take cut by a kill inside its last frame ends with the frame before.
  const fs::path cut = dir / (std::string("cut.") + c.name);
  fs::copy_file(whole, cut);
  fs::resize_file(cut, size - 40);
  const double lastWhole = full - double(c.frameSamples) / 8000;
  EXPECT_NEAR(AudioDurationProbe::durationOfFile(cut.string()), lastWhole, 1e-6);
  AudioDecoder decoder;
  ASSERT_TRUE(decoder.open(cut.string())) << decoder.errorMessage();
  AudioDecoder::Status status;
  EXPECT_NEAR(decodedSeconds(decoder, status), lastWhole, 1e-6);
  EXPECT_EQ(status, AudioDecoder::Status::EndOfFile) << decoder.errorMessage();

  // Garbage in the middle of a raw stream is what a seam of joined streams looks like: the frames
  // the codec rejects count nothing, the others count as they decode.
  const fs::path broken = dir / (std::string("broken.") + c.name);
  fs::copy_file(whole, broken);
  {
    std::fstream file(broken, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(size / 2));
    const char garbage[] = "\xff\xff\x00\x12\x34\x56\x78\x9a\xbc\xde\xf0\x11\x22\x33\x44\x55\x66\x77\x88\x99";
    file.write(garbage, sizeof garbage - 1);
  }
  EXPECT_NEAR(AudioDurationProbe::durationOfFile(broken.string()), decodedByFfmpeg(broken), 0.1);
}

INSTANTIATE_TEST_SUITE_P(RawStreams, StreamWithoutStatedLength,
                         testing::Values(DecodedCase{"aac", "-c:a aac -b:a 32k -f adts", 1024},
                                         DecodedCase{"mp3", "-c:a libmp3lame -b:a 32k -write_xing 0", 576}),
                         [](const auto& info) { return std::string(info.param.name); });

// Files other programs make whose header or stream tells another length than the audio: each
// duration (the probe the library reads, the decoder the players read) is what decoding gives.
TEST(AudioDurationProbe, DurationsFollowTheAudioWhereTheHeaderDisagrees) {
  testsupport::TempDir dir;
  auto sine = [&](const std::string& name, double seconds, int rate, int channels, const std::string& options) {
    const fs::path out = dir / name;
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=" +
                                std::to_string(rate) + ":duration=" + std::to_string(seconds) + " -ac " +
                                std::to_string(channels) + " -map_metadata -1 " + options + " '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return testsupport::readFile(out);
  };
  // An MP3 cut in half under its Xing header, which still says 3.06 s.
  const std::string whole = sine("whole.mp3", 3.03, 44100, 1, "-c:a libmp3lame -b:a 128k");
  testsupport::writeFile(dir / "cut.mp3", whole.substr(0, whole.size() / 2));
  // An ADTS stream whose channel count changes (mono, then stereo), which states no length.
  testsupport::writeFile(dir / "channels.aac", sine("mono.aac", 1.0, 44100, 1, "-c:a aac -f adts") +
                                                   sine("stereo.aac", 1.1, 44100, 2, "-c:a aac -f adts"));
  // Two MP3s spliced, each with its own Info header, at two sample rates.
  testsupport::writeFile(dir / "splice.mp3", sine("first.mp3", 0.2, 44100, 1, "-c:a libmp3lame") +
                                                 sine("second.mp3", 0.23, 22050, 2, "-c:a libmp3lame"));
  for (const char* name : {"cut.mp3", "channels.aac", "splice.mp3"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir / name).string();
    AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(path)) << decoder.errorMessage();
    const double reported = decoder.duration();
    AudioDecoder::Status status;
    const double decoded = decodedSeconds(decoder, status);
    ASSERT_GT(decoded, 0.3) << decoder.errorMessage();
    // Within a few MPEG frames (the encoder's delay and padding, a cut last frame).
    EXPECT_NEAR(AudioDurationProbe::durationOfFile(path), decoded, 0.08);
    if (reported > 0) {
      EXPECT_NEAR(reported, decoded, 0.08);
    }
  }
}

TEST(AudioDecoder, ACafWhoseLastPacketHoldsFewerFramesThanItsTableCountsIsWhole) {
  // FFmpeg's CAF writer counts the last ALAC packet as full: 1.1 s are stated as 3 packets of
  // 4096 frames (1.536 s). (A file that really ends early fails: see CutOffFileEndsWithAnError.)
  testsupport::TempDir dir;
  const fs::path whole = dir / "other.caf";
  makeWithFfmpeg(whole, 1.1, "-c:a alac");
  AudioDecoder decoder;
  ASSERT_TRUE(decoder.open(whole.string())) << decoder.errorMessage();
  AudioDecoder::Status status;
  EXPECT_NEAR(decodedSeconds(decoder, status), 1.1, 1e-6);
  EXPECT_EQ(status, AudioDecoder::Status::EndOfFile) << decoder.errorMessage();
}

// A header that names its container is read without FFmpeg guessing the container or reading
// packets for stream information (the cost of indexing a large library at first launch); sample
// files (WAVE, AIFF, AIFC, CAF of sample codecs) are measured from their chunks without FFmpeg at
// all; anything else is still guessed, and the length is the same either way. What FFmpeg was asked
// to do is seen at its door (FFmpegCalls.h): the demuxer named, and the one that read the file.
TEST(AudioDurationProbe, AContainerNamedByItsHeaderIsReadWithoutProbing) {
  testsupport::TempDir dir;
  // demuxer null: FFmpeg is not opened for the file.
  struct Case { const char* name; const char* options; bool named; const char* demuxer; };
  for (const Case& c : {Case{"tone.wav", "", true, nullptr}, Case{"tone.aiff", "", true, nullptr},
                        Case{"tone.aifc", "-c:a pcm_s16be -f aiff", true, nullptr}, Case{"tone.caf", "", true, nullptr},
                        Case{"alac.caf", "-c:a alac", true, "caf"},
                        Case{"tone.m4a", "-c:a aac", true, "mov,mp4,m4a,3gp,3g2,mj2"},
                        Case{"tone.aac", "-c:a aac -f adts", false, "aac"}}) {
    const fs::path file = dir.path() / c.name;
    makeWithFfmpeg(file, 2.0, c.options);
    const uint64_t before = AudioDurationProbe::probedReads();
    const double seconds = AudioDurationProbe::durationOfFile(file.string());
    EXPECT_NEAR(seconds, 2.0, 0.2) << c.name;  // an AAC encoder's priming counts where no edit list hides it
    EXPECT_EQ(AudioDurationProbe::probedReads() == before, c.named) << c.name;
    const auto opens = ffmpegcalls::opensOf(file.string());
    if (!c.demuxer) {
      EXPECT_TRUE(opens.empty()) << c.name << ": FFmpeg opened a file its header measures";
      continue;
    }
    ASSERT_FALSE(opens.empty()) << c.name;
    for (const auto& open : opens) EXPECT_EQ(open.demuxer, c.demuxer) << c.name;
    const bool guessed = std::any_of(opens.begin(), opens.end(), [](const auto& o) { return !o.demuxerGiven; });
    EXPECT_EQ(guessed, !c.named) << c.name << ": the container was guessed by probing";
    if (c.named) {
      EXPECT_EQ(ffmpegcalls::streamInfoReadsOf(file.string()), 0) << c.name << ": packets read for stream information";
    }
  }
}

}  // namespace

// Streams joined from others: two files joined end to end (`cat`), and two streams each cut inside
// a frame and joined there, with another rate and channel count behind the seam. Their length, in
// the library and in the player, is what they decode to (as FFmpeg's tool decodes them), never NaN.
struct JoinedCase {
  const char* name;
  const char* first;   // ffmpeg output options of the first stream
  const char* second;  // and of the second
  double firstCut;     // share of the first stream's bytes kept (1: all)
  double secondFrom;   // share of the second stream's bytes dropped at its start (0: none)
  double seconds = 1.0;  // of each stream: a long one is measured after the player opened it
};

class JoinedStream : public testing::TestWithParam<JoinedCase> {};

TEST_P(JoinedStream, LastsWhatItDecodesToInTheLibraryAndThePlayer) {
  const JoinedCase& c = GetParam();
  testsupport::TempDir dir;
  const std::string ext = fs::path(c.name).extension().string();
  const fs::path a = dir / ("a" + ext), b = dir / ("b" + ext);
  makeWithFfmpeg(a, c.seconds, c.first);
  makeWithFfmpeg(b, c.seconds, c.second);
  const std::string first = testsupport::readFile(a), second = testsupport::readFile(b);
  const std::string joined = first.substr(0, size_t(double(first.size()) * c.firstCut)) +
                             second.substr(size_t(double(second.size()) * c.secondFrom));
  const fs::path forLibrary = dir / (std::string("library-") + c.name), forPlayer = dir / (std::string("player-") + c.name);
  testsupport::writeFile(forLibrary, joined);
  testsupport::writeFile(forPlayer, joined);
  const double reference = decodedByFfmpeg(forLibrary);
  ASSERT_GT(reference, 0.5);

  const double library = AudioDurationProbe::durationOfFile(forLibrary.string());
  EXPECT_NEAR(library, reference, 0.1) << "the library";

  AudioDecoder player;
  ASSERT_TRUE(player.open(forPlayer.string())) << player.errorMessage();
  // The player's length is measured off the opening thread; it settles on what the file decodes to.
  bool settled = false;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !settled && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(10)))
    settled = std::fabs(player.duration() - reference) < 0.1;
  EXPECT_TRUE(settled) << "the player says " << player.duration() << ", FFmpeg decodes " << reference;
  AudioDecoder::Status status;
  EXPECT_NEAR(decodedSeconds(player, status), reference, 0.1) << "the player plays what it says";
  EXPECT_EQ(status, AudioDecoder::Status::EndOfFile) << player.errorMessage();
}

INSTANTIATE_TEST_SUITE_P(
    RawStreams, JoinedStream,
    testing::Values(
        JoinedCase{"cat-adts.aac", "-ar 22050 -ac 1 -c:a aac -b:a 32k -f adts", "-ar 44100 -ac 2 -c:a aac -b:a 64k -f adts",
                   1.0, 0.0},
        JoinedCase{"splice-adts.aac", "-ar 8000 -ac 1 -c:a aac -b:a 24k -f adts",
                   "-ar 48000 -ac 2 -c:a aac -b:a 96k -f adts", 0.613, 0.377},
        JoinedCase{"cat-adts-long.aac", "-ar 22050 -ac 1 -c:a aac -b:a 64k -f adts",
                   "-ar 44100 -ac 2 -c:a aac -b:a 128k -f adts", 1.0, 0.0, 30.0},
        JoinedCase{"splice-adts-same.aac", "-ar 16000 -ac 1 -c:a aac -b:a 32k -f adts",
                   "-ar 16000 -ac 1 -c:a aac -b:a 32k -f adts", 0.5, 0.5},
        JoinedCase{"cat-mp3.mp3", "-ar 22050 -ac 1 -c:a libmp3lame -b:a 32k -write_xing 0",
                   "-ar 44100 -ac 2 -c:a libmp3lame -b:a 64k -write_xing 0", 1.0, 0.0},
        JoinedCase{"splice-mp3.mp3", "-ar 8000 -ac 1 -c:a libmp3lame -b:a 16k -write_xing 0",
                   "-ar 48000 -ac 2 -c:a libmp3lame -b:a 96k -write_xing 0", 0.613, 0.377}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// Files whose first part's header tells a length of its own, with more behind it: a CAF whose data
// chunk states its size, followed by bytes of several kinds (another CAF joined with `cat`, noise,
// zeros, a chunk, a few odd bytes), and MP3s joined with `cat` whose first part, whole or cut,
// starts with a Xing or Info header. The library's length and the player's are the same, and are
// what FFmpeg's tool decodes; the player plays what it says.
struct TrailedCase {
  const char* name;     // the file's name; its extension is the container's
  const char* first;    // ffmpeg output options of the first part
  double firstSeconds;
  double firstKept;     // share of the first part's bytes kept (1: all)
  const char* second;   // ffmpeg output options of a part joined behind it; null: none
  double secondSeconds;
  const char* tail;     // bytes behind that: "noise", "zeros", "chunk", "odd", "id3v1", or ""
};

class TrailedFile : public testing::TestWithParam<TrailedCase> {};

TEST_P(TrailedFile, LastsWhatItDecodesToInTheLibraryAndThePlayerAlike) {
  const TrailedCase& c = GetParam();
  testsupport::TempDir dir;
  const std::string ext = fs::path(c.name).extension().string();
  const auto make = [&](const char* name, double seconds, const char* options) {
    const fs::path part = dir / (name + ext);
    // Other rates and channel counts than the 8 kHz mono of makeWithFfmpeg: the parts of a joined
    // file differ, and a Xing header's length is clearly wrong only for a part of some length.
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" +
                                std::to_string(seconds) + " -map_metadata -1 " + options + " '" + part.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return testsupport::readFile(part);
  };
  const std::string first = make("first", c.firstSeconds, c.first);
  std::string joined = first.substr(0, size_t(double(first.size()) * c.firstKept));
  if (c.second) joined += make("second", c.secondSeconds, c.second);
  const std::string tail = c.tail;
  if (tail == "noise") {
    uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) joined += char((state = state * 1103515245 + 12345) >> 24);
  } else if (tail == "zeros") {
    joined += std::string(8000, '\0');
  } else if (tail == "chunk") {
    // A "free" chunk of 4000 bytes: a legal chunk after the audio data.
    joined += std::string("free\0\0\0\0\0\0\x0f\xa0", 12) + std::string(4000, '\0');
  } else if (tail == "odd") {
    joined += "\x01\x02\x03";
  } else if (tail == "id3v1") {
    joined += "TAG" + std::string(125, ' ');
  }
  const fs::path forLibrary = dir / (std::string("library-") + c.name), forPlayer = dir / (std::string("player-") + c.name);
  testsupport::writeFile(forLibrary, joined);
  testsupport::writeFile(forPlayer, joined);
  const double reference = decodedByFfmpeg(forLibrary);
  ASSERT_GT(reference, 0.3);

  EXPECT_NEAR(AudioDurationProbe::durationOfFile(forLibrary.string()), reference, 0.1) << "the library";
  std::string error;
  const auto player = AVAudioPlayer::initWithContentsOfURL(forPlayer.string(), &error);
  ASSERT_TRUE(player) << error;
  EXPECT_NEAR(player->duration(), reference, 0.1) << "the player";
  AudioDecoder decoder;
  ASSERT_TRUE(decoder.open(forPlayer.string())) << decoder.errorMessage();
  AudioDecoder::Status status;
  EXPECT_NEAR(decodedSeconds(decoder, status), reference, 0.1) << "what the player plays";
}

INSTANTIATE_TEST_SUITE_P(
    JoinedFiles, TrailedFile,
    testing::Values(
        TrailedCase{"cat-pcm.caf", "-ar 8000 -c:a pcm_s16le", 1.0, 1.0, "-ac 2 -c:a pcm_s16le", 3.0, ""},
        TrailedCase{"cat-ima4.caf", "-ar 16000 -c:a adpcm_ima_qt", 1.0, 1.0, "-c:a adpcm_ima_qt", 0.5, ""},
        TrailedCase{"cat-alac.caf", "-ar 8000 -c:a alac", 1.0, 1.0, "-ac 2 -c:a alac", 2.0, ""},
        TrailedCase{"noise-alaw.caf", "-ar 8000 -c:a pcm_alaw", 1.0, 1.0, nullptr, 0, "noise"},
        TrailedCase{"zeros-float.caf", "-ar 8000 -c:a pcm_f32be", 1.0, 1.0, nullptr, 0, "zeros"},
        TrailedCase{"chunk-pcm.caf", "-ar 8000 -c:a pcm_s16be", 1.0, 1.0, nullptr, 0, "chunk"},
        TrailedCase{"odd-pcm.caf", "-ar 8000 -ac 2 -c:a pcm_s24le", 1.0, 1.0, nullptr, 0, "odd"},
        // The first part cut, so the file is shorter than its Xing header counts.
        TrailedCase{"cut-xing.mp3", "-c:a libmp3lame -b:a 128k", 1.1, 0.3, "-c:a libmp3lame -b:a 128k", 0.4, ""},
        // Whole, with a short part behind it: the file is not much longer than its header counts.
        TrailedCase{"whole-xing.mp3", "-c:a libmp3lame -b:a 128k", 6.0, 1.0, "-c:a libmp3lame -b:a 128k", 0.25, ""},
        TrailedCase{"rates-xing.mp3", "-ar 22050 -ac 2 -c:a libmp3lame -b:a 64k -id3v2_version 3 -metadata title=one",
                    2.0, 0.5, "-ar 16000 -c:a libmp3lame -b:a 32k -write_xing 0", 0.6, ""},
        TrailedCase{"vbr-xing.mp3", "-c:a libmp3lame -q:a 4", 2.0, 0.3, "-c:a libmp3lame -q:a 4", 0.8, "id3v1"},
        // One file whose header tells the truth, a tag behind it: the header's length stands.
        TrailedCase{"tagged-xing.mp3", "-c:a libmp3lame -q:a 6", 1.5, 1.0, nullptr, 0, "id3v1"}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });
