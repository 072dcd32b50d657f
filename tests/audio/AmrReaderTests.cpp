// The AMR reader: durations and seeks from the frame headers of every mode, comfort-noise and
// no-data frames counted, cut-off frames not counted, decoding through opencore-amr; and the
// duration probe answering AMR files through it.
#include <gtest/gtest.h>

#include <cmath>

#include "AmrFixtures.h"
#include "platform/media/AmrReader.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioDurationProbe.h"
#include "tests/support/TestSupport.h"

namespace {

using amrfixtures::AmrBuilder;

// Root mean square of the samples as a fraction of full scale 32768; an empty vector gives 0
// instead of dividing by zero. A sine of amplitude 0.5 gives about 0.354.
double rms(const std::vector<int16_t>& samples) {
  double sum = 0;
  for (int16_t s : samples) sum += double(s) * s;
  return samples.empty() ? 0 : std::sqrt(sum / double(samples.size())) / 32768.0;
}

// Every mode has a fixed frame size, so 75 frames must last 75 × 20 ms = 1.5 s whatever the byte
// rate; the reader, the probe and a full decode must all agree.
TEST(AmrReader, EveryModeLastsTwentyMillisecondsPerFrame) {
  // mode, bytes per frame (header included)
  const struct { int mode; size_t frameBytes; } cases[] = {{0, 13}, {1, 14}, {2, 16}, {3, 18},
                                                          {4, 20}, {5, 21}, {6, 27}, {7, 32}};
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    AmrBuilder file;
    file.speech(c.mode, 75);
    // Checks that the encoder gave exactly one frame of the listed size per call after the 6-byte
    // magic; for mode 7 that is 6 + 75 × 32 = 2406 bytes.
    ASSERT_EQ(file.bytes().size(), 6 + 75 * c.frameBytes);
    std::string path = file.write(dir / ("mode" + std::to_string(c.mode) + ".amr"));
    EXPECT_NEAR(AmrReader::durationOfFile(path), 1.5, 1e-9);
    EXPECT_NEAR(AudioDurationProbe::durationOfFile(path), 1.5, 1e-9);
    AmrReader reader;
    ASSERT_TRUE(reader.open(path)) << reader.errorMessage();
    int16_t out[AmrReader::kFrameSamples];
    size_t frames = 0;
    while (reader.decodeFrame(out)) ++frames;
    EXPECT_EQ(frames, 75u);
    EXPECT_EQ(reader.status(), AmrReader::Status::EndOfFile);
  }
}

TEST(AmrReader, ComfortNoiseAndNoDataFramesCountAndDecode) {
  // 100 speech frames, 10 comfort-noise, 5 no-data, 100 speech: 215 frames, 4.30 s.
  testsupport::TempDir dir;
  AmrBuilder file;
  file.speech(7, 100).sid(10).noData(5).speech(0, 100);
  std::string path = file.write(dir / "dtx.amr");
  EXPECT_NEAR(AmrReader::durationOfFile(path), 4.30, 1e-9);
  EXPECT_NEAR(AudioDurationProbe::durationOfFile(path), 4.30, 1e-9);
  AmrReader reader;
  ASSERT_TRUE(reader.open(path));
  std::vector<int16_t> all;
  int16_t out[AmrReader::kFrameSamples];
  while (reader.decodeFrame(out)) all.insert(all.end(), out, out + AmrReader::kFrameSamples);
  // This is 160 samples for each of the 215 frames, so comfort-noise and no-data frames must also
  // yield full frames of samples.
  EXPECT_EQ(all.size(), 215u * 160u);
  EXPECT_EQ(reader.status(), AmrReader::Status::EndOfFile);
  // The speech after the pause is still decoded as sound.
  std::vector<int16_t> tail(all.end() - 50 * 160, all.end());
  EXPECT_GT(rms(tail), 0.1);
}

TEST(AmrReader, AFrameCutInsideItsPayloadIsNotCounted) {
  testsupport::TempDir dir;
  AmrBuilder whole;
  whole.speech(7, 10);
  // Mode 7 frames are a header and 31 payload bytes. Cutting 31 bytes leaves the last header
  // alone, 15 leaves it 16 payload bytes, and 1 leaves it 31 bytes. Each time the last frame drops
  // out, and 9 frames make 0.18 s.
  const struct { const char* name; size_t cut; double seconds; } cases[] = {
      {"whole", 0, 0.20}, {"header only", 31, 0.18}, {"half payload", 15, 0.18}, {"one byte short", 1, 0.18}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = whole.bytes().substr(0, whole.bytes().size() - c.cut);
    testsupport::writeFile(dir / "cut.amr", bytes);
    EXPECT_NEAR(AmrReader::durationOfFile((dir / "cut.amr").string()), c.seconds, 1e-9);
  }
}

TEST(AmrReader, FramesAcrossTheWalksReadBlocksAreAllFound) {
  // 2100 frames of 32 bytes run past the 64 KB blocks the walk reads; the last frame is cut.
  testsupport::TempDir dir;
  AmrBuilder file;
  // The block boundary at byte 65536 falls inside frame 2047, since (65536 − 6) / 32 ≈ 2047.8. The
  // trailing header plus three bytes is not a whole frame, so 2100 frames give 42.0 s.
  file.speech(7, 2100, 300).raw(std::string(1, char(amrfixtures::header(7))) + "abc");
  std::string path = file.write(dir / "long.amr");
  EXPECT_NEAR(AmrReader::durationOfFile(path), 42.0, 1e-9);
}

// A WAV file has no magic, a four-byte file is shorter than the magic, and a missing file cannot
// be opened. Each must fail with a message, a NaN duration and no frame.
TEST(AmrReader, RefusesFilesWithoutTheMagicAndEndsAtOnceWithoutFrames) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "wav.amr", testsupport::silentWav(8000, 800));
  testsupport::writeFile(dir / "short.amr", "#!AM");
  testsupport::writeFile(dir / "empty.amr", "#!AMR\n");
  for (const char* name : {"wav.amr", "short.amr", "missing.amr"}) {
    SCOPED_TRACE(name);
    AmrReader reader;
    EXPECT_FALSE(reader.open((dir / name).string()));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_FALSE(reader.errorMessage().empty());
    EXPECT_TRUE(std::isnan(AmrReader::durationOfFile((dir / name).string())));
    int16_t out[AmrReader::kFrameSamples];
    EXPECT_FALSE(reader.decodeFrame(out));
  }
  AmrReader reader;
  // The magic alone still opens: zero frames, a duration of 0 rather than NaN, and the first
  // decode reports the end.
  ASSERT_TRUE(reader.open((dir / "empty.amr").string()));
  EXPECT_EQ(reader.frameCount(), 0u);
  EXPECT_EQ(reader.duration(), 0);
  int16_t out[AmrReader::kFrameSamples];
  EXPECT_FALSE(reader.decodeFrame(out));
  EXPECT_EQ(reader.status(), AmrReader::Status::EndOfFile);
}

TEST(AmrReader, SeeksLandOnTheFrameThatHoldsTheTime) {
  // One second of silence at 12.2 kbit/s, then one second of tone at 4.75 kbit/s: a seek by a
  // fixed byte rate would land far off in the first half.
  testsupport::TempDir dir;
  AmrBuilder file;
  // There are 50 frames of 32 bytes, then 50 of 13. Seeking to 0.51 s at the average 1125 bytes
  // per second would reach byte 574, about frame 17 instead of 25.
  file.speech(7, 50, 0).speech(0, 50, 440, 0.6);
  AmrReader reader;
  ASSERT_TRUE(reader.open(file.write(dir / "two.amr")));
  // Each expected frame is floor(seconds / 0.02): 0.999 s gives 49 and 1.3 s gives 65. Times past
  // the end clamp to the count of 100, and negative times clamp to 0.
  const struct { double seconds; uint64_t frame; } cases[] = {{0, 0},      {0.51, 25}, {0.999, 49}, {1.0, 50},
                                                              {1.3, 65},   {2.0, 100}, {5.0, 100},  {-1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(reader.frameAt(c.seconds), c.frame);
  }
  std::vector<int16_t> samples(10 * 160);
  auto decodeTen = [&] {
    for (size_t i = 0; i < 10; ++i) EXPECT_TRUE(reader.decodeFrame(samples.data() + i * 160));
  };
  // Frame 60 lies in the tone half, and frames 10 to 19 lie in the silent half, so the two RMS
  // checks show that each seek landed where it should.
  ASSERT_TRUE(reader.seekToFrame(60));
  decodeTen();
  EXPECT_EQ(reader.framePosition(), 70u);
  EXPECT_GT(rms(samples), 0.1);
  ASSERT_TRUE(reader.seekToFrame(10));
  decodeTen();
  EXPECT_LT(rms(samples), 0.05);
  ASSERT_TRUE(reader.seekToFrame(1000));
  EXPECT_EQ(reader.framePosition(), 100u);
  EXPECT_FALSE(reader.decodeFrame(samples.data()));
}

TEST(AmrReader, TheAudioDecoderReadsAmrThroughItPastComfortNoise) {
  // 4.30 s with a pause of comfort noise and no-data frames, the last frame cut.
  testsupport::TempDir dir;
  AmrBuilder file;
  file.speech(0, 100).sid(10).noData(5).speech(7, 100).raw(std::string(1, char(amrfixtures::header(7))));
  std::string path = file.write(dir / "dtx.amr");
  const struct { double rate; uint32_t channels; double seekTo; } cases[] = {
      {0, 0, 0}, {44100, 2, 0}, {48000, 1, 2.0}, {8000, 1, 4.291}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << "/" << c.channels << " from " << c.seekTo);
    AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(path, c.rate, c.channels)) << decoder.errorMessage();
    EXPECT_EQ(decoder.sourceSampleRate(), 8000);
    EXPECT_EQ(decoder.sourceChannels(), 1u);
    EXPECT_NEAR(decoder.duration(), 4.30, 1e-9);
    if (c.seekTo > 0) {
      ASSERT_TRUE(decoder.seek(c.seekTo));
    }
    const double rate = decoder.sampleRate();
    std::vector<float> block(4096 * decoder.channels());
    uint64_t frames = 0;
    while (size_t n = decoder.read(block.data(), 4096)) frames += n;
    EXPECT_EQ(decoder.status(), AudioDecoder::Status::EndOfFile) << decoder.errorMessage();
    EXPECT_NEAR(double(frames), (4.30 - c.seekTo) * rate, rate * 0.002);
  }
  AudioDecoder decoder;
  EXPECT_FALSE(decoder.open((dir / "missing.amr").string()));
}

}  // namespace
