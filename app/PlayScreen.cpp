/*
 * Makes a picture library and opens the playback panel on it. prepare writes a 95-second tone as
 * the recording and six dated neighbours into a fresh temporary home, then points MURMELIO_HOME at
 * it, all before launch. Once the library is loaded, show finds the recording, gives it three
 * markers, queues it alone in the playing center, opens the panel, seeks to 33 seconds and sets
 * the trimming or speed state the picture name asks for.
 */
#include "app/PlayScreen.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "audio/ID3Tags.h"
#include "audio/PlayingCenter.h"
#include "library/MarkerItem.h"
#include "library/RecordItem.h"
#include "library/RecordsManager.h"
#include "library/Settings.h"
#include "screens/PlayViewController.h"
#include "shell/ControllerFactory.h"
#include "shell/MainViewController.h"
#include "shell/RootViewController.h"

namespace {

constexpr const char* kName = "Interview with Anna.wav";

// The rest of the library behind the panel: name, length in seconds, age in hours.
struct Neighbour {
  const char* name;
  double seconds;
  int hoursAgo;
};
constexpr Neighbour kNeighbours[] = {
    {"Team meeting.wav", 48, 3},  {"Guitar idea.wav", 21, 26},  {"Lecture notes.wav", 64, 50},
    {"Call with Ben.wav", 33, 75}, {"Voice memo.wav", 9, 120},  {"Birdsong at dawn.wav", 40, 170},
};

void put16(std::ofstream& out, uint16_t v) { out.put(char(v & 0xff)).put(char(v >> 8)); }
void put32(std::ofstream& out, uint32_t v) {
  put16(out, uint16_t(v & 0xffff));
  put16(out, uint16_t(v >> 16));
}

// A mono 16-bit WAV of a soft tone whose loudness rises and falls, so that the level shows.
bool writeTone(const std::filesystem::path& path, double seconds) {
  // Each frame is one 16-bit sample, so the byte rate is rate × 2 = 16000, block align 2 and the
  // data size frames × 2: 95 seconds gives 760000 frames and 1520000 bytes.
  const uint32_t rate = 8000;
  const auto frames = uint32_t(seconds * rate);
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  put32(out, 36 + frames * 2);
  out.write("WAVEfmt ", 8);
  put32(out, 16);
  put16(out, 1);
  put16(out, 1);
  put32(out, rate);
  put32(out, rate * 2);
  put16(out, 2);
  put16(out, 16);
  out.write("data", 4);
  put32(out, frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    // Loudness swings between 0.05 and 0.55 about every nine seconds, so the 220 Hz tone peaks
    // between 600 and 6600.
    const double loudness = 0.3 + 0.25 * std::sin(t * 0.7);
    put16(out, uint16_t(int16_t(12000 * loudness * std::sin(2 * M_PI * 220 * t))));
  }
  // Reports whether every write reached the file; prepare gives up on the first failure.
  return bool(out);
}

}  // namespace

bool PlayScreen::handles(const std::string& name) { return name == "play" || name == "play-trim" || name == "play-speed"; }

bool PlayScreen::prepare() {
  char pattern[] = "/tmp/murmelio-picture-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  const std::filesystem::path home = pattern;
  std::error_code error;
  std::filesystem::create_directories(home / "Documents", error);
  if (error || !writeTone(home / "Documents" / kName, 95)) return false;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const Neighbour& n : kNeighbours) {
    const auto path = home / "Documents" / n.name;
    if (!writeTone(path, n.seconds)) return false;
    // Each neighbour is dated hoursAgo before now, from 3 to 170 hours back.
    std::filesystem::last_write_time(path, now - std::chrono::hours(n.hoursAgo), error);
  }
  setenv("MURMELIO_HOME", home.c_str(), 1);
  // The markers are written into the file; the first-run theme chooser stays away.
  ID3Tags::installAsCommentTags();
  Settings::shared().setThemeDidPrompt(true);
  return true;
}

void PlayScreen::show(const std::string& name) {
  auto root = RecordsManager::shared().localRoot();
  if (!root) return;
  RecordItem::Ptr item;
  for (const auto& child : root->children())
    if (child->filename() == kName) item = child;
  if (!item) return;
  // Markers at 12.5, 38 and 71 seconds, only the first named; the playhead set below at 33 falls
  // between the first two.
  std::vector<MarkerItem> markers(3);
  markers[0].setTime(12.5);
  markers[0].setName("Intro");
  markers[1].setTime(38);
  markers[2].setTime(71);
  item->setMarkers(markers);
  item->setIsRead(true);

  auto center = PlayingCenter::shared();
  center->setItems(std::make_shared<PlayingCenter::Items>(PlayingCenter::Items{item}));
  ControllerFactory::mainViewController()->showPlayView(false);
  // Index 0 is the only queued item; the seek comes after playback is started.
  center->playWithIndex(0, false);
  center->setCurrentTime(33);
  auto panel = ControllerFactory::playViewController();
  if (name == "play-trim") panel->setIsTrimming(true);
  if (name == "play-speed") {
    ControllerFactory::rootViewController()->view()->layoutIfNeeded();  // the chooser points at the speed button
    panel->speedAction();
  }
}
