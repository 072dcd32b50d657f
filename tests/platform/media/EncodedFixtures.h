/*
 * Encodes a 440 Hz test tone with a libavcodec encoder, keeping each raw packet and the encoder's
 * extradata as the cookie. It can also wrap one raw AAC packet in a 7-byte ADTS header. encodeSine
 * opens an encoder context and feeds it frames of frameSize samples, with pts counted in samples.
 * It drains every ready packet after each send, then flushes with a null frame and drains once
 * more. adtsFrame only puts a header, computed from the packet length, rate and channel count, in
 * front of the packet.
 */
#pragma once
// Encoded fixtures for the media tests: a sine encoded with a libavcodec encoder into packets and
// a magic cookie, ready to be written with AudioFileWritePackets.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdint>
#include <vector>

namespace mediafixtures {

// frameSize is the encoder's frame size, or 1024 when the encoder reports none. frames counts
// source sample frames, not packets.
struct EncodedAudio {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint8_t> cookie;
  int frameSize = 0;
  int64_t frames = 0;  // source frames encoded
};

// Encodes `seconds` of a 440 Hz sine at amplitude 0.5. Empty packets on failure.
inline EncodedAudio encodeSine(AVCodecID id, int rate, int channels, double seconds, int bitsPerRawSample = 0) {
  EncodedAudio result;
  const AVCodec* codec = avcodec_find_encoder(id);
  if (!codec) return result;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = rate;
  av_channel_layout_default(&ctx->ch_layout, channels);
  // The encoder's first listed format is the default. The loop below switches to planar 32-bit
  // only when 32 bits are asked for and the encoder offers that format.
  ctx->sample_fmt = codec->sample_fmts[0];
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (bitsPerRawSample == 32 && *f == AV_SAMPLE_FMT_S32P) ctx->sample_fmt = *f;
  if (bitsPerRawSample) ctx->bits_per_raw_sample = bitsPerRawSample;
  ctx->time_base = AVRational{1, rate};
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return result;
  }
  // The extradata is read only after avcodec_open2, where the encoder sets it up. With an
  // extradata_size of 0 the cookie stays empty.
  result.cookie.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
  // A frame_size of 0 means the encoder takes any frame length, so the tone is cut into
  // 1024-sample frames.
  result.frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  // Example: 1.0 s at 44100 Hz gives 44100 samples. With a frameSize of 1024 that is 43 full
  // frames and a last frame of 68 samples.
  const int64_t total = std::llround(seconds * rate);
  // Takes every packet the encoder has ready until avcodec_receive_packet returns non-zero. Each
  // packet's bytes are copied and the packet is unreferenced so it can be reused.
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, packet) == 0) {
      result.packets.emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
  };
  for (int64_t at = 0; at < total; at += result.frameSize) {
    // Only the last frame can be shorter than frameSize.
    frame->nb_samples = int(std::min<int64_t>(result.frameSize, total - at));
    frame->format = ctx->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    frame->sample_rate = rate;
    // av_frame_unref below releases the buffer and clears the frame's fields. That is why format,
    // layout and rate are set again and a new buffer is allocated on every pass.
    av_frame_get_buffer(frame, 0);
    for (int i = 0; i < frame->nb_samples; ++i) {
      const double v = 0.5 * std::sin(2 * M_PI * 440 * double(at + i) / rate);
      for (int c = 0; c < channels; ++c) {
        // Only these four formats are filled. For any other format the default branch writes
        // nothing into the buffer.
        switch (ctx->sample_fmt) {
          case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(frame->data[c])[i] = float(v); break;
          case AV_SAMPLE_FMT_S16P: reinterpret_cast<int16_t*>(frame->data[c])[i] = int16_t(v * 32767); break;
          case AV_SAMPLE_FMT_S32P: reinterpret_cast<int32_t*>(frame->data[c])[i] = int32_t(v * 2147483647.0); break;
          // Interleaved layout: sample i of channel c sits at index i * channels + c of one plane.
          case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(frame->data[0])[i * channels + c] = int16_t(v * 32767); break;
          default: break;
        }
      }
    }
    // pts is in samples, matching the 1/rate time base.
    frame->pts = at;
    avcodec_send_frame(ctx, frame);
    av_frame_unref(frame);
    drain();
  }
  // A null frame puts the encoder into flush mode, so its delayed packets come out in the final
  // drain.
  avcodec_send_frame(ctx, nullptr);
  drain();
  result.frames = total;
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return result;
}

// An ADTS frame (AAC-LC, no CRC) around one raw AAC packet.
inline std::vector<uint8_t> adtsFrame(const std::vector<uint8_t>& packet, int rate, int channels) {
  // A rate's position in this table is the index written into the header.
  static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  int index = 0;
  while (index < 12 && rates[index] != rate) ++index;
  // The length field covers the 7 header bytes plus the payload.
  const size_t length = packet.size() + 7;
  // The length is split across three bytes: length >> 11 into byte 3's low bits, bits 10..3 into
  // byte 4, and the low 3 bits into byte 5's top bits. Example: a 100-byte packet gives length 107
  // = 13*8 + 3, so byte 4 is 13 and byte 5 is (3 << 5) | 0x1F. The channel count is split the same
  // way, with its bit 2 in byte 2 and its low two bits at the top of byte 3.
  std::vector<uint8_t> frame = {0xFF, 0xF1, uint8_t((1 << 6) | (index << 2) | (channels >> 2)),
                                uint8_t(((channels & 3) << 6) | (length >> 11)), uint8_t((length >> 3) & 0xFF),
                                uint8_t(((length & 7) << 5) | 0x1F), 0xFC};
  frame.insert(frame.end(), packet.begin(), packet.end());
  return frame;
}

}  // namespace mediafixtures
