#pragma once
// The length of a WAVE, AIFF/AIFC or CAF file of a sample codec (integer or float PCM, µ-law,
// A-law, and IMA4 in AIFC and CAF), read from its chunks alone: no demuxer is opened and no
// sample is read. Like every duration of a file it never exceeds what the file holds: the frames
// the header states, bounded by the whole blocks between the start of the sample data and the
// end of the file (a take cut short, or cut to its header).
//
// Anything else (another container, a compressed codec inside one of these, RF64, a header this
// reader does not follow) answers "no answer", and the caller measures the file the slow way.
//
// Threads: any; calls are independent.
#include <optional>
#include <string>

class SampleFileHeader {
 public:
  // Seconds of audio in the file; nullopt when its header is not one this reader measures.
  static std::optional<double> durationOfFile(const std::string& path);
};
