// The phase-vocoder pitch shifter: its transform, its one-frame delay and unity gain shape at a
// factor of 1, the frequency it moves a tone to, independence from buffer boundaries and from
// other instances, and the arguments it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "audio/PitchShifter.h"

namespace {

// Frame size and overlap passed to every call below.
constexpr int64_t N = 2048, O = 4;
constexpr float kRate = 44100;

std::vector<float> sine(size_t count, double frequency, double amplitude = 0.5, double rate = kRate) {
  std::vector<float> s(count);
  for (size_t i = 0; i < count; ++i) s[i] = float(amplitude * std::sin(2 * M_PI * frequency * double(i) / rate));
  return s;
}

// Frequency of the strongest DFT bin below 2.7 kHz of s[from, from + length), refined by
// parabolic interpolation.
double dominantFrequency(const std::vector<float>& s, size_t from, size_t length, double rate = kRate) {
  // length / 16 bins: for 4N = 8192 samples at 44100 Hz, 512 bins of about 5.38 Hz each, up to
  // about 2.7 kHz; bin 0 is skipped.
  std::vector<double> power(length / 16);
  for (size_t k = 1; k < power.size(); ++k) {
    std::complex<double> sum;
    for (size_t n = 0; n < length; ++n) sum += double(s[from + n]) * std::polar(1.0, -2 * M_PI * double(k * n) / double(length));
    power[k] = std::abs(sum);
  }
  size_t best = 1;
  // Stops one bin short so best + 1 exists for the interpolation.
  for (size_t k = 2; k + 1 < power.size(); ++k)
    if (power[k] > power[best]) best = k;
  double a = power[best - 1], b = power[best], c = power[best + 1];
  // Vertex of the parabola through the three powers, an offset of at most half a bin from `best`.
  double shift = 0.5 * (a - c) / (a - 2 * b + c);
  return (double(best) + shift) * rate / double(length);
}

TEST(PitchShifterTest, TheTransformMatchesTheDiscreteFourierTransformAndInvertsUnscaled) {
  constexpr int64_t n = 16;
  // 16 complex values stored interleaved as real, imaginary.
  std::vector<float> data(2 * n);
  for (int64_t i = 0; i < n; ++i) {
    data[2 * i] = float(std::sin(0.7 * double(i)) + 0.25 * double(i % 3));
    data[2 * i + 1] = float(std::cos(1.3 * double(i)));
  }
  const std::vector<float> input = data;
  // Sign -1 must match the e^(-i…) sum computed below for each bin k.
  PitchShifter::fftInPlace(data.data(), n, -1);
  for (int64_t k = 0; k < n; ++k) {
    std::complex<double> sum;
    for (int64_t t = 0; t < n; ++t)
      sum += std::complex<double>(input[2 * t], input[2 * t + 1]) * std::polar(1.0, -2 * M_PI * double(k * t) / double(n));
    EXPECT_NEAR(data[2 * k], sum.real(), 1e-4) << k;
    EXPECT_NEAR(data[2 * k + 1], sum.imag(), 1e-4) << k;
  }
  PitchShifter::fftInPlace(data.data(), n, 1);
  // The inverse is unscaled, so the round trip gives the input times n = 16.
  for (size_t i = 0; i < data.size(); ++i) EXPECT_NEAR(data[i], input[i] * n, 1e-3) << i;
}

TEST(PitchShifterTest, AFactorOfOneDelaysByOneFrameAndScalesByOneAndAHalf) {
  auto in = sine(8 * N, 1000);
  std::vector<float> out(in.size());
  PitchShifter shifter;
  ASSERT_TRUE(shifter.pitchShiftSamples(1.0f, int64_t(in.size()), N, O, kRate, in.data(), out.data()));
  // The first frame of 2048 samples is near silence: the shifter's one-frame delay.
  for (int64_t i = 0; i < N; ++i) ASSERT_NEAR(out[size_t(i)], 0.0f, 0.005) << i;  // silence but for the onset's leakage
  // From 3N on, every 97th sample equals the input N samples earlier times 1.5.
  for (size_t i = 3 * N; i < in.size(); i += 97) EXPECT_NEAR(out[i], 1.5f * in[i - N], 0.01) << i;
}

TEST(PitchShifterTest, AToneMovesByTheFactor) {
  for (float factor : {1.25f, 0.75f, 1.5f}) {
    SCOPED_TRACE(factor);
    auto in = sine(16 * N, 440);
    PitchShifter shifter;
    // In place: the output overwrites the input.
    ASSERT_TRUE(shifter.pitchShiftSamples(factor, int64_t(in.size()), N, O, kRate, in.data(), in.data()));
    // Measured over 6N..10N, past the start-up; within 1%, e.g. 550 ± 5.5 Hz at a factor of 1.25.
    EXPECT_NEAR(dominantFrequency(in, 6 * N, 4 * N), 440.0 * factor, 440.0 * factor * 0.01);
  }
}

TEST(PitchShifterTest, BufferBoundariesInstancesAndInPlaceUseDoNotChangeTheResult) {
  auto in = sine(6 * N, 700);
  std::vector<float> whole(in.size());
  PitchShifter once;
  ASSERT_TRUE(once.pitchShiftSamples(1.25f, int64_t(in.size()), N, O, kRate, in.data(), whole.data()));

  // In pieces of 1024, 300, 1 and the rest, in place, on a second instance.
  std::vector<float> pieces = in;
  PitchShifter chunked;
  size_t at = 0;
  // State carries across calls: after 1024, 1024, 300 and 1 samples, the rest is 12288 − 2349 =
  // 9939.
  for (size_t n : {size_t(1024), size_t(1024), size_t(300), size_t(1)}) {
    ASSERT_TRUE(chunked.pitchShiftSamples(1.25f, int64_t(n), N, O, kRate, pieces.data() + at, pieces.data() + at));
    at += n;
  }
  ASSERT_TRUE(chunked.pitchShiftSamples(1.25f, int64_t(in.size() - at), N, O, kRate, pieces.data() + at, pieces.data() + at));
  // Exact float equality: splitting the input must not change a single sample.
  for (size_t i = 0; i < in.size(); ++i) ASSERT_FLOAT_EQ(pieces[i], whole[i]) << i;
}

TEST(PitchShifterTest, ArgumentsItCannotUseAreRefusedAndNothingIsWritten) {
  // Each case changes one argument from a set the other tests accept (factor 1.25, N, O, kRate).
  struct Case { float factor; int64_t frame, overlap; float rate; } cases[] = {
      {0.0f, N, O, kRate}, {-1.25f, N, O, kRate}, {NAN, N, O, kRate}, {1.25f, 3000, O, kRate},
      {1.25f, 16384, O, kRate}, {1.25f, N, 3, kRate}, {1.25f, N, 0, kRate}, {1.25f, N, O, 0.0f}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.factor << " " << c.frame << " " << c.overlap << " " << c.rate);
    // The output is prefilled with 7 so any write by a refused call shows at either end.
    std::vector<float> in(4096, 0.25f), out(4096, 7.0f);
    PitchShifter shifter;
    EXPECT_FALSE(shifter.pitchShiftSamples(c.factor, 4096, c.frame, c.overlap, c.rate, in.data(), out.data()));
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(out[4095], 7.0f);
  }
}

}  // namespace
