#pragma once
// The playback panel inside the launched application, with tone recordings in the device folder,
// a list that records what the panel hands on, and helpers that move the virtual clock in the
// player's 0.01 s steps.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/PlayingCenter.h"
#include "library/RecordItem.h"
#include "screens/PlayViewController.h"
#include "tests/shell/ShellFixture.h"

// The list on screen as the panel sees it: every call, in order, by name.
class PanelListLog : public PlayViewControllerDelegate {
 public:
  std::vector<std::string> events;
  std::vector<PlayViewAction> actions;
  int reloads = 0;
  int statusEvents = 0;
  bool playingAtWillHide = false;
  void playingItem(PlayViewController*, const std::shared_ptr<RecordItem>&, PlayViewAction action) override {
    actions.push_back(action);
  }
  void playingItemDidChange(PlayViewController*, const std::shared_ptr<RecordItem>&) override {
    events.push_back("didChange");
  }
  void playingItemNeedReload(PlayViewController*, const std::shared_ptr<RecordItem>&) override { ++reloads; }
  void playViewControllerWillHide(PlayViewController*) override {
    events.push_back("willHide");
    playingAtWillHide = PlayingCenter::shared()->isPlaying();
  }
  void playerDidPlay(PlayerBase*) override { events.push_back("play"); }
  void playerDidPause(PlayerBase*) override { events.push_back("pause"); }
  void playerDidStop(PlayerBase*) override { events.push_back("stop"); }
  void playerDidFinishPlaying(PlayerBase*) override { events.push_back("finish"); }
  void playerCurrentIndexDidChange(PlayerBase*) override { events.push_back("index"); }
  void playerNeedUpdateStatus(PlayerBase*) override { ++statusEvents; }
  void playerNeedUpdateAutoPause(PlayerBase*) override { events.push_back("autoPause"); }
  size_t count(const std::string& name) const;
};

class PlayPanelTest : public ShellTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A tone WAV of `seconds` in the device folder, entered into the library tree.
  RecordItem::Ptr recording(const std::string& name, double seconds);
  // Hands `items` to the player as the list on screen does, shows the panel and loads the first.
  void load(const std::vector<RecordItem::Ptr>& items, bool startPlay);
  // Moves the virtual clock in 0.01 s steps until `done` or `limit` seconds passed.
  void runFor(double limit, const std::function<bool()>& done = [] { return false; });
  // The names of the files in the device folder, sorted.
  std::vector<std::string> deviceFiles() const;
  // Runs the edit job the panel started until its overlay is gone.
  void runJob();
  // Taps the marker (or split) button at the slider's maximum end.
  bool tapMarkerButton();

  std::shared_ptr<PlayViewController> panel;
  std::shared_ptr<PlayingCenter> center;
  std::shared_ptr<PanelListLog> list = std::make_shared<PanelListLog>();
  RecordItem::Ptr documents;
};
