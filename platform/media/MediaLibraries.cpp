// The media libraries the program opens at their first use (LazyLibrary imports): FFmpeg's
// libavformat, libavcodec, libavutil, libswresample and libswscale, the MP3 encoder (LAME), the
// AMR-NB codec (opencore-amr) and the PulseAudio client (with its sound-file codecs; the window
// library maps it anyway, a process without a window does not). A program start that shows the library list reads WAVE, AIFF and
// CAF lengths from their headers and needs none of them; with them it would map some 130 shared
// libraries before its first frame.
//
// Every function of these libraries that the program calls is listed here; a call of one that is
// not fails to link.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <string>

#include "platform/foundation/LazyLibrary.h"
#include "platform/media/FFmpegHandles.h"

namespace {

// FFmpeg names its library files by their major version.
template <int Major>
std::string ffmpegName(const char* name) {
  // For example, ffmpegName<60>("avcodec") gives "libavcodec.so.60". The major comes from the
  // headers this file is compiled against, so dlopen looks only for the library file of that same
  // major version.
  return std::string("lib") + name + ".so." + std::to_string(Major);
}

// Its log reaches ours from the first call of any FFmpeg function on: every FFmpeg library opens
// libavutil first, and opening libavutil installs the log (with functions looked up directly: an
// import of libavutil would wait for this very step).
LazyLibrary& avutilLibrary() {
  // A function-local static: it is built on the first call of avutilLibrary(), not at program
  // start, and C++ makes that first construction thread-safe. The lambda is the resolve step,
  // which load() runs once inside its call_once.
  static LazyLibrary library(ffmpegName<LIBAVUTIL_VERSION_MAJOR>("avutil"), [](LazyLibrary& lib) {
    // decltype of the header's declaration gives a pointer type with the exact signature, so find
    // casts the looked-up address to the type the header declares.
    decltype(&av_log_set_level) setLevel = nullptr;
    decltype(&av_log_set_callback) setCallback = nullptr;
    // The lookups short-circuit: if av_log_set_level is missing, av_log_set_callback is not looked
    // up. The false return leaves load() false.
    if (!lib.find(setLevel, "av_log_set_level") || !lib.find(setCallback, "av_log_set_callback")) return false;
    // With the level at AV_LOG_WARNING, libavutil drops info, verbose and debug messages before
    // they reach the callback.
    setLevel(AV_LOG_WARNING);
    // From here on, every message FFmpeg logs at warning level or above goes to ffmpeg::logLine.
    setCallback(ffmpeg::logLine);
    // Both functions were found and called, so the library counts as loaded.
    return true;
  });
  return library;
}

// Looks up nothing in the library it is given. That library's load() succeeds exactly when
// libavutil's does. libavutil has its own once_flag, so calling it from inside another library's
// call_once does not wait on itself. Concurrent first loads of different FFmpeg libraries all wait
// on libavutil's single call_once.
bool openAvutilFirst(LazyLibrary&) { return avutilLibrary().load(); }

LazyLibrary& avformatLibrary() {
  // The library itself is opened first. Its resolve step then loads libavutil, so the log is
  // installed before load() returns true, and so before any imported function may be called.
  static LazyLibrary library(ffmpegName<LIBAVFORMAT_VERSION_MAJOR>("avformat"), openAvutilFirst);
  return library;
}
LazyLibrary& avcodecLibrary() {
  // Same order as libavformat: opened, then gated on libavutil.
  static LazyLibrary library(ffmpegName<LIBAVCODEC_VERSION_MAJOR>("avcodec"), openAvutilFirst);
  return library;
}
LazyLibrary& swresampleLibrary() {
  // Same order as libavformat: opened, then gated on libavutil.
  static LazyLibrary library(ffmpegName<LIBSWRESAMPLE_VERSION_MAJOR>("swresample"), openAvutilFirst);
  return library;
}
LazyLibrary& swscaleLibrary() {
  // Same order as libavformat: opened, then gated on libavutil.
  static LazyLibrary library(ffmpegName<LIBSWSCALE_VERSION_MAJOR>("swscale"), openAvutilFirst);
  return library;
}
// The sonames Debian has shipped these two under for as long as they exist.
LazyLibrary& lameLibrary() {
  // Unlike the FFmpeg names, this soname is fixed and not derived from a header version. dlopen
  // finds only a file of exactly this name.
  static LazyLibrary library("libmp3lame.so.0");
  return library;
}
LazyLibrary& amrLibrary() {
  // A fixed soname as well. The AMR-NB decoder and encoder imports below both come from this one
  // file.
  static LazyLibrary library("libopencore-amrnb.so.0");
  return library;
}
LazyLibrary& pulseLibrary() {
  // A fixed soname. It covers the plain and the threaded main loop, the context and the stream
  // functions imported below.
  static LazyLibrary library("libpulse.so.0");
  return library;
}

}  // namespace

// Each import pairs a function with the getter of the library that exports it, and the pairing
// must match the library that actually defines the function. av_packet_alloc belongs under
// avcodecLibrary, while av_frame_alloc and av_dict_set belong under avutilLibrary. libavformat
// imports reach libavutil only through openAvutilFirst.
MURMELIO_LAZY_IMPORT(avformatLibrary, av_find_best_stream)
MURMELIO_LAZY_IMPORT(avformatLibrary, av_find_input_format)
MURMELIO_LAZY_IMPORT(avformatLibrary, av_interleaved_write_frame)
MURMELIO_LAZY_IMPORT(avformatLibrary, av_read_frame)
MURMELIO_LAZY_IMPORT(avformatLibrary, av_seek_frame)
MURMELIO_LAZY_IMPORT(avformatLibrary, av_write_frame)
MURMELIO_LAZY_IMPORT(avformatLibrary, av_write_trailer)
MURMELIO_LAZY_IMPORT(avformatLibrary, avformat_alloc_output_context2)
MURMELIO_LAZY_IMPORT(avformatLibrary, avformat_close_input)
MURMELIO_LAZY_IMPORT(avformatLibrary, avformat_find_stream_info)
MURMELIO_LAZY_IMPORT(avformatLibrary, avformat_free_context)
MURMELIO_LAZY_IMPORT(avformatLibrary, avformat_new_stream)
MURMELIO_LAZY_IMPORT(avformatLibrary, avformat_open_input)
MURMELIO_LAZY_IMPORT(avformatLibrary, avformat_query_codec)
MURMELIO_LAZY_IMPORT(avformatLibrary, avformat_write_header)
MURMELIO_LAZY_IMPORT(avformatLibrary, avio_alloc_context)
MURMELIO_LAZY_IMPORT(avformatLibrary, avio_closep)
MURMELIO_LAZY_IMPORT(avformatLibrary, avio_context_free)
MURMELIO_LAZY_IMPORT(avformatLibrary, avio_feof)
MURMELIO_LAZY_IMPORT(avformatLibrary, avio_flush)
MURMELIO_LAZY_IMPORT(avformatLibrary, avio_open)
MURMELIO_LAZY_IMPORT(avformatLibrary, avio_seek)
MURMELIO_LAZY_IMPORT(avformatLibrary, avio_size)
MURMELIO_LAZY_IMPORT(avcodecLibrary, av_get_audio_frame_duration2)
MURMELIO_LAZY_IMPORT(avcodecLibrary, av_get_bits_per_sample)
MURMELIO_LAZY_IMPORT(avcodecLibrary, av_new_packet)
MURMELIO_LAZY_IMPORT(avcodecLibrary, av_packet_alloc)
MURMELIO_LAZY_IMPORT(avcodecLibrary, av_packet_free)
MURMELIO_LAZY_IMPORT(avcodecLibrary, av_packet_get_side_data)
MURMELIO_LAZY_IMPORT(avcodecLibrary, av_packet_ref)
MURMELIO_LAZY_IMPORT(avcodecLibrary, av_packet_rescale_ts)
MURMELIO_LAZY_IMPORT(avcodecLibrary, av_packet_unref)
MURMELIO_LAZY_IMPORT(avcodecLibrary, avcodec_alloc_context3)
MURMELIO_LAZY_IMPORT(avcodecLibrary, avcodec_find_encoder_by_name)
MURMELIO_LAZY_IMPORT(avcodecLibrary, avcodec_flush_buffers)
MURMELIO_LAZY_IMPORT(avcodecLibrary, avcodec_free_context)
MURMELIO_LAZY_IMPORT(avcodecLibrary, avcodec_open2)
MURMELIO_LAZY_IMPORT(avcodecLibrary, avcodec_parameters_copy)
MURMELIO_LAZY_IMPORT(avcodecLibrary, avcodec_parameters_from_context)
MURMELIO_LAZY_IMPORT(avcodecLibrary, avcodec_parameters_to_context)
MURMELIO_LAZY_IMPORT(avcodecLibrary, avcodec_receive_frame)
MURMELIO_LAZY_IMPORT(avcodecLibrary, avcodec_receive_packet)
MURMELIO_LAZY_IMPORT(avcodecLibrary, avcodec_send_frame)
MURMELIO_LAZY_IMPORT(avcodecLibrary, avcodec_send_packet)
MURMELIO_LAZY_IMPORT(avcodecLibrary, avcodec_find_decoder)
MURMELIO_LAZY_IMPORT(avcodecLibrary, avcodec_find_encoder)
MURMELIO_LAZY_IMPORT(avcodecLibrary, avcodec_get_name)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_audio_fifo_alloc)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_audio_fifo_free)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_audio_fifo_read)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_audio_fifo_size)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_audio_fifo_write)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_channel_layout_copy)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_channel_layout_default)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_channel_layout_describe)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_channel_layout_uninit)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_dict_copy)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_dict_free)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_dict_set)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_frame_alloc)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_frame_free)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_frame_get_buffer)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_frame_make_writable)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_frame_unref)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_free)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_freep)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_int_list_length_for_size)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_log_format_line2)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_log_set_callback)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_log_set_level)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_malloc)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_mallocz)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_opt_set)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_opt_set_bin)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_samples_set_silence)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_strerror)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_dict_get)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_get_packed_sample_fmt)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_rescale_q)
MURMELIO_LAZY_IMPORT(avutilLibrary, av_sample_fmt_is_planar)
MURMELIO_LAZY_IMPORT(swresampleLibrary, swr_alloc_set_opts2)
MURMELIO_LAZY_IMPORT(swresampleLibrary, swr_close)
MURMELIO_LAZY_IMPORT(swresampleLibrary, swr_convert)
MURMELIO_LAZY_IMPORT(swresampleLibrary, swr_free)
MURMELIO_LAZY_IMPORT(swresampleLibrary, swr_get_out_samples)
MURMELIO_LAZY_IMPORT(swresampleLibrary, swr_init)
MURMELIO_LAZY_IMPORT(swresampleLibrary, swr_set_matrix)
MURMELIO_LAZY_IMPORT(swscaleLibrary, sws_freeContext)
MURMELIO_LAZY_IMPORT(swscaleLibrary, sws_getContext)
MURMELIO_LAZY_IMPORT(swscaleLibrary, sws_scale)
MURMELIO_LAZY_IMPORT(lameLibrary, lame_close)
MURMELIO_LAZY_IMPORT(lameLibrary, lame_encode_buffer_ieee_float)
MURMELIO_LAZY_IMPORT(lameLibrary, lame_encode_buffer_interleaved_ieee_float)
MURMELIO_LAZY_IMPORT(lameLibrary, lame_encode_flush)
MURMELIO_LAZY_IMPORT(lameLibrary, lame_init)
MURMELIO_LAZY_IMPORT(lameLibrary, lame_init_params)
MURMELIO_LAZY_IMPORT(lameLibrary, lame_set_brate)
MURMELIO_LAZY_IMPORT(lameLibrary, lame_set_in_samplerate)
MURMELIO_LAZY_IMPORT(lameLibrary, lame_set_mode)
MURMELIO_LAZY_IMPORT(lameLibrary, lame_set_num_channels)
MURMELIO_LAZY_IMPORT(lameLibrary, lame_set_out_samplerate)
MURMELIO_LAZY_IMPORT(lameLibrary, lame_set_quality)
MURMELIO_LAZY_IMPORT(amrLibrary, Decoder_Interface_Decode)
MURMELIO_LAZY_IMPORT(amrLibrary, Decoder_Interface_exit)
MURMELIO_LAZY_IMPORT(amrLibrary, Decoder_Interface_init)
MURMELIO_LAZY_IMPORT(amrLibrary, Encoder_Interface_Encode)
MURMELIO_LAZY_IMPORT(amrLibrary, Encoder_Interface_exit)
MURMELIO_LAZY_IMPORT(amrLibrary, Encoder_Interface_init)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_context_connect)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_context_disconnect)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_context_errno)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_context_get_server_info)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_context_get_sink_info_list)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_context_get_source_info_list)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_context_get_state)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_context_new)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_context_set_default_sink)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_context_set_sink_volume_by_name)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_context_set_source_volume_by_name)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_context_set_state_callback)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_context_set_subscribe_callback)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_context_subscribe)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_context_unref)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_cvolume_avg)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_cvolume_set)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_gettimeofday)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_mainloop_free)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_mainloop_get_api)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_mainloop_iterate)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_mainloop_new)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_operation_cancel)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_operation_get_state)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_operation_set_state_callback)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_operation_unref)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_proplist_gets)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_begin_write)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_cancel_write)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_connect_playback)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_connect_record)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_cork)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_disconnect)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_drop)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_flush)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_get_buffer_attr)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_get_latency)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_get_state)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_new)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_peek)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_readable_size)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_set_read_callback)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_set_state_callback)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_set_write_callback)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_unref)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_update_timing_info)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_writable_size)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_stream_write)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_strerror)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_threaded_mainloop_free)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_threaded_mainloop_get_api)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_threaded_mainloop_in_thread)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_threaded_mainloop_lock)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_threaded_mainloop_new)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_threaded_mainloop_set_name)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_threaded_mainloop_signal)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_threaded_mainloop_start)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_threaded_mainloop_stop)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_threaded_mainloop_unlock)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_threaded_mainloop_wait)
MURMELIO_LAZY_IMPORT(pulseLibrary, pa_timeval_add)
