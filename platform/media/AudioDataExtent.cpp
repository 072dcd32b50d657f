#include "platform/media/AudioDataExtent.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace audiodataextent {

double secondsPresent(AVFormatContext* ctx, int stream, AVPacket* first, bool* gotFirst) {
  *gotFirst = false;
  if (!ctx || !ctx->pb || stream < 0 || unsigned(stream) >= ctx->nb_streams) return -1;
  AVCodecParameters* par = ctx->streams[stream]->codecpar;
  // Only sample codecs (PCM, µ-law, ADPCM): a compressed stream stored in such a container (MP3 in
  // WAVE) also has a block size, but not a fixed length per block.
  if (av_get_bits_per_sample(par->codec_id) <= 0 || par->block_align <= 0 || par->sample_rate <= 0) return -1;
  const int framesPerBlock = av_get_audio_frame_duration2(par, par->block_align);
  const int64_t fileSize = avio_size(ctx->pb);
  if (framesPerBlock <= 0 || fileSize < 0) return -1;
  for (;;) {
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
