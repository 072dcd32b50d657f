#pragma once
// How much audio a file really holds, for sample codecs whose blocks all have one size and one
// length (PCM, µ-law, A-law, IMA4 and other ADPCM): the bytes from the stream's first packet to the
// end of the file. A
// header that claims more (a file cut short, or cut to its header) is bounded by this.
#include <cstdint>

struct AVFormatContext;
struct AVPacket;

namespace audiodataextent {

// Seconds the data of `stream` can hold, read after the header. Reads packets of `ctx` up to the
// stream's first one, which is left in `first` (`*gotFirst` says whether there was one; the
// caller decodes or drops it). 0 when the file holds no packet of the stream; negative when the
// codec's packets have no fixed size or the data's position is unknown (nothing is read then).
double secondsPresent(AVFormatContext* ctx, int stream, AVPacket* first, bool* gotFirst);

// The same, straight after the header was read and before any packet: WAVE, AIFF and CAF headers
// leave the file at the first sample block, so no packet is read (WAVE's first read scans 64 KiB of
// samples for a bitstream in disguise). Negative for any other container or codec.
double secondsPresentAfterHeader(AVFormatContext* ctx, int stream);

}  // namespace audiodataextent
