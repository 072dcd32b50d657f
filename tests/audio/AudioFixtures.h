#pragma once
// Small audio files made by the tests themselves through libavformat/libavcodec, and a reader
// that reports what libavformat sees in a file.
#include <cstdint>
#include <string>

namespace audiofixtures {

// Encodes `seconds` of a 440 Hz sine into `path` with the container and codec libavformat picks
// for the extension (mp3, m4a, mp4, wav, aif, aiff, aifc). False when encoding failed.
bool writeTone(const std::string& path, double seconds, int sampleRate = 44100, int channels = 1);

struct Probe {
  bool ok = false;
  std::string container;  // libavformat's short name
  std::string codec;      // libavcodec's name of the codec id ("mp3", "aac", "pcm_s32le", ...)
  int sampleRate = 0;
  int channels = 0;
  double duration = 0;    // seconds, from decoding every packet (not from the header)
  std::string comment;    // the "comment" metadata of the container
};
// Opens the file and decodes its first audio stream to the end.
Probe probe(const std::string& path);

}  // namespace audiofixtures
