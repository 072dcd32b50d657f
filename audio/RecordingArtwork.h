#pragma once
// The cover art stamped into new recordings: the application's logo (a sound wave in a ring on
// the theme's red), drawn with Cairo at 600 x 600 pixels and encoded as JPEG at quality 0.6.
//
// Threads: any thread (the image context stack is per thread); the JPEG is made once per process.
#include <cstdint>
#include <vector>

namespace RecordingArtwork {

// The logo as JPEG bytes; empty only when encoding failed (logged).
const std::vector<uint8_t>& jpeg();

}  // namespace RecordingArtwork
