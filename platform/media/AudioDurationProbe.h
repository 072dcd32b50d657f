#pragma once
// The cheap duration of an audio file for the library's list: read from the container's header;
// only a container that states no length (some streams) is decoded to count its frames. AMR files
// are measured by walking their frame headers (AmrReader); WAVE, AIFF and CAF of sample codecs by
// their chunks alone, without a demuxer (SampleFileHeader). Never more than the file holds: a header
// that claims more than the data present is bounded by the data (a PCM file cut short by its
// bytes; a compressed stream whose stated length its bytes cannot hold at its bit rate, such as an
// MP3 cut under its Xing header, by its packets). An MP3's Xing header is believed only where its
// byte count is the stream's: files joined end to end, or cut, are measured by their packets. The
// stated data size of a WAVE, AIFF or CAF file ends its audio, whatever bytes follow. These are the rules every duration of a file
// follows (the library, the players, the audio-file service): they live here.
//
// Threads: any; calls are independent.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

struct AVFormatContext;

class AudioDurationProbe {
 public:
  // Whether `seconds`, a length the header of `ctx` states for `stream`, is not the file's: clearly
  // more than the file's bytes can hold at the stream's bit rate, or, in MPEG audio, the length of
  // a Xing, Info or VBRI header that counts other bytes than the stream holds behind it (a file cut
  // short, or files joined end to end, whose first part's header tells that part alone). Reads no
  // packet; the file at `path` is read for the MPEG audio header and its tags.
  static bool statedLengthIsDoubtful(const AVFormatContext* ctx, int stream, double seconds, const std::string& path);
  // Whether the file at `path` is MPEG audio whose first frame holds a Xing, Info or VBRI header
  // counting other bytes than there are from that frame to the end of the file, tags at the end
  // aside. False for a file without such a header.
  static bool vbrHeaderMiscountsTheStream(const std::string& path);
  // Seconds the packets of stream `stream` of the file say they last, read without decoding, less
  // the samples the decoder is told to drop (an encoder's delay and padding): the length of a
  // stream whose header states none, or one that is doubtful. 0 when the file cannot be read or a
  // packet does not tell its length.
  static double packetDuration(const std::string& path, int stream);
  // Seconds; NaN when the file cannot be read as audio, or when a stream that has to be decoded
  // meets a fault before its end (one that breaks off inside its last frame is counted up to the
  // last whole frame).
  static double durationOfFile(const std::string& path);
  // How many reads so far guessed the container by probing or gathered stream information by
  // reading packets (the slow paths); a header that names its container needs neither.
  static uint64_t probedReads();

  // --- Lengths found by decoding (streams that state none: ADTS, MPEG audio without a header) ---
  // Decodes the file to count its frames, each at its own rate (a stream joined from others may
  // change rate or channels; a frame at a seam that the codec rejects counts nothing). NaN on a
  // fault, or when `stop` (or abandonMeasuring) ends it early. The result is kept for the file as
  // it is now.
  static double decodedDuration(const std::string& path, const std::atomic<bool>* stop = nullptr);
  // The length decodedDuration found for the file at `path`, unchanged since; nullopt when none.
  static std::optional<double> measuredDuration(const std::string& path);
  // Ends every decode that measures a length, now and later (they answer NaN): the process is
  // ending and nothing may wait for one. Runs before exit (ProcessEnd).
  static void abandonMeasuring();
  // Whether abandonMeasuring ran: a NaN from now on may be a length left unmeasured, not a file
  // without one.
  static bool measuringAbandoned();
};
