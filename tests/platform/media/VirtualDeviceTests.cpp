// The virtual devices: pacing by the virtual clock, the scripted microphone and the counting sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioDevice.h"
#include "platform/media/VirtualInputDevice.h"
#include "platform/media/VirtualOutputDevice.h"
#include "tests/support/TestSupport.h"

namespace {

class VirtualDevices : public testing::Test {
 protected:
  // Each test picks its input through the static setSource, so resetForTesting runs after every
  // test to keep one test's source from reaching the next.
  void TearDown() override { VirtualInputDevice::resetForTesting(); }
};

TEST_F(VirtualDevices, TestsSelectTheVirtualBackend) {
  EXPECT_EQ(AudioDevice::backend(), AudioDevice::Backend::Virtual);
  EXPECT_NE(std::dynamic_pointer_cast<VirtualInputDevice>(AudioDevice::newInput()), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<VirtualOutputDevice>(AudioDevice::newOutput()), nullptr);
}

TEST_F(VirtualDevices, InputCapturesExactlyTheRunningTimeAndStandsStillWhilePaused) {
  VirtualInputDevice::setSource(VirtualInputSource::tone(1000, 0.5));
  VirtualInputDevice input;
  size_t frames = 0, calls = 0;
  ASSERT_TRUE(input.open(44100, 2, [&](const float*, size_t n) {
    frames += n;
    ++calls;
  }));
  // At 44100 Hz a fragment is 441 frames, a hundredth of a second, so one virtual second should
  // give exactly 100 callbacks.
  EXPECT_EQ(input.fragmentFrames(), 441u);
  ASSERT_TRUE(input.start());
  RunLoop::main().advance(1.0);
  EXPECT_EQ(frames, 44100u);
  EXPECT_EQ(calls, 100u);
  input.pause();
  // While paused, half a second of clock passes and no frames are delivered.
  RunLoop::main().advance(0.5);
  EXPECT_EQ(frames, 44100u);
  input.start();
  // Started again, 0.25 s adds 44100 × 0.25 = 11025 frames, which is 25 fragments of 441.
  RunLoop::main().advance(0.25);
  EXPECT_EQ(frames, 44100u + 11025u);
  input.close();
  // After close, advancing the clock must deliver nothing more.
  RunLoop::main().advance(0.5);
  EXPECT_EQ(frames, 44100u + 11025u);
}

TEST_F(VirtualDevices, ToneFollowsTheScriptedLevels) {
  VirtualInputSource source = VirtualInputSource::tone(500, 0.8);
  // Each pair is a time in seconds and a level; the peaks below show the level holding as a step
  // until the next point: exactly 0 up to fragment 49, 0.8 from 50 and 0.1 from 100.
  source.levels = {{0.0, 0.0}, {0.5, 0.8}, {1.0, 0.1}};
  VirtualInputDevice::setSource(source);
  VirtualInputDevice input;
  std::vector<float> peaks;  // per 10 ms fragment
  ASSERT_TRUE(input.open(8000, 1, [&](const float* s, size_t n) {
    float peak = 0;
    for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(s[i]));
    peaks.push_back(peak);
  }));
  input.start();
  RunLoop::main().advance(1.5);
  // 8000 Hz gives 80-frame fragments, so 1.5 s is 150 of them.
  ASSERT_EQ(peaks.size(), 150u);
  EXPECT_EQ(peaks[0], 0.0f);
  EXPECT_EQ(peaks[49], 0.0f);
  EXPECT_NEAR(peaks[50], 0.8f, 0.01f);
  EXPECT_NEAR(peaks[99], 0.8f, 0.01f);
  EXPECT_NEAR(peaks[100], 0.1f, 0.01f);
}

TEST_F(VirtualDevices, SinkCountsRenderedFramesAndKeepsTheRecentOnes) {
  auto sink = std::make_shared<VirtualOutputDevice>();
  uint64_t supplied = 0;
  const uint64_t available = 4000;  // the source runs dry after 4000 frames
  ASSERT_TRUE(sink->open(8000, 2, [&](float* out, size_t frames) {
    // The callback returns how many frames it wrote; after 4000 it returns 0, so framesPulled
    // counts the 8000 asked for while rendered and audible stay at 4000.
    size_t n = std::min<uint64_t>(frames, available - supplied);
    // Frame i holds i + 1 on both channels, so the kept samples run from 1.0 to 4000.0.
    for (size_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = float(supplied + i + 1);
    supplied += n;
    return n;
  }));
  EXPECT_EQ(VirtualOutputDevice::lastOpened(), sink);
  sink->start();
  RunLoop::main().advance(1.0);
  EXPECT_EQ(sink->framesPulled(), 8000u);
  EXPECT_EQ(sink->framesRendered(), 4000u);
  EXPECT_EQ(sink->framesAudible(), 4000u);
  auto recent = sink->recentSamples();
  ASSERT_EQ(recent.size(), 8000u);  // 4000 stereo frames
  EXPECT_EQ(recent.front(), 1.0f);
  EXPECT_EQ(recent.back(), 4000.0f);
}

TEST_F(VirtualDevices, DeviceThreadDeliversOffTheMainThreadAndStopWaitsForIt) {
  VirtualInputSource source = VirtualInputSource::tone(440, 0.5);
  source.deviceThread = true;
  VirtualInputDevice::setSource(source);
  VirtualInputDevice input;
  // Delivery happens on the device thread, so the counters are atomic.
  std::atomic<size_t> frames{0};
  std::atomic<bool> onMain{false};
  ASSERT_TRUE(input.open(48000, 1, [&](const float*, size_t n) {
    if (RunLoop::main().isMainThread()) onMain = true;
    frames += n;
  }));
  input.start();
  // Up to 100 steps of 10 ms, stopping early once a second's worth arrived; runUntil then waits up
  // to 5 s for the thread to catch up.
  for (int i = 0; i < 100 && frames < 48000; ++i) {
    RunLoop::main().advance(0.01);
  }
  RunLoop::main().runUntil([&] { return frames.load() == 48000; }, 5.0);
  input.stop();
  size_t atStop = frames;
  // After stop, more clock time must add no frames.
  RunLoop::main().advance(0.5);
  EXPECT_EQ(frames.load(), atStop);
  EXPECT_EQ(atStop, 48000u);
  EXPECT_FALSE(onMain.load());
}

TEST_F(VirtualDevices, FileSourcePlaysTheFileThenSilence) {
  testsupport::TempDir dir;
  std::vector<int16_t> samples(4000);
  // 4000 samples at 8000 Hz is half a second, cycling through values 0 to 9900.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i % 100) * 100);
  testsupport::writeFile(dir / "voice.wav", testsupport::pcmWav(8000, 1, samples));
  VirtualInputDevice::setSource(VirtualInputSource::file((dir / "voice.wav").string()));
  VirtualInputDevice input;
  std::vector<float> got;
  ASSERT_TRUE(input.open(8000, 1, [&](const float* s, size_t n) { got.insert(got.end(), s, s + n); }));
  input.start();
  RunLoop::main().advance(1.0);
  ASSERT_EQ(got.size(), 8000u);
  // Samples are scaled by 1/32768, so sample 57 (5700) reads about 0.174.
  for (size_t i : {size_t(0), size_t(57), size_t(3999)}) EXPECT_NEAR(got[i], samples[i] / 32768.0f, 1e-4) << i;
  EXPECT_TRUE(std::all_of(got.begin() + 4000, got.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(VirtualDevices, MissingFileSourceRecordsSilence) {
  VirtualInputDevice::setSource(VirtualInputSource::file("/nonexistent/voice.wav"));
  VirtualInputDevice input;
  // Starting at 1 means a callback that never ran fails the check; each callback overwrites peak,
  // so only the last fragment is judged.
  float peak = 1;
  size_t frames = 0;
  ASSERT_TRUE(input.open(8000, 1, [&](const float* s, size_t n) {
    peak = 0;
    for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(s[i]));
    frames += n;
  }));
  input.start();
  RunLoop::main().advance(0.1);
  // 0.1 s at 8000 Hz is 800 frames.
  EXPECT_EQ(frames, 800u);
  EXPECT_EQ(peak, 0.0f);
}

}  // namespace
