// The recording mask's music mix: the collection read from the music folder (here one under the
// test's own data folder) and the application music player's queue, modes and state.
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/NSLog.h"
#include "platform/uikit/MPMediaPickerController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIWindow.h"
#include "shell/ControllerFactory.h"
#include "shell/MaskViewController.h"
#include "shell/MediaChooserViewController.h"
#include "shell/MusicLibrary.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
// Writes a silent WAV at the path and, for a non-empty title, stores that title as its tag through
// TagLib. An empty title leaves the file untagged, and the collection test then expects it listed
// as "untitled". The ASSERTs return only from this helper, so a failed tag write records a failure
// but SetUp carries on.
void song(const fs::path& path, const std::string& title) {
  testsupport::writeFile(path, testsupport::silentWav(8000, 800));
  if (title.empty()) return;
  TagLib::FileRef file(path.c_str());
  ASSERT_FALSE(file.isNull());
  file.tag()->setTitle(TagLib::String(title, TagLib::String::UTF8));
  ASSERT_TRUE(file.save());
}

// Keeps the order of the items, so comparing the result checks both which songs are present and
// their order.
std::vector<std::string> titles(const std::vector<std::shared_ptr<MPMediaItem>>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item->title());
  return out;
}
}  // namespace

// Points XDG_MUSIC_DIR at a Music folder under the test's home. It seeds three songs: one at the
// top level, one in the album subfolder, and one without a tag. It also adds cover.jpg, which is
// not audio. TearDown stops any mix before clearing the variable, so a queued or playing mix does
// not outlive the test.
class MaskMixTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    music_ = testsupport::home() / "Music";
    // The last argument 1 overwrites any XDG_MUSIC_DIR inherited from the environment that runs
    // the tests.
    setenv("XDG_MUSIC_DIR", music_.c_str(), 1);
    song(music_ / "b.wav", "Zebra Crossing");
    song(music_ / "album" / "a.wav", "Morning");
    song(music_ / "untitled.wav", "");
    // cover.jpg is absent from every expected list below, so files that are not audio are left out
    // of the collection.
    testsupport::writeFile(music_ / "cover.jpg", "not audio");
  }
  void TearDown() override {
    // Runs before ShellTest::TearDown, while the mask controller is still reachable, so each test
    // ends with the player stopped.
    ControllerFactory::maskViewController()->stopMix();
    unsetenv("XDG_MUSIC_DIR");
    ShellTest::TearDown();
  }
  fs::path music_;
};

TEST_F(MaskMixTest, TheCollectionComesFromTheMusicFolderByTitle) {
  EXPECT_EQ(MusicLibrary::musicFolder(), music_.string());
  // The song in album/ is listed, so subfolders of the music folder are read too; the untagged
  // file is listed last as "untitled".
  EXPECT_EQ(titles(MusicLibrary::songs()), (std::vector<std::string>{"Morning", "Zebra Crossing", "untitled"}));
  // Exactly one match for the title "Morning", though the library holds three songs.
  EXPECT_EQ(MusicLibrary::songsWithTitle("Morning").size(), 1u);
}

TEST_F(MaskMixTest, ACollectionPlaysOnceInOrderAndStops) {
  auto mask = ControllerFactory::maskViewController();
  auto& player = mask->musicPlayer();
  // Shuffle and repeat are set away from their plain values first, so the checks after
  // mixWithMediaItemCollection prove that preparing a mix resets them to Off and None.
  player.setShuffleMode(MPMusicShuffleMode::Songs);
  player.setRepeatMode(MPMusicRepeatMode::All);
  auto songs = MusicLibrary::songs();
  // songs[1] is "Zebra Crossing" and songs[0] is "Morning". Handing them over reversed shows that
  // the queue keeps the collection's order, not the library's.
  mask->mixWithMediaItemCollection(MPMediaItemCollection({songs[1], songs[0]}));
  EXPECT_EQ(player.shuffleMode(), MPMusicShuffleMode::Off);
  EXPECT_EQ(player.repeatMode(), MPMusicRepeatMode::None);
  EXPECT_EQ(titles(player.queue()), (std::vector<std::string>{"Zebra Crossing", "Morning"}));
  EXPECT_FALSE(player.nowPlayingItem()) << "prepared, not started";

  EXPECT_TRUE(mask->playMix());
  // Playback starts at the head of the queue, songs[1], the first item of the collection.
  EXPECT_EQ(player.nowPlayingItem(), songs[1]);
  mask->pauseMix();
  EXPECT_EQ(player.playbackState(), MPMusicPlaybackState::Paused);
  mask->stopMix();
  EXPECT_EQ(player.playbackState(), MPMusicPlaybackState::Stopped);
  // stopMix also drops the collection, which is why playMix returns false afterwards.
  EXPECT_FALSE(mask->collection());
  EXPECT_FALSE(mask->playMix()) << "nothing prepared any more";
}

TEST_F(MaskMixTest, AnEmptyCollectionPreparesNothing) {
  auto mask = ControllerFactory::maskViewController();
  auto songs = MusicLibrary::songs();
  mask->mixWithMediaItemCollection(MPMediaItemCollection({songs[0]}));
  // An empty collection still stops the one-song mix prepared just before; it does not keep it.
  mask->mixWithMediaItemCollection(MPMediaItemCollection({}));
  EXPECT_FALSE(mask->collection()) << "the earlier mix is stopped, nothing new prepared";
  EXPECT_FALSE(mask->playMix());
  EXPECT_EQ(mask->musicPlayer().playbackState(), MPMusicPlaybackState::Stopped);
}

namespace {
// Records the titles handed to didPickMediaItems and counts cancellations, so the test can check
// what the picker passes on.
class MediaPickerDelegate : public MPMediaPickerControllerDelegate {
 public:
  void didPickMediaItems(MPMediaPickerController&, const MPMediaItemCollection& collection) override {
    for (const auto& item : collection.items()) picked.push_back(item->title());
  }
  void mediaPickerDidCancel(MPMediaPickerController&) override { ++cancelled; }
  std::vector<std::string> picked;
  int cancelled = 0;
};
}  // namespace

// On the desktop the media picker shows the music collection; keys choose a song.
TEST_F(MaskMixTest, TheMediaPickerListsTheCollectionAndHandsOnTheChosenSong) {
  // Installs the chooser as the picker's content for this test; it is cleared again at the end so
  // later tests see no chooser.
  MPMediaPickerController::setChooser(&MediaChooserViewController::showInPicker);
  auto root = std::make_shared<UIViewController>();
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  auto delegate = std::make_shared<MediaPickerDelegate>();
  auto picker = std::make_shared<MPMediaPickerController>(MPMediaTypeAnyAudio);
  picker->setDelegate(delegate);
  root->presentViewController(picker, false);
  // Lets the presentation finish, so the picker has its child controllers before they are
  // inspected.
  UITestDriver::pump();
  ASSERT_FALSE(picker->childViewControllers().empty());
  // The picker's first child is a navigation controller whose top controller is the chooser.
  auto nav = std::dynamic_pointer_cast<UINavigationController>(picker->childViewControllers().front());
  auto chooser = std::dynamic_pointer_cast<MediaChooserViewController>(nav->topViewController());
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(titles(chooser->songs()), (std::vector<std::string>{"Morning", "Zebra Crossing", "untitled"}));
  // The list reads Morning, Zebra Crossing, untitled. Two DownArrow presses followed by Return
  // hand on the second entry, Zebra Crossing, as a one-item collection.
  chooser->handleKeyInput(UIKeyInput::DownArrow);
  chooser->handleKeyInput(UIKeyInput::DownArrow);
  chooser->handleKeyInput(UIKeyInput::Return);
  EXPECT_EQ(delegate->picked, std::vector<std::string>{"Zebra Crossing"});
  // Escape after a pick counts as exactly one cancellation; the earlier Return did not count as
  // one.
  chooser->handleKeyInput(UIKeyInput::Escape);
  EXPECT_EQ(delegate->cancelled, 1);
  MPMediaPickerController::setChooser(nullptr);
}

// A URL mix: the player screen fills the mask, shows pictures only for media that has them, and
// the mask takes touches while it is shown with a player (so that the player can be used).
TEST_F(MaskMixTest, AURLMixFillsTheMaskPlaysAndGoesWithStop) {
  // The last argument to makeMedia matches the Case's pictures flag below: clip.mp4 has pictures,
  // tone.m4a has only sound.
  ASSERT_TRUE(testsupport::makeMedia(music_ / "clip.mp4", 2.0, true));
  ASSERT_TRUE(testsupport::makeMedia(music_ / "tone.m4a", 2.0, false));
  auto mask = ControllerFactory::maskViewController();
  mask->view()->setFrame(CGRectMake(0, 0, 390, 700));
  struct Case {
    const char* file;
    bool pictures;
  };
  // Both kinds of URL media run through the same steps; SCOPED_TRACE labels any failure with the
  // file.
  for (const Case& c : {Case{"clip.mp4", true}, Case{"tone.m4a", false}}) {
    SCOPED_TRACE(c.file);
    mask->mixWithUrl((music_ / c.file).string());
    auto player = mask->avPlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->view()->superview(), mask->view());
    EXPECT_EQ(player->parentViewController(), mask);
    // The player's view is hidden exactly when the media has no pictures, though it is still added
    // to the mask.
    EXPECT_EQ(player->view()->isHidden(), !c.pictures);
    // Layout runs after the mask's frame is set, so the player's frame can be compared with the
    // mask's bounds of 390 by 700.
    mask->view()->layoutIfNeeded();
    EXPECT_TRUE(CGRectEqualToRect(player->view()->frame(), mask->view()->bounds()));
    EXPECT_FALSE(mask->view()->isUserInteractionEnabled()) << "hidden mask";
    mask->show();
    EXPECT_TRUE(mask->view()->isUserInteractionEnabled()) << "shown with a player";
    EXPECT_EQ(player->player()->rate(), 0.0f) << "prepared, not started";

    EXPECT_TRUE(mask->playMix());
    EXPECT_EQ(player->player()->rate(), 1.0f);
    mask->pauseMix();
    EXPECT_EQ(player->player()->rate(), 0.0f);
    EXPECT_TRUE(mask->playMix()) << "resumes";

    // Keeps the player's media object, because stopMix removes the player controller and the rate
    // must still be checked afterwards.
    auto media = player->player();
    mask->stopMix();
    EXPECT_FALSE(mask->avPlayer());
    EXPECT_EQ(media->rate(), 0.0f) << "paused on the way out";
    EXPECT_FALSE(player->view()->superview());
    EXPECT_TRUE(mask->childViewControllers().empty());
    EXPECT_FALSE(mask->playMix()) << "nothing prepared any more";
    // Hides the mask again, so the next case starts from the hidden state in which touches are
    // disabled.
    mask->dismiss();
  }
}

TEST_F(MaskMixTest, AURLAndACollectionReplaceEachOther) {
  ASSERT_TRUE(testsupport::makeMedia(music_ / "tone.m4a", 2.0, false));
  auto mask = ControllerFactory::maskViewController();
  auto& player = mask->musicPlayer();
  mask->mixWithMediaItemCollection(MPMediaItemCollection({MusicLibrary::songs()[0]}));
  ASSERT_TRUE(mask->playMix());
  // Switching to a URL mix stops the playing collection and drops it.
  mask->mixWithUrl((music_ / "tone.m4a").string());
  EXPECT_FALSE(mask->collection());
  EXPECT_EQ(player.playbackState(), MPMusicPlaybackState::Stopped);
  ASSERT_TRUE(mask->avPlayer());
  auto media = mask->avPlayer()->player();
  ASSERT_TRUE(mask->playMix());
  // Switching back to a collection pauses the URL media, to rate 0, and removes its player.
  mask->mixWithMediaItemCollection(MPMediaItemCollection({MusicLibrary::songs()[0]}));
  EXPECT_FALSE(mask->avPlayer());
  EXPECT_EQ(media->rate(), 0.0f);
  EXPECT_TRUE(mask->collection());
}

// What cannot be played prepares nothing, says why in the log, and an earlier mix is gone too.
TEST_F(MaskMixTest, AURLThatCannotBePlayedPreparesNothing) {
  // broken.mp4 exists but holds text. gone.mp4 is never created. Both cases cover a URL that
  // cannot be played.
  testsupport::writeFile(music_ / "broken.mp4", "not a video at all");
  auto mask = ControllerFactory::maskViewController();
  // A collection is prepared first, so each case also checks that a failed URL clears it.
  mask->mixWithMediaItemCollection(MPMediaItemCollection({MusicLibrary::songs()[0]}));
  for (const char* name : {"broken.mp4", "gone.mp4"}) {
    SCOPED_TRACE(name);
    // Captures what is logged during this case only; the failing file's name must appear exactly
    // once.
    NSLogCapture log;
    mask->mixWithUrl((music_ / name).string());
    EXPECT_FALSE(mask->avPlayer());
    EXPECT_FALSE(mask->collection());
    EXPECT_FALSE(mask->playMix());
    EXPECT_EQ(log.count(name), 1u);
    // Even when shown, the mask takes no touches and has no subviews after a failed URL mix.
    mask->show();
    EXPECT_FALSE(mask->view()->isUserInteractionEnabled());
    EXPECT_TRUE(mask->view()->subviews().empty());
    mask->dismiss();
  }
}
