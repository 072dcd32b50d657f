/*
 * Makes tone files and inspects audio files through libavformat and libavcodec. writeTone chooses
 * the muxer and encoder from the file's extension. It fills frames with a half-scale 440 Hz sine
 * in the encoder's sample layout, feeds them to the encoder and drains the packets into the muxer,
 * then flushes the encoder and writes the trailer. probe reports the best audio stream's names and
 * parameters, then decodes every packet and divides the sample count by the rate. Both set the
 * library's process-wide log level.
 */
#include "tests/audio/AudioFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <filesystem>
#include <vector>

namespace audiofixtures {
namespace {

// Any extension not listed gets big-endian 16-bit PCM, which matches the aiff fallback in
// muxerFor. The .mp4 and .m4a extensions share AAC and differ only in their muxer.
AVCodecID codecFor(const std::string& ext) {
  if (ext == ".mp3") return AV_CODEC_ID_MP3;
  if (ext == ".m4a" || ext == ".mp4") return AV_CODEC_ID_AAC;
  if (ext == ".wav") return AV_CODEC_ID_PCM_S16LE;
  return AV_CODEC_ID_PCM_S16BE;  // aif, aiff, aifc
}

const char* muxerFor(const std::string& ext) {
  if (ext == ".m4a") return "ipod";
  if (ext == ".mp4") return "mp4";
  if (ext == ".mp3") return "mp3";
  if (ext == ".wav") return "wav";
  return "aiff";
}

}  // namespace

bool writeTone(const std::string& path, double seconds, int sampleRate, int channels) {
  av_log_set_level(AV_LOG_ERROR);
  std::string ext = std::filesystem::path(path).extension().string();
  const AVCodec* codec = avcodec_find_encoder(codecFor(ext));
  if (!codec) return false;
  AVFormatContext* fmt = nullptr;
  AVDictionary* muxOptions = nullptr;
  if (ext == ".mp3") av_dict_set(&muxOptions, "id3v2_version", "0", 0);  // a bare stream, no tag
  if (avformat_alloc_output_context2(&fmt, nullptr, muxerFor(ext), path.c_str()) < 0) return false;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = sampleRate;
  av_channel_layout_default(&ctx->ch_layout, channels);
  ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  ctx->bit_rate = 128000;
  ctx->time_base = {1, sampleRate};
  // Containers that keep the codec setup in their header need the encoder to supply it as
  // extradata.
  if (fmt->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // Each later step runs only while ok holds, so a failure still reaches the cleanup at the end.
  bool ok = avcodec_open2(ctx, codec, nullptr) >= 0;
  AVStream* stream = ok ? avformat_new_stream(fmt, nullptr) : nullptr;
  ok = ok && stream && avcodec_parameters_from_context(stream->codecpar, ctx) >= 0;
  // This is only a request, since avformat_write_header may change the stream's time base; that is
  // why drain rescales each packet.
  if (ok) stream->time_base = ctx->time_base;
  ok = ok && avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  ok = ok && avformat_write_header(fmt, &muxOptions) >= 0;
  av_dict_free(&muxOptions);

  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  // An encoder that takes any frame length reports 0 here, and its input is then sent in chunks of
  // 1024 samples.
  int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
  int64_t total = static_cast<int64_t>(seconds * sampleRate);
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, packet) == 0) {
      av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(fmt, packet) < 0) ok = false;
    }
  };
  // The last chunk can be shorter. For example, 1.5 s at 44100 Hz is 66150 samples, which makes 57
  // frames of 1152 samples and a final one of 486.
  for (int64_t done = 0; ok && done < total; done += frameSize) {
    int n = static_cast<int>(std::min<int64_t>(frameSize, total - done));
    // av_frame_get_buffer needs a frame that holds no buffers, so the previous chunk's buffers and
    // layout are released first.
    av_frame_unref(frame);
    frame->nb_samples = n;
    frame->format = ctx->sample_fmt;
    frame->sample_rate = sampleRate;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    if (av_frame_get_buffer(frame, 0) < 0) { ok = false; break; }
    // Planar formats keep one plane per channel, while interleaved formats keep all channels in
    // plane 0. In stereo, sample 3 of channel 1 is at index 7.
    bool planar = av_sample_fmt_is_planar(ctx->sample_fmt);
    for (int i = 0; i < n; ++i) {
      // The phase comes from the absolute sample index, so the sine continues across chunks
      // without a jump.
      double v = 0.5 * std::sin(2 * M_PI * 440.0 * double(done + i) / sampleRate);
      for (int c = 0; c < channels; ++c) {
        int plane = planar ? c : 0;
        int index = planar ? i : i * channels + c;
        switch (ctx->sample_fmt) {
          case AV_SAMPLE_FMT_FLTP:
          case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(frame->data[plane])[index] = float(v); break;
          case AV_SAMPLE_FMT_S32P:
          case AV_SAMPLE_FMT_S32: reinterpret_cast<int32_t*>(frame->data[plane])[index] = int32_t(v * 2147483647.0); break;
          default: reinterpret_cast<int16_t*>(frame->data[plane])[index] = int16_t(v * 32767.0); break;
        }
      }
    }
    frame->pts = done;
    if (avcodec_send_frame(ctx, frame) < 0) ok = false;
    drain();
  }
  if (ok) {
    // A null frame starts draining, so the packets the encoder still holds are written before the
    // trailer.
    avcodec_send_frame(ctx, nullptr);
    drain();
    ok = av_write_trailer(fmt) >= 0;
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  // avformat_free_context does not close the output. pb is null when avio_open failed or was never
  // reached.
  if (fmt->pb) avio_closep(&fmt->pb);
  avformat_free_context(fmt);
  return ok;
}

Probe probe(const std::string& path) {
  av_log_set_level(AV_LOG_QUIET);  // cover art and damaged tails would log; the result says enough
  Probe result;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return result;
  if (avformat_find_stream_info(fmt, nullptr) < 0) {
    avformat_close_input(&fmt);
    return result;
  }
  int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) {
    avformat_close_input(&fmt);
    return result;
  }
  AVStream* stream = fmt->streams[index];
  result.container = fmt->iformat->name;
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  result.codec = avcodec_get_name(stream->codecpar->codec_id);
  result.sampleRate = stream->codecpar->sample_rate;
  result.channels = stream->codecpar->ch_layout.nb_channels;
  if (AVDictionaryEntry* e = av_dict_get(fmt->metadata, "comment", nullptr, 0)) result.comment = e->value;

  // When there is no decoder, ok stays false and the loop is skipped, but the names and parameters
  // set above are still returned.
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  bool ok = ctx && avcodec_parameters_to_context(ctx, stream->codecpar) >= 0 &&
            avcodec_open2(ctx, codec, nullptr) >= 0;
  int64_t samples = 0;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto receive = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      samples += frame->nb_samples;
      av_frame_unref(frame);
    }
  };
  while (ok && av_read_frame(fmt, packet) >= 0) {
    // Packets of other streams are skipped. A packet the decoder refuses is dropped, and reading
    // goes on.
    if (packet->stream_index == index && avcodec_send_packet(ctx, packet) >= 0) receive();
    av_packet_unref(packet);
  }
  if (ok) {
    // A null packet flushes the decoder so that the frames it still holds are counted.
    avcodec_send_packet(ctx, nullptr);
    receive();
    if (ctx->sample_rate > 0) result.duration = double(samples) / ctx->sample_rate;
    if (result.sampleRate == 0) result.sampleRate = ctx->sample_rate;
  }
  result.ok = ok;
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  return result;
}

}  // namespace audiofixtures
