// The editor: every output format written and read back, the edit operations on fixtures whose
// tone frequency marks each segment (so order and lengths can be checked), the ringtone and
// reminder limits, AMR inputs, progress, cancel, and bad input that fails the job cleanly.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <map>
#include <thread>

#include "audio/AMRToAIF.h"
#include "audio/AmrNbEncoder.h"
#include "audio/Editor.h"
#include "audio/RecordingTagValues.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLog.h"
#include "platform/media/AudioFile.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToneAnalysis.h"

namespace fs = std::filesystem;

namespace {

// One tone of a fixture: its length in seconds, its frequency in Hz and its peak as a fraction of
// full scale. The amplitude defaults to 0.5, so most fixtures peak at half scale.
struct Segment {
  double seconds, frequency, amplitude = 0.5;
};

// A 16-bit WAV of consecutive tones.
std::string toneFile(const fs::path& path, const std::vector<Segment>& segments, int rate = 8000, int channels = 1) {
  // Samples are interleaved: each frame's value is pushed once per channel, so every channel
  // carries the same tone.
  std::vector<int16_t> samples;
  for (const auto& s : segments) {
    // Frame counts are rounded per segment, so 1.01 s at 8000 Hz gives 8080 frames. The sine
    // restarts at phase zero for each segment because i starts again at 0.
    const auto frames = size_t(std::lround(s.seconds * rate));
    for (size_t i = 0; i < frames; ++i) {
      // Scaling by 32767 keeps an amplitude of 1.0 inside int16 range. For example, an amplitude
      // of 0.5 peaks at about 16384.
      auto v = int16_t(std::lround(32767.0 * s.amplitude * std::sin(2 * M_PI * s.frequency * double(i) / rate)));
      for (int c = 0; c < channels; ++c) samples.push_back(v);
    }
  }
  // The path is returned as a string so that it can go straight to run or setProcessURLs.
  testsupport::writeFile(path, testsupport::pcmWav(uint32_t(rate), uint16_t(channels), samples));
  return path.string();
}

using testsupport::Decoded;
using testsupport::decode;
using testsupport::levelOf;
using testsupport::toneIn;

// Root mean square of the decoded mono samples between two times in seconds. The end is clamped to
// the decoded length, and an empty or inverted window returns 0 instead of dividing by zero. A
// sine of peak A gives A/√2, so a 0.5 tone gives about 0.354.
double rmsIn(const Decoded& d, double from, double to) {
  size_t a = size_t(from * d.rate), b = std::min(d.mono.size(), size_t(to * d.rate));
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += double(d.mono[i]) * d.mono[i];
  return a >= b ? 0 : std::sqrt(sum / double(b - a));
}

// Estimates a tone's frequency from its upward zero crossings, where a negative sample is followed
// by a non-negative one. The start is one past the window so that i-1 stays inside it. The first
// crossing is stored in `first` and later ones overwrite `last`, so n crossings span n-1 periods.
// For example, at 8000 Hz, 11 crossings from sample 100 to 300 give 10*8000/200 = 400 Hz. Fewer
// than two crossings give 0.
double zeroCrossingFrequency(const Decoded& d, double from, double to) {
  size_t a = size_t(from * d.rate) + 1, b = std::min(d.mono.size(), size_t(to * d.rate));
  int n = 0;
  size_t first = 0, last = 0;
  for (size_t i = a; i < b; ++i)
    if (d.mono[i - 1] < 0 && d.mono[i] >= 0) (n++ == 0 ? first : last) = i;
  return n < 2 ? 0 : (n - 1) * d.rate / double(last - first);
}

// Reads one container-level tag through libavformat. A file that cannot be opened, or a missing
// key, yields an empty string, so a comparison with a non-empty value fails instead of crashing.
std::string metadataOf(const std::string& path, const char* key) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) return "";
  avformat_find_stream_info(fmt, nullptr);
  const AVDictionaryEntry* entry = av_dict_get(fmt->metadata, key, nullptr, 0);
  std::string value = entry ? entry->value : "";
  // The context is closed on every path that opened it, after the value has been copied out of the
  // dictionary.
  avformat_close_input(&fmt);
  return value;
}

// Whether the file holds the test's cover art (an attached picture stream to libavformat).
bool hasCoverArt(const std::string& path) {
  // A file that cannot be opened counts as having no cover art.
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) return false;
  bool found = false;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVPacket& pic = fmt->streams[i]->attached_pic;
    // The picture must be exactly 11 bytes with "cover" at offset 4, which matches the array that
    // SetUp hands to the tag provider. Results are or-ed over all streams, so any one matching
    // stream is enough.
    found |= (fmt->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) && pic.size == 11 &&
             std::memcmp(pic.data + 4, "cover", 5) == 0;
  }
  avformat_close_input(&fmt);
  return found;
}

// Each test gets a tag provider installed before it and cleared after it, plus a temporary
// directory for its input fixtures.
class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every editor in these tests takes its tags from this provider. The artist and album are the
    // values that metadataOf is compared with, and the coverArt array is what hasCoverArt looks
    // for.
    RecordingTagValues::setProvider([] {
      RecordingTagValues v;
      v.artist = v.copyright = "Test Device";
      v.album = v.encoder = "Murmelio";
      v.coverArt = {0xFF, 0xD8, 0xFF, 0xE0, 'c', 'o', 'v', 'e', 'r', 0xFF, 0xD9};
      return v;
    });
  }
  // Resetting to an empty provider keeps these test values from reaching later tests.
  void TearDown() override { RecordingTagValues::setProvider({}); }

  // Polls the job's flags as the job runner does; checks that progress never falls.
  static void run(const std::shared_ptr<Editor>& editor, const std::string& url, std::vector<float>* progress = nullptr) {
    // An empty url is passed for merges and mixes, whose inputs come from setProcessURLs. The loop
    // below is what waits for the job's end.
    editor->convertWithUrl(url);
    // The 60 s deadline turns a hung job into a failure. An ASSERT inside this void helper only
    // leaves run, so the caller's checks still run and report the unfinished job.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    float last = 0;
    while (!editor->finished()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the job did not finish";
      float p = editor->progress();
      // The 1e-6 slack absorbs float noise between polls. Progress may never fall and never exceed
      // 1.
      EXPECT_GE(p, last - 1e-6f);
      EXPECT_LE(p, 1.0f);
      last = p;
      // Only values seen before finished() are recorded; the final value of 1.0 is checked by
      // expectSucceeded.
      if (progress) progress->push_back(p);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // A success means finished, neither error nor cancelled, a progress of exactly 1.0, and
  // something at outputURL. For a split, outputURL is the folder.
  static void expectSucceeded(const std::shared_ptr<Editor>& editor) {
    EXPECT_TRUE(editor->finished());
    EXPECT_FALSE(editor->error());
    EXPECT_FALSE(editor->cancelled());
    EXPECT_EQ(editor->progress(), 1.0f);
    EXPECT_TRUE(fs::exists(editor->outputURL())) << editor->outputURL();
  }

  // A failure means finished with error set and a progress below 1, so a failed job never looks
  // complete. Cancellation is not checked here.
  static void expectFailed(const std::shared_ptr<Editor>& editor) {
    EXPECT_TRUE(editor->finished());
    EXPECT_TRUE(editor->error());
    EXPECT_LT(editor->progress(), 1.0f);
  }

  // Holds each test's input fixtures; the editor's outputs go to Editor::outputFolderURL instead.
  testsupport::TempDir dir_;
};

// Keys are matched regardless of case. The aif, aiff and aifc keys each keep their own extension,
// while an unknown key such as "ogg", or the empty key, falls back to mp3.
TEST_F(EditorTest, TheFormatKeyChoosesTheOutputFormat) {
  const std::pair<const char*, const char*> cases[] = {
      {"m4a", "m4a"}, {"M4A", "m4a"}, {"aac", "aac"}, {"MP4", "mp4"}, {"m4r", "m4r"}, {"caf", "caf"},
      {"AIF", "aif"}, {"aiff", "aiff"}, {"AIFC", "aifc"}, {"wav", "wav"}, {"amr", "amr"}, {"mp3", "mp3"},
      {"ogg", "mp3"}, {"", "mp3"}};
  for (auto [key, format] : cases) EXPECT_EQ(Editor::createInstanceWithFormat(key)->format(), format) << key;
  EXPECT_EQ(Editor::createInstanceWithFormat("aac")->toFormat(), "aac");
}

// The expected result of one format key: the file extension, the codec name as probed, the sample
// rate, the channel count, and whether tags and cover art must be present.
struct FormatCase {
  const char* key;
  const char* extension;
  const char* codec;
  int rate, channels;
  bool tagged;
};

// Most outputs are expected as 44100 Hz stereo from the stereo source, but AMR is expected at 8000
// Hz mono. The last two cases feed a mono source, which must stay mono in MP3 and M4A.
TEST_F(EditorTest, EveryOutputFormatIsWrittenWithItsCodecRateChannelsLengthAndTags) {
  const FormatCase cases[] = {
      {"MP3", "mp3", "mp3", 44100, 2, true},          {"M4A", "m4a", "aac", 44100, 2, true},
      {"AAC", "aac", "aac", 44100, 2, false},         {"MP4", "mp4", "aac", 44100, 2, true},
      {"M4R", "m4r", "aac", 44100, 2, true},          {"CAF", "caf", "alac", 44100, 2, false},
      {"AIF", "aif", "adpcm_ima_qt", 44100, 2, false}, {"AIFC", "aifc", "adpcm_ima_qt", 44100, 2, false},
      {"AIFF", "aiff", "pcm_s16be", 44100, 2, false},  {"WAV", "wav", "pcm_s16le", 44100, 2, false},
      {"AMR", "amr", "amr_nb", 8000, 1, false},       {"MP3", "mp3", "mp3", 44100, 1, true},  // a mono source
      {"M4A", "m4a", "aac", 44100, 1, true},
  };
  const std::string stereo = toneFile(dir_ / "in.wav", {{2.0, 440}}, 44100, 2);
  const std::string mono = toneFile(dir_ / "mono.wav", {{2.0, 440}}, 44100, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.channels);
    auto editor = Editor::createInstanceWithFormat(c.key);
    // The mono fixture is used only for the mono 44100 Hz cases. AMR takes the stereo fixture and
    // must still come out at 8000 Hz mono.
    run(editor, c.channels == 1 && c.rate == 44100 ? mono : stereo);
    expectSucceeded(editor);
    const std::string out = editor->outputURL();
    // Every single-file output is named "Audio." plus the extension, whatever the input is called.
    EXPECT_EQ(fs::path(out).filename().string(), std::string("Audio.") + c.extension);
    auto probe = audiofixtures::probe(out);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.codec, c.codec);
    EXPECT_EQ(probe.sampleRate, c.rate);
    EXPECT_EQ(probe.channels, c.channels);
    // The 0.1 s tolerance leaves room for lossy codecs that add padding or priming, as AAC does.
    EXPECT_NEAR(probe.duration, 2.0, 0.1);
    auto decoded = decode(out);
    // The 0.5 to 1.5 s window keeps clear of both ends, where padding or priming would disturb the
    // crossing count.
    EXPECT_NEAR(zeroCrossingFrequency(decoded, 0.5, 1.5), 440, 5);
    if (c.tagged) {
      EXPECT_EQ(metadataOf(out, "artist"), "Test Device");
      EXPECT_EQ(metadataOf(out, "album"), "Murmelio");
      EXPECT_TRUE(hasCoverArt(out));
    }
    // Only the output is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(Editor::outputFolderURL()), fs::directory_iterator()), 1);
  }
}

// A WAV of a 440 Hz tone with `bits` per sample: 8 (unsigned), 16 or 32 (float, format tag 3).
std::string wavWithDepth(const fs::path& path, int bits, int rate = 8000, int channels = 1, double seconds = 1) {
  // 8-bit samples are unsigned around 128; for example, a value of 0.5 becomes lround(191.5) =
  // 192. 16-bit samples are signed little-endian, and 32-bit samples are floats.
  const bool isFloat = bits == 32;
  std::string data;
  for (int i = 0; i < int(seconds * rate); ++i) {
    const double v = 0.5 * std::sin(2 * M_PI * 440 * i / rate);
    for (int c = 0; c < channels; ++c) {
      if (bits == 8) {
        data += char(uint8_t(std::lround(128 + 127 * v)));
      } else if (bits == 16) {
        // Going through int16_t and then uint16_t turns negative values into their
        // two's-complement bit pattern, which is written low byte first.
        auto x = uint16_t(int16_t(std::lround(32767 * v)));
        data += char(x & 0xFF), data += char(x >> 8);
      } else {
        float f = float(v);
        char bytes[4];
        std::memcpy(bytes, &f, 4);
        data.append(bytes, 4);
      }
    }
  }
  // Returns the low n bytes of v, least significant first, as the RIFF header fields need.
  auto le = [](uint32_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += char((v >> (8 * i)) & 0xFF);
    return out;
  };
  const int blockAlign = channels * bits / 8;
  // The RIFF size is 4 for "WAVE", plus 24 for the fmt chunk, plus 8 for the data header, plus the
  // data, hence 36 + data.size(). The byte rate is rate × blockAlign, so 16-bit stereo at 48000 Hz
  // gives 4 × 48000 = 192000.
  std::string wav = "RIFF" + le(uint32_t(36 + data.size()), 4) + "WAVEfmt " + le(16, 4) + le(isFloat ? 3 : 1, 2) +
                    le(uint32_t(channels), 2) + le(uint32_t(rate), 4) + le(uint32_t(rate * blockAlign), 4) +
                    le(uint32_t(blockAlign), 2) + le(uint32_t(bits), 2) + "data" + le(uint32_t(data.size()), 4) + data;
  testsupport::writeFile(path, wav);
  return path.string();
}

// maxOutputParams takes the highest rate over the inputs and caps the channel count at 2, so six
// channels become 2. AMR forces mono but keeps the 48000 Hz rate. The bit rate is 192 for a PCM
// source and the source's own 128 for the MP3.
TEST_F(EditorTest, TheOutputParametersAreTheMaximaOverTheInputsNormalised) {
  const std::string stereo48 = wavWithDepth(dir_ / "s48.wav", 16, 48000, 2, 0.1);
  const std::string mono44 = wavWithDepth(dir_ / "m44.wav", 16, 44100, 1, 0.1);
  const std::string six = wavWithDepth(dir_ / "six.wav", 16, 22050, 6, 0.1);
  const std::string mp3 = (dir_ / "t.mp3").string();
  // One second of mono audio at 44100 Hz.
  ASSERT_TRUE(audiofixtures::writeTone(mp3, 1, 44100, 1));  // 128 kbit/s
  struct Case {
    const char* format;
    std::vector<std::string> inputs;
    double rate;
    uint32_t channels;
    uint32_t bitRate;
  } cases[] = {
      {"WAV", {stereo48, mono44}, 48000, 2, 192},  // a PCM source (about 1.5 Mbit/s) gives 192
      {"WAV", {six}, 22050, 2, 192},
      {"AMR", {stereo48}, 48000, 1, 192},
      {"MP3", {mp3}, 44100, 1, 128},
      {"MP3", {mp3, (dir_ / "missing.wav").string()}, 44100, 1, 128},  // a file that cannot be opened adds nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.inputs.size());
    auto editor = Editor::createInstanceWithFormat(c.format);
    editor->maxOutputParams(c.inputs);
    // The qualified call runs Editor's own sampleRate, bypassing any override in the type the
    // factory returned.
    EXPECT_EQ(editor->Editor::sampleRate(), c.rate);
    EXPECT_EQ(editor->numberOfChannels(), c.channels);
    EXPECT_EQ(editor->bitRate(), c.bitRate);
  }
  // A second job on the same editor starts from what the first chose.
  auto editor = Editor::createInstanceWithFormat("WAV");
  run(editor, stereo48);
  expectSucceeded(editor);
  run(editor, mono44);
  expectSucceeded(editor);
  auto probe = audiofixtures::probe(editor->outputURL());
  // The mono 44100 Hz input on its own would give 44100 Hz mono. Getting 48000 Hz stereo shows
  // that the first job's values were kept.
  EXPECT_EQ(probe.sampleRate, 48000);
  EXPECT_EQ(probe.channels, 2);
}

// 8-bit sources become 32-bit PCM in WAV but 16-bit in AIFF. 16-bit stays 16-bit. The 32-bit float
// source becomes 32-bit integer PCM in both formats.
TEST_F(EditorTest, TheSourceBitDepthDecidesThePCMOfLosslessOutputs) {
  struct Case {
    int sourceBits;
    const char* format;
    const char* codec;
  } cases[] = {
      {8, "WAV", "pcm_s32le"},   {8, "AIFF", "pcm_s16be"}, {16, "WAV", "pcm_s16le"},
      {16, "AIFF", "pcm_s16be"}, {32, "WAV", "pcm_s32le"}, {32, "AIFF", "pcm_s32be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceBits << " bits to " << c.format);
    const std::string input = wavWithDepth(dir_ / ("in" + std::to_string(c.sourceBits) + ".wav"), c.sourceBits);
    auto editor = Editor::createInstanceWithFormat(c.format);
    run(editor, input);
    expectSucceeded(editor);
    auto probe = audiofixtures::probe(editor->outputURL());
    EXPECT_EQ(probe.codec, c.codec);
    // The window stays inside the 1 s fixture, away from its ends.
    EXPECT_NEAR(zeroCrossingFrequency(decode(editor->outputURL()), 0.1, 0.9), 440, 3);
  }
}

TEST_F(EditorTest, AnAMROutputKeepsEveryFrameAtTheSaturatingGain) {
  // 1.01 s: the last 80 samples make a frame of their own, padded with silence.
  const std::string input = toneFile(dir_ / "in.wav", {{1.01, 440, 0.75}}, 8000, 1);
  auto editor = Editor::createInstanceWithFormat("AMR");
  run(editor, input);
  expectSucceeded(editor);
  const std::string bytes = testsupport::readFile(editor->outputURL());
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(bytes.substr(0, 6), "#!AMR\n");
  // 8080 samples at 160 per frame make 50.5 frames, so there are 51 frames. At 13 bytes each after
  // the 6-byte header, that is 6 + 663 = 669 bytes.
  EXPECT_EQ(bytes.size(), 6u + 51 * 13);
  // Doubled with saturation, a 0.75 tone clips at full scale rather than folding back.
  auto decoded = decode(editor->outputURL());
  // An unamplified 0.75 sine has an RMS of about 0.53. Passing 0.6 shows that the doubling took
  // effect and that the clipped peaks stayed near full scale.
  EXPECT_GT(rmsIn(decoded, 0.2, 0.9), 0.6);
}

// Four 2 s tones mark the segments. A crop keeps start..end, and a cut removes that range and
// joins the rest. An end past 8 s is clamped, so cropping 6..50 keeps the last 2 s, and cutting
// 2..8 leaves only the first 2 s (300 Hz).
TEST_F(EditorTest, CropAndCutKeepTheRightSegmentsAndClampToTheRecording) {
  const std::vector<double> tones = {300, 500, 700, 900};
  const std::string input = toneFile(dir_ / "in.wav", {{2, 300}, {2, 500}, {2, 700}, {2, 900}});
  struct Case {
    double start, end;
    bool cut;
    double length;
    std::vector<double> expected;  // the tone of each 2 s of the result
  } cases[] = {
      {2, 4, false, 2, {500}},         {0, 2, true, 6, {500, 700, 900}}, {2, 8, true, 2, {300}},
      {2, 4, true, 6, {300, 700, 900}}, {6, 50, false, 2, {900}},        {4, 50, true, 4, {300, 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.cut ? "cut " : "crop ") << c.start << ".." << c.end);
    auto editor = Editor::createInstanceWithFormat("WAV");
    editor->setStartTime(c.start);
    editor->setEndTime(c.end);
    editor->setIsCut(c.cut);
    run(editor, input);
    expectSucceeded(editor);
    // allTime must report the result's length before decoding confirms it.
    EXPECT_NEAR(editor->allTime(), c.length, 1e-3);
    auto d = decode(editor->outputURL());
    EXPECT_NEAR(d.seconds(), c.length, 1e-3);
    // The tone of slot i is probed 0.2 to 1.8 s into its 2 s slot, clear of the joins.
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(toneIn(d, 2.0 * i + 0.2, 2.0 * i + 1.8, tones), c.expected[i]) << i;
  }
  // Nothing left: the job fails and files nothing.
  auto editor = Editor::createInstanceWithFormat("WAV");
  editor->setStartTime(0);
  editor->setEndTime(8);
  // Cutting 0..8 removes the whole 8 s recording.
  editor->setIsCut(true);
  run(editor, input);
  expectFailed(editor);
  EXPECT_FALSE(fs::exists(editor->outputURL()));
}

// Split points at 2 and 4 s give three parts named after the input's stem: first with no number,
// then " 1" and " 2". outputURL reports the folder itself.
TEST_F(EditorTest, ASplitWritesNumberedPartsIntoTheOutputFolder) {
  const std::string input = toneFile(dir_ / "talk.wav", {{2, 300}, {2, 500}, {2, 700}});
  for (const char* format : {"WAV", "AAC"}) {
    SCOPED_TRACE(format);
    auto editor = Editor::createInstanceWithFormat(format);
    editor->setSplitTimes({2, 4});
    run(editor, input);
    expectSucceeded(editor);
    EXPECT_EQ(editor->outputURL(), Editor::outputFolderURL());
    // The extension comes from the editor's format, so the AAC parts end in ".aac".
    const std::string ext = editor->format();
    const std::pair<std::string, double> parts[] = {{"talk." + ext, 300}, {"talk 1." + ext, 500}, {"talk 2." + ext, 700}};
    for (const auto& [name, tone] : parts) {
      SCOPED_TRACE(name);
      auto d = decode(Editor::outputFolderURL() + "/" + name);
      ASSERT_TRUE(d.ok);
      // Raw AAC carries no note of its encoder delay: the part decodes up to 0.2 s longer.
      EXPECT_NEAR(d.seconds(), 2.0, ext == "aac" ? 0.2 : 1e-3);
      EXPECT_EQ(toneIn(d, 0.3, 1.7, {300, 500, 700}), tone);
    }
    // Only the parts are left.
    EXPECT_EQ(std::distance(fs::directory_iterator(Editor::outputFolderURL()), fs::directory_iterator()), 3);
  }
}

// The inputs come from setProcessURLs and run gets an empty url. Their lengths of 3 + 5 + 2 s give
// 10 s, and each tone window is inset 0.2 s from the joins.
TEST_F(EditorTest, AMergePlaysItsInputsOneAfterAnother) {
  auto editor = Editor::createInstanceWithFormat("WAV");
  editor->setProcessURLs({toneFile(dir_ / "a.wav", {{3, 300}}), toneFile(dir_ / "b.wav", {{5, 500}}),
                          toneFile(dir_ / "c.wav", {{2, 700}})});
  run(editor, "");
  expectSucceeded(editor);
  auto d = decode(editor->outputURL());
  EXPECT_NEAR(d.seconds(), 10.0, 1e-3);
  const std::vector<double> tones = {300, 500, 700};
  EXPECT_EQ(toneIn(d, 0.2, 2.8, tones), 300);
  EXPECT_EQ(toneIn(d, 3.2, 7.8, tones), 500);
  EXPECT_EQ(toneIn(d, 8.2, 9.8, tones), 700);
}

// The process params are per-input volumes, and mixResultIndex picks the reference. The reference
// tone of 0.5 at volume 1 measures 0.5, and the short tone of 0.5 at volume 0.5 measures 0.25.
// Without align, the 4 s input is silent after 4 s. With align, it still sounds at its level
// through the reference's 10 s.
TEST_F(EditorTest, AMixAlignsInputsToTheReferenceOnlyWhenAsked) {
  const std::string reference = toneFile(dir_ / "ref.wav", {{10, 300}});
  const std::string shortOne = toneFile(dir_ / "short.wav", {{4, 1000}});
  for (bool align : {false, true}) {
    SCOPED_TRACE(align);
    auto editor = Editor::createInstanceWithFormat("WAV");
    editor->setProcessURLs({reference, shortOne});
    editor->setProcessParams(std::vector<double>{1.0, 0.5});
    editor->setIsAlign(align);
    editor->setMixResultIndex(0);
    run(editor, "");
    expectSucceeded(editor);
    auto d = decode(editor->outputURL());
    // Both modes are expected to last the reference's 10 s.
    EXPECT_NEAR(d.seconds(), 10.0, 1e-3);
    EXPECT_NEAR(levelOf(d, 300, 1, 3), 0.5, 0.02);
    EXPECT_NEAR(levelOf(d, 1000, 1, 3), 0.25, 0.02);  // its volume of 0.5
    EXPECT_NEAR(levelOf(d, 1000, 8.5, 9.5), align ? 0.25 : 0.0, 0.02);
    EXPECT_NEAR(levelOf(d, 1000, 4.5, 7.5), align ? 0.25 : 0.0, 0.02);
  }
  // A reference index outside the list aligns to nothing: every input keeps its length.
  auto editor = Editor::createInstanceWithFormat("WAV");
  editor->setProcessURLs({reference, shortOne});
  editor->setProcessParams(std::vector<double>{1.0});
  // Index 5 lies outside the two inputs and only one volume is given. The second input keeps its 4
  // s and has its own level of 0.5.
  editor->setMixResultIndex(5);
  run(editor, "");
  expectSucceeded(editor);
  auto d = decode(editor->outputURL());
  EXPECT_NEAR(levelOf(d, 1000, 1, 3), 0.5, 0.02);  // no volume entry: full volume
}

// A WAV of integer samples (16, 24 or 32 bits), interleaved.
std::string integerWav(const fs::path& path, int bits, int rate, int channels, const std::vector<int32_t>& samples) {
  // Returns the low n bytes of v, least significant first.
  auto le = [](uint32_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += char((v >> (8 * i)) & 0xFF);
    return out;
  };
  std::string data;
  // Each sample keeps only its low bits/8 bytes, so a 24-bit -1 is written as three bytes of 0xFF.
  // The two's-complement pattern survives because the dropped byte only repeats the sign.
  for (int32_t v : samples) data += le(uint32_t(v), bits / 8);
  const int blockAlign = channels * bits / 8;
  testsupport::writeFile(path, "RIFF" + le(uint32_t(36 + data.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
                                   le(uint32_t(channels), 2) + le(uint32_t(rate), 4) + le(uint32_t(rate * blockAlign), 4) +
                                   le(uint32_t(blockAlign), 2) + le(uint32_t(bits), 2) + "data" +
                                   le(uint32_t(data.size()), 4) + data);
  return path.string();
}

// Noise over the whole range of `bits` (every bit of a sample in play), both extremes included.
std::vector<int32_t> noise(int bits, size_t count) {
  // top is the largest sample: 32767 at 16 bits, 8388607 at 24 bits, 2147483647 at 32 bits. A
  // modulus of 2 × top + 2 = 2^bits covers every value from -top-1 to top.
  const int64_t top = (int64_t(1) << (bits - 1)) - 1;
  std::vector<int32_t> samples(count);
  // A fixed seed makes the noise identical on every run, so a reported mismatch index can be
  // reproduced.
  uint64_t state = 12345;
  for (size_t i = 0; i < count; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Subtracting top + 1 shifts the range 0 to 2^bits-1 onto the signed range. The int64
    // arithmetic keeps the 32-bit case from overflowing before the narrowing.
    samples[i] = int32_t(int64_t((state >> 16) % uint64_t(2 * top + 2)) - top - 1);
  }
  // Forcing the first three samples to the maximum, the minimum and zero puts both extremes into
  // every fixture instead of leaving them to chance.
  samples[0] = top, samples[1] = -top - 1, samples[2] = 0;
  return samples;
}

// The integer samples of a PCM file as our own reader hands out its packets; empty when it is
// not integer PCM.
std::vector<int32_t> pcmSamplesOf(const std::string& path, int* bits = nullptr) {
  // Reads through the project's AudioFile API rather than libavformat, so the samples are exactly
  // what that reader hands out. Float, compressed and 8-bit data give an empty vector, but *bits
  // is set whenever the file opens.
  std::vector<int32_t> samples;
  AudioFileID file = nullptr;
  if (AudioFileOpenURL(path, kAudioFileReadPermission, 0, &file) != noErr) return samples;
  AudioStreamBasicDescription f{};
  uint32_t size = sizeof f;
  AudioFileGetProperty(file, kAudioFilePropertyDataFormat, &size, &f);
  const uint32_t width = f.mBitsPerChannel / 8;
  const bool big = f.mFormatFlags & kAudioFormatFlagIsBigEndian;
  if (bits) *bits = int(f.mBitsPerChannel);
  if (f.mFormatID == kAudioFormatLinearPCM && !(f.mFormatFlags & kAudioFormatFlagIsFloat) && width >= 2) {
    std::vector<uint8_t> buffer(65536);
    for (int64_t index = 0;;) {
      // Each read asks for as many packets as fit in the buffer. For 16-bit stereo that is 65536 /
      // 4 = 16384.
      uint32_t bytes = uint32_t(buffer.size()), packets = bytes / f.mBytesPerPacket;
      // Both a read error and zero packets end the loop, so end of file and failure alike just
      // stop the reading.
      if (AudioFileReadPacketData(file, false, &bytes, nullptr, index, &packets, buffer.data()) != noErr || packets == 0) break;
      for (uint32_t at = 0; at + width <= bytes; at += width) {
        uint32_t v = 0;
        // With the big-endian flag, as in AIFF, the first byte is the most significant; otherwise
        // it is the least.
        for (uint32_t b = 0; b < width; ++b) v |= uint32_t(buffer[at + b]) << (8 * (big ? width - 1 - b : b));
        // Shifting left and then right sign-extends the sample, so the 24-bit value 0xFFFFFF
        // becomes -1. For 32-bit samples the shift is 0.
        samples.push_back(int32_t(v << (32 - 8 * width)) >> (32 - 8 * width));
      }
      // The next read starts after the packets already consumed.
      index += packets;
    }
  }
  AudioFileClose(file);
  return samples;
}

// Lossless outputs of an unprocessed job, or of a plain crop or cut, must hold exactly the input's
// integers at the input's depth. Cases with end 0 set no range.
TEST_F(EditorTest, JobsThatLeaveTheSamplesAloneCopyThemBitForBit) {
  constexpr int kRate = 44100, kChannels = 2;
  const auto frames = size_t(2 * kRate);
  std::map<int, std::vector<int32_t>> inputs;
  std::map<int, std::string> wavs;
  for (int bits : {16, 24, 32}) {
    inputs[bits] = noise(bits, frames * kChannels);
    wavs[bits] = integerWav(dir_ / ("in" + std::to_string(bits) + ".wav"), bits, kRate, kChannels, inputs[bits]);
  }
  // Samples [from, to) of the input, in frames.
  auto part = [&](const std::vector<int32_t>& in, size_t from, size_t to) {
    // Frames are multiplied by kChannels to become indices into the interleaved samples.
    return std::vector<int32_t>(in.begin() + ptrdiff_t(from * kChannels), in.begin() + ptrdiff_t(to * kChannels));
  };
  struct Case {
    const char* name;
    const char* format;
    int bits;
    double start, end;
    bool cut;
  } cases[] = {
      {"16-bit to WAV", "WAV", 16, 0, 0, false},   {"16-bit to AIFF", "AIFF", 16, 0, 0, false},
      {"24-bit to WAV", "WAV", 24, 0, 0, false},   {"24-bit to AIFF", "AIFF", 24, 0, 0, false},
      {"crop", "WAV", 16, 0.5, 1.5, false},        {"cut", "WAV", 16, 0.5, 1.5, true},
      {"24-bit cut", "AIFF", 24, 0.25, 1.0, true},
      // 32-bit integer samples keep their low bits, which a float on the way would round away.
      {"32-bit to WAV", "WAV", 32, 0, 0, false},   {"32-bit to AIFF", "AIFF", 32, 0, 0, false},
      {"32-bit crop", "WAV", 32, 0.5, 1.5, false}, {"32-bit cut", "AIFF", 32, 0.25, 1.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& in = inputs[c.bits];
    auto editor = Editor::createInstanceWithFormat(c.format);
    if (c.end > c.start) {
      editor->setStartTime(c.start);
      editor->setEndTime(c.end);
      editor->setIsCut(c.cut);
    }
    run(editor, wavs[c.bits]);
    expectSucceeded(editor);
    // These are the range's ends in frames; for 0.5 to 1.5 s at 44100 Hz they are 22050 and 66150.
    // They are 0 and unused for whole-file cases.
    const auto a = size_t(c.start * kRate), b = size_t(c.end * kRate);
    std::vector<int32_t> expected = in;
    if (c.end > c.start && !c.cut) expected = part(in, a, b);
    if (c.cut) {
      // A cut expects the frames before the range followed by those after it.
      expected = part(in, 0, a);
      const auto rest = part(in, b, frames);
      expected.insert(expected.end(), rest.begin(), rest.end());
    }
    int bits = 0;
    const auto got = pcmSamplesOf(editor->outputURL(), &bits);
    // The bit depth must carry through: 24 stays 24 and 32 stays 32.
    EXPECT_EQ(bits, c.bits);
    ASSERT_EQ(got.size(), expected.size());
    size_t differing = 0, first = got.size();
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] != expected[i] && differing++ == 0) first = i;
    // gtest evaluates the streamed message only on failure, so got[first] is read only when
    // `first` names a real mismatch. Counting the mismatches keeps a failure to one line.
    EXPECT_EQ(differing, 0u) << "first at sample " << first << ": " << got[first] << " for " << expected[first];
  }
}

// The expected value divides the 16-bit input by 32768, applies the volume, clamps to ±1 and
// rounds once with lround at 32767 scale. For example, 16384 at 0.5 gives 0.25 × 32767 = 8191.75,
// which rounds to 8192. 30000 at 2.0 clamps to 32767.
TEST_F(EditorTest, AVolumeChangeRoundsEachSampleOnceHalfAwayFromZero) {
  const std::vector<int32_t> in = noise(16, 8000);
  const std::string input = integerWav(dir_ / "in.wav", 16, 8000, 1, in);
  for (float volume : {2.0f, 0.5f, 0.3f}) {
    SCOPED_TRACE(volume);
    auto editor = Editor::createInstanceWithFormat("WAV");
    editor->setVolumeZoom(volume);
    run(editor, input);
    expectSucceeded(editor);
    const auto got = pcmSamplesOf(editor->outputURL());
    ASSERT_EQ(got.size(), in.size());
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      // The decoded sample (an exact power-of-two scale), the gain, a clip to full scale, one rounding.
      const float v = std::clamp(float(in[i]) * (1.0f / 32768.0f) * volume, -1.0f, 1.0f);
      if (got[i] != int32_t(std::lround(v * 32767.0f)) && differing++ == 0) first = i;
    }
    EXPECT_EQ(differing, 0u) << "first at sample " << first << " from " << in[first];
  }
}

// Every packet of a file as our own reader hands it out (ADTS frames without their headers).
std::vector<std::vector<uint8_t>> packetsOf(const std::string& path) {
  // The reader's packet descriptions give each packet's offset and size inside the buffer, so each
  // packet is copied out separately. Up to 64 are read per call.
  std::vector<std::vector<uint8_t>> packets;
  AudioFileID file = nullptr;
  if (AudioFileOpenURL(path, kAudioFileReadPermission, 0, &file) != noErr) return packets;
  std::vector<uint8_t> buffer(65536);
  std::vector<AudioStreamPacketDescription> descs(64);
  for (int64_t index = 0;;) {
    uint32_t bytes = uint32_t(buffer.size()), count = uint32_t(descs.size());
    if (AudioFileReadPacketData(file, false, &bytes, descs.data(), index, &count, buffer.data()) != noErr || count == 0) break;
    for (uint32_t i = 0; i < count; ++i)
      packets.emplace_back(buffer.begin() + descs[i].mStartOffset,
                           buffer.begin() + descs[i].mStartOffset + descs[i].mDataByteSize);
    index += count;
  }
  AudioFileClose(file);
  return packets;
}

TEST_F(EditorTest, TheAACOutputIsWrittenAsADTSWithTheSamePacketsAsTheM4A) {
  const std::string input = toneFile(dir_ / "in.wav", {{3.0, 440}}, 44100, 2);
  auto m4a = Editor::createInstanceWithFormat("M4A");
  run(m4a, input);
  expectSucceeded(m4a);
  const fs::path kept = dir_ / "Audio.m4a";
  // Both jobs write to the output folder, which holds only the latest output, so the M4A is moved
  // into dir_ to survive the AAC job.
  fs::rename(m4a->outputURL(), kept);
  auto aac = Editor::createInstanceWithFormat("AAC");
  run(aac, input);
  expectSucceeded(aac);
  EXPECT_EQ(fs::path(aac->outputURL()).filename(), "Audio.aac");
  const std::string bytes = testsupport::readFile(aac->outputURL());
  ASSERT_GE(bytes.size(), 7u);
  EXPECT_EQ(uint8_t(bytes[0]), 0xFF);  // an ADTS frame header from the first byte: no container, no tag
  EXPECT_EQ(uint8_t(bytes[1]) & 0xF6, 0xF0);
  const auto expected = packetsOf(kept.string()), got = packetsOf(aac->outputURL());
  // 3 × 44100 / 1024 is 129 in integer division, so the comparison cannot pass on two empty lists.
  EXPECT_GT(expected.size(), 3 * 44100 / 1024u);
  // EXPECT_TRUE on == reports only the packet counts instead of printing every byte on failure.
  EXPECT_TRUE(got == expected) << got.size() << " packets against " << expected.size();
}

// Four steps are checked one at a time against a 0.4 tone at 440 Hz: pitch, volume, saturation and
// speed.
TEST_F(EditorTest, PitchVolumeAndSpeedStepsChangeWhatTheyShould) {
  const std::string input = toneFile(dir_ / "in.wav", {{4, 440, 0.4}}, 44100, 1);
  {
    SCOPED_TRACE("pitch 1.25");
    auto editor = Editor::createInstanceWithFormat("WAV");
    editor->setIsPitch(true);
    editor->setPitchShift(1.25f);
    run(editor, input);
    expectSucceeded(editor);
    auto d = decode(editor->outputURL());
    EXPECT_NEAR(d.seconds(), 4 * 0.95, 1e-3);
    // A 1.25 pitch factor on 440 Hz gives 550 Hz; the expected length is 4 × 0.95 = 3.8 s.
    EXPECT_NEAR(zeroCrossingFrequency(d, 1.0, 3.5), 550, 8);
  }
  {
    SCOPED_TRACE("volume 2");
    auto editor = Editor::createInstanceWithFormat("WAV");
    editor->setVolumeZoom(2);
    run(editor, input);
    expectSucceeded(editor);
    auto d = decode(editor->outputURL());
    EXPECT_NEAR(d.seconds(), 4, 1e-3);
    // Volume 2 raises the 0.4 peak to 0.8, for an RMS of 0.8/√2 ≈ 0.566.
    EXPECT_NEAR(rmsIn(d, 0.5, 3.5), 0.8 / std::sqrt(2.0), 0.01);
  }
  {
    SCOPED_TRACE("volume 4 saturates");
    auto editor = Editor::createInstanceWithFormat("WAV");
    editor->setVolumeZoom(4);
    run(editor, input);
    expectSucceeded(editor);
    auto d = decode(editor->outputURL());
    float peak = 0, low = 0;
    for (float s : d.mono) peak = std::max(peak, s), low = std::min(low, s);
    // Volume 4 would raise the peak to 1.6, so both extremes must sit at ±1.
    EXPECT_NEAR(peak, 1.0f, 1e-3);
    EXPECT_NEAR(low, -1.0f, 1e-3);
    EXPECT_NEAR(zeroCrossingFrequency(d, 0.5, 3.5), 440, 3);  // clipped, never folded over
  }
  {
    SCOPED_TRACE("scale 2");
    auto editor = Editor::createInstanceWithFormat("WAV");
    editor->setScale(2);
    run(editor, input);
    expectSucceeded(editor);
    auto d = decode(editor->outputURL());
    // Scale 2 doubles the length to 8 s while the tone stays at 440 Hz.
    EXPECT_NEAR(d.seconds(), 8, 1e-3);
    EXPECT_NEAR(zeroCrossingFrequency(d, 0.5, 7.5), 440, 5);
  }
  {
    SCOPED_TRACE("a pitch factor of zero");
    auto editor = Editor::createInstanceWithFormat("WAV");
    editor->setIsPitch(true);
    editor->setPitchShift(0);
    run(editor, input);
    // A pitch factor of zero must fail the job.
    expectFailed(editor);
  }
}

// From a 45 s input, a ringtone is limited to 39 s and fades in. It must be under 6% of full level
// in the first half-second, about half at 5 s, and full from 10.5 s. A reminder sound is limited
// to 29 s.
TEST_F(EditorTest, RingtonesAndReminderSoundsHaveTheirLimitsAndTheRingtoneFadesIn) {
  const std::string input = toneFile(dir_ / "long.wav", {{45, 440}});
  {
    auto editor = Editor::createInstanceWithFormat("M4R");
    editor->setIsRing(true);
    run(editor, input);
    expectSucceeded(editor);
    auto d = decode(editor->outputURL());
    EXPECT_NEAR(d.seconds(), 39, 0.2);  // AAC adds up to a packet and its priming
    const double full = rmsIn(d, 20, 30);
    // The full level of a 0.5 sine is 0.5/√2 ≈ 0.354.
    EXPECT_NEAR(full, 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_LT(rmsIn(d, 0.1, 0.5) / full, 0.06);
    EXPECT_NEAR(rmsIn(d, 4.8, 5.2) / full, 0.5, 0.05);
    EXPECT_NEAR(rmsIn(d, 10.5, 12) / full, 1.0, 0.03);
  }
  {
    auto editor = Editor::createInstanceWithFormat("AIF");
    editor->setIsReminder(true);
    run(editor, input);
    expectSucceeded(editor);
    EXPECT_NEAR(decode(editor->outputURL()).seconds(), 29, 0.05);
  }
  {  // Without the flags the defaults do not apply.
    auto editor = Editor::createInstanceWithFormat("M4R");
    EXPECT_EQ(editor->endTime(), 0);
    editor->setIsRing(true);
    // setIsRing alone sets the end time to 39, and an explicit end time set afterwards replaces
    // it.
    EXPECT_EQ(editor->endTime(), 39);
    editor->setStartTime(2);
    editor->setEndTime(5);
    EXPECT_EQ(editor->endTime(), 5);
  }
}

TEST_F(EditorTest, ProgressRisesToExactlyOne) {
  const std::string input = toneFile(dir_ / "in.wav", {{20, 440}}, 44100, 2);
  auto editor = Editor::createInstanceWithFormat("M4A");
  std::vector<float> progress;
  // run checks on every poll that the progress never falls and never passes 1. The 20 s stereo
  // input gives many polls.
  run(editor, input, &progress);
  expectSucceeded(editor);
  EXPECT_EQ(editor->progress(), 1.0f);
}

// An AMR storage file of `seconds` of a tone, made with the encoder.
std::string amrFile(const fs::path& path, double seconds, double frequency) {
  // The encoder's magic is written first, then seconds × 50 frames at 8000 Hz. n runs across
  // frames so the sine stays continuous, with a peak of 12000.
  AmrNbEncoder encoder;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  EXPECT_TRUE(encoder.open());
  std::string bytes(AmrNbEncoder::kMagic, AmrNbEncoder::kMagicSize);
  int16_t frame[AmrNbEncoder::kFrameSamples];
  uint8_t out[AmrNbEncoder::kMaxFrameBytes];
  size_t n = 0;
  // Fifty frames per second keeps the length exact: 3.9 s gives 195 frames.
  for (size_t f = 0; f < size_t(seconds * 50); ++f) {
    for (auto& s : frame) s = int16_t(12000 * std::sin(2 * M_PI * frequency * double(n++) / 8000));
    int size = encoder.encodeFrame(frame, out);
    // Each frame is appended at the size the encoder returns for it.
    bytes.append(reinterpret_cast<char*>(out), size_t(size));
  }
  testsupport::writeFile(path, bytes);
  return path.string();
}

TEST_F(EditorTest, ACancelledJobStopsAndFilesNothing) {
  // Long inputs keep each job running long enough for the cancel to land mid-job. The WAV case
  // takes an AMR input, so that job also has a conversion to stop.
  const std::string input = toneFile(dir_ / "in.wav", {{60, 440}}, 44100, 2);
  const std::string amr = amrFile(dir_ / "long.amr", 120, 440);
  const std::pair<const char*, std::string> cases[] = {{"M4A", input}, {"MP3", input}, {"AMR", input}, {"WAV", amr}};
  for (const auto& [format, url] : cases) {
    SCOPED_TRACE(format);
    auto editor = Editor::createInstanceWithFormat(format);
    editor->convertWithUrl(url);
    editor->cancel();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!editor->finished()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(editor->cancelled());
    EXPECT_LT(editor->progress(), 1.0f);
    // No output under the format's name and no middle file may remain after a cancel.
    EXPECT_FALSE(fs::exists(Editor::outputFolderURL() + "/Audio." + editor->format()));
    EXPECT_FALSE(fs::exists(Editor::middleAudioURL()));
  }
}

TEST_F(EditorTest, AnAMRInputIsConvertedFirst) {
  // The uppercase ".AMR" extension is used for this input.
  const std::string input = amrFile(dir_ / "take.AMR", 3, 500);
  auto editor = Editor::createInstanceWithFormat("WAV");
  std::vector<float> progress;
  run(editor, input, &progress);
  expectSucceeded(editor);
  // isAMR is set, and the output takes the AMR rate of 8000 Hz mono.
  EXPECT_TRUE(editor->isAMR());
  EXPECT_EQ(editor->sampleRate(), 8000);
  EXPECT_EQ(editor->numberOfChannels(), 1u);
  auto d = decode(editor->outputURL());
  EXPECT_EQ(d.rate, 8000);
  EXPECT_NEAR(d.seconds(), 3.0, 1e-3);
  EXPECT_NEAR(zeroCrossingFrequency(d, 0.5, 2.5), 500, 5);

  // A merge of two AMR inputs and a WAV: the AMR entries are replaced by their conversions.
  auto merge = Editor::createInstanceWithFormat("WAV");
  // With the 16 kHz WAV in the merge, the output rate rises to 16000. The AMR entries are numbered
  // by their own count, so index 2 becomes temp2, not temp3.
  merge->setProcessURLs({amrFile(dir_ / "a.amr", 1, 300), toneFile(dir_ / "w.wav", {{1, 700}}, 16000), amrFile(dir_ / "b.amr", 1, 500)});
  run(merge, "");
  expectSucceeded(merge);
  // Each conversion is a file of its own, in a folder of the job's own under "convert".
  const fs::path first(merge->processURLs()[0]), second(merge->processURLs()[2]);
  EXPECT_EQ(first.filename(), "temp1.aif");
  EXPECT_EQ(second.filename(), "temp2.aif");
  EXPECT_EQ(first.parent_path(), second.parent_path());
  EXPECT_EQ(first.parent_path().parent_path(), fs::path(Editor::convertFolderURL()));
  auto m = decode(merge->outputURL());
  EXPECT_EQ(m.rate, 16000);
  EXPECT_NEAR(m.seconds(), 3.0, 1e-3);
  const std::vector<double> tones = {300, 500, 700};
  EXPECT_EQ(toneIn(m, 0.2, 0.8, tones), 300);
  EXPECT_EQ(toneIn(m, 1.2, 1.8, tones), 700);
  EXPECT_EQ(toneIn(m, 2.2, 2.8, tones), 500);
}

TEST_F(EditorTest, AMergeStopsAtItsFirstFailedAMRConversionAndIsFinishedOnlyWhenItsThreadIsDone) {
  // The file starts with the wide-band magic, so the narrow-band conversion fails on it.
  testsupport::writeFile(dir_ / "bad.amr", "#!AMR-WB\nnot a narrow-band file");
  const std::string longAmr = amrFile(dir_ / "long.amr", 30, 440);
  for (bool mix : {false, true}) {
    SCOPED_TRACE(mix ? "mix" : "merge");
    auto editor = Editor::createInstanceWithFormat("WAV");
    editor->setProcessURLs({(dir_ / "bad.amr").string(), longAmr});
    // Giving volumes makes the same inputs a mix instead of a merge.
    if (mix) editor->setProcessParams(std::vector<double>{1.0, 1.0});
    run(editor, "");
    expectFailed(editor);
    const float progressAtFinish = editor->progress();
    // The job's thread holds the editor until it returns: once it is gone, nothing ran on after
    // `finished` (the long input was never converted, the progress stood still).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The test's pointer plus the thread's make two owners, so a count of 1 means the thread has
    // let go.
    while (editor.use_count() > 1) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the job thread did not end";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Entry 1 still naming the original file shows that its conversion never ran.
    EXPECT_EQ(editor->processURLs()[1], longAmr) << "no conversion after the failed one";
    EXPECT_EQ(editor->progress(), progressAtFinish);
  }
}

TEST_F(EditorTest, AMRToAIFWritesBigEndianPCMTimedBySampleCount) {
  // Loops until waitForChange, given the current progress, returns true; the checks below count on
  // the conversion being over by then.
  auto waitFor = [](const std::shared_ptr<AMRToAIF>& c) {
    while (!c->waitForChange(c->progress())) {
    }
  };
  {
    auto converter = AMRToAIF::create();
    converter->convertWithUrl(amrFile(dir_ / "ten.amr", 3.9, 440));
    waitFor(converter);
    EXPECT_FALSE(converter->error());
    // The duration comes from the sample count: 195 frames × 160 = 31200 samples, which is exactly
    // 3.9 s at 8000 Hz.
    EXPECT_NEAR(converter->duration(), 3.9, 1e-9);
    EXPECT_EQ(converter->progress(), 1.0f);
    auto probe = audiofixtures::probe(converter->audioURL());
    EXPECT_EQ(probe.codec, "pcm_s16be");
    EXPECT_EQ(probe.sampleRate, 8000);
    EXPECT_EQ(probe.channels, 1);
    EXPECT_NEAR(probe.duration, 3.9, 1e-6);
  }
  {
    testsupport::writeFile(dir_ / "bad.amr", "#!AMR-WB\nnot a narrow-band file");
    auto converter = AMRToAIF::create();
    converter->convertWithUrl((dir_ / "bad.amr").string());
    waitFor(converter);
    EXPECT_TRUE(converter->finished());
    EXPECT_TRUE(converter->error());
  }
  {
    auto converter = AMRToAIF::create();
    converter->setAudioURL((dir_ / "c.aif").string());
    // The cancel comes before convertWithUrl, and the conversion must still report cancelled and
    // leave no file at the URL set above.
    converter->cancel();
    converter->convertWithUrl(amrFile(dir_ / "c.amr", 5, 440));
    waitFor(converter);
    EXPECT_TRUE(converter->cancelled());
    EXPECT_FALSE(fs::exists(dir_ / "c.aif")) << "a cancelled conversion removes its file";
  }
}

// A file with one raw video stream and no audio.
std::string videoOnlyFile(const fs::path& path) {
  // Writes 25 raw 8x8 grey frames, one second at a 1/25 time base, into a NUT file. The editor
  // then finds a container with no audio stream.
  AVFormatContext* fmt = nullptr;
  avformat_alloc_output_context2(&fmt, nullptr, "nut", path.c_str());
  AVStream* stream = avformat_new_stream(fmt, nullptr);
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
  stream->codecpar->format = AV_PIX_FMT_GRAY8;
  stream->codecpar->width = 8;
  stream->codecpar->height = 8;
  stream->time_base = {1, 25};
  avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE);
  EXPECT_EQ(avformat_write_header(fmt, nullptr), 0);
  std::vector<uint8_t> pixels(64, 128);
  for (int i = 0; i < 25; ++i) {
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, 64);
    std::copy(pixels.begin(), pixels.end(), packet->data);
    // Timestamps count in 1/25 s, one frame each.
    packet->pts = packet->dts = i;
    packet->duration = 1;
    packet->stream_index = 0;
    packet->flags |= AV_PKT_FLAG_KEY;
    av_interleaved_write_frame(fmt, packet);
    av_packet_free(&packet);
  }
  av_write_trailer(fmt);
  avio_closep(&fmt->pb);
  avformat_free_context(fmt);
  return path.string();
}

TEST_F(EditorTest, BadInputFailsTheJobAndTheNextJobRunsNormally) {
  // The header starts with "RIFF" but the rest is text.
  testsupport::writeFile(dir_ / "text.wav", "RIFF but not really audio, just some text");
  testsupport::writeFile(dir_ / "empty.m4a", "");
  // A WAV with a header but no samples.
  testsupport::writeFile(dir_ / "none.wav", testsupport::silentWav(8000, 0));
  const std::string good = toneFile(dir_ / "good.wav", {{1, 440}});
  struct Case { const char* name; std::string path; std::vector<double> splits; } cases[] = {
      {"not audio", (dir_ / "text.wav").string(), {}},
      {"empty", (dir_ / "empty.m4a").string(), {}},
      {"no samples", (dir_ / "none.wav").string(), {}},
      {"video only", videoOnlyFile(dir_ / "video.nut"), {}},
      {"missing", (dir_ / "gone.wav").string(), {}},
      {"split of a missing file", (dir_ / "gone.wav").string(), {0.5}},
  };
  // One editor runs every case, and each failure is followed by a good job that must succeed, so
  // no failure state may carry over to the next job.
  auto editor = Editor::createInstanceWithFormat("M4A");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the last case splits. The splits are cleared before the good job so that it writes
    // Audio.m4a normally.
    editor->setSplitTimes(c.splits);
    NSLogCapture log;
    run(editor, c.path);
    expectFailed(editor);
    // Each failure must log at least one line other than those passed on from FFmpeg.
    EXPECT_FALSE(log.linesExcept("FFmpeg: ").empty()) << "the failure says why in the log";
    EXPECT_FALSE(fs::exists(Editor::outputFolderURL() + "/Audio.m4a"));
    editor->setSplitTimes({});
    run(editor, good);
    expectSucceeded(editor);
  }
  // A merge input deleted before the job reads it (a deletion during the read is the reader's
  // test in the media tests: the read fails).
  auto merge = Editor::createInstanceWithFormat("WAV");
  const std::string doomed = toneFile(dir_ / "doomed.wav", {{1, 300}});
  merge->setProcessURLs({good, doomed});
  // The input is removed after setProcessURLs but before the job starts.
  fs::remove(doomed);
  run(merge, "");
  expectFailed(merge);
}

TEST_F(EditorTest, AnOutputThatCannotBeCreatedFailsTheJob) {
  const std::string input = toneFile(dir_ / "in.wav", {{1, 440}});
  // The private tmp is a file, so no output folder can be made in it.
  fs::remove_all(MurmelioPaths::temporaryDirectory());
  // A plain file takes the temporary directory's place, so the output folder cannot be created.
  // Every format is checked.
  testsupport::writeFile(MurmelioPaths::temporaryDirectory(), "in the way");
  for (const char* format : {"M4A", "MP3", "AMR", "WAV"}) {
    SCOPED_TRACE(format);
    auto editor = Editor::createInstanceWithFormat(format);
    run(editor, input);
    expectFailed(editor);
  }
}

}  // namespace
