#pragma once
// The application with a recording loaded in the playback panel, for pictures (--snapshot --screen
// play, play-trim, play-speed). It runs on a private library made for the picture, never the
// user's.
//
// Main thread only.
#include <string>

class PlayScreen {
 public:
  static bool handles(const std::string& name);
  // Points the application at a fresh library holding one recording; call before launching.
  static bool prepare();
  // Once the library is loaded: loads the recording into the panel and sets the named state.
  static void show(const std::string& name);
};
