// The decoder: conversion to the requested rate and channels, sample-accurate seeks, and faults
// told apart from the end of the stream.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "EncodedFixtures.h"
#include "MediaFixtures.h"
#include "platform/media/AudioDecoder.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace mediafixtures;

std::vector<float> readAll(AudioDecoder& decoder, size_t chunk = 1000) {
  std::vector<float> all, block(chunk * decoder.channels());
  for (;;) {
    size_t n = decoder.read(block.data(), chunk);
    all.insert(all.end(), block.begin(), block.begin() + long(n * decoder.channels()));
    if (n < chunk) break;
  }
  return all;
}

struct ConversionCase {
  int fileRate;
  int fileChannels;
  double outRate;
  uint32_t outChannels;
};

class DecoderConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(DecoderConversion, DeliversTheWholeSecondAtTheRequestedFormatAndLevel) {
  const auto c = GetParam();
  testsupport::TempDir dir;
  writeSineWav(dir / "tone.wav", 1.0, c.fileRate, c.fileChannels, 440, 0.5);

  AudioDecoder decoder;
  ASSERT_TRUE(decoder.open((dir / "tone.wav").string(), c.outRate, c.outChannels)) << decoder.errorMessage();
  EXPECT_EQ(decoder.sourceSampleRate(), c.fileRate);
  EXPECT_EQ(decoder.sourceChannels(), uint32_t(c.fileChannels));
  EXPECT_NEAR(decoder.duration(), 1.0, 1e-6);
  EXPECT_FALSE(decoder.hasVideo());

  auto samples = readAll(decoder, 777);
  EXPECT_EQ(decoder.status(), AudioDecoder::Status::EndOfFile);
  const double frames = double(samples.size()) / c.outChannels;
  EXPECT_NEAR(frames, c.outRate, 2.0);
  EXPECT_NEAR(decoder.position(), 1.0, 2.0 / c.outRate);
  // Every output channel carries the sine at its own level (a mono file is not mixed down by 3 dB).
  for (uint32_t ch = 0; ch < c.outChannels; ++ch) {
    std::vector<float> channel;
    for (size_t i = ch; i < samples.size(); i += c.outChannels) channel.push_back(samples[i]);
    EXPECT_NEAR(peakOf(channel), 0.5, 0.01) << "channel " << ch;
    EXPECT_NEAR(rmsOf(channel), 0.5 / std::sqrt(2.0), 0.01) << "channel " << ch;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecoderConversion,
                         testing::Values(ConversionCase{44100, 1, 44100, 1}, ConversionCase{44100, 1, 48000, 2},
                                         ConversionCase{48000, 2, 8000, 1}, ConversionCase{22050, 2, 44100, 2}));

TEST(AudioDecoder, SeekLandsOnTheRequestedSampleAndCanGoBack) {
  testsupport::TempDir dir;
  // A ramp makes every sample's position readable from its value.
  const int rate = 8000;
  std::vector<int16_t> ramp(rate);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i * 4);
  testsupport::writeFile(dir / "ramp.wav", testsupport::pcmWav(rate, 1, ramp));
  AudioDecoder decoder;
  ASSERT_TRUE(decoder.open((dir / "ramp.wav").string()));
  float sample = 0;
  for (double at : {0.5, 0.125, 0.0, 0.9}) {
    ASSERT_TRUE(decoder.seek(at)) << at;
    EXPECT_DOUBLE_EQ(decoder.position(), at);
    ASSERT_EQ(decoder.read(&sample, 1), 1u);
    EXPECT_FLOAT_EQ(sample, float(std::lround(at * rate) * 4) / 32768.0f) << at;
  }
  ASSERT_TRUE(decoder.seek(0.75));
  EXPECT_NEAR(double(readAll(decoder).size()), 0.25 * rate, 1.0);
  EXPECT_EQ(decoder.status(), AudioDecoder::Status::EndOfFile);
  ASSERT_TRUE(decoder.seek(5.0));  // past the end reads as the end
  EXPECT_EQ(decoder.read(&sample, 1), 0u);
  EXPECT_EQ(decoder.status(), AudioDecoder::Status::EndOfFile);
}

TEST(AudioDecoder, CutOffFileEndsWithAnErrorNotTheEnd) {
  testsupport::TempDir dir;
  writeSineWav(dir / "cut.wav", 0.5, 44100, 1, 440, 0.5, /*declaredSeconds=*/1.0);
  AudioDecoder decoder;
  ASSERT_TRUE(decoder.open((dir / "cut.wav").string()));
  auto samples = readAll(decoder);
  EXPECT_NEAR(double(samples.size()), 22050, 2);
  EXPECT_EQ(decoder.status(), AudioDecoder::Status::Error);
  EXPECT_FALSE(decoder.errorMessage().empty());
}

// MP3 and AAC state an encoder delay as the stream's start, which their stated length counts and the
// decoder drops; at low rates that delay is longer than the cut-off check's slack. Such files read to
// their end, not to an error (a 22.05 kHz MP3 was taken for a cut-off file).
TEST(AudioDecoder, StreamsWithAnEncoderDelayReadToTheEndAtAnyRate) {
  testsupport::TempDir dir;
  const struct {
    const char* name;
    int rate;
    const char* codec;
  } cases[] = {{"a.mp3", 44100, "libmp3lame"}, {"b.mp3", 22050, "libmp3lame"}, {"c.mp3", 11025, "libmp3lame"},
               {"d.mp3", 8000, "libmp3lame"},  {"e.m4a", 22050, "aac"},        {"f.m4a", 8000, "aac"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.name;
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=" +
                                std::to_string(c.rate) + ":duration=3 -c:a " + c.codec + " '" + path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(path.string())) << decoder.errorMessage();
    const auto samples = readAll(decoder, 4096);
    EXPECT_EQ(decoder.status(), AudioDecoder::Status::EndOfFile) << decoder.errorMessage();
    EXPECT_NEAR(double(samples.size()) / decoder.channels() / decoder.sampleRate(), 3.0, 0.1);
  }
}

TEST(AudioDecoder, FilesWithoutAudioDoNotOpen) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "text.wav", "this is not audio at all, only some words");
  struct Case {
    std::filesystem::path path;
  } cases[] = {{dir / "missing.wav"}, {dir / "text.wav"}, {dir.path()}};
  for (const auto& c : cases) {
    AudioDecoder decoder;
    EXPECT_FALSE(decoder.open(c.path.string())) << c.path;
    EXPECT_FALSE(decoder.isOpen());
    EXPECT_FALSE(decoder.errorMessage().empty());
    float sample;
    EXPECT_EQ(decoder.read(&sample, 1), 0u);
  }
}

TEST(AudioDecoder, ASampleRateNoAudioHasIsRefusedBeforeTheResamplerIsBuilt) {
  // Found by fuzzing: an AU header claiming µ-law at 536,878,912 Hz had the resampler allocate
  // 1.6 GB for its filter when asked for 44.1 kHz.
  testsupport::TempDir dir;
  std::string au("\x2e\x73\x6e\x64\x00\x00\x00\x20\x00\x00\x09\x60\x00\x00\x00\x01"
                 "\x20\x00\x1f\x40\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00",
                 32);
  au.append(2400, '\x7f');
  testsupport::writeFile(dir / "fast.au", au);
  AudioDecoder decoder;
  EXPECT_FALSE(decoder.open((dir / "fast.au").string(), 44100, 2));
  EXPECT_NE(decoder.errorMessage().find("sample rate"), std::string::npos) << decoder.errorMessage();
  // The same header at 8 kHz is ordinary audio.
  au[16] = 0;
  testsupport::writeFile(dir / "plain.au", au);
  ASSERT_TRUE(decoder.open((dir / "plain.au").string(), 44100, 2)) << decoder.errorMessage();
  EXPECT_NEAR(decoder.duration(), 0.3, 1e-6);
}

// --- streams whose format changes midway ---

// One segment of a spliced stream: `packets` encoded packets of a sine at this rate and layout.
struct Segment {
  int rate;
  int channels;
  int packets;
};

struct SplicedCase {
  const char* what;
  AVCodecID codec;
  Segment first, second;
};

// The bytes of a stream made of the two segments one after the other, as a raw ADTS or MP3 file
// holds them, and the seconds of audio they carry.
std::string splicedStream(const SplicedCase& c, double& seconds) {
  std::string bytes;
  seconds = 0;
  for (const Segment& s : {c.first, c.second}) {
    const int frameSize = c.codec == AV_CODEC_ID_AAC ? 1024 : (s.rate >= 32000 ? 1152 : 576);
    // The encoders hold back a frame or two: encode a little more and keep the first packets.
    EncodedAudio audio = encodeSine(c.codec, s.rate, s.channels, double(frameSize) * (s.packets + 3) / s.rate);
    if (int(audio.packets.size()) < s.packets) return {};
    for (int i = 0; i < s.packets; ++i) {
      const auto frame = c.codec == AV_CODEC_ID_AAC ? adtsFrame(audio.packets[size_t(i)], s.rate, s.channels)
                                                    : audio.packets[size_t(i)];
      bytes.append(frame.begin(), frame.end());
    }
    seconds += double(frameSize) * s.packets / s.rate;
  }
  return bytes;
}

class DecoderSplicedStream : public testing::TestWithParam<SplicedCase> {};

TEST_P(DecoderSplicedStream, ConvertsEverySegmentAtTheFirstSegmentsFormat) {
  const auto& c = GetParam();
  testsupport::TempDir dir;
  double seconds = 0;
  const std::string bytes = splicedStream(c, seconds);
  ASSERT_FALSE(bytes.empty()) << "no encoder for " << c.what;
  const auto path = dir / (c.codec == AV_CODEC_ID_AAC ? "spliced.aac" : "spliced.mp3");
  testsupport::writeFile(path, bytes);

  AudioDecoder decoder;
  ASSERT_TRUE(decoder.open(path.string())) << decoder.errorMessage();
  const uint32_t channels = decoder.channels();
  EXPECT_EQ(channels, uint32_t(c.first.channels));
  const double rate = decoder.sampleRate();
  auto samples = readAll(decoder, 512);
  EXPECT_EQ(decoder.status(), AudioDecoder::Status::EndOfFile) << decoder.errorMessage();
  // Every frame of both segments arrives, the second converted to the first one's rate (give or
  // take the MP3 decoder's granule at the change).
  const double decodedSeconds = double(samples.size()) / channels / rate;
  EXPECT_NEAR(decodedSeconds, seconds, 0.015) << c.what;
  // The second segment is heard on every output channel (not dropped or left in one channel).
  const size_t secondFrames = size_t(double(c.second.packets) * 0.5 * (c.codec == AV_CODEC_ID_AAC ? 1024 : 576) /
                                     c.second.rate * rate);
  for (uint32_t ch = 0; ch < channels; ++ch) {
    std::vector<float> tail;
    for (size_t i = samples.size() - secondFrames * channels + ch; i < samples.size(); i += channels)
      tail.push_back(samples[i]);
    EXPECT_GT(rmsOf(tail), 0.2) << c.what << ", channel " << ch;
  }
}

INSTANTIATE_TEST_SUITE_P(
    LayoutAndRateChanges, DecoderSplicedStream,
    testing::Values(SplicedCase{"ADTS stereo then mono", AV_CODEC_ID_AAC, {44100, 2, 4}, {44100, 1, 4}},
                    SplicedCase{"ADTS mono then stereo", AV_CODEC_ID_AAC, {44100, 1, 4}, {44100, 2, 4}},
                    SplicedCase{"ADTS 44.1 kHz then 22.05 kHz", AV_CODEC_ID_AAC, {44100, 1, 4}, {22050, 1, 4}},
                    SplicedCase{"MP3 stereo then mono", AV_CODEC_ID_MP3, {44100, 2, 4}, {44100, 1, 4}},
                    SplicedCase{"MP3 44.1 kHz then 22.05 kHz", AV_CODEC_ID_MP3, {44100, 1, 4}, {22050, 1, 8}}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace
