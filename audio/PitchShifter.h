#pragma once
// A short-time Fourier phase vocoder that changes the pitch of a mono float signal and keeps its
// length: overlapping Hann-windowed frames, every bin moved by the pitch factor with its true
// frequency estimated from the phase advance, overlap-added back. The output lags the input by
// one frame (N samples) and the number of samples stays the same.
//
// Each instance keeps its own state (FIFOs, phases, accumulator), so one channel of one job uses
// one shifter and nothing is carried from one job into the next.
//
// Threads: one thread at a time. All memory is taken at construction; pitchShiftSamples allocates
// nothing.
#include <cstdint>
#include <vector>

class PitchShifter {
 public:
  static constexpr int64_t kMaxFrameLength = 8192;

  PitchShifter();

  // Shifts `numSampsToProcess` samples of `indata` into `outdata` (they may be the same memory).
  // fftFrameSize: a power of two up to kMaxFrameLength; osamp: the overlap factor, dividing it.
  // False (nothing written) for a factor that is not above 0 or a frame size or overlap it cannot use.
  bool pitchShiftSamples(float pitchShift, int64_t numSampsToProcess, int64_t fftFrameSize, int64_t osamp,
                         float sampleRate, const float* indata, float* outdata);

  // Radix-2 decimation-in-time FFT of `fftFrameSize` interleaved complex values, unscaled.
  // sign -1: forward; +1: inverse.
  static void fftInPlace(float* fftBuffer, int64_t fftFrameSize, int64_t sign);

 private:
  void processFrame(float pitchShift, int64_t frameSize, int64_t osamp, float sampleRate);
  // The Hann window for `fftFrameSize`, recomputed only when the frame size changes.
  const double* hannWindow(int64_t fftFrameSize);

  std::vector<float> inFIFO_, outFIFO_, fftWorksp_, lastPhase_, sumPhase_, outputAccum_;
  std::vector<float> anaFreq_, anaMagn_, synFreq_, synMagn_;
  std::vector<double> window_;
  int64_t windowSize_ = 0;
  int64_t rover_ = 0;
};
