// The MP3 and AMR-NB encoder wrappers: streams that decode back to the input, the AMR frame
// layout, and the saturating AMR gain.
#include <gtest/gtest.h>

#include <opencore-amrnb/interf_dec.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/AmrNbEncoder.h"
#include "audio/LameEncoder.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

// Fills `samples` values of a 440 Hz sine at `rate`, scaled by `amplitude` of 32767 and rounded;
// at amplitude 0.3 the peak is about 9830, well inside int16.
std::vector<int16_t> tone16(size_t samples, double rate, double amplitude) {
  std::vector<int16_t> out(samples);
  for (size_t i = 0; i < samples; ++i)
    out[i] = int16_t(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * 440.0 * double(i) / rate)));
  return out;
}

// Root mean square of n samples; n = 0 gives 0 instead of dividing by zero.
double rms(const int16_t* s, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += double(s[i]) * s[i];
  return n ? std::sqrt(sum / n) : 0;
}

}  // namespace

TEST(AmrNbEncoder, gainDoublesAndSaturatesInsteadOfFoldingBack) {
  // Each pair is input and expected output: up to ±16383 the value doubles exactly (16383 →
  // 32766), 16384 would give 32768, which int16 cannot hold, so it clamps to 32767, and -16384 →
  // -32768 still fits while -16385 clamps there.
  const std::vector<std::pair<int16_t, int16_t>> cases{
      {0, 0},           {1, 2},          {-1, -2},           {16382, 32764}, {16383, 32766},
      {16384, 32767},   {20000, 32767},  {32767, 32767},     {-16382, -32764},
      {-16383, -32766}, {-16384, -32768}, {-16385, -32768}, {-32768, -32768},
  };
  std::vector<int16_t> samples;
  for (auto [in, out] : cases) samples.push_back(in);
  // One call over the whole buffer, so doubleGain is checked on a span of samples, not only one at
  // a time.
  AmrNbEncoder::doubleGain(samples.data(), samples.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(samples[i], cases[i].second) << cases[i].first;
  // Louder input never comes out quieter: the mapping is monotonic over the whole range.
  int16_t previous = INT16_MIN;
  // Steps of 7 from -32768 end at 32766 after 9362 steps; each result must be at least the
  // previous one, so a wrap past the limits would show as a drop.
  for (int32_t v = INT16_MIN; v <= INT16_MAX; v += 7) {
    int16_t s = int16_t(v);
    AmrNbEncoder::doubleGain(&s, 1);
    EXPECT_GE(s, previous) << v;
    previous = s;
  }
}

TEST(AmrNbEncoder, framesAreThirteenBytesOfMode475AndDecodeBackToTheTone) {
  AmrNbEncoder encoder;
  uint8_t frame[AmrNbEncoder::kMaxFrameBytes];
  std::vector<int16_t> silence(AmrNbEncoder::kFrameSamples, 0);
  // Before open(), encodeFrame reports -1 instead of writing a frame.
  EXPECT_EQ(encoder.encodeFrame(silence.data(), frame), -1) << "not open yet";
  ASSERT_TRUE(encoder.open());

  auto input = tone16(8000, 8000, 0.3);  // one second: 50 frames
  std::vector<uint8_t> stream;
  // Only whole frames are encoded; 8000 samples give 50 frames, and 50 × 13 bytes is the 650
  // checked below.
  for (size_t at = 0; at + AmrNbEncoder::kFrameSamples <= input.size(); at += AmrNbEncoder::kFrameSamples) {
    int n = encoder.encodeFrame(input.data() + at, frame);
    ASSERT_EQ(n, 13);
    EXPECT_EQ((frame[0] >> 3) & 15, 0) << "frame type 4.75 kbit/s";
    EXPECT_EQ(frame[0] & 0x83, 0) << "bit 7 and bits 1..0 clear";
    stream.insert(stream.end(), frame, frame + n);
  }
  EXPECT_EQ(stream.size(), 650u);

  // The decoder takes one 13-byte frame per call and yields 160 samples; the last argument 0 marks
  // every frame as good, and the handle must go back through Decoder_Interface_exit.
  void* decoder = Decoder_Interface_init();
  std::vector<int16_t> decoded;
  int16_t pcm[160];
  for (size_t at = 0; at < stream.size(); at += 13) {
    Decoder_Interface_Decode(decoder, stream.data() + at, pcm, 0);
    decoded.insert(decoded.end(), pcm, pcm + 160);
  }
  Decoder_Interface_exit(decoder);
  // Past the codec's start-up, the decoded level is that of the input (a speech codec is not exact).
  double in = rms(input.data() + 1600, 6400), out = rms(decoded.data() + 1600, 6400);
  EXPECT_GT(out, in * 0.5);
  EXPECT_LT(out, in * 2.0);
}

TEST(LameEncoder, monoAndStereoStreamsDecodeWithTheirRateChannelsAndLength) {
  struct Case {
    int rate;
    int channels;
  };
  testsupport::TempDir dir;
  for (Case c : {Case{44100, 1}, Case{48000, 2}, Case{22050, 1}}) {
    SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels));
    LameEncoder encoder;
    ASSERT_TRUE(encoder.open(c.rate, c.channels));
    // Samples are interleaved, so i / channels is the frame index and both stereo channels carry
    // the same sine.
    std::vector<float> samples(size_t(c.rate) * c.channels);  // one second
    for (size_t i = 0; i < samples.size(); ++i) {
      size_t frame = i / c.channels;
      samples[i] = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(frame) / c.rate));
    }
    std::vector<uint8_t> out(LameEncoder::kOutputBufferSize), stream;
    // Two half-second calls, then the flush.
    size_t half = size_t(c.rate) / 2;
    for (int part = 0; part < 2; ++part) {
      // The offset is in floats: half frames times channels, e.g. 24000 × 2 = 48000 for the 48 kHz
      // stereo case; 0 bytes back is allowed while the encoder buffers.
      int n = encoder.encode(samples.data() + part * half * c.channels, half, out.data(), out.size());
      ASSERT_GE(n, 0);
      stream.insert(stream.end(), out.begin(), out.begin() + n);
    }
    int n = encoder.flush(out.data(), out.size());
    // The flush must emit what the encoder still holds, so an empty flush fails the case.
    ASSERT_GT(n, 0);
    stream.insert(stream.end(), out.begin(), out.begin() + n);

    std::string path = (dir.path() / ("t" + std::to_string(c.rate) + ".mp3")).string();
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(stream.data(), 1, stream.size(), f);
    fclose(f);
    auto probe = audiofixtures::probe(path);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.codec.substr(0, 3), "mp3");
    EXPECT_EQ(probe.sampleRate, c.rate);
    EXPECT_EQ(probe.channels, c.channels);
    // Encoder delay, the padded last frame and the flush add at most three frames of 1152 samples.
    EXPECT_GE(probe.duration, 1.0);
    // At 44100 Hz the bound is 1 + 3456 / 44100, about 1.078 s; at 22050 Hz about 1.157 s.
    EXPECT_LT(probe.duration, 1.0 + 3 * 1152.0 / c.rate);
  }
}

TEST(LameEncoder, refusesChannelCountsItCannotEncodeAndCallsBeforeOpen) {
  LameEncoder encoder;
  uint8_t out[64];
  float sample = 0;
  EXPECT_EQ(encoder.encode(&sample, 1, out, sizeof out), -1);
  EXPECT_EQ(encoder.flush(out, sizeof out), -1);
  // Channel counts 0 and 3 are refused, and a refused open leaves the encoder closed.
  EXPECT_FALSE(encoder.open(44100, 0));
  EXPECT_FALSE(encoder.open(44100, 3));
  EXPECT_FALSE(encoder.isOpen());
}
