/*
 * Encodes ARGB pixel buffers to H.264 with libx264 and keeps every packet in memory. It then
 * writes those packets together with the audio track of an existing file into an MP4 that replaces
 * that file. The calls go in order: open(), append() with timestamps in whole seconds that
 * strictly increase, finish() to flush the encoder, then mux(). The encoder, scaler, frame and
 * packets live in State behind a pointer, and State's destructor frees them.
 */
#include "platform/media/H264TrackEncoder.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <filesystem>

struct H264TrackEncoder::State {
  AVCodecContext* codec = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* frame = nullptr;
  std::vector<AVPacket*> packets;
  int width = 0, height = 0;
  bool finished = false;

  ~State() {
    for (AVPacket* p : packets) av_packet_free(&p);
    av_frame_free(&frame);
    sws_freeContext(scaler);
    avcodec_free_context(&codec);
  }

  // Collects every packet the encoder has ready, in the order it gives them. EAGAIN means it wants
  // more input, and EOF means a flush is complete; both count as success. Any other error is a
  // failure.
  bool receive() {
    for (;;) {
      AVPacket* packet = av_packet_alloc();
      const int r = avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
        av_packet_free(&packet);
        return true;
      }
      if (r < 0) {
        av_packet_free(&packet);
        return false;
      }
      packets.push_back(packet);
    }
  }
};

namespace {
std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}
}  // namespace

H264TrackEncoder::H264TrackEncoder() : state_(std::make_unique<State>()) {}
H264TrackEncoder::~H264TrackEncoder() = default;

bool H264TrackEncoder::open(int width, int height, std::string& error) {
  const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
  if (!encoder) {
    error = "The H.264 encoder (libx264) is not available";
    return false;
  }
  // The size must be even because YUV 4:2:0 stores colour at half width and half height.
  if (width < 2 || height < 2 || width % 2 || height % 2) {
    error = "H.264 frames need an even size";
    return false;
  }
  State& s = *state_;
  s.width = width;
  s.height = height;
  s.codec = avcodec_alloc_context3(encoder);
  s.codec->width = width;
  s.codec->height = height;
  s.codec->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick per second: the frames sit at whole seconds.
  s.codec->time_base = AVRational{1, 1};
  s.codec->framerate = AVRational{1, 1};
  // With no B-frames, packets come out in the order the pictures went in. A keyframe comes at
  // least every 60 frames.
  s.codec->max_b_frames = 0;
  s.codec->gop_size = 60;
  s.codec->thread_count = 2;
  // The codec headers go into extradata, which the MP4 header takes from the codec parameters in
  // mux().
  s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(s.codec->priv_data, "preset", "veryfast", 0);
  if (const int r = avcodec_open2(s.codec, encoder, nullptr); r < 0) {
    error = "Cannot open the H.264 encoder: " + avError(r);
    return false;
  }
  s.frame = av_frame_alloc();
  s.frame->format = AV_PIX_FMT_YUV420P;
  s.frame->width = width;
  s.frame->height = height;
  if (av_frame_get_buffer(s.frame, 0) < 0) {
    error = "Cannot allocate a video frame";
    return false;
  }
  // AV_PIX_FMT_ARGB is the byte order A, R, G, B in memory: the pixel buffers' own.
  s.scaler = sws_getContext(width, height, AV_PIX_FMT_ARGB, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                            nullptr, nullptr);
  if (!s.scaler) {
    error = "Cannot convert ARGB frames";
    return false;
  }
  return true;
}

bool H264TrackEncoder::append(const CVPixelBufferRef& buffer, int64_t seconds) {
  State& s = *state_;
  // The size and format must match the open encoder, and seconds must exceed the last accepted
  // value: after 3, a second 3 is refused.
  if (!s.codec || s.finished || !buffer || buffer->width != s.width || buffer->height != s.height ||
      buffer->pixelFormat != kCVPixelFormatType_32ARGB || seconds <= lastSeconds_)
    return false;
  // The encoder may still reference the previous frame's buffers, so this gives the frame its own
  // buffers before overwriting it.
  if (av_frame_make_writable(s.frame) < 0) return false;
  const uint8_t* src[1] = {buffer->bytes.data()};
  const int srcStride[1] = {int(buffer->bytesPerRow)};
  sws_scale(s.scaler, src, srcStride, 0, s.height, s.frame->data, s.frame->linesize);
  // In the one-per-second time base, pts is simply the second.
  s.frame->pts = seconds;
  if (avcodec_send_frame(s.codec, s.frame) < 0 || !s.receive()) return false;
  lastSeconds_ = seconds;
  ++frames_;
  return true;
}

bool H264TrackEncoder::finish(std::string& error) {
  State& s = *state_;
  if (!s.codec) {
    error = "The H.264 encoder is not open";
    return false;
  }
  if (s.finished) return true;
  // finished is set before the flush, so even a failed flush blocks later appends, and a second
  // finish() returns true. The null frame starts draining, and receive() collects the rest.
  s.finished = true;
  if (avcodec_send_frame(s.codec, nullptr) < 0 || !s.receive()) {
    error = "The H.264 encoder failed to finish";
    return false;
  }
  return true;
}

bool H264TrackEncoder::mux(const std::string& path, std::string& error) {
  State& s = *state_;
  if (!s.finished) {
    error = "The video track is not finished";
    return false;
  }
  // Everything goes to path + ".video.mp4" first; path is replaced only after a full success.
  const std::string temporary = path + ".video.mp4";
  AVFormatContext* in = nullptr;
  AVFormatContext* out = nullptr;
  AVPacket* packet = av_packet_alloc();
  bool ok = false;
  auto fail = [&](const std::string& message, int code) {
    // FFmpeg's text is appended only for a negative code.
    error = message + (code < 0 ? ": " + avError(code) : std::string());
  };
  // A do/while(false) lets each failure break out to the shared cleanup below.
  do {
    int r = avformat_open_input(&in, path.c_str(), nullptr, nullptr);
    if (r < 0) { fail("Cannot read the audio of " + path, r); break; }
    if ((r = avformat_find_stream_info(in, nullptr)) < 0) { fail("Cannot read the audio of " + path, r); break; }
    const int audioIndex = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audioIndex < 0) { fail("No audio track in " + path, -1); break; }
    if ((r = avformat_alloc_output_context2(&out, nullptr, "mp4", temporary.c_str())) < 0) {
      fail("Cannot make " + temporary, r);
      break;
    }
    av_dict_copy(&out->metadata, in->metadata, 0);
    AVStream* video = avformat_new_stream(out, nullptr);
    AVStream* audio = avformat_new_stream(out, nullptr);
    if (!video || !audio) { fail("Cannot add the tracks", -1); break; }
    avcodec_parameters_from_context(video->codecpar, s.codec);
    // 1/600 is asked for, but writing the header may change a stream's time base. The rescales
    // below read the time base after that.
    video->time_base = AVRational{1, 600};
    const AVStream* source = in->streams[audioIndex];
    avcodec_parameters_copy(audio->codecpar, source->codecpar);
    // Clearing the tag lets the MP4 muxer choose its own in place of the source container's.
    audio->codecpar->codec_tag = 0;
    audio->time_base = source->time_base;
    if ((r = avio_open(&out->pb, temporary.c_str(), AVIO_FLAG_WRITE)) < 0) { fail("Cannot create " + temporary, r); break; }
    if ((r = avformat_write_header(out, nullptr)) < 0) { fail("Cannot write " + temporary, r); break; }
    // The last picture is shown until the sound ends, so both tracks end together.
    double audioEnd = -1;
    // The audio stream's own duration is preferred; otherwise the container's duration is used,
    // which counts in AV_TIME_BASE units (microseconds).
    if (source->duration != AV_NOPTS_VALUE && source->duration > 0)
      audioEnd = double(source->duration) * av_q2d(source->time_base);
    else if (in->duration != AV_NOPTS_VALUE && in->duration > 0)
      audioEnd = double(in->duration) / AV_TIME_BASE;
    const AVPacket* lastShown = nullptr;
    // The last picture shown is the one with the highest pts.
    for (const AVPacket* p : s.packets)
      if (!lastShown || p->pts > lastShown->pts) lastShown = p;
    bool written = true;
    for (AVPacket* p : s.packets) {
      // The writer takes the packet's reference, so this one packet can be reused for each stored
      // packet.
      av_packet_ref(packet, p);
      // A missing duration becomes one encoder tick, one second, which is 600 after the rescale.
      if (packet->duration <= 0) packet->duration = 1;
      av_packet_rescale_ts(packet, s.codec->time_base, video->time_base);
      // With the last picture at 10 s (6000) and audio lasting 12.5 s (12500000 µs, rescaled to
      // 7500), the duration becomes 1500. If the audio ends earlier, the duration is at least 1.
      if (p == lastShown && audioEnd > 0) {
        const int64_t end = av_rescale_q(llround(audioEnd * 1e6), AVRational{1, 1000000}, video->time_base);
        packet->duration = std::max<int64_t>(1, end - packet->pts);
      }
      packet->stream_index = video->index;
      if ((r = av_interleaved_write_frame(out, packet)) < 0) { written = false; break; }
    }
    // Audio packets are copied without re-encoding, and other streams are skipped. The loop ends
    // at end of file or at the first read error.
    while (written && (r = av_read_frame(in, packet)) >= 0) {
      if (packet->stream_index != audioIndex) {
        av_packet_unref(packet);
        continue;
      }
      av_packet_rescale_ts(packet, source->time_base, audio->time_base);
      packet->stream_index = audio->index;
      // A byte position from the source file means nothing in the new file.
      packet->pos = -1;
      if ((r = av_interleaved_write_frame(out, packet)) < 0) written = false;
    }
    if (!written) { fail("Cannot write " + temporary, r); break; }
    if ((r = av_write_trailer(out)) < 0) { fail("Cannot finish " + temporary, r); break; }
    ok = true;
  } while (false);
  av_packet_free(&packet);
  // The I/O context from avio_open is closed before the format context is freed.
  if (out) {
    if (out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
  }
  avformat_close_input(&in);
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
      error = "Cannot replace " + path + ": " + ec.message();
      ok = false;
    }
  }
  // The temporary file is removed after any failure, a failed rename included.
  if (!ok) std::filesystem::remove(temporary, ec);
  return ok;
}
