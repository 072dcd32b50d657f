#pragma once
// Media fixtures made by the ffmpeg command, for tests of players that need real audio and video.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

// Makes `out`: `seconds` of a 440 Hz tone, with a moving test picture (160×120 pixels, 25 frames/s,
// MPEG-4 video) when `picture`; the container follows the name's extension. False when ffmpeg failed.
inline bool makeMedia(const std::filesystem::path& out, double seconds, bool picture) {
  const std::string length = std::to_string(seconds);
  std::string command = "ffmpeg -nostdin -v error -y";
  if (picture) command += " -f lavfi -i testsrc=size=160x120:rate=25:duration=" + length;
  command += " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + length;
  if (picture) command += " -c:v mpeg4 -q:v 5";
  command += " '" + out.string() + "'";
  return std::system(command.c_str()) == 0;
}

}  // namespace testsupport
