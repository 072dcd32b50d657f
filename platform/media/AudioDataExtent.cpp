/*
 * Estimates how many seconds of audio a file actually holds from its byte size, for sample codecs
 * with fixed-size blocks, returning -1 when it cannot tell; counting only whole blocks drops a
 * trailing partial one.
 */
#include "platform/media/AudioDataExtent.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

namespace audiodataextent {

namespace {

// Frames per block of a sample codec (PCM, µ-law, ADPCM), or 0: a compressed stream stored in such
// a container (MP3 in WAVE) also has a block size, but not a fixed length per block.
int framesPerSampleBlock(const AVCodecParameters* par) {
  if (av_get_bits_per_sample(par->codec_id) <= 0 || par->block_align <= 0 || par->sample_rate <= 0) return 0;
  return std::max(0, av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(par), par->block_align));
}

}  // namespace

double secondsPresentAfterHeader(AVFormatContext* ctx, int stream) {
  // Only a single-stream file qualifies, read right after its header so the I/O position marks
  // where the data begins.
  if (!ctx || !ctx->pb || !ctx->iformat || stream < 0 || ctx->nb_streams != 1 || stream != 0) return -1;
  const AVCodecParameters* par = ctx->streams[stream]->codecpar;
  const int framesPerBlock = framesPerSampleBlock(par);
  const int64_t fileSize = avio_size(ctx->pb);
  const char* container = ctx->iformat->name;
  if (framesPerBlock <= 0 || fileSize < 0 ||
      !(std::strcmp(container, "wav") == 0 || std::strcmp(container, "aiff") == 0 || std::strcmp(container, "caf") == 0))
    return -1;
  const int64_t dataStart = avio_tell(ctx->pb);
  if (dataStart <= 0 || dataStart > fileSize) return -1;
  // E.g. 16-bit stereo PCM at 44100 Hz: 176444 bytes with data at 44 gives 176400 / 4 = 44100
  // blocks of one frame, 1 second.
  return double((fileSize - dataStart) / par->block_align) * framesPerBlock / par->sample_rate;
}

double secondsPresent(AVFormatContext* ctx, int stream, AVPacket* first, bool* gotFirst) {
  *gotFirst = false;
  if (!ctx || !ctx->pb || stream < 0 || unsigned(stream) >= ctx->nb_streams) return -1;
  AVCodecParameters* par = ctx->streams[stream]->codecpar;
  const int framesPerBlock = framesPerSampleBlock(par);
  const int64_t fileSize = avio_size(ctx->pb);
  if (framesPerBlock <= 0 || fileSize < 0) return -1;
  for (;;) {
    // No packet of the stream before the end or an error: nothing present.
    if (av_read_frame(ctx, first) < 0) return 0;
    if (first->stream_index == stream) break;
    av_packet_unref(first);
  }
  *gotFirst = true;
  if (first->pos < 0) return -1;
  const int64_t blocks = (fileSize - first->pos) / par->block_align;
  return double(blocks) * framesPerBlock / par->sample_rate;
}

}  // namespace audiodataextent
