// The recording mask's media player: a video's pictures drawn into its player view, a song without
// pictures, the end of the media, and media that cannot be opened. libmpv plays in real time on
// its own threads (no sound: the tests run on the virtual devices), so waits are on the real clock
// with a watchdog.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/NSLog.h"
#include "platform/media/AVPlayerViewController.h"
#include "platform/media/MediaMixPlayer.h"
#include "platform/render/ViewRenderer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Pixels of the image whose colour channels are not all (nearly) black, and whether any of them
// is red-dominant, green-dominant and blue-dominant (the test picture's colour bars).
struct Colours {
  int lit = 0;
  bool red = false, green = false, blue = false;
};

Colours colours(const UIImage& image) {
  Colours out;
  const CGImage* bitmap = image.CGImage().get();
  for (int y = 0; y < bitmap->height(); y += 2) {
    for (int x = 0; x < bitmap->width(); x += 2) {
      const uint32_t p = bitmap->pixel(x, y);
      const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      if (r + g + b < 48) continue;
      ++out.lit;
      out.red |= r > 150 && g < 80 && b < 80;
      out.green |= g > 150 && r < 80 && b < 80;
      out.blue |= b > 150 && r < 80 && g < 80;
    }
  }
  return out;
}

}  // namespace

class MediaMixPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = new testsupport::TempDir;
    ASSERT_TRUE(testsupport::makeMedia(*media_ / "clip.mp4", 2.0, true));
    ASSERT_TRUE(testsupport::makeMedia(*media_ / "song.m4a", 1.0, false));
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  static fs::path file(const std::string& name) { return *media_ / name; }
  static testsupport::TempDir* media_;
};

testsupport::TempDir* MediaMixPlayerTest::media_ = nullptr;

TEST_F(MediaMixPlayerTest, AVideoPlaysAndItsPicturesAreDrawnIntoThePlayerView) {
  auto player = MediaMixPlayer::playerWithURL(file("clip.mp4").string());
  ASSERT_EQ(player->status(), MediaMixPlayer::Status::ReadyToPlay) << player->error();
  EXPECT_TRUE(player->hasVideo());
  EXPECT_NEAR(player->duration(), 2.0, 0.1);
  EXPECT_EQ(player->rate(), 0.0f) << "opened paused";

  auto screen = std::make_shared<AVPlayerViewController>();
  screen->setPlayer(player);
  auto view = screen->view();
  view->setFrame(CGRectMake(0, 0, 200, 100));  // wider than the picture: black bars at the sides
  view->clearDisplayRequests();

  player->play();
  EXPECT_EQ(player->rate(), 1.0f);
  // A new picture makes the view ask to be drawn again.
  testsupport::runMainUntil([&] { return view->displayRequests() > 0 && player->currentTime() > 0.2; });
  auto image = ViewRenderer::imageOfView(*view, 1);
  ASSERT_TRUE(image);
  const Colours seen = colours(*image);
  EXPECT_GT(seen.lit, 0) << "not all black";
  EXPECT_TRUE(seen.red && seen.green && seen.blue) << "the test picture's colour bars";
  // The picture keeps its shape: 4:3 in a 2:1 view leaves the outer columns black.
  const CGImage* bitmap = image->CGImage().get();
  for (int y = 0; y < bitmap->height(); y += 10) {
    EXPECT_EQ(bitmap->pixel(2, y) & 0xffffff, 0u) << y;
    EXPECT_EQ(bitmap->pixel(bitmap->width() - 3, y) & 0xffffff, 0u) << y;
  }

  player->pause();
  EXPECT_EQ(player->rate(), 0.0f);
  const double pausedAt = player->currentTime();
  player->play();
  EXPECT_EQ(player->rate(), 1.0f);
  EXPECT_GE(player->currentTime(), pausedAt);
}

TEST_F(MediaMixPlayerTest, ASongHasNoPictureAndStopsAtItsEndUntilPlayedAgain) {
  auto player = MediaMixPlayer::playerWithURL(file("song.m4a").string());
  ASSERT_EQ(player->status(), MediaMixPlayer::Status::ReadyToPlay) << player->error();
  EXPECT_FALSE(player->hasVideo());
  player->play();
  EXPECT_EQ(player->rate(), 1.0f);
  testsupport::runMainUntil([&] { return player->rate() == 0.0f; });
  EXPECT_GT(player->currentTime(), 0.9);
  player->play();
  EXPECT_EQ(player->rate(), 1.0f) << "played again from the start";
  testsupport::runMainUntil([&] { return player->currentTime() < 0.5; });
  EXPECT_EQ(player->rate(), 1.0f);
}

TEST_F(MediaMixPlayerTest, MediaThatCannotBeOpenedNeverPlaysAndSaysWhy) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "words.mp4", "no video here, only words");
  testsupport::writeFile(dir / "empty.mp3", "");
  std::string cut = testsupport::readFile(file("clip.mp4"));
  testsupport::writeFile(dir / "cut.mp4", cut.substr(0, 200));  // the header breaks off
  std::string noise(20000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919u) >> 3);
  testsupport::writeFile(dir / "noise.mkv", noise);
  for (const char* name : {"missing.mp4", "words.mp4", "empty.mp3", "cut.mp4", "noise.mkv"}) {
    SCOPED_TRACE(name);
    NSLogCapture log;
    auto player = MediaMixPlayer::playerWithURL((dir / name).string());
    EXPECT_EQ(player->status(), MediaMixPlayer::Status::Failed);
    EXPECT_FALSE(player->error().empty());
    EXPECT_EQ(log.count(name), 1u);
    player->play();
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_FALSE(player->hasVideo());
    std::vector<unsigned char> pixels(64 * 64 * 4, 7);
    EXPECT_FALSE(player->renderFrame(pixels.data(), 64, 64, 256));
    EXPECT_EQ(pixels[0], 7) << "the buffer is left alone";
  }
}
