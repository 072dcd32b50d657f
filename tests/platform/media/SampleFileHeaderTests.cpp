// Lengths of WAVE, AIFF/AIFC and CAF files read from their chunks alone, against what ffprobe reads
// of the same files: files the ffmpeg command writes, files whose chunks are laid out unusually, and
// each of them cut inside its sample data (the length never exceeds the whole blocks present).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/media/AudioDurationProbe.h"
#include "platform/media/SampleFileHeader.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WavHeader.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 8000;
constexpr int kFrames = 12800;  // 1.6 s: whole IMA4 blocks of 64 frames

// The stream duration ffprobe reads from the file's header; nullopt when it states none.
std::optional<double> ffprobeSeconds(const fs::path& path) {
  const std::string command = "ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 '" +
                              path.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  char line[128] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  char* end = nullptr;
  const double seconds = got ? std::strtod(line, &end) : 0;
  return got && end != line ? std::optional<double>(seconds) : std::nullopt;
}

void be16(std::string& s, uint16_t v) {
  s += char(v >> 8);
  s += char(v & 0xFF);
}
void be32(std::string& s, uint32_t v) {
  be16(s, uint16_t(v >> 16));
  be16(s, uint16_t(v & 0xFFFF));
}
void be64(std::string& s, uint64_t v) {
  be32(s, uint32_t(v >> 32));
  be32(s, uint32_t(v & 0xFFFFFFFF));
}
std::string samples(size_t bytes) {
  std::string s;
  for (size_t i = 0; i < bytes; ++i) s += char(i * 7);
  return s;
}

// A WAVE file with an odd-sized chunk (and its pad byte) before "fmt ", and a LIST chunk after the
// samples that is no audio.
std::string waveWithChunksAround() {
  const uint32_t data = kFrames * 2;
  std::string body = "WAVEjunk";
  wavheader::put32(body, 3);
  body += std::string("abc") + '\0';
  const std::string header = wavheader::monoPcm16(kRate, data);
  body += header.substr(12);  // "fmt " and "data" with its size
  body += samples(data);
  body += "LIST";
  wavheader::put32(body, 14);
  body += "INFOISFT";
  wavheader::put32(body, 2);
  body += std::string("x") + '\0';
  std::string file = "RIFF";
  wavheader::put32(file, uint32_t(body.size()));
  return file + body;
}

// A take whose header was never finished: the data size reads 0xFFFFFFFF and the samples run to
// the end of the file.
std::string waveUnfinished() {
  std::string file = wavheader::monoPcm16(kRate, 0xFFFFFFFF);
  return file + samples(kFrames * 2);
}

// An AIFF file whose SSND chunk comes before COMM and starts its samples 4 bytes in (the offset
// field), with an odd-sized NAME chunk padded to even between them.
std::string aiffSoundBeforeCommon() {
  const uint32_t data = kFrames * 2;
  std::string body = "AIFFSSND";
  be32(body, 8 + 4 + data);
  be32(body, 4);  // offset
  be32(body, 0);  // block size
  body += "pad!" + samples(data);
  body += "NAME";
  be32(body, 3);
  body += std::string("abc") + '\0';
  body += "COMM";
  be32(body, 18);
  be16(body, 1);        // channels
  be32(body, kFrames);  // frames
  be16(body, 16);       // bits
  // 8000 as an 80-bit extended float: exponent 16383 + 12, mantissa 8000 << 51.
  be16(body, 16383 + 12);
  be64(body, uint64_t(kRate) << 51);
  std::string file = "FORM";
  be32(file, uint32_t(body.size()));
  return file + body;
}

// A CAF file with a "free" chunk after the data chunk.
std::string cafWithChunkAfterData() {
  const uint32_t data = kFrames * 2;
  std::string file = "caff";
  be16(file, 1);
  be16(file, 0);
  file += "desc";
  be64(file, 32);
  double rate = kRate;
  uint64_t bits;
  std::memcpy(&bits, &rate, sizeof bits);
  be64(file, bits);
  file += "lpcm";
  be32(file, 2);  // flags: little-endian integers
  be32(file, 2);  // bytes a packet
  be32(file, 1);  // frames a packet
  be32(file, 1);  // channels
  be32(file, 16);  // bits
  file += "data";
  be64(file, 4 + data);
  be32(file, 0);  // edit count
  file += samples(data);
  file += "free";
  be64(file, 16);
  file += std::string(16, '\0');
  return file;
}

struct HeaderCase {
  const char* name;
  const char* ffmpegOptions;        // the file from ffmpeg with these output options, or
  std::string (*build)();           // a file written byte by byte
  bool throughPipe;                 // ffmpeg writes to a pipe: the header never learns the data size
  int blockBytes, blockFrames;      // of the sample data
  int trailingBytes;                // after the sample data
  bool headerAfterData;             // a cut loses the chunk that describes the samples
  bool ffprobeAgrees;               // ffprobe reads no chunk after the samples as audio
};

class SampleFileHeaderLength : public testing::TestWithParam<HeaderCase> {};

TEST_P(SampleFileHeaderLength, MatchesFfprobeAndNeverExceedsTheBlocksPresent) {
  const HeaderCase& c = GetParam();
  testsupport::TempDir dir;
  const fs::path whole = dir / (std::string("whole.") + c.name);
  if (c.build) {
    testsupport::writeFile(whole, c.build());
  } else {
    const std::string source = "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000:duration=" +
                               std::to_string(double(kFrames) / kRate) + " -map_metadata -1 -fflags +bitexact -flags:a +bitexact " +
                               c.ffmpegOptions;
    const std::string command = c.throughPipe ? source + " - > '" + whole.string() + "'" : source + " '" + whole.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const double seconds = double(kFrames) / kRate;
  const std::optional<double> probed = ffprobeSeconds(whole);
  // ffprobe states no length where the header has none (a CAF written to a pipe).
  if (!c.throughPipe && c.ffprobeAgrees) {
    ASSERT_TRUE(probed.has_value());
    EXPECT_NEAR(*probed, seconds, 1e-6) << "the fixture is not what ffprobe reads";
  }
  const std::optional<double> read = SampleFileHeader::durationOfFile(whole.string());
  ASSERT_TRUE(read.has_value()) << "the header was not measured";
  EXPECT_NEAR(*read, seconds, 1e-9);
  EXPECT_NEAR(AudioDurationProbe::durationOfFile(whole.string()), seconds, 1e-9);

  const uintmax_t dataBytes = uintmax_t(kFrames) / c.blockFrames * c.blockBytes;
  const uintmax_t dataStart = fs::file_size(whole) - c.trailingBytes - dataBytes;
  // Cuts inside a block, at a block's end and right after the header.
  for (const uintmax_t kept : {dataBytes / 2 + 1, dataBytes / 2 / c.blockBytes * c.blockBytes, uintmax_t(0)}) {
    SCOPED_TRACE("keeping " + std::to_string(kept) + " bytes of samples");
    const fs::path cut = dir / (std::to_string(kept) + "." + c.name);
    fs::copy_file(whole, cut);
    fs::resize_file(cut, dataStart + kept);
    const double present = double(kept / c.blockBytes * c.blockFrames) / kRate;
    const std::optional<double> cutRead = SampleFileHeader::durationOfFile(cut.string());
    if (c.headerAfterData) {
      EXPECT_FALSE(cutRead.has_value());
      continue;
    }
    ASSERT_TRUE(cutRead.has_value());
    EXPECT_NEAR(*cutRead, present, 1e-9);
    // ffprobe believes the header: what it states is never less than what is there.
    if (const std::optional<double> claimed = ffprobeSeconds(cut)) {
      EXPECT_LE(*cutRead, *claimed + 1e-6);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SampleFileHeaderLength,
    testing::Values(HeaderCase{"wav", "-c:a pcm_s16le", nullptr, false, 2, 1, 0, false, true},
                    HeaderCase{"float.wav", "-ac 2 -c:a pcm_f32le", nullptr, false, 8, 1, 0, false, true},
                    HeaderCase{"extensible.wav", "-ac 2 -c:a pcm_s24le", nullptr, false, 6, 1, 0, false, true},
                    HeaderCase{"mulaw.wav", "-c:a pcm_mulaw", nullptr, false, 1, 1, 0, false, true},
                    HeaderCase{"aiff", "-c:a pcm_s16be", nullptr, false, 2, 1, 0, false, true},
                    HeaderCase{"float.aifc", "-c:a pcm_f32be -f aiff", nullptr, false, 4, 1, 0, false, true},
                    HeaderCase{"alaw.aifc", "-ac 2 -c:a pcm_alaw -f aiff", nullptr, false, 2, 1, 0, false, true},
                    HeaderCase{"ima4.aifc", "-c:a adpcm_ima_qt -f aiff", nullptr, false, 34, 64, 0, false, true},
                    HeaderCase{"caf", "-c:a pcm_s16le -f caf", nullptr, false, 2, 1, 0, false, true},
                    HeaderCase{"ima4.caf", "-c:a adpcm_ima_qt -f caf", nullptr, false, 34, 64, 0, false, true},
                    HeaderCase{"piped.caf", "-c:a pcm_s24be -f caf", nullptr, true, 3, 1, 0, false, true},
                    HeaderCase{"chunks.wav", nullptr, waveWithChunksAround, false, 2, 1, 22, false, true},
                    HeaderCase{"unfinished.wav", nullptr, waveUnfinished, false, 2, 1, 0, false, true},
                    HeaderCase{"ssnd-first.aiff", nullptr, aiffSoundBeforeCommon, false, 2, 1, 12 + 8 + 18, true, true},
                    HeaderCase{"free-after-data.caf", nullptr, cafWithChunkAfterData, false, 2, 1, 28, false, false}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// Codecs whose blocks are not one size and one length are left to the demuxer.
TEST(SampleFileHeader, LeavesCompressedAudioInASampleContainerToTheDemuxer) {
  testsupport::TempDir dir;
  for (const char* options : {"-c:a libmp3lame -b:a 32k -f wav", "-c:a adpcm_ima_wav -f wav", "-c:a libmp3lame -f mp3"}) {
    SCOPED_TRACE(options);
    const fs::path path = dir / "file";
    const std::string command = std::string("ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=1.3 ") + options +
                                " '" + path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_FALSE(SampleFileHeader::durationOfFile(path.string()).has_value());
    EXPECT_GT(AudioDurationProbe::durationOfFile(path.string()), 1.29);
  }
}

}  // namespace
