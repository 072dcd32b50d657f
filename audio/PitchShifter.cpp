/*
 * Runs the phase vocoder one sample at a time. pitchShiftSamples feeds inFIFO_ and returns samples
 * from outFIFO_. After every stepSize new inputs, processFrame windows and transforms the latest
 * fftFrameSize inputs, moves each bin by the factor, transforms back and overlap-adds into
 * outputAccum_. fftInPlace serves both directions, and hannWindow caches the window. All buffers
 * are sized for kMaxFrameLength, so smaller frames use only their first part.
 */
#include "audio/PitchShifter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr int64_t M = PitchShifter::kMaxFrameLength;
}

// fftWorksp_ holds interleaved complex values (2 x M floats). outputAccum_ is doubled so it can be
// shifted. The phase arrays hold one entry per bin, 0 to M/2.
PitchShifter::PitchShifter()
    : inFIFO_(M, 0.0f),
      outFIFO_(M, 0.0f),
      fftWorksp_(2 * M, 0.0f),
      lastPhase_(M / 2 + 1, 0.0f),
      sumPhase_(M / 2 + 1, 0.0f),
      outputAccum_(2 * M, 0.0f),
      anaFreq_(M, 0.0f),
      anaMagn_(M, 0.0f),
      synFreq_(M, 0.0f),
      synMagn_(M, 0.0f),
      window_(M, 0.0) {}

const double* PitchShifter::hannWindow(int64_t fftFrameSize) {
  if (windowSize_ != fftFrameSize) {
    for (int64_t k = 0; k < fftFrameSize; ++k)
      window_[size_t(k)] = -0.5 * std::cos(2.0 * M_PI * double(k) / double(fftFrameSize)) + 0.5;
    windowSize_ = fftFrameSize;
  }
  return window_.data();
}

bool PitchShifter::pitchShiftSamples(float pitchShift, int64_t numSampsToProcess, int64_t fftFrameSize, int64_t osamp,
                                     float sampleRate, const float* indata, float* outdata) {
  // A power of two has a single bit set: 1024 & 1023 is 0, while 1000 & 999 is not.
  const bool powerOfTwo = fftFrameSize >= 4 && (fftFrameSize & (fftFrameSize - 1)) == 0;
  if (!(pitchShift > 0) || !std::isfinite(pitchShift) || !powerOfTwo || fftFrameSize > M || osamp < 1 ||
      fftFrameSize % osamp != 0 || !(sampleRate > 0) || numSampsToProcess < 0 || (numSampsToProcess > 0 && (!indata || !outdata)))
    return false;
  // Example: frame 2048 with overlap 4 gives a step of 512 and a latency of 1536 samples.
  const int64_t stepSize = fftFrameSize / osamp;
  const int64_t inFifoLatency = fftFrameSize - stepSize;
  // rover_ is 0 only before the first call. After that it runs from the latency up to the frame
  // size.
  if (rover_ == 0) rover_ = inFifoLatency;

  for (int64_t i = 0; i < numSampsToProcess; ++i) {
    const float in = indata[i];  // read before writing: the two may be the same memory
    inFIFO_[size_t(rover_)] = in;
    outdata[i] = outFIFO_[size_t(rover_ - inFifoLatency)];
    ++rover_;
    if (rover_ >= fftFrameSize) {
      rover_ = inFifoLatency;
      processFrame(pitchShift, fftFrameSize, osamp, sampleRate);
    }
  }
  return true;
}

void PitchShifter::processFrame(float pitchShift, int64_t fftFrameSize, int64_t osamp, float sampleRate) {
  const int64_t fftFrameSize2 = fftFrameSize / 2;
  const int64_t stepSize = fftFrameSize / osamp;
  const int64_t inFifoLatency = fftFrameSize - stepSize;
  // Example: 44100 Hz over 2048 gives about 21.5 Hz per bin. expct is the phase a bin centre
  // advances in one step, pi/2 with overlap 4.
  const double freqPerBin = double(sampleRate) / double(fftFrameSize);
  const double expct = 2.0 * M_PI * double(stepSize) / double(fftFrameSize);
  const double* window = hannWindow(fftFrameSize);

  for (int64_t k = 0; k < fftFrameSize; ++k) {
    fftWorksp_[size_t(2 * k)] = float(inFIFO_[size_t(k)] * window[k]);
    fftWorksp_[size_t(2 * k + 1)] = 0.0f;
  }
  fftInPlace(fftWorksp_.data(), fftFrameSize, -1);

  for (int64_t k = 0; k <= fftFrameSize2; ++k) {
    const double real = fftWorksp_[size_t(2 * k)], imag = fftWorksp_[size_t(2 * k + 1)];
    const double magn = 2.0 * std::sqrt(real * real + imag * imag);
    const double phase = std::atan2(imag, real);
    double tmp = phase - lastPhase_[size_t(k)];
    lastPhase_[size_t(k)] = float(phase);
    tmp -= double(k) * expct;
    // Rounds tmp/pi to an even count so the deviation wraps into about -pi..pi. For 3.5 pi, 3 is
    // raised to 4, leaving -0.5 pi; for -3.5 pi, -3 becomes -4, leaving 0.5 pi.
    int64_t qpd = int64_t(tmp / M_PI);
    if (qpd >= 0) qpd += qpd & 1;
    else qpd -= qpd & 1;
    tmp -= M_PI * double(qpd);
    tmp = double(osamp) * tmp / (2.0 * M_PI);
    tmp = double(k) * freqPerBin + tmp * freqPerBin;
    anaMagn_[size_t(k)] = float(magn);
    anaFreq_[size_t(k)] = float(tmp);
  }

  std::fill(synMagn_.begin(), synMagn_.begin() + fftFrameSize, 0.0f);
  std::fill(synFreq_.begin(), synFreq_.begin() + fftFrameSize, 0.0f);
  for (int64_t k = 0; k <= fftFrameSize2; ++k) {
    // Truncated. With factor 2, bin k lands on 2k, so bins above N/4 pass N/2 and are dropped.
    // With factor 0.5, two bins share an index: their magnitudes add and the later frequency wins.
    const int64_t index = int64_t(double(k) * double(pitchShift));
    if (index <= fftFrameSize2) {
      synMagn_[size_t(index)] += anaMagn_[size_t(k)];
      synFreq_[size_t(index)] = float(double(anaFreq_[size_t(k)]) * double(pitchShift));
    }
  }

  for (int64_t k = 0; k <= fftFrameSize2; ++k) {
    const double magn = synMagn_[size_t(k)];
    double tmp = synFreq_[size_t(k)];
    // Reverses the analysis: frequency becomes bin deviation, then the phase advance for one step,
    // which is summed per bin in sumPhase_.
    tmp -= double(k) * freqPerBin;
    tmp /= freqPerBin;
    tmp = 2.0 * M_PI * tmp / double(osamp);
    tmp += double(k) * expct;
    sumPhase_[size_t(k)] = float(double(sumPhase_[size_t(k)]) + tmp);
    const double phase = sumPhase_[size_t(k)];
    fftWorksp_[size_t(2 * k)] = float(magn * std::cos(phase));
    fftWorksp_[size_t(2 * k + 1)] = float(magn * std::sin(phase));
  }
  // Clears the negative-frequency half before the inverse transform.
  for (int64_t k = fftFrameSize + 2; k < 2 * fftFrameSize; ++k) fftWorksp_[size_t(k)] = 0.0f;
  fftInPlace(fftWorksp_.data(), fftFrameSize, 1);

  for (int64_t k = 0; k < fftFrameSize; ++k) {
    // The window is applied again, and the sum is divided by N/2 x osamp, because fftInPlace
    // leaves the transform unscaled.
    outputAccum_[size_t(k)] = float(double(outputAccum_[size_t(k)]) +
                                    2.0 * window[k] * fftWorksp_[size_t(2 * k)] / (double(fftFrameSize2) * double(osamp)));
  }
  std::copy(outputAccum_.begin(), outputAccum_.begin() + stepSize, outFIFO_.begin());
  // Shifts the accumulator by one step. Positions from fftFrameSize on are never accumulated into,
  // so the values shifted in are zero.
  std::memmove(outputAccum_.data(), outputAccum_.data() + stepSize, size_t(fftFrameSize) * sizeof(float));
  std::memmove(inFIFO_.data(), inFIFO_.data() + stepSize, size_t(inFifoLatency) * sizeof(float));
}

void PitchShifter::fftInPlace(float* fftBuffer, int64_t fftFrameSize, int64_t sign) {
  // Bit-reversal permutation. i and j count floats, so they step by 2 over complex pairs.
  for (int64_t i = 2; i < 2 * fftFrameSize - 2; i += 2) {
    int64_t j = 0;
    for (int64_t bitm = 2; bitm < 2 * fftFrameSize; bitm <<= 1) {
      if (i & bitm) ++j;
      j <<= 1;
    }
    if (i < j) {
      std::swap(fftBuffer[i], fftBuffer[j]);
      std::swap(fftBuffer[i + 1], fftBuffer[j + 1]);
    }
  }
  const int64_t stages = int64_t(std::lround(std::log(double(fftFrameSize)) / std::log(2.0)));
  for (int64_t k = 0, le = 2; k < stages; ++k) {
    le <<= 1;
    const int64_t le2 = le >> 1;
    float ur = 1.0f, ui = 0.0f;
    const double arg = M_PI / double(le2 >> 1);
    // sign sets the direction. The twiddle ur + i ui advances by multiplying with wr + i wi, with
    // no cos or sin call per step.
    const float wr = float(std::cos(arg)), wi = float(double(sign) * std::sin(arg));
    for (int64_t j = 0; j < le2; j += 2) {
      for (int64_t i = j; i < 2 * fftFrameSize; i += le) {
        float* p1r = fftBuffer + i;
        float* p2r = p1r + le2;
        const float tr = p2r[0] * ur - p2r[1] * ui;
        const float ti = p2r[0] * ui + p2r[1] * ur;
        p2r[0] = p1r[0] - tr;
        p2r[1] = p1r[1] - ti;
        p1r[0] += tr;
        p1r[1] += ti;
      }
      const float tr = ur * wr - ui * wi;
      ui = ur * wi + ui * wr;
      ur = tr;
    }
  }
}
