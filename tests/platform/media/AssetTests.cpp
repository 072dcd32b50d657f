// Assets, compositions, audio mixes, the PCM reader and the file writer: what a composition of
// time ranges reads back as (order, lengths, pitch kept when scaled), the volumes a mix applies,
// the sample formats the reader produces, the files the writer makes, and bad input.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstring>
#include <filesystem>

#include "MediaFixtures.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVAssetWriter.h"
#include "platform/media/AVMutableComposition.h"
#include "platform/media/AVURLAsset.h"
#include "platform/media/AudioDecoder.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace mediafixtures;

// Sample rate in Hz of every generated tone and of the float PCM that readAll returns. The helpers
// below turn seconds into sample indices with it, so 1.5 s is index 12000.
constexpr double kRate = 8000;

// Settings for little-endian 32-bit float linear PCM at the given rate and channel count. readAll
// depends on the 4-byte float layout when it copies buffers. Other tests start from these settings
// and override the depth and float keys.
AVAudioSettings floatSettings(double rate = kRate, int channels = 1) {
  return {{AVFormatIDKey, int64_t(kAudioFormatLinearPCM)}, {AVSampleRateKey, rate},
          {AVNumberOfChannelsKey, int64_t(channels)},     {AVLinearPCMBitDepthKey, int64_t(32)},
          {AVLinearPCMIsFloatKey, true},                  {AVLinearPCMIsBigEndianKey, false}};
}

// Reads the whole asset as mono float at kRate through an audio-mix output.
std::vector<float> readAll(const std::shared_ptr<AVAsset>& asset, std::shared_ptr<AVMutableAudioMix> mix = nullptr,
                           AVAssetReaderStatus* status = nullptr) {
  auto reader = AVAssetReader::assetReaderWithAsset(asset);
  auto output = AVAssetReaderAudioMixOutput::assetReaderAudioMixOutputWithAudioTracks(
      asset->tracksWithMediaType(AVMediaTypeAudio), floatSettings());
  // A null mix is set just the same. The volume test reads its unmixed reference this way.
  output->setAudioMix(mix);
  reader->addOutput(output);
  std::vector<float> samples;
  // When reading cannot start, no buffer is drawn and an empty vector comes back. The failure then
  // shows only through status.
  if (reader->startReading()) {
    while (auto buffer = output->copyNextSampleBuffer()) {
      // The output is mono 32-bit float, so bytes over four is the sample count. A 4096-byte
      // buffer appends 1024 samples after those of earlier buffers.
      const size_t n = buffer->data.size() / 4;
      size_t at = samples.size();
      samples.resize(at + n);
      std::memcpy(samples.data() + at, buffer->data.data(), n * 4);
    }
  }
  // Taken after the loop so that it tells how reading ended, for instance Failed when the source
  // file is gone.
  if (status) *status = reader->status();
  return samples;
}

// The tone's frequency in [from, to) seconds, from its rising zero crossings.
double frequencyIn(const std::vector<float>& s, double from, double to, double rate = kRate) {
  // Converts the window to sample indices and clamps its end to the data. A window that runs past
  // the samples is therefore simply shortened.
  size_t a = size_t(from * rate), b = std::min(s.size(), size_t(to * rate));
  int crossings = 0;
  size_t first = 0, last = 0;
  // Starting at a + 1 keeps s[i - 1] inside the window. A crossing is a negative sample followed
  // by a non-negative one.
  for (size_t i = a + 1; i < b; ++i)
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  // n crossings span n - 1 whole periods between the first and the last. For example, 101
  // crossings over 1600 samples at 8000 Hz give 100 * 8000 / 1600 = 500 Hz. With fewer than two
  // crossings there is no period to measure, and 0 comes back.
  return crossings < 2 ? 0 : (crossings - 1) * rate / double(last - first);
}

double rmsIn(const std::vector<float>& s, double from, double to, double rate = kRate) {
  size_t a = size_t(from * rate), b = std::min(s.size(), size_t(to * rate));
  // Same index conversion as frequencyIn. An empty or inverted window yields 0 instead of the RMS
  // of no samples.
  return a >= b ? 0 : rmsOf(std::vector<float>(s.begin() + ptrdiff_t(a), s.begin() + ptrdiff_t(b)));
}

// Each test gets its own temporary directory, dir_, so the same file names in different tests
// never collide. tone writes a sine WAV there at kRate with amplitude 0.5 and returns its path.
class AssetTest : public ::testing::Test {
 protected:
  std::string tone(const std::string& name, double seconds, double frequency, int channels = 1) {
    auto path = dir_ / name;
    writeSineWav(path, seconds, int(kRate), channels, frequency, 0.5);
    return path.string();
  }
  testsupport::TempDir dir_;
};

TEST_F(AssetTest, AURLAssetHasOneAudioTrackAsLongAsItsFile) {
  auto asset = AVURLAsset::URLAssetWithURL(tone("a.wav", 2.5, 440));
  ASSERT_EQ(asset->tracksWithMediaType(AVMediaTypeAudio).size(), 1u);
  // 2.5 s at 8000 Hz is 20000 frames. The timescale check shows the duration is kept in sample
  // units.
  EXPECT_NEAR(CMTimeGetSeconds(asset->duration()), 2.5, 1e-3);
  EXPECT_EQ(asset->duration().timescale, 8000);
}

TEST_F(AssetTest, FilesWithoutAudioHaveNoAudioTrack) {
  testsupport::writeFile(dir_ / "text.wav", "this is not audio at all");
  testsupport::writeFile(dir_ / "empty.wav", "");
  // Text, zero bytes and a path that does not exist each give an asset with no audio track and
  // zero duration, not a failure when the asset is made.
  for (const char* name : {"text.wav", "empty.wav", "missing.wav"}) {
    SCOPED_TRACE(name);
    auto asset = AVURLAsset::URLAssetWithURL((dir_ / name).string());
    EXPECT_TRUE(asset->tracksWithMediaType(AVMediaTypeAudio).empty());
    EXPECT_EQ(CMTimeGetSeconds(asset->duration()), 0.0);
  }
}

TEST_F(AssetTest, InsertedRangesPlayInTimelineOrderWithTheirLengths) {
  // Built the way a merge is: each input inserted at 0, then moved by an empty range in front.
  struct Input { double seconds, frequency; } inputs[] = {{3, 300}, {5, 500}, {2, 1000}};
  auto composition = AVMutableComposition::composition();
  double offset = 0;
  // The empty range put in front of each track shifts it by the running offset. The second tone
  // moves by 3 s and the third by 3 + 5 = 8 s, so the tones fill 0–3, 3–8 and 8–10 s.
  for (auto [seconds, frequency] : inputs) {
    auto asset = AVURLAsset::URLAssetWithURL(tone(std::to_string(int(frequency)) + ".wav", seconds, frequency));
    auto track = composition->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
    auto source = asset->tracksWithMediaType(AVMediaTypeAudio)[0];
    ASSERT_TRUE(track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, asset->duration()), source.get(), kCMTimeZero));
    // The offset uses a nanosecond timescale, so whole seconds convert exactly.
    if (offset > 0) track->insertEmptyTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMakeWithSeconds(offset, 1000000000)));
    offset += seconds;
  }
  EXPECT_NEAR(CMTimeGetSeconds(composition->duration()), 10.0, 1e-6);
  auto samples = readAll(composition);
  EXPECT_NEAR(samples.size() / kRate, 10.0, 1e-3);
  // Each window stays 0.2 s inside its segment's edges, so no crossing at a boundary between tones
  // skews the count.
  EXPECT_NEAR(frequencyIn(samples, 0.2, 2.8), 300, 3);
  EXPECT_NEAR(frequencyIn(samples, 3.2, 7.8), 500, 3);
  EXPECT_NEAR(frequencyIn(samples, 8.2, 9.8), 1000, 5);
}

TEST_F(AssetTest, RangesOfCompositionsAreCutOutOfTheirSegments) {
  // A 2 s tone then a 2 s tone of another pitch; the range 1..3 keeps one second of each.
  auto first = AVURLAsset::URLAssetWithURL(tone("low.wav", 2, 400));
  auto second = AVURLAsset::URLAssetWithURL(tone("high.wav", 2, 800));
  auto both = AVMutableComposition::composition();
  auto track = both->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
  ASSERT_TRUE(track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, second->duration()),
                                     second->tracksWithMediaType(AVMediaTypeAudio)[0].get(), kCMTimeZero));
  // This is inserted at zero after the 800 Hz tone, and the expectations below show it lands in
  // front. The track is then 400 Hz for 0–2 s and 800 Hz for 2–4 s, and the range 1..3 keeps one
  // second of each.
  ASSERT_TRUE(track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, first->duration()),
                                     first->tracksWithMediaType(AVMediaTypeAudio)[0].get(), kCMTimeZero));
  auto middle = AVMutableComposition::composition();
  auto cut = middle->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
  // The source here is the composition's own track. Start 1 with duration 2 selects 1..3 s.
  ASSERT_TRUE(cut->insertTimeRange(CMTimeRangeMake(CMTimeMake(1, 1), CMTimeMake(2, 1)), track.get(), kCMTimeZero));
  auto samples = readAll(middle);
  EXPECT_NEAR(samples.size() / kRate, 2.0, 1e-3);
  EXPECT_NEAR(frequencyIn(samples, 0.1, 0.9), 400, 4);
  EXPECT_NEAR(frequencyIn(samples, 1.1, 1.9), 800, 8);

  // A range past the source's end is cut at the end; one that starts after it is refused.
  auto tail = AVMutableComposition::composition();
  auto t = tail->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
  // Asks for 3..8 s of a 4 s track. The range is cut at the end to 3..4, hence one second.
  EXPECT_TRUE(t->insertTimeRange(CMTimeRangeMake(CMTimeMake(3, 1), CMTimeMake(5, 1)), track.get(), kCMTimeZero));
  EXPECT_NEAR(CMTimeGetSeconds(tail->duration()), 1.0, 1e-6);
  std::string error;
  // Starts at 5 s, past the 4 s end. The insert is refused and the error text is filled in.
  EXPECT_FALSE(t->insertTimeRange(CMTimeRangeMake(CMTimeMake(5, 1), CMTimeMake(1, 1)), track.get(), kCMTimeZero, &error));
  EXPECT_FALSE(error.empty());
  // A null source track is refused even when no error string is given.
  EXPECT_FALSE(t->insertTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 1)), nullptr, kCMTimeZero));
}

TEST_F(AssetTest, AScaledRangeChangesTheLengthAndKeepsThePitch) {
  // Targets of 8 s, 2 s and 3.8 s. 0.95 covers a change too small to be a simple doubling or
  // halving.
  for (double factor : {2.0, 0.5, 0.95}) {
    SCOPED_TRACE(factor);
    auto asset = AVURLAsset::URLAssetWithURL(tone("t.wav", 4, 500));
    auto composition = AVMutableComposition::composition();
    auto track = composition->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
    ASSERT_TRUE(track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, asset->duration()),
                                       asset->tracksWithMediaType(AVMediaTypeAudio)[0].get(), kCMTimeZero));
    composition->scaleTimeRange(CMTimeRangeMake(kCMTimeZero, composition->duration()),
                                CMTimeMakeWithSeconds(4 * factor, 1000000));
    EXPECT_NEAR(CMTimeGetSeconds(composition->duration()), 4 * factor, 1e-5);
    auto samples = readAll(composition);
    EXPECT_NEAR(samples.size() / kRate, 4 * factor, 1e-3);
    // 0.5 s is trimmed from both ends. The tone must still be 500 Hz, so the range is stretched in
    // time and not resampled.
    EXPECT_NEAR(frequencyIn(samples, 0.5, 4 * factor - 0.5), 500, 10);
  }
}

TEST_F(AssetTest, TheAudioMixSetsVolumesAndRampsPerTrack) {
  auto asset = AVURLAsset::URLAssetWithURL(tone("t.wav", 4, 440));
  auto track = asset->tracksWithMediaType(AVMediaTypeAudio)[0];
  // Unmixed reference level. A sine of amplitude 0.5 has an RMS of 0.5/√2 ≈ 0.354.
  const double full = rmsIn(readAll(asset), 0, 4);
  ASSERT_NEAR(full, 0.5 / std::sqrt(2.0), 0.01);

  auto half = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(track.get());
  // A volume of 0.5 from time zero halves every sample, so the RMS ratio is 0.5.
  half->setVolume(0.5f, kCMTimeZero);
  auto mix = AVMutableAudioMix::audioMix();
  mix->setInputParameters({half});
  EXPECT_NEAR(rmsIn(readAll(asset, mix), 0, 4) / full, 0.5, 0.01);

  // Doubling clips at full scale instead of wrapping around.
  auto loud = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(track.get());
  // Gain 4 would raise the 0.5 peak to 2.0. A peak of exactly 1.0 shows the samples are clamped.
  loud->setVolume(4.0f, kCMTimeZero);
  mix->setInputParameters({loud});
  EXPECT_FLOAT_EQ(peakOf(readAll(asset, mix)), 1.0f);

  auto ramp = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(track.get());
  // Ramps from 0 to 1 over 0..2 s (16000/8000). At 1 s the gain is about 0.5. Over the first 0.2 s
  // it rises only to 0.1, which gives an RMS ratio near 0.1/√3 ≈ 0.058. From 2 s on the gain is 1.
  ramp->setVolumeRampFromStartVolume(0, 1, CMTimeRangeMake(kCMTimeZero, CMTimeMake(2 * 8000, 8000)));
  mix->setInputParameters({ramp});
  auto ramped = readAll(asset, mix);
  EXPECT_LT(rmsIn(ramped, 0, 0.2) / full, 0.1);
  EXPECT_NEAR(rmsIn(ramped, 0.9, 1.1) / full, 0.5, 0.05);
  EXPECT_NEAR(rmsIn(ramped, 2.5, 4) / full, 1.0, 0.01);

  // Parameters of another track leave this one alone.
  auto other = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(nullptr);
  other->setVolume(0, kCMTimeZero);
  mix->setInputParameters({other});
  EXPECT_NEAR(rmsIn(readAll(asset, mix), 0, 4) / full, 1.0, 0.01);
}

TEST_F(AssetTest, TheReaderDeliversTheRequestedSampleFormat) {
  // Stereo input, a constant level of 0.5 (a square wave of one sample period would alias; a
  // DC-free tone is fine as we compare the first samples' bytes with the float read).
  auto asset = AVURLAsset::URLAssetWithURL(tone("s.wav", 1, 440, 2));
  // A mono float read of the same asset. Each case compares its last channel against it, so every
  // channel is expected to match the mono read.
  auto reference = readAll(asset);
  // Covers both endiannesses, mono and stereo, 16-, 24- and 32-bit integers, and 32-bit float.
  struct Case { int bits; bool isFloat, bigEndian; int channels; } cases[] = {
      {16, false, false, 1}, {16, false, true, 2}, {24, false, false, 2}, {32, false, true, 1}, {32, true, false, 2}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << (c.isFloat ? "f" : "i") << (c.bigEndian ? "be" : "le") << c.channels);
    AVAudioSettings settings = {{AVFormatIDKey, int64_t(kAudioFormatLinearPCM)}, {AVSampleRateKey, kRate},
                                {AVNumberOfChannelsKey, int64_t(c.channels)},    {AVLinearPCMBitDepthKey, int64_t(c.bits)},
                                {AVLinearPCMIsFloatKey, c.isFloat},             {AVLinearPCMIsBigEndianKey, c.bigEndian}};
    auto reader = AVAssetReader::assetReaderWithAsset(asset);
    auto output = AVAssetReaderAudioMixOutput::assetReaderAudioMixOutputWithAudioTracks(asset->tracks(), settings);
    reader->addOutput(output);
    ASSERT_TRUE(reader->startReading());
    auto buffer = output->copyNextSampleBuffer();
    ASSERT_TRUE(buffer);
    const int bytes = c.bits / 8;
    EXPECT_EQ(buffer->format.mBytesPerFrame, uint32_t(bytes * c.channels));
    EXPECT_EQ(buffer->data.size(), size_t(buffer->numSamples) * bytes * c.channels);
    for (size_t frame : {size_t(3), size_t(17), size_t(101)}) {
      // Points at the last channel of the frame. For 24-bit stereo, frame 17 starts at byte 17 * 6
      // = 102, and its second channel at 102 + 3 = 105.
      const uint8_t* p = buffer->data.data() + frame * bytes * c.channels + (c.channels - 1) * bytes;
      uint64_t v = 0;
      // Builds the sample value from its bytes, with the first byte most significant when
      // big-endian and least significant otherwise.
      for (int i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (c.bigEndian ? (bytes - 1 - i) * 8 : i * 8);
      double value = c.isFloat ? double(std::bit_cast<float>(uint32_t(v)))
                               : double(int64_t(v << (64 - c.bits)) >> (64 - c.bits)) / double(1ll << (c.bits - 1));
      EXPECT_NEAR(value, reference[frame], 1e-4) << frame;
    }
    int64_t frames = buffer->numSamples;
    while (auto next = output->copyNextSampleBuffer()) {
      // Every later buffer starts where the previous ones ended, so the frames seen so far over
      // the rate must equal its timestamp.
      EXPECT_EQ(CMTimeGetSeconds(next->presentationTimeStamp), double(frames) / kRate);
      frames += next->numSamples;
    }
    // One second at 8000 Hz, whatever the format.
    EXPECT_EQ(frames, 8000);
    EXPECT_EQ(reader->status(), AVAssetReaderStatus::Completed);
  }
  AVAudioSettings eightBits = floatSettings();
  eightBits[AVLinearPCMIsFloatKey] = false;
  eightBits[AVLinearPCMBitDepthKey] = int64_t(8);
  auto reader = AVAssetReader::assetReaderWithAsset(asset);
  reader->addOutput(AVAssetReaderAudioMixOutput::assetReaderAudioMixOutputWithAudioTracks(asset->tracks(), eightBits));
  // 8-bit integer output is refused at startReading, which leaves the reader Failed.
  EXPECT_FALSE(reader->startReading());
  EXPECT_EQ(reader->status(), AVAssetReaderStatus::Failed);
}

TEST_F(AssetTest, AReaderWhoseSourceWentAwayFails) {
  auto path = tone("gone.wav", 2, 440);
  auto asset = AVURLAsset::URLAssetWithURL(path);
  // The file is removed after the asset is made, so the reader finds its source missing only when
  // it reads.
  std::filesystem::remove(path);
  AVAssetReaderStatus status;
  readAll(asset, nullptr, &status);
  EXPECT_EQ(status, AVAssetReaderStatus::Failed);
}

// bits sets the linear PCM depth or the ALAC bit-depth hint and is unused for the other formats.
// codec is the FFmpeg codec name the written file must probe as.
struct WriterCase {
  const char* name;
  AVFileType fileType;
  AudioFormatID format;
  int bits;
  bool bigEndian;
  const char* codec;
};

TEST_F(AssetTest, TheWriterMakesEachFileTypeWithItsCodecRateChannelsAndTags) {
  const WriterCase cases[] = {
      {"a.m4a", AVFileTypeAppleM4A, kAudioFormatMPEG4AAC, 0, false, "aac"},
      {"a.mp4", AVFileTypeMPEG4, kAudioFormatMPEG4AAC, 0, false, "aac"},
      {"a.caf", AVFileTypeCoreAudioFormat, kAudioFormatAppleLossless, 24, false, "alac"},
      {"a.aifc", AVFileTypeAIFC, kAudioFormatAppleIMA4, 0, false, "adpcm_ima_qt"},
      {"a.aiff", AVFileTypeAIFF, kAudioFormatLinearPCM, 16, true, "pcm_s16be"},
      {"a.wav", AVFileTypeWAVE, kAudioFormatLinearPCM, 24, false, "pcm_s24le"},
  };
  // A 3 s stereo source. Each case is written at 44100 Hz in mono and in stereo, so rate and
  // channel count both change.
  auto asset = AVURLAsset::URLAssetWithURL(tone("in.wav", 3, 440, 2));
  for (const auto& c : cases) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.name << " " << channels);
      AVAudioSettings settings = {{AVFormatIDKey, int64_t(c.format)}, {AVSampleRateKey, 44100.0},
                                  {AVNumberOfChannelsKey, int64_t(channels)}};
      if (c.format == kAudioFormatLinearPCM) {
        settings[AVLinearPCMBitDepthKey] = int64_t(c.bits);
        settings[AVLinearPCMIsBigEndianKey] = c.bigEndian;
        settings[AVLinearPCMIsFloatKey] = false;
      }
      if (c.format == kAudioFormatAppleLossless) settings[AVEncoderBitDepthHintKey] = int64_t(c.bits);
      const std::string out = (dir_ / c.name).string();
      auto writer = AVAssetWriter::assetWriterWithURL(out, c.fileType);
      ASSERT_TRUE(writer);
      auto artist = AVMutableMetadataItem::metadataItem();
      artist->keySpace = AVMetadataKeySpaceiTunes;
      artist->key = AVMetadataiTunesMetadataKeyArtist;
      artist->stringValue = "Test Device";
      writer->setMetadata({artist});
      auto input = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeAudio, settings);
      ASSERT_TRUE(writer->canAddInput(input.get()));
      writer->addInput(input);
      // The writer's error text is printed when starting fails.
      ASSERT_TRUE(writer->startWriting()) << writer->error();
      EXPECT_TRUE(input->isReadyForMoreMediaData());

      // The reader hands over 16-bit stereo at 8 kHz: the input converts rate and channels.
      AVAudioSettings readSettings = floatSettings(kRate, 2);
      readSettings[AVLinearPCMIsFloatKey] = false;
      readSettings[AVLinearPCMBitDepthKey] = int64_t(16);
      auto reader = AVAssetReader::assetReaderWithAsset(asset);
      auto output = AVAssetReaderAudioMixOutput::assetReaderAudioMixOutputWithAudioTracks(asset->tracks(), readSettings);
      reader->addOutput(output);
      ASSERT_TRUE(reader->startReading());
      while (auto buffer = output->copyNextSampleBuffer()) ASSERT_TRUE(input->appendSampleBuffer(buffer));
      input->markAsFinished();
      // Once the input is marked finished, it reports that it takes no more data.
      EXPECT_FALSE(input->isReadyForMoreMediaData());
      bool completed = false;
      writer->finishWritingWithCompletionHandler([&] { completed = true; });
      // The handler has run by the time finishWritingWithCompletionHandler returns.
      EXPECT_TRUE(completed);
      EXPECT_EQ(writer->status(), AVAssetWriterStatus::Completed) << writer->error();

      AudioDecoder decoder;
      ASSERT_TRUE(decoder.open(out));
      EXPECT_EQ(decoder.sourceSampleRate(), 44100);
      EXPECT_EQ(decoder.sourceChannels(), uint32_t(channels));
      // Room for 4 s of stereo at 44100 Hz, so a 3 s decode of either channel count fits. read is
      // asked for at most 4 s of frames.
      std::vector<float> all(44100 * 2 * 4);
      size_t frames = decoder.read(all.data(), 44100 * 4);
      EXPECT_NEAR(frames / 44100.0, 3.0, 0.05);
      all.resize(frames * channels);
      // Lossy codecs change the level slightly, so 0.354 is only checked to within 0.03.
      EXPECT_NEAR(rmsOf(all), 0.5 / std::sqrt(2.0), 0.03);

      AVFormatContext* fmt = nullptr;
      ASSERT_EQ(avformat_open_input(&fmt, out.c_str(), nullptr, nullptr), 0);
      // The result is not checked. The call lets FFmpeg fill in the stream's codec parameters
      // before the name is read.
      avformat_find_stream_info(fmt, nullptr);
      EXPECT_STREQ(avcodec_get_name(fmt->streams[0]->codecpar->codec_id), c.codec);
      // The artist tag is checked only for the MPEG-4 containers.
      if (c.fileType == AVFileTypeAppleM4A || c.fileType == AVFileTypeMPEG4) {
        auto* entry = av_dict_get(fmt->metadata, "artist", nullptr, 0);
        ASSERT_TRUE(entry);
        EXPECT_STREQ(entry->value, "Test Device");
      }
      avformat_close_input(&fmt);
    }
  }
}

TEST_F(AssetTest, TheWriterRefusesWhatItCannotWrite) {
  AVAudioSettings settings = {{AVFormatIDKey, int64_t(kAudioFormatMPEG4AAC)}, {AVSampleRateKey, 44100.0},
                              {AVNumberOfChannelsKey, int64_t(1)}};
  // A file type the writer does not know gives no writer at all.
  EXPECT_FALSE(AVAssetWriter::assetWriterWithURL((dir_ / "a.ogg").string(), "org.xiph.ogg"));

  // A folder that does not exist: the file cannot be created.
  auto writer = AVAssetWriter::assetWriterWithURL((dir_ / "none" / "a.m4a").string(), AVFileTypeAppleM4A);
  auto input = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeAudio, settings);
  writer->addInput(input);
  // The file cannot be created, so starting fails. The writer is left Failed with error text, and
  // the input takes no data.
  EXPECT_FALSE(writer->startWriting());
  EXPECT_EQ(writer->status(), AVAssetWriterStatus::Failed);
  EXPECT_FALSE(writer->error().empty());
  EXPECT_FALSE(input->isReadyForMoreMediaData());

  // Settings without a codec.
  auto bad = AVAssetWriter::assetWriterWithURL((dir_ / "b.m4a").string(), AVFileTypeAppleM4A);
  // The settings carry a rate but no AVFormatIDKey.
  bad->addInput(AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeAudio, {{AVSampleRateKey, 44100.0}}));
  EXPECT_FALSE(bad->startWriting());
  // A writer that failed to start leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "b.m4a"));
}

}  // namespace
