// The output audio queue on the counting sink: order of play, buffer returns, sample time, pause,
// a stop that plays out, meters, and play rate with time-pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioQueue.h"
#include "platform/media/VirtualOutputDevice.h"

namespace {

// The AMR player's description: 8 kHz mono signed 16-bit.
AudioStreamBasicDescription amrPcm() {
  // Builds the format every fixture queue uses: 8000 frames a second, one 16-bit channel, so each
  // frame and packet is 2 bytes and 1600 frames last 0.2 s; the timings in the tests below rest on
  // these numbers.
  AudioStreamBasicDescription f;
  f.mSampleRate = 8000;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  f.mBytesPerPacket = f.mBytesPerFrame = 2;
  f.mFramesPerPacket = 1;
  f.mChannelsPerFrame = 1;
  f.mBitsPerChannel = 16;
  return f;
}

// Collects buffers in the order the output callback hands them back, so tests can compare them
// with the enqueue order and count the returns.
struct Returns {
  std::vector<AudioQueueBufferRef> buffers;
};

// Receives &returns_ as user data from create(); it only records the returned buffer and never
// re-enqueues it, so playback runs dry once the queued buffers are used up.
void outputCallback(void* user, AudioQueueRef, AudioQueueBufferRef buffer) {
  static_cast<Returns*>(user)->buffers.push_back(buffer);
}

class OutputQueue : public testing::Test {
 protected:
  // Disposes immediately if a test left a queue; the play-rate test disposes its own and nulls
  // queue_ so this does not dispose it twice.
  void TearDown() override {
    if (queue_) AudioQueueDispose(queue_, true);
  }
  void create() {
    auto f = amrPcm();
    ASSERT_EQ(AudioQueueNewOutput(&f, outputCallback, &returns_, nullptr, nullptr, 0, &queue_), noErr);
  }
  // Enqueues a buffer of `frames` samples made by `sample(index)`, indices continuing across calls.
  AudioQueueBufferRef enqueue(size_t frames, const std::function<int16_t(size_t)>& sample) {
    // Allocates frames*2 bytes because each mono 16-bit frame is 2 bytes; next_ carries the sample
    // index across calls, so enqueue(1600) then enqueue(800) fill indices 0–1599 and 1600–2399 as
    // one continuous ramp or sine.
    AudioQueueBufferRef b = nullptr;
    EXPECT_EQ(AudioQueueAllocateBuffer(queue_, uint32_t(frames * 2), &b), noErr);
    auto* data = static_cast<int16_t*>(b->mAudioData);
    for (size_t i = 0; i < frames; ++i) data[i] = sample(next_++);
    // The byte size must be set before enqueueing; a buffer whose byte size is never set is
    // refused, as EmptyBuffersAreRefused expects.
    b->mAudioDataByteSize = uint32_t(frames * 2);
    EXPECT_EQ(AudioQueueEnqueueBuffer(queue_, b, 0, nullptr), noErr);
    return b;
  }
  double sampleTime() {
    AudioTimeStamp t;
    // The sample time counts source frames consumed, which the play-rate test expects to be
    // independent of the rate.
    EXPECT_EQ(AudioQueueGetCurrentTime(queue_, nullptr, &t, nullptr), noErr);
    return t.mSampleTime;
  }
  static int16_t sine(size_t i, double hz, double amplitude) {
    // Scales to the 16-bit range, so amplitude 0.5 peaks near 16384; dividing by 8000 matches the
    // format's sample rate so hz is in cycles per second.
    return int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * double(i) / 8000.0)));
  }

  AudioQueueRef queue_ = nullptr;
  Returns returns_;
  // Index of the next generated sample; cleared when a test builds a fresh queue on the same
  // fixture.
  size_t next_ = 0;
};

TEST_F(OutputQueue, PlaysEnqueuedBuffersInOrderAndReturnsEachOnceUsedUp) {
  create();
  auto ramp = [](size_t i) { return int16_t(i % 20000); };
  // The three buffers total 4000 frames: a and b are 1600 frames, or 0.2 s each at 8000 Hz, and c
  // is 800 frames, or 0.1 s, so all three are used up after 0.5 s of playback.
  AudioQueueBufferRef a = enqueue(1600, ramp), b = enqueue(1600, ramp), c = enqueue(800, ramp);
  ASSERT_EQ(AudioQueueStart(queue_, nullptr), noErr);
  auto sink = VirtualOutputDevice::lastOpened();
  ASSERT_NE(sink, nullptr);
  // After 0.2 s exactly 1600 frames have played, so only a has been used up and returned.
  RunLoop::main().advance(0.2);
  EXPECT_EQ(returns_.buffers, std::vector<AudioQueueBufferRef>({a}));
  RunLoop::main().advance(0.5);
  EXPECT_EQ(returns_.buffers, std::vector<AudioQueueBufferRef>({a, b, c}));
  EXPECT_EQ(sink->framesRendered(), 4000u);
  EXPECT_EQ(sampleTime(), 4000.0);
  auto played = sink->recentSamples();
  ASSERT_EQ(played.size(), 4000u);
  // The sink reports floats equal to the 16-bit value divided by 32768; the first and last samples
  // of a plus the step into b and the last of c confirm order and continuity, e.g. played[1600]
  // equals ramp(1600).
  for (size_t i : {size_t(0), size_t(1599), size_t(1600), size_t(3999)})
    EXPECT_FLOAT_EQ(played[i], float(ramp(i)) / 32768.0f) << i;
  // Dry: silence is pulled, nothing more is rendered or counted.
  RunLoop::main().advance(0.5);
  EXPECT_EQ(sink->framesRendered(), 4000u);
  EXPECT_EQ(sampleTime(), 4000.0);
}

TEST_F(OutputQueue, PauseHoldsThePlaceAndTheSampleTime) {
  create();
  enqueue(8000, [](size_t i) { return sine(i, 440, 0.5); });
  AudioQueueStart(queue_, nullptr);
  auto sink = VirtualOutputDevice::lastOpened();
  // 0.3 s at 8000 Hz is 2400 frames; the following second of pause must add none to the sample
  // time or the sink.
  RunLoop::main().advance(0.3);
  AudioQueuePause(queue_);
  RunLoop::main().advance(1.0);
  EXPECT_EQ(sampleTime(), 2400.0);
  EXPECT_EQ(sink->framesRendered(), 2400u);
  AudioQueueStart(queue_, nullptr);
  // The remaining 5600 frames need 0.7 s, so one more second finishes the only buffer, which is
  // returned exactly once.
  RunLoop::main().advance(1.0);
  EXPECT_EQ(sampleTime(), 8000.0);
  EXPECT_EQ(returns_.buffers.size(), 1u);
}

TEST_F(OutputQueue, StopThatIsNotImmediatePlaysOutFirstAndResetReturnsNothing) {
  create();
  enqueue(1600, [](size_t) { return int16_t(1000); });
  enqueue(1600, [](size_t) { return int16_t(1000); });
  AudioQueueStart(queue_, nullptr);
  // A non-immediate stop keeps the queue running until the queued audio plays out: 3200 frames
  // take 0.4 s, within the 0.5 s advanced next.
  ASSERT_EQ(AudioQueueStop(queue_, false), noErr);
  uint32_t running = 0, size = sizeof running;
  AudioQueueGetProperty(queue_, kAudioQueueProperty_IsRunning, &running, &size);
  EXPECT_EQ(running, 1u);
  RunLoop::main().advance(0.5);
  AudioQueueGetProperty(queue_, kAudioQueueProperty_IsRunning, &running, &size);
  EXPECT_EQ(running, 0u);
  EXPECT_EQ(returns_.buffers.size(), 2u);
  EXPECT_EQ(sampleTime(), 3200.0);

  // Reset: buffers queued after a restart come back without a callback.
  AudioQueueBufferRef more = enqueue(1600, [](size_t) { return int16_t(1000); });
  // After the restart 0.1 s plays 800 of the 1600 frames, so the buffer is still queued when the
  // reset comes.
  AudioQueueStart(queue_, nullptr);
  RunLoop::main().advance(0.1);
  ASSERT_EQ(AudioQueueReset(queue_), noErr);
  RunLoop::main().advance(0.5);
  // Reset drops the queued buffer without invoking the callback, so the count stays at the earlier
  // two and the buffer can then be freed directly.
  EXPECT_EQ(returns_.buffers.size(), 2u);
  EXPECT_EQ(AudioQueueFreeBuffer(queue_, more), noErr);
}

TEST_F(OutputQueue, EmptyBuffersAreRefused) {
  create();
  AudioQueueBufferRef b = nullptr;
  // mAudioDataByteSize is never set, so the buffer carries no audio and enqueueing it must fail.
  AudioQueueAllocateBuffer(queue_, 320, &b);
  EXPECT_EQ(AudioQueueEnqueueBuffer(queue_, b, 0, nullptr), kAudioQueueErr_BufferEmpty);
}

TEST_F(OutputQueue, MetersShowWhatIsPlaying) {
  create();
  enqueue(8000, [](size_t i) { return sine(i, 500, 0.5); });
  uint32_t on = 1;
  AudioQueueSetProperty(queue_, kAudioQueueProperty_EnableLevelMetering, &on, sizeof on);
  AudioQueueStart(queue_, nullptr);
  RunLoop::main().advance(0.5);
  AudioQueueLevelMeterState m{};
  uint32_t size = sizeof m;
  ASSERT_EQ(AudioQueueGetProperty(queue_, kAudioQueueProperty_CurrentLevelMeterDB, &m, &size), noErr);
  // A 0.5 amplitude sine peaks at 20·log10(0.5) ≈ −6.0 dB and its RMS, peak/√2 ≈ 0.354, is ≈ −9.0
  // dB; each is allowed half a decibel.
  EXPECT_NEAR(m.mPeakPower, 20 * std::log10(0.5), 0.5);
  EXPECT_NEAR(m.mAveragePower, 20 * std::log10(0.5 / std::sqrt(2.0)), 0.5);
}

// Counts rising zero crossings per second of interleaved mono samples.
double frequencyOf(const std::vector<float>& samples, double rate) {
  // Frequency is rising crossings times rate over sample count: 400 Hz over 2000 samples at 8000
  // Hz spans 0.25 s with about 100 upward crossings, giving 100·8000/2000 = 400.
  int crossings = 0;
  for (size_t i = 1; i < samples.size(); ++i)
    if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
  return crossings * rate / double(samples.size());
}

TEST_F(OutputQueue, PlayRateWithTimePitchChangesTheSpeedAndKeepsThePitch) {
  struct Case {
    float rate;
    double expectedSeconds;
  } cases[] = {{2.0f, 1.0}, {0.5f, 4.0}, {1.0f, 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    // Each case reuses the fixture, so the returns and sample index are cleared before a fresh
    // queue is made.
    returns_ = {};
    next_ = 0;
    create();
    uint32_t on = 1;
    ASSERT_EQ(AudioQueueSetProperty(queue_, kAudioQueueProperty_EnableTimePitch, &on, sizeof on), noErr);
    ASSERT_EQ(AudioQueueSetParameter(queue_, kAudioQueueParam_PlayRate, c.rate), noErr);
    for (int i = 0; i < 10; ++i) enqueue(1600, [](size_t n) { return sine(n, 400, 0.5); });  // 2 s
    AudioQueueStart(queue_, nullptr);
    auto sink = VirtualOutputDevice::lastOpened();
    RunLoop::main().advance(5.0);
    EXPECT_EQ(returns_.buffers.size(), 10u);
    double played = double(sink->framesRendered()) / 8000.0;
    // Output length comes from frames rendered at 8000 Hz and must lie within 5% of the expected
    // seconds.
    EXPECT_NEAR(played, c.expectedSeconds, c.expectedSeconds * 0.05);
    EXPECT_EQ(sampleTime(), 16000.0);  // the source frames, whatever the rate
    auto recent = sink->recentSamples();
    // Uses the second quarter of the recent samples, away from both ends, and requires the 400 Hz
    // tone within 12 Hz, so a changed speed must leave the pitch alone.
    std::vector<float> middle(recent.begin() + recent.size() / 4, recent.begin() + recent.size() / 2);
    EXPECT_NEAR(frequencyOf(middle, 8000), 400.0, 12.0);
    // Disposed here and nulled so the next create() starts clean and TearDown skips it.
    AudioQueueDispose(queue_, true);
    queue_ = nullptr;
  }
}

TEST_F(OutputQueue, PlayRateOutsideTheRangeIsRefused) {
  create();
  // 0.49 and 2.01 sit just outside the 0.5 and 2.0 used above; zero, negative and NaN rates are
  // refused as well.
  for (float bad : {0.0f, 0.49f, 2.01f, -1.0f, NAN}) {
    EXPECT_EQ(AudioQueueSetParameter(queue_, kAudioQueueParam_PlayRate, bad), kAudioQueueErr_InvalidParameter) << bad;
  }
  float rate = 0;
  // Refused rates leave the default of 1.0 in place.
  AudioQueueGetParameter(queue_, kAudioQueueParam_PlayRate, &rate);
  EXPECT_EQ(rate, 1.0f);
}

}  // namespace
