// The input audio queue on the virtual microphone and the virtual clock: buffer hand-over, the
// partial buffer at stop, sample time, meters, reset, dispose, and every stream description the
// recorders ask for, read back through libavformat. And on a private sound server: the events an
// input tells its owner.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioQueue.h"
#include "platform/media/AudioQueueEncoder.h"
#include "platform/media/PulseAudioDevices.h"
#include "platform/media/VirtualInputDevice.h"
#include "tests/support/ChildResult.h"
#include "tests/support/PulseServer.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace {

struct Delivery {
  std::vector<uint8_t> bytes;
  std::vector<AudioStreamPacketDescription> descriptions;
  uint32_t packets = 0;
  double sampleTime = 0;
  AudioQueueLevelMeterState meter{-1, -1};  // what the callback read of the meter (while metering)
};

// What the callback saw; optionally re-enqueues the buffer like the recorder does.
struct Capture {
  std::mutex mutex;
  std::vector<Delivery> deliveries;
  bool requeue = true;
  std::atomic<bool> disposed{false};
  std::atomic<int> afterDispose{0};  // callbacks running at any moment after Dispose returned
  int sleepMicros = 0;
};

void inputCallback(void* user, AudioQueueRef queue, AudioQueueBufferRef buffer, const AudioTimeStamp* start,
                   uint32_t packets, const AudioStreamPacketDescription* descs) {
  auto* capture = static_cast<Capture*>(user);
  if (capture->disposed) ++capture->afterDispose;
  if (capture->sleepMicros) std::this_thread::sleep_for(std::chrono::microseconds(capture->sleepMicros));
  {
    std::lock_guard lock(capture->mutex);
    Delivery d;
    auto* data = static_cast<uint8_t*>(buffer->mAudioData);
    d.bytes.assign(data, data + buffer->mAudioDataByteSize);
    if (descs) d.descriptions.assign(descs, descs + packets);
    d.packets = packets;
    d.sampleTime = start ? start->mSampleTime : -1;
    uint32_t size = sizeof d.meter;
    AudioQueueGetProperty(queue, kAudioQueueProperty_CurrentLevelMeter, &d.meter, &size);
    capture->deliveries.push_back(std::move(d));
  }
  if (capture->requeue) AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr);
  if (capture->disposed) ++capture->afterDispose;  // still running when Dispose returned
}

AudioStreamBasicDescription pcm(double rate, uint32_t channels, uint32_t bits, AudioFormatFlags flags) {
  AudioStreamBasicDescription f;
  f.mSampleRate = rate;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = flags;
  f.mBitsPerChannel = bits;
  f.mChannelsPerFrame = channels;
  f.mBytesPerFrame = f.mBytesPerPacket = channels * bits / 8;
  f.mFramesPerPacket = 1;
  return f;
}

AudioStreamBasicDescription coded(AudioFormatID id, AudioFormatFlags flags, double rate, uint32_t channels,
                                  uint32_t framesPerPacket, uint32_t bytesPerPacket = 0) {
  AudioStreamBasicDescription f;
  f.mSampleRate = rate;
  f.mFormatID = id;
  f.mFormatFlags = flags;
  f.mChannelsPerFrame = channels;
  f.mFramesPerPacket = framesPerPacket;
  f.mBytesPerPacket = bytesPerPacket;
  return f;
}

class InputQueue : public testing::Test {
 protected:
  void SetUp() override {
    AVAudioSession::sharedInstance().resetForTesting();
    VirtualInputDevice::setSource(VirtualInputSource::tone(1000, 0.5));
  }
  void TearDown() override {
    if (queue_) AudioQueueDispose(queue_, true);
    VirtualInputDevice::resetForTesting();
    AVAudioSession::sharedInstance().resetForTesting();
  }

  void create(const AudioStreamBasicDescription& format, uint32_t bufferBytes, int buffers = 3) {
    ASSERT_EQ(AudioQueueNewInput(&format, inputCallback, &capture_, nullptr, nullptr, 0, &queue_), noErr);
    for (int i = 0; i < buffers; ++i) {
      AudioQueueBufferRef b = nullptr;
      ASSERT_EQ(AudioQueueAllocateBuffer(queue_, bufferBytes, &b), noErr);
      buffers_.push_back(b);
      ASSERT_EQ(AudioQueueEnqueueBuffer(queue_, b, 0, nullptr), noErr);
    }
  }
  double sampleTime() {
    AudioTimeStamp t;
    EXPECT_EQ(AudioQueueGetCurrentTime(queue_, nullptr, &t, nullptr), noErr);
    return t.mSampleTime;
  }
  size_t delivered() {
    std::lock_guard lock(capture_.mutex);
    return capture_.deliveries.size();
  }
  size_t deliveredBytes() {
    std::lock_guard lock(capture_.mutex);
    size_t bytes = 0;
    for (const Delivery& d : capture_.deliveries) bytes += d.bytes.size();
    return bytes;
  }

  Capture capture_;
  AudioQueueRef queue_ = nullptr;
  std::vector<AudioQueueBufferRef> buffers_;
};

TEST_F(InputQueue, HandsOverFullBuffersThenThePartialOneBeforeStopReturns) {
  // 0.1 s buffers of mono float at 44.1 kHz.
  create(pcm(44100, 1, 32, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked), 4410 * 4);
  ASSERT_EQ(AudioQueueStart(queue_, nullptr), noErr);
  RunLoop::main().advance(0.25);
  ASSERT_EQ(delivered(), 2u);
  EXPECT_EQ(capture_.deliveries[0].bytes.size(), 4410u * 4);
  EXPECT_EQ(capture_.deliveries[0].packets, 4410u);
  EXPECT_EQ(capture_.deliveries[0].sampleTime, 0.0);
  EXPECT_EQ(capture_.deliveries[1].sampleTime, 4410.0);
  ASSERT_EQ(AudioQueueStop(queue_, true), noErr);
  ASSERT_EQ(delivered(), 3u);  // before Stop returned, without running the loop
  EXPECT_EQ(capture_.deliveries[2].bytes.size(), 2205u * 4);
  EXPECT_EQ(capture_.deliveries[2].sampleTime, 8820.0);
  // The samples are the microphone's sine, continuous across the buffers.
  float first, last;
  std::memcpy(&first, capture_.deliveries[1].bytes.data(), 4);
  std::memcpy(&last, capture_.deliveries[0].bytes.data() + 4409 * 4, 4);
  EXPECT_NEAR(first, 0.5 * std::sin(2 * M_PI * 1000 * 4410 / 44100.0), 1e-3);
  EXPECT_NEAR(last, 0.5 * std::sin(2 * M_PI * 1000 * 4409 / 44100.0), 1e-3);
  RunLoop::main().advance(1.0);
  EXPECT_EQ(delivered(), 3u);
}

TEST_F(InputQueue, BuffersAreHandedOverOnceTheyHoldHalfASecondWhateverTheFormat) {
  // Buffers of sampleRate x 4 bytes, as the recorder sizes them: PCM fills one in well under a
  // second only at 4 bytes a frame; compressed formats would hold seconds of audio before it.
  struct Case {
    const char* name;
    AudioStreamBasicDescription format;
  };
  const Case cases[] = {
      {"pcm16", pcm(44100, 1, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked)},
      {"aac", coded(kAudioFormatMPEG4AAC, kMPEG4Object_AAC_LC, 44100, 1, 1024)},
      {"alac", coded(kAudioFormatAppleLossless, kAppleLosslessFormatFlag_32BitSourceData, 44100, 1, 4096)},
      {"ima4", coded(kAudioFormatAppleIMA4, 1, 44100, 1, 64, 34)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    create(c.format, 44100 * 4);
    ASSERT_EQ(AudioQueueStart(queue_, nullptr), noErr);
    RunLoop::main().advance(2.0);
    {
      std::lock_guard lock(capture_.mutex);
      // Each buffer starts at most 0.5 s (plus one packet) after the previous one.
      ASSERT_GE(capture_.deliveries.size(), 3u);
      for (size_t i = 1; i < capture_.deliveries.size(); ++i)
        EXPECT_LE(capture_.deliveries[i].sampleTime - capture_.deliveries[i - 1].sampleTime, 22050.0 + 4096.0);
      capture_.deliveries.clear();
    }
    AudioQueueDispose(queue_, true);
    queue_ = nullptr;
    buffers_.clear();
  }
}

TEST_F(InputQueue, SampleTimeCountsFromTheFirstStartAndStandsStillWhilePaused) {
  create(pcm(44100, 1, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked), 44100 * 2);
  RunLoop::main().advance(0.5);
  EXPECT_EQ(sampleTime(), 0.0);
  AudioQueueStart(queue_, nullptr);
  RunLoop::main().advance(0.3);
  EXPECT_EQ(sampleTime(), 13230.0);
  AudioQueuePause(queue_);
  RunLoop::main().advance(2.0);
  EXPECT_EQ(sampleTime(), 13230.0);
  AudioQueueStart(queue_, nullptr);
  RunLoop::main().advance(0.1);
  EXPECT_EQ(sampleTime(), 17640.0);
}

TEST_F(InputQueue, SampleTimeIsInTheQueueRateWhenTheHardwareRateDiffers) {
  // The AMR recorder's description: 8 kHz mono 16-bit from a 44.1 kHz microphone.
  create(pcm(8000, 1, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked), 44100 * 4);
  AudioQueueStart(queue_, nullptr);
  RunLoop::main().advance(1.0);
  EXPECT_NEAR(sampleTime(), 8000.0, 1e-6);
  AudioQueueStop(queue_, true);
  // Resampling delays a few frames; a second of input gives about 8000 frames.
  EXPECT_NEAR(double(deliveredBytes() / 2), 8000.0, 40.0);
}

TEST_F(InputQueue, EveryConvertedFrameReachesTheBuffersByTheTimeStopReturns) {
  // The resampler holds a few frames back for its filter; a stop must hand them over too, so the
  // take is as long as the sample time says.
  struct Case { double hardwareRate; double queueRate; };
  for (const Case& c : {Case{44100, 8000}, Case{48000, 44100}, Case{44100, 48000}, Case{48000, 16000}}) {
    auto hardware = AVAudioSession::sharedInstance().virtualHardware();
    hardware.sampleRate = c.hardwareRate;
    AVAudioSession::sharedInstance().setVirtualHardware(hardware);
    create(pcm(c.queueRate, 1, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked), 48000 * 2, 1);
    ASSERT_EQ(AudioQueueStart(queue_, nullptr), noErr);
    RunLoop::main().advance(1.0);
    ASSERT_EQ(AudioQueueStop(queue_, true), noErr);
    EXPECT_NEAR(double(deliveredBytes() / 2), c.queueRate, 1.0) << c.hardwareRate << " -> " << c.queueRate;
    {
      std::lock_guard lock(capture_.mutex);
      capture_.deliveries.clear();
    }
    AudioQueueDispose(queue_, true);
    queue_ = nullptr;
    buffers_.clear();
  }
}

TEST(InputQueueEncoder, ConvertsAPieceOfAnySizeAtOnce) {
  // A sound server hands over pieces of 50 ms or more. The resampler writes into room for 10 ms;
  // what does not fit must not wait inside it (there it piles up behind the next piece and is
  // missing from a take that crashes).
  struct Case { double hardwareRate; uint32_t hardwareChannels; double queueRate; double pieceSeconds; };
  for (const Case& c : {Case{48000, 2, 8000, 0.05}, Case{48000, 2, 8000, 1.0}, Case{44100, 1, 48000, 0.1},
                        Case{48000, 1, 16000, 0.01}}) {
    SCOPED_TRACE(std::to_string(c.hardwareRate) + " -> " + std::to_string(c.queueRate) + " in pieces of " +
                 std::to_string(c.pieceSeconds) + " s");
    AudioQueueEncoder encoder(pcm(c.queueRate, 1, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked));
    ASSERT_EQ(encoder.open(c.hardwareRate, c.hardwareChannels), noErr);
    const size_t pieceFrames = size_t(c.hardwareRate * c.pieceSeconds);
    std::vector<float> piece(pieceFrames * c.hardwareChannels, 0.25f);
    const int pieces = int(std::lround(2.0 / c.pieceSeconds));
    for (int i = 0; i < pieces; ++i) encoder.push(piece.data(), pieceFrames);
    // Two seconds in: all of it out but the few frames the filter holds back.
    const double frames = double(encoder.pcmBytesAvailable() / 2);
    EXPECT_LE(frames, 2 * c.queueRate);
    EXPECT_GE(frames, 2 * c.queueRate - 64);
  }
}

TEST_F(InputQueue, MetersOfAKnownSineAreLiveBetweenBuffers) {
  struct Case {
    double amplitude;
    uint32_t channels;
  } cases[] = {{0.5, 1}, {0.25, 2}, {1.0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amplitude);
    auto hw = AVAudioSession::VirtualHardware{};
    hw.inputChannels = c.channels;
    AVAudioSession::sharedInstance().setVirtualHardware(hw);
    VirtualInputDevice::setSource(VirtualInputSource::tone(1000, c.amplitude));
    Capture capture;
    AudioQueueRef q = nullptr;
    auto format = pcm(44100, c.channels, 32, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
    ASSERT_EQ(AudioQueueNewInput(&format, inputCallback, &capture, nullptr, nullptr, 0, &q), noErr);
    AudioQueueBufferRef b;
    AudioQueueAllocateBuffer(q, 44100 * 4 * c.channels, &b);  // one second: no hand-over below
    AudioQueueEnqueueBuffer(q, b, 0, nullptr);
    uint32_t on = 1;
    ASSERT_EQ(AudioQueueSetProperty(q, kAudioQueueProperty_EnableLevelMetering, &on, sizeof on), noErr);
    AudioQueueStart(q, nullptr);
    RunLoop::main().advance(0.05);
    EXPECT_TRUE(capture.deliveries.empty());
    AudioQueueLevelMeterState db[2] = {}, linear[2] = {};
    uint32_t size = sizeof db;
    ASSERT_EQ(AudioQueueGetProperty(q, kAudioQueueProperty_CurrentLevelMeterDB, db, &size), noErr);
    EXPECT_EQ(size, c.channels * sizeof(AudioQueueLevelMeterState));
    size = sizeof(AudioQueueLevelMeterState);  // room for one channel, as the recorder reads it
    ASSERT_EQ(AudioQueueGetProperty(q, kAudioQueueProperty_CurrentLevelMeter, linear, &size), noErr);
    double expectedAverageDB = 20 * std::log10(c.amplitude / std::sqrt(2.0));
    double expectedPeakDB = 20 * std::log10(c.amplitude);
    for (uint32_t ch = 0; ch < c.channels; ++ch) {
      EXPECT_NEAR(db[ch].mAveragePower, expectedAverageDB, 0.5);
      EXPECT_NEAR(db[ch].mPeakPower, expectedPeakDB, 0.5);
    }
    EXPECT_NEAR(linear[0].mPeakPower, c.amplitude, c.amplitude * 0.06);
    AudioQueueDispose(q, true);
  }
}

TEST_F(InputQueue, MetersFollowTheLevelFromFragmentToFragment) {
  VirtualInputSource source = VirtualInputSource::tone(1000, 0.8);
  source.levels = {{0.0, 0.8}, {0.1, 0.0}};
  VirtualInputDevice::setSource(source);
  create(pcm(44100, 1, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked), 44100 * 2);
  uint32_t on = 1;
  AudioQueueSetProperty(queue_, kAudioQueueProperty_EnableLevelMetering, &on, sizeof on);
  AudioQueueStart(queue_, nullptr);
  AudioQueueLevelMeterState m{};
  uint32_t size = sizeof m;
  RunLoop::main().advance(0.05);
  AudioQueueGetProperty(queue_, kAudioQueueProperty_CurrentLevelMeterDB, &m, &size);
  EXPECT_NEAR(m.mPeakPower, 20 * std::log10(0.8), 0.5);
  RunLoop::main().advance(0.1);
  AudioQueueGetProperty(queue_, kAudioQueueProperty_CurrentLevelMeterDB, &m, &size);
  EXPECT_EQ(m.mPeakPower, -120.0f);
  EXPECT_EQ(m.mAveragePower, -120.0f);
}

TEST_F(InputQueue, TheMeterACallbackReadsCoversEveryFragmentOfItsBufferAndTheLiveOneTheLatest) {
  // Buffers handed over each 0.5 s; the sine sounds for a short stretch inside each, away from
  // its end, and the last buffer is the partial one a Stop cuts (the stop clears the live meter).
  VirtualInputSource source = VirtualInputSource::tone(1000, 0);
  source.levels = {{0.1, 0.8}, {0.2, 0.0}, {0.6, 0.4}, {0.65, 0.0}, {1.05, 0.6}, {1.1, 0.0}};
  VirtualInputDevice::setSource(source);
  create(pcm(44100, 1, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked), 44100 * 2);
  uint32_t on = 1;
  ASSERT_EQ(AudioQueueSetProperty(queue_, kAudioQueueProperty_EnableLevelMetering, &on, sizeof on), noErr);
  ASSERT_EQ(AudioQueueStart(queue_, nullptr), noErr);
  RunLoop::main().advance(1.2);
  AudioQueueLevelMeterState live{};
  uint32_t size = sizeof live;
  ASSERT_EQ(AudioQueueGetProperty(queue_, kAudioQueueProperty_CurrentLevelMeter, &live, &size), noErr);
  EXPECT_EQ(live.mPeakPower, 0.0f) << "the live meter follows the latest fragment";
  ASSERT_EQ(AudioQueueStop(queue_, true), noErr);
  struct Expected {
    double seconds;  // of audio the buffer holds
    float peak;
    double loudShare;  // of the buffer: its average is the sine's RMS over the whole buffer
  };
  const Expected expected[] = {{0.5, 0.8f, 0.2}, {0.5, 0.4f, 0.1}, {0.2, 0.6f, 0.25}};
  ASSERT_EQ(delivered(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE("buffer " + std::to_string(i));
    const Delivery& d = capture_.deliveries[i];
    EXPECT_NEAR(d.bytes.size() / 2 / 44100.0, expected[i].seconds, 1e-3);
    EXPECT_NEAR(d.meter.mPeakPower, expected[i].peak, 0.01);
    EXPECT_NEAR(d.meter.mAveragePower, expected[i].peak / std::sqrt(2.0) * std::sqrt(expected[i].loudShare), 0.01);
  }
}

// What a meter listener read, fragment by fragment: the peak and the sample time it saw.
struct MeterReadings {
  std::vector<std::pair<double, float>> timeAndPeak;
};

void meterListener(void* user, AudioQueueRef queue, AudioQueuePropertyID id) {
  ASSERT_EQ(id, kAudioQueueProperty_CurrentLevelMeter);
  AudioQueueLevelMeterState m{};
  uint32_t size = sizeof m;
  AudioTimeStamp t{};
  ASSERT_EQ(AudioQueueGetProperty(queue, kAudioQueueProperty_CurrentLevelMeter, &m, &size), noErr);
  ASSERT_EQ(AudioQueueGetCurrentTime(queue, nullptr, &t, nullptr), noErr);
  static_cast<MeterReadings*>(user)->timeAndPeak.push_back({t.mSampleTime, m.mPeakPower});
}

TEST_F(InputQueue, AMeterListenerReadsEachFragmentsLevelWhileTheQueueRunsAndMeters) {
  VirtualInputSource source = VirtualInputSource::tone(1000, 0.8);
  source.levels = {{0.0, 0.8}, {0.1, 0.0}};
  VirtualInputDevice::setSource(source);
  create(pcm(44100, 1, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked), 44100 * 2);
  MeterReadings readings;
  ASSERT_EQ(AudioQueueAddPropertyListener(queue_, kAudioQueueProperty_CurrentLevelMeter, meterListener, &readings),
            noErr);
  AudioQueueStart(queue_, nullptr);
  RunLoop::main().advance(0.05);
  EXPECT_TRUE(readings.timeAndPeak.empty()) << "not while metering is off";
  uint32_t on = 1;
  AudioQueueSetProperty(queue_, kAudioQueueProperty_EnableLevelMetering, &on, sizeof on);
  RunLoop::main().advance(0.15);
  // A reading per 10 ms fragment from 0.05 s to 0.2 s, each with the fragment it followed: the loud
  // ones before 0.1 s, the silent ones after, and the sample time already past the fragment.
  ASSERT_NEAR(double(readings.timeAndPeak.size()), 15, 1);
  double last = 0.05 * 44100 - 1;
  for (const auto& [time, peak] : readings.timeAndPeak) {
    SCOPED_TRACE(time / 44100);
    EXPECT_GT(time, last);
    last = time;
    if (time <= 0.1 * 44100) {
      EXPECT_NEAR(peak, 0.8, 0.05);
    }
    if (time > 0.1 * 44100 + 441) {
      EXPECT_EQ(peak, 0.0f);
    }
  }
  const size_t running = readings.timeAndPeak.size();
  AudioQueuePause(queue_);
  RunLoop::main().advance(0.1);
  EXPECT_EQ(readings.timeAndPeak.size(), running) << "none while paused";
}

TEST_F(InputQueue, MeterCannotBeReadUntilMeteringIsOn) {
  create(pcm(44100, 1, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked), 4410 * 2);
  AudioQueueLevelMeterState m{};
  uint32_t size = sizeof m;
  EXPECT_NE(AudioQueueGetProperty(queue_, kAudioQueueProperty_CurrentLevelMeterDB, &m, &size), noErr);
}

TEST_F(InputQueue, ResetTakesTheBuffersBackWithoutACallback) {
  capture_.requeue = false;
  create(pcm(44100, 1, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked), 4410 * 2);
  AudioQueueStart(queue_, nullptr);
  RunLoop::main().advance(0.05);
  ASSERT_EQ(AudioQueueReset(queue_), noErr);
  EXPECT_EQ(delivered(), 0u);
  // Reset buffers are the owner's again: they can be freed, or enqueued again and filled.
  EXPECT_EQ(AudioQueueFreeBuffer(queue_, buffers_[2]), noErr);
  EXPECT_EQ(AudioQueueEnqueueBuffer(queue_, buffers_[0], 0, nullptr), noErr);
  EXPECT_EQ(AudioQueueFreeBuffer(queue_, buffers_[0]), kAudioQueueErr_BufferInQueue);
  RunLoop::main().advance(0.1);
  EXPECT_EQ(delivered(), 1u);
}

TEST_F(InputQueue, CallsOnADisposedQueueFailCleanly) {
  create(pcm(44100, 1, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked), 4410 * 2);
  AudioQueueStart(queue_, nullptr);
  RunLoop::main().advance(0.15);
  ASSERT_EQ(AudioQueueDispose(queue_, true), noErr);
  AudioQueueRef gone = queue_;
  queue_ = nullptr;
  size_t before = delivered();
  RunLoop::main().advance(0.5);
  EXPECT_EQ(delivered(), before);
  AudioTimeStamp t;
  AudioQueueLevelMeterState m;
  uint32_t size = sizeof m;
  AudioQueueBufferRef b = nullptr;
  uint32_t cookieSize = 0;
  EXPECT_EQ(AudioQueueGetCurrentTime(gone, nullptr, &t, nullptr), kAudio_ParamError);
  EXPECT_EQ(AudioQueueGetProperty(gone, kAudioQueueProperty_CurrentLevelMeter, &m, &size), kAudio_ParamError);
  EXPECT_EQ(AudioQueueGetPropertySize(gone, kAudioQueueProperty_MagicCookie, &cookieSize), kAudio_ParamError);
  EXPECT_EQ(AudioQueueStart(gone, nullptr), kAudio_ParamError);
  EXPECT_EQ(AudioQueueStop(gone, true), kAudio_ParamError);
  EXPECT_EQ(AudioQueuePause(gone), kAudio_ParamError);
  EXPECT_EQ(AudioQueueAllocateBuffer(gone, 100, &b), kAudio_ParamError);
  EXPECT_EQ(AudioQueueDispose(gone, true), kAudio_ParamError);
}

TEST_F(InputQueue, NoCallbackRunsAfterDisposeReturnsWhileADeviceThreadDelivers) {
  VirtualInputSource source = VirtualInputSource::tone(1000, 0.5);
  source.deviceThread = true;
  VirtualInputDevice::setSource(source);
  capture_.sleepMicros = 2000;  // widen the window in which Dispose meets a running callback
  // Tiny buffers: a hand-over on nearly every fragment.
  create(pcm(44100, 1, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked), 441 * 2);
  AudioQueueStart(queue_, nullptr);
  for (int i = 0; i < 30; ++i) RunLoop::main().advance(0.01);
  testsupport::runMainUntil([&] { return delivered() >= 10; });
  for (int i = 0; i < 5; ++i) RunLoop::main().advance(0.01);  // deliveries in flight now
  ASSERT_EQ(AudioQueueDispose(queue_, true), noErr);
  capture_.disposed = true;
  queue_ = nullptr;
  for (int i = 0; i < 20; ++i) RunLoop::main().advance(0.01);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(capture_.afterDispose.load(), 0);
}

TEST_F(InputQueue, UnsupportedDescriptionsAreRefused) {
  AudioStreamBasicDescription bad[] = {
      pcm(44100, 1, 12, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked),
      pcm(0, 1, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked),
      pcm(44100, 1, 16, kAudioFormatFlagIsPacked),  // unsigned integers
      coded(kFourCC("zzzz"), 0, 44100, 1, 1),
  };
  for (const auto& f : bad) {
    AudioQueueRef q = reinterpret_cast<AudioQueueRef>(1);
    EXPECT_NE(AudioQueueNewInput(&f, inputCallback, &capture_, nullptr, nullptr, 0, &q), noErr);
    EXPECT_EQ(q, nullptr);
  }
}

// --- Every stream description the recorders use, muxed and read back by libavformat ---

struct ReadBack {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int sampleRate = 0;
  int channels = 0;
  int64_t decodedFrames = 0;
  double sumOfSquares = 0;  // over every decoded sample, full scale 1
  int64_t samples = 0;
  bool ok = false;
};

// Writes the packets into a container with libavformat, then opens, probes and decodes it.
ReadBack muxAndReadBack(const std::string& path, const char* muxer, AVCodecID codec,
                        const AudioStreamBasicDescription& f, const std::vector<uint8_t>& cookie,
                        const std::vector<std::vector<uint8_t>>& packets, const std::vector<uint32_t>& frames) {
  ReadBack out;
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, muxer, path.c_str()) < 0) return out;
  AVStream* st = avformat_new_stream(oc, nullptr);
  st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  st->codecpar->codec_id = codec;
  st->codecpar->sample_rate = int(f.mSampleRate);
  av_channel_layout_default(&st->codecpar->ch_layout, int(f.mChannelsPerFrame));
  if (codec == AV_CODEC_ID_ADPCM_IMA_QT) st->codecpar->block_align = int(34 * f.mChannelsPerFrame);
  if (codec == AV_CODEC_ID_ADPCM_IMA_QT) st->codecpar->frame_size = 64;
  if (f.mFormatID == kAudioFormatLinearPCM) {
    st->codecpar->bits_per_coded_sample = int(f.mBitsPerChannel);
    st->codecpar->block_align = int(f.mBytesPerFrame);
  }
  if (!cookie.empty()) {
    st->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(st->codecpar->extradata, cookie.data(), cookie.size());
    st->codecpar->extradata_size = int(cookie.size());
  }
  st->time_base = AVRational{1, int(f.mSampleRate)};
  if (avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(oc, nullptr) < 0) {
    avformat_free_context(oc);
    return out;
  }
  int64_t pts = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    AVPacket* p = av_packet_alloc();
    av_new_packet(p, int(packets[i].size()));
    std::memcpy(p->data, packets[i].data(), packets[i].size());
    p->pts = p->dts = av_rescale_q(pts, AVRational{1, int(f.mSampleRate)}, st->time_base);
    p->duration = av_rescale_q(frames[i], AVRational{1, int(f.mSampleRate)}, st->time_base);
    pts += frames[i];
    av_interleaved_write_frame(oc, p);
    av_packet_free(&p);
  }
  av_write_trailer(oc);
  avio_closep(&oc->pb);
  avformat_free_context(oc);

  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(ic, nullptr);
  AVCodecParameters* par = ic->streams[0]->codecpar;
  out.codec = par->codec_id;
  out.sampleRate = par->sample_rate;
  out.channels = par->ch_layout.nb_channels;
  const AVCodec* dec = avcodec_find_decoder(par->codec_id);
  AVCodecContext* ctx = avcodec_alloc_context3(dec);
  avcodec_parameters_to_context(ctx, par);
  if (avcodec_open2(ctx, dec, nullptr) == 0) {
    AVPacket* p = av_packet_alloc();
    AVFrame* fr = av_frame_alloc();
    auto drain = [&] {
      while (avcodec_receive_frame(ctx, fr) == 0) {
        out.decodedFrames += fr->nb_samples;
        int ch = fr->ch_layout.nb_channels;
        bool planar = av_sample_fmt_is_planar(AVSampleFormat(fr->format));
        for (int c = 0; c < ch; ++c) {
          for (int i = 0; i < fr->nb_samples; ++i) {
            int plane = planar ? c : 0;
            int index = planar ? i : i * ch + c;
            double v = 0;
            switch (av_get_packed_sample_fmt(AVSampleFormat(fr->format))) {
              case AV_SAMPLE_FMT_S16: v = reinterpret_cast<int16_t*>(fr->data[plane])[index] / 32768.0; break;
              case AV_SAMPLE_FMT_S32: v = reinterpret_cast<int32_t*>(fr->data[plane])[index] / 2147483648.0; break;
              case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<float*>(fr->data[plane])[index]; break;
              default: break;
            }
            out.sumOfSquares += v * v;
            ++out.samples;
          }
        }
      }
    };
    while (av_read_frame(ic, p) >= 0) {
      avcodec_send_packet(ctx, p);
      av_packet_unref(p);
      drain();
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&fr);
    av_packet_free(&p);
    out.ok = true;
  }
  avcodec_free_context(&ctx);
  avformat_close_input(&ic);
  return out;
}

struct FormatCase {
  const char* name;
  AudioStreamBasicDescription format;
  const char* muxer;
  const char* extension;
  AVCodecID expected;
  bool hasDescriptions;
  bool hasCookie;
};

class InputQueueFormats : public InputQueue, public testing::WithParamInterface<FormatCase> {};

TEST_P(InputQueueFormats, EncodedPacketsReadBackWithTheExpectedCodecRateAndChannels) {
  const FormatCase& c = GetParam();
  auto hw = AVAudioSession::VirtualHardware{};
  hw.inputChannels = 2;  // a stereo microphone: the mono descriptions are mixed down
  AVAudioSession::sharedInstance().setVirtualHardware(hw);
  create(c.format, 44100 * 4);  // the recorders' buffer: the session rate x 4 bytes
  uint32_t cookieSize = 0;
  ASSERT_EQ(AudioQueueGetPropertySize(queue_, kAudioQueueProperty_MagicCookie, &cookieSize), noErr);
  std::vector<uint8_t> cookie(cookieSize);
  if (cookieSize) {
    ASSERT_EQ(AudioQueueGetProperty(queue_, kAudioQueueProperty_MagicCookie, cookie.data(), &cookieSize), noErr);
  }
  EXPECT_EQ(!cookie.empty(), c.hasCookie);

  AudioQueueStart(queue_, nullptr);
  RunLoop::main().advance(1.5);
  AudioQueueStop(queue_, true);

  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint32_t> frames;
  for (const auto& d : capture_.deliveries) {
    if (c.hasDescriptions) {
      ASSERT_EQ(d.descriptions.size(), d.packets);
      for (const auto& desc : d.descriptions) {
        ASSERT_LE(size_t(desc.mStartOffset) + desc.mDataByteSize, d.bytes.size());
        packets.emplace_back(d.bytes.begin() + desc.mStartOffset,
                             d.bytes.begin() + desc.mStartOffset + desc.mDataByteSize);
        frames.push_back(desc.mVariableFramesInPacket ? desc.mVariableFramesInPacket : c.format.mFramesPerPacket);
      }
    } else {
      EXPECT_TRUE(d.descriptions.empty());
      ASSERT_GT(c.format.mBytesPerPacket, 0u);
      ASSERT_EQ(d.bytes.size() % c.format.mBytesPerPacket, 0u);
      EXPECT_EQ(d.packets, d.bytes.size() / c.format.mBytesPerPacket);
      for (size_t at = 0; at < d.bytes.size(); at += c.format.mBytesPerPacket) {
        packets.emplace_back(d.bytes.begin() + at, d.bytes.begin() + at + c.format.mBytesPerPacket);
        frames.push_back(c.format.mFramesPerPacket);
      }
    }
  }
  ASSERT_FALSE(packets.empty());
  testsupport::TempDir dir;
  ReadBack back = muxAndReadBack((dir / (std::string("take.") + c.extension)).string(), c.muxer, c.expected,
                                 c.format, cookie, packets, frames);
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.codec, c.expected);
  EXPECT_EQ(back.sampleRate, int(c.format.mSampleRate));
  EXPECT_EQ(back.channels, int(c.format.mChannelsPerFrame));
  // 1.5 s went in; codecs add at most a frame of priming and padding at each end.
  double seconds = double(back.decodedFrames) / c.format.mSampleRate;
  EXPECT_NEAR(seconds, 1.5, 0.2) << back.decodedFrames;
  // The microphone's 0.5 sine comes back at its level, RMS 0.354 (a wrong byte order, scale or
  // mix-down would not; RMS rather than peak, as a lossy codec rings where the take is cut off).
  ASSERT_GT(back.samples, 0);
  EXPECT_NEAR(std::sqrt(back.sumOfSquares / double(back.samples)), 0.5 / std::sqrt(2.0), 0.035);
}

const FormatCase kFormats[] = {
    {"AacStereo", coded(kAudioFormatMPEG4AAC, kMPEG4Object_AAC_LC, 44100, 2, 1024), "adts", "aac",
     AV_CODEC_ID_AAC, true, true},
    {"AacMono", coded(kAudioFormatMPEG4AAC, kMPEG4Object_AAC_LC, 44100, 1, 1024), "ipod", "m4a",
     AV_CODEC_ID_AAC, true, true},
    {"AppleLossless", coded(kAudioFormatAppleLossless, kAppleLosslessFormatFlag_32BitSourceData, 44100, 2, 4096),
     "caf", "caf", AV_CODEC_ID_ALAC, true, true},
    {"Ima4", coded(kAudioFormatAppleIMA4, 1, 44100, 2, 64, 2 * 34), "aiff", "aifc", AV_CODEC_ID_ADPCM_IMA_QT,
     false, false},
    {"Int32BigEndian",
     pcm(44100, 2, 32, kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked),
     "aiff", "aiff", AV_CODEC_ID_PCM_S32BE, false, false},
    {"Int32LittleEndian", pcm(44100, 2, 32, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked), "wav",
     "wav", AV_CODEC_ID_PCM_S32LE, false, false},
    {"Float32", pcm(44100, 2, 32, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked), "wav", "wav",
     AV_CODEC_ID_PCM_F32LE, false, false},
    {"Amr8kMono16", pcm(8000, 1, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked), "wav", "wav",
     AV_CODEC_ID_PCM_S16LE, false, false},
};

INSTANTIATE_TEST_SUITE_P(RecorderDescriptions, InputQueueFormats, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// What an input queue's event listener heard, and when (seconds from the queue's Start).
struct HeardInputEvents {
  std::atomic<int> couldNotStart{0}, lost{0}, cutFinished{0};
  std::atomic<double> lastAfter{-1};
  std::chrono::steady_clock::time_point started;  // the Start; where the plan waits for the input to run, then
};

void heardInputEvent(void* user, AudioQueueRef, AudioQueueInputEvent event) {
  auto* heard = static_cast<HeardInputEvents*>(user);
  heard->lastAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - heard->started).count();
  switch (event) {
    case AudioQueueInputEvent::CouldNotStart: ++heard->couldNotStart; break;
    case AudioQueueInputEvent::Lost: ++heard->lost; break;
    case AudioQueueInputEvent::CutFinished: ++heard->cutFinished; break;
  }
}

void discardInputBuffer(void*, AudioQueueRef queue, AudioQueueBufferRef buffer, const AudioTimeStamp*, uint32_t,
                        const AudioStreamPacketDescription*) {
  AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr);
}

}  // namespace

// An input on a private sound server tells what happened to it as one event each, the reason
// known where it happened: a Stop not waited for while the source sends nothing yet (a pipe
// without a writer) leaves its cut to run, says so, and is told CutFinished once the cut's bound
// ends; a waited Stop ends before it returns and tells nothing; a source the server does not have
// never starts (CouldNotStart); a server killed during the take loses the started input (Lost).
TEST(InputQueueEvents, eachOutcomeIsToldOnceWithItsReason) {
  struct Seen {
    bool made = false;
    int cutPending = -1;  // what the Stop said; -1: no Stop
    int couldNotStart = 0, lost = 0, cutFinished = 0;
    double lastAfter = -1;
  };
  const struct {
    const char* name;
    const char* source;
    double stopAt;  // seconds from Start; negative: no Stop
    bool waited;
    bool killServer;  // at 1 s
    Seen expected;
    double toldBy;  // the event comes within this many seconds of Start
  } cases[] = {
      {"stop before the first audio", "pipe", 1.0, false, false, {true, 1, 0, 0, 1}, 4.0},
      {"waited stop before the first audio", "pipe", 1.0, true, false, {true, 0, 0, 0, 0}, 0},
      {"a source the server lacks", "nosuch", -1, false, false, {true, -1, 1, 0, 0}, 1.5},
      {"the server killed during the take", "pipe", -1, false, true, {true, -1, 0, 1, 0}, 3.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir serverFolder;
    testsupport::PulseServer server(serverFolder.path(), {"module-pipe-source source_name=pipe file=" +
                                                          (serverFolder.path() / "pipe").string() +
                                                          " rate=48000 channels=1 format=s16le"});
    if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
    const pid_t serverPid = server.pid();
    const Seen seen = testsupport::resultOfChild([&] {
                        Seen s;
                        setenv("MURMELIO_AUDIO", "pulse", 1);
                        setenv("PULSE_SERVER", server.address().c_str(), 1);
                        RunLoop::main().resetForTesting(false);
                        PulseAudioInputDevice::setPreferredSource(c.source);
                        HeardInputEvents heard;
                        const AudioStreamBasicDescription format =
                            pcm(48000, 1, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked);
                        AudioQueueRef queue = nullptr;
                        if (AudioQueueNewInput(&format, discardInputBuffer, nullptr, nullptr, nullptr, 0, &queue) != noErr)
                          return s;
                        for (int i = 0; i < 3; ++i) {
                          AudioQueueBufferRef b = nullptr;
                          AudioQueueAllocateBuffer(queue, 9600, &b);
                          AudioQueueEnqueueBuffer(queue, b, 0, nullptr);
                        }
                        s.made = AudioQueueSetInputEventListener(queue, heardInputEvent, &heard) == noErr;
                        heard.started = std::chrono::steady_clock::now();
                        AudioQueuePrime(queue, 0, nullptr);
                        AudioQueueStart(queue, nullptr);
                        const auto after = [&] {
                          return std::chrono::duration<double>(std::chrono::steady_clock::now() - heard.started).count();
                        };
                        const auto waitUntil = [&](double at) {
                          while (after() < at) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        };
                        // Stop and kill judge a started input: under a slow build its start can
                        // take longer than the second the plan gives, and a Stop before it is
                        // rightly a plain stop with no cut. The plan counts from the start.
                        if (c.stopAt >= 0 || c.killServer) {
                          if (c.source == std::string("pipe")) {
                            const auto running = [&] {
                              uint32_t on = 0;
                              uint32_t size = sizeof on;
                              AudioQueueGetProperty(queue, kAudioQueueProperty_IsRunning, &on, &size);
                              return on != 0;
                            };
                            while (!running() && after() < 10)
                              std::this_thread::sleep_for(std::chrono::milliseconds(10));
                            heard.started = std::chrono::steady_clock::now() -
                                            std::chrono::milliseconds(200);  // the start settles
                          }
                        }
                        if (c.killServer) {
                          waitUntil(1.0);
                          kill(serverPid, SIGKILL);
                        }
                        if (c.stopAt >= 0) {
                          waitUntil(c.stopAt);
                          bool pending = true;
                          AudioQueueStop(queue, c.waited, &pending);
                          s.cutPending = pending ? 1 : 0;
                        }
                        // Past the bound, and a second more: an event told twice would show.
                        waitUntil(std::max(c.toldBy, 2.0) + 0.5);
                        AudioQueueDispose(queue, true);
                        s.couldNotStart = heard.couldNotStart;
                        s.lost = heard.lost;
                        s.cutFinished = heard.cutFinished;
                        s.lastAfter = heard.lastAfter;
                        return s;
                      }).value_or(Seen{});
    ASSERT_TRUE(seen.made) << "the queue could not be made, or the child reported nothing";
    EXPECT_EQ(seen.cutPending, c.expected.cutPending);
    EXPECT_EQ(seen.couldNotStart, c.expected.couldNotStart);
    EXPECT_EQ(seen.lost, c.expected.lost);
    EXPECT_EQ(seen.cutFinished, c.expected.cutFinished);
    if (c.toldBy > 0) {
      EXPECT_LE(seen.lastAfter, c.toldBy) << "the event came late";
    }
  }
}

namespace {

// Whether a byte comes on `fd` within `seconds`.
bool byteWithin(int fd, double seconds) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, int(seconds * 1000)) != 1) return false;
  char byte = 0;
  return ::read(fd, &byte, 1) == 1;
}

bool codecLibraryMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libavcodec") != std::string::npos) return true;
  }
  return false;
}

// In a fresh process (no codec library loaded yet), on a private server: a first input opened as
// at launch, then a take's AAC input made and primed while another thread holds the dynamic loader.
// The take's encoder set-up waits for the loader (it loads the codec library); the server must
// list the take's capture stream meanwhile. Exits 0 when it did, 77 with no server, else 1, saying why.
int takeOpensWhileTheLoaderIsHeld() {
  const auto fail = [](const char* why) {
    std::fprintf(stderr, "%s\n", why);
    return 1;
  };
  if (codecLibraryMapped()) return fail("the codec library was loaded before the take: its set-up cannot be held");
  testsupport::TempDir serverFolder;
  testsupport::PulseServer server(serverFolder.path());
  if (!server.running()) {
    std::fprintf(stderr, "%s\n", server.why().c_str());
    return 77;
  }
  const auto captureStreams = [&] {
    std::string out;
    server.pactlOutput({"list", "short", "source-outputs"}, &out);
    return std::count(out.begin(), out.end(), '\n');
  };
  const auto until = [](auto done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  setenv("MURMELIO_AUDIO", "pulse", 1);
  setenv("PULSE_SERVER", server.address().c_str(), 1);
  RunLoop::main().resetForTesting(false);
  PulseAudioInputDevice::setPreferredSource("sine");
  // A first input, as at launch: the server library and the control thread are ready for the next
  // (nothing of theirs loads later). It stays open: a queue's disposal calls into the codec library.
  const AudioStreamBasicDescription linear = pcm(48000, 1, 16, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked);
  AudioQueueRef first = nullptr;
  if (AudioQueueNewInput(&linear, discardInputBuffer, nullptr, nullptr, nullptr, 0, &first) != noErr)
    return fail("no input queue");
  AudioQueuePrime(first, 0, nullptr);
  if (!until([&] { return captureStreams() == 1; }, 10)) return fail("a first input did not open on the server");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the next capture's loop starts ahead
  if (codecLibraryMapped()) return fail("a first input loaded the codec library");
  int entered[2], release[2], go[2], done[2];
  if (::pipe(entered) || ::pipe(release) || ::pipe(go) || ::pipe(done)) return fail("no pipes");
  // The owner's thread exists before the loader is held (starting a thread needs it).
  AudioQueueRef take = nullptr;
  bool primed = false;
  std::thread owner([&] {
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1) return;
    const AudioStreamBasicDescription aac = coded(kAudioFormatMPEG4AAC, kMPEG4Object_AAC_LC, 48000, 1, 1024);
    primed = AudioQueueNewInput(&aac, discardInputBuffer, nullptr, nullptr, nullptr, 0, &take) == noErr &&
             AudioQueuePrime(take, 0, nullptr) == noErr;
    [[maybe_unused]] ssize_t put = ::write(done[1], &byte, 1);
  });
  ::setenv("MURMELIO_LOADER_HOLD_ENTERED", std::to_string(entered[1]).c_str(), 1);
  ::setenv("MURMELIO_LOADER_HOLD_RELEASE", std::to_string(release[0]).c_str(), 1);
  void* holder = nullptr;
  std::thread opener([&] { holder = dlopen(MURMELIO_LOADER_HOLD, RTLD_NOW | RTLD_LOCAL); });
  const bool held = byteWithin(entered[0], 10);
  char byte = 1;
  [[maybe_unused]] ssize_t put = ::write(go[1], &byte, 1);
  const bool streamSeen = held && until([&] { return captureStreams() == 2; }, 5);
  const bool setUpWaited = !byteWithin(done[0], 0);
  put = ::write(release[1], &byte, 1);
  opener.join();
  owner.join();
  if (!held) return fail("the held library's constructor did not run: " MURMELIO_LOADER_HOLD);
  if (!setUpWaited) return fail("the encoder's set-up did not wait for the loader");
  if (!streamSeen) return fail("the take's input waited for its encoder's set-up");
  if (!primed) return fail("the take's Prime failed once the loader was free");
  AudioQueueDispose(take, true);
  AudioQueueDispose(first, true);
  if (holder) dlclose(holder);
  return 0;
}

}  // namespace

// A take's input opens as it is made, not once its encoder is set up: the Prime asks the control
// thread for the input before it opens the encoder. Set up first, the encoder held the open back
// for as long as it took (an AAC encoder tens of milliseconds; the first one loads the codec
// libraries), and a source that keeps nothing from before a stream links lost that from the take's
// start. Run in a process of its own, started afresh: no other case has loaded the codec library.
TEST(InputQueueOpenDeathTest, theInputOpensWhileItsEncoderIsSetUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int status = -1;
  EXPECT_EXIT(std::exit(takeOpensWhileTheLoaderIsHeld()),
              [&](int exitStatus) {
                status = exitStatus;
                return WIFEXITED(exitStatus) && (WEXITSTATUS(exitStatus) == 0 || WEXITSTATUS(exitStatus) == 77);
              },
              "");
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) SKIP_WITHOUT_SERVICE() << "no sound server could be started here";
}
