#pragma once
// The header of an MPEG audio frame (layers I to III of MPEG 1, 2 and 2.5), and the Xing, Info or
// VBRI header an encoder puts into the first frame of a file to state its frame and byte counts.
//
// Threads: any; pure functions.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace mpegaudioframe {

// The length in bytes of the frame whose header starts `data`; 0 when it is no header.
int length(const uint8_t* data, size_t size);

// The bytes of the stream the Xing, Info or VBRI header in the frame at `data` counts (from the
// start of that frame to the end of the stream); nullopt when the frame is no layer III frame
// with such a header, or the header counts no bytes.
std::optional<uint32_t> statedStreamBytes(const uint8_t* data, size_t size);

}  // namespace mpegaudioframe
