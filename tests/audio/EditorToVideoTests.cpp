// The video editor: a recording becomes an MPEG-4 file with its sound and a 1920 × 1080 H.264
// track of one still frame per whole second (checked with ffprobe), the still picture's scaling,
// centring and black border, and a cancel that leaves no video.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "audio/EditorToVideo.h"
#include "platform/uikit/UIImage.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// 44.1 kHz, so that the AAC encoder's priming and last-frame padding stay under 0.05 s.
std::string silentInput(const fs::path& path, double seconds) {
  // The second argument is a sample count at 44100 per second, rounded to the nearest sample; for
  // example, 0.6 s gives 26460 samples and 59.8 s gives 2637180.
  testsupport::writeFile(path, testsupport::silentWav(44100, uint32_t(std::lround(seconds * 44100))));
  return path.string();
}

// ffprobe's answers for one stream as key=value pairs.
std::map<std::string, std::string> probe(const std::string& path, const char* stream) {
  // With -count_frames, ffprobe decodes the stream so that nb_read_frames is a real count. The
  // default=nw=1 writer prints bare key=value lines with no section wrappers, which is what the
  // loop below parses.
  const std::string command = std::string("ffprobe -v error -count_frames -select_streams ") + stream +
                              " -show_entries stream=codec_name,width,height,nb_read_frames,duration -of "
                              "default=nw=1 '" + path + "'";
  std::map<std::string, std::string> values;
  FILE* pipe = popen(command.c_str(), "r");
  // If the command cannot start, the map is empty, so every lookup yields an empty string and the
  // callers' comparisons fail instead of crashing.
  if (!pipe) return values;
  char line[512];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // Each line is split at its first '=', so a value containing '=' stays whole. Lines without
    // '=' are skipped, and a repeated key keeps its last value.
    if (auto eq = text.find('='); eq != std::string::npos) values[text.substr(0, eq)] = text.substr(eq + 1);
  }
  pclose(pipe);
  return values;
}

// Polls every 5 ms for up to 60 s and also checks that progress never goes backwards, allowing
// 1e-6 for float rounding.
void waitFinished(const std::shared_ptr<Editor>& editor) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  float last = 0;
  while (!editor->finished()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the job did not finish";
    const float p = editor->progress();
    EXPECT_GE(p, last - 1e-6f);
    last = p;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Fills the whole bitmap with one colour through cairo. The surface is marked dirty once cairo has
// drawn, before the bitmap is wrapped as a UIImage.
std::shared_ptr<UIImage> solidImage(int width, int height, double r, double g, double b) {
  auto bitmap = CGImage::create(width, height);
  cairo_t* cr = cairo_create(bitmap->surface());
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_mark_dirty(bitmap->surface());
  return UIImage::imageWithCGImage(bitmap);
}

}  // namespace

TEST(EditorToVideoTest, ARecordingBecomesAnH264VideoWithAFramePerWholeSecond) {
  testsupport::TempDir dir;
  const struct {
    double seconds;
    int frames;
  } cases[] = {{59.8, 60}, {0.6, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    auto editor = Editor::createVideoInstance();
    ASSERT_EQ(editor->format(), "mp4");
    editor->convertWithUrl(silentInput(dir / "in.wav", c.seconds));
    waitFinished(editor);
    ASSERT_FALSE(editor->error());
    EXPECT_EQ(editor->progress(), 1.0f);
    const std::string out = editor->outputURL();
    ASSERT_TRUE(fs::exists(out)) << out;
    auto video = probe(out, "v:0");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], "1920");
    EXPECT_EQ(video["height"], "1080");
    EXPECT_EQ(video["nb_read_frames"], std::to_string(c.frames));
    auto audio = probe(out, "a:0");
    EXPECT_EQ(audio["codec_name"], "aac");
    // A missing duration parses as 0, so the EXPECT_NEAR fails rather than std::stod throwing on
    // an empty string.
    const double sound = std::stod(audio["duration"].empty() ? "0" : audio["duration"]);
    EXPECT_NEAR(sound, c.seconds, 0.05);
    // The last still is shown until the sound ends, not a second past it.
    EXPECT_NEAR(std::stod(video["duration"].empty() ? "0" : video["duration"]), sound, 0.1);
  }
}

TEST(EditorToVideoTest, ACancelledVideoJobLeavesNoFile) {
  testsupport::TempDir dir;
  auto editor = Editor::createVideoInstance();
  // Two minutes of audio keep the job running when cancel comes straight after the start.
  editor->convertWithUrl(silentInput(dir / "in.wav", 120));
  editor->cancel();
  waitFinished(editor);
  EXPECT_TRUE(editor->cancelled());
  EXPECT_LT(editor->progress(), 1.0f);
  EXPECT_FALSE(fs::exists(Editor::outputFolderURL() + "/Audio.mp4"));
}

TEST(EditorToVideoTest, TheStillPictureIsScaledToFitCentredAndSurroundedByBlack) {
  const struct {
    int width, height;
    int orientation;
    // For example, a 1080 × 1080 picture fits at scale 1 and is centred at (1920 − 1080) / 2 =
    // 420, so its last column is 420 + 1080 − 1 = 1499. A 1080 × 540 picture turned left or right
    // is shown 540 × 1080, which gives 690 and 1229.
    int left, right;  // the first and last painted columns in a 1920 × 1080 frame
  } cases[] = {
      {1920, 1080, UIImageOrientationUp, 0, 1919},
      {1080, 1080, UIImageOrientationUp, 420, 1499},
      {540, 540, UIImageOrientationUp, 420, 1499},          // scaled up
      {1080, 540, UIImageOrientationLeft, 690, 1229},       // shown 540 × 1080
      {1080, 540, UIImageOrientationRight, 690, 1229},
      {540, 540, UIImageOrientationDown, 420, 1499},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " o" + std::to_string(c.orientation));
    auto red = solidImage(c.width, c.height, 1, 0, 0);
    auto image = UIImage::imageWithCGImage(red->CGImage(), 1, c.orientation);
    CVPixelBufferRef buffer = EditorToVideo::pixelBufferFromImage(image, 1920, 1080);
    ASSERT_TRUE(buffer);
    // The mask drops the alpha byte, so only red, green and blue are compared.
    EXPECT_EQ(CVPixelBufferGetARGB(buffer, 960, 540) & 0xFFFFFF, 0xFF0000u) << "red stays red";
    // One pixel in from each edge (the edge itself may be blended by the scaling filter).
    EXPECT_EQ(CVPixelBufferGetARGB(buffer, c.left + 1, 540) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(CVPixelBufferGetARGB(buffer, c.right - 1, 540) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(CVPixelBufferGetARGB(buffer, c.left + 1, 2) & 0xFFFFFF, 0xFF0000u) << "full height";
    // A picture that fills the frame leaves no border, so the black checks run only when the left
    // column is past 0.
    if (c.left > 0) {
      EXPECT_EQ(CVPixelBufferGetARGB(buffer, c.left - 2, 540) & 0xFFFFFF, 0u) << "the border is black";
      EXPECT_EQ(CVPixelBufferGetARGB(buffer, c.right + 2, 540) & 0xFFFFFF, 0u);
      EXPECT_EQ(CVPixelBufferGetARGB(buffer, 0, 0) & 0xFFFFFF, 0u);
    }
  }
  // With no image, the buffer has the requested size and is all black; (32, 18) is its centre.
  CVPixelBufferRef black = EditorToVideo::pixelBufferFromImage(nullptr, 64, 36);
  ASSERT_TRUE(black);
  EXPECT_EQ(CVPixelBufferGetARGB(black, 32, 18) & 0xFFFFFF, 0u);
}
