// The transcript editor on pocketsphinx: a spoken fixture (espeak-ng, made when the test runs)
// becomes a transcript file in the documented layout with times inside the audio; a missing
// recognizer or a broken model ends the job with an error instead of leaving it waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "audio/EditorToText.h"
#include "library/Helper.h"
#include "platform/services/SFSpeechRecognizer.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class Recorder : public EditorToTextDelegate {
 public:
  void itemsDidChange(EditorToText&, const std::vector<std::shared_ptr<TextItem>>& items) override {
    std::lock_guard lock(mutex);
    lists.push_back(items.size());
  }
  void didFinish(EditorToText&, const std::string& value) override {
    std::lock_guard lock(mutex);
    text = value;
    ++finishes;
  }
  std::mutex mutex;
  std::vector<size_t> lists;
  std::string text;
  int finishes = 0;
};

void waitFinished(const std::shared_ptr<Editor>& editor) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!editor->finished()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the job did not finish";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Word error rate of `heard` against `said`: the word-level edit distance over the words said
// (case and punctuation ignored).
double wordErrorRate(const std::string& said, const std::string& heard) {
  auto words = [](const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text + " ") {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
        word += char(std::tolower(static_cast<unsigned char>(c)));
      } else if (!word.empty()) {
        out.push_back(word);
        word.clear();
      }
    }
    return out;
  };
  const auto a = words(said), b = words(heard);
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return a.empty() ? 0 : double(row[b.size()]) / double(a.size());
}

}  // namespace

TEST(EditorToTextTest, TheWordErrorRateCountsSubstitutionsInsertionsAndDeletions) {
  EXPECT_DOUBLE_EQ(wordErrorRate("The quick fox.", "the quick fox"), 0.0);
  EXPECT_DOUBLE_EQ(wordErrorRate("the quick fox", "the quack fox"), 1.0 / 3);
  EXPECT_DOUBLE_EQ(wordErrorRate("the quick fox", "the fox"), 1.0 / 3);
  EXPECT_DOUBLE_EQ(wordErrorRate("the quick fox", "the quick brown fox jumps"), 2.0 / 3);
  EXPECT_DOUBLE_EQ(wordErrorRate("a b", ""), 1.0);
}

TEST(EditorToTextTest, ASpokenRecordingBecomesATranscriptFileInItsLayout) {
  if (SFSpeechRecognizer::recognizerWithLocale("en-US") == nullptr) GTEST_SKIP() << "no en-US speech model installed";
  testsupport::TempDir dir;
  const fs::path wav = dir / "Memo.wav";
  const std::string said = "the quick brown fox jumps over the lazy dog. please call me back tomorrow morning.";
  const std::string command = "espeak-ng -s 140 -w '" + wav.string() + "' '" + said + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << "espeak-ng is needed for the speech fixture";
  auto editor = std::static_pointer_cast<EditorToText>(Editor::createTextInstance());
  auto locale = std::make_shared<std::string>("en-US");
  auto delegate = std::make_shared<Recorder>();
  editor->setLocale(locale);
  editor->setDelegate(delegate);
  editor->convertWithUrl(wav.string());
  waitFinished(editor);
  ASSERT_FALSE(editor->error());
  ASSERT_TRUE(fs::exists(editor->outputURL()));
  const std::string file = testsupport::readFile(editor->outputURL());
  {
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->finishes, 1);
    EXPECT_EQ(delegate->text, file) << "the delegate gets the text that was written";
    ASSERT_FALSE(delegate->lists.empty());
    for (size_t n : delegate->lists) EXPECT_EQ(n, 1u) << "each result is a one-entry list";
  }
  const auto l = lines(file);
  ASSERT_GE(l.size(), 4u) << file;
  EXPECT_EQ(l[0], "Memo.wav");
  EXPECT_EQ(l[1], "");
  auto items = editor->textItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_GT(items[0]->time(), 0.5);
  const double length = double(fs::file_size(wav) - 44) / 2 / 22050;  // espeak-ng writes 22.05 kHz mono
  EXPECT_LE(items[0]->time(), length);
  EXPECT_EQ(l[2], Helper::shared().displayTime(items[0]->time()));
  EXPECT_FALSE(l[3].empty()) << "some words are recognised";
  EXPECT_EQ(l[3], items[0]->text());
  // pocketsphinx is weak on synthetic speech: the rate is reported, not bounded.
  std::fprintf(stderr, "transcript: %s\nword error rate: %.2f\n", l[3].c_str(), wordErrorRate(said, l[3]));
}

// Compressed recordings at any rate the library plays are transcribed (a 22.05 kHz MP3 was read as a
// cut-off file and gave no words).
TEST(EditorToTextTest, SpokenMp3sAtLowAndHighRatesAreTranscribed) {
  if (SFSpeechRecognizer::recognizerWithLocale("en-US") == nullptr) GTEST_SKIP() << "no en-US speech model installed";
  testsupport::TempDir dir;
  const fs::path wav = dir / "said.wav";
  const std::string said = "please call me back tomorrow morning.";
  ASSERT_EQ(std::system(("espeak-ng -s 140 -w '" + wav.string() + "' '" + said + "'").c_str()), 0);
  for (int rate : {22050, 44100}) {
    SCOPED_TRACE(rate);
    const fs::path mp3 = dir / ("Memo " + std::to_string(rate) + ".mp3");
    const std::string encode = "ffmpeg -nostdin -v error -y -i '" + wav.string() + "' -ar " + std::to_string(rate) +
                               " -c:a libmp3lame -b:a 64k '" + mp3.string() + "'";
    ASSERT_EQ(std::system(encode.c_str()), 0);
    auto editor = std::static_pointer_cast<EditorToText>(Editor::createTextInstance());
    editor->setLocale(std::make_shared<std::string>("en-US"));
    editor->convertWithUrl(mp3.string());
    waitFinished(editor);
    ASSERT_FALSE(editor->error());
    const auto l = lines(testsupport::readFile(editor->outputURL()));
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[0], mp3.filename().string());
    EXPECT_FALSE(l[3].empty()) << "some words are recognised";
  }
}

TEST(EditorToTextTest, ALocaleGivenAsATemporaryIsKeptForTheJob) {
  if (SFSpeechRecognizer::recognizerWithLocale("en-US") == nullptr) GTEST_SKIP() << "no en-US speech model installed";
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "in.wav", testsupport::silentWav(16000, 8000));
  auto editor = std::static_pointer_cast<EditorToText>(Editor::createTextInstance());
  editor->setLocale(std::make_shared<std::string>("en-US"));
  ASSERT_TRUE(editor->locale());
  EXPECT_EQ(*editor->locale(), "en-US");
  editor->convertWithUrl((dir / "in.wav").string());
  waitFinished(editor);
  EXPECT_FALSE(editor->error()) << "the recognizer of the locale was found";
}

TEST(EditorToTextTest, AMissingRecognizerOrABrokenModelEndsTheJobWithAnError) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "in.wav", testsupport::silentWav(16000, 16000));
  const std::string original = SFSpeechRecognizer::modelRoot();
  fs::create_directories(dir / "models/en-us/en-us");
  testsupport::writeFile(dir / "models/en-us/en-us.lm.bin", "not a model");
  testsupport::writeFile(dir / "models/en-us/cmudict-en-us.dict", "hello HH AH L OW\n");
  const struct {
    std::string root, locale;
  } cases[] = {{original, "xx-YY"}, {original, "../en-us"}, {(dir / "models").string(), "en-US"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root + " " + c.locale);
    SFSpeechRecognizer::setModelRoot(c.root);
    auto editor = std::static_pointer_cast<EditorToText>(Editor::createTextInstance());
    auto locale = std::make_shared<std::string>(c.locale);
    editor->setLocale(locale);
    editor->convertWithUrl((dir / "in.wav").string());
    waitFinished(editor);
    EXPECT_TRUE(editor->error());
  }
  SFSpeechRecognizer::setModelRoot(original);
  EXPECT_EQ(SFSpeechRecognizer::supportedLocales(), std::vector<std::string>{"en-US"});
}

// Cancel pressed as the transcript starts: the job thread sets up its recognition request while the
// caller's thread reads it to cancel. Run under ThreadSanitizer this shows the two never race;
// everywhere it shows that every such job ends cancelled without a transcript.
TEST(EditorToTextTest, CancelAsTheTranscriptStartsEndsTheJobCancelled) {
  if (SFSpeechRecognizer::recognizerWithLocale("en-US") == nullptr) GTEST_SKIP() << "no en-US speech model installed";
  testsupport::TempDir dir;
  // A minute of audio: the job must still be running when the last cancel comes (a one-second
  // file was transcribed within 320 ms on a quiet machine).
  testsupport::writeFile(dir / "in.wav", testsupport::silentWav(16000, 16000 * 60));
  // The recognizer takes a while to load as the job starts; cancels spread over that time meet the
  // job before, during and after its set-up.
  for (int delayMs : {0, 1, 2, 5, 10, 20, 40, 80, 160, 320}) {
    SCOPED_TRACE(delayMs);
    auto editor = std::static_pointer_cast<EditorToText>(Editor::createTextInstance());
    editor->setLocale(std::make_shared<std::string>("en-US"));
    editor->convertWithUrl((dir / "in.wav").string());
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    editor->cancel();
    waitFinished(editor);
    EXPECT_TRUE(editor->cancelled());
    // The job thread holds the editor until it returns; it must end, leaving no transcript.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (editor.use_count() > 1) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the job thread did not end";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(fs::exists(editor->outputURL()) && fs::file_size(editor->outputURL()) > 0);
  }
}
