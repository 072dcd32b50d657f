// The video side of the asset writer: ARGB pixel buffers, the bitmap context that draws into
// them, and an MPEG-4 file with an H.264 track beside the AAC audio, decoded back to check that
// the colours survive and that nothing is left unpainted.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cairo.h>

#include <cmath>
#include <filesystem>

#include "platform/media/AVAssetWriter.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Fills [x, x+w) × [y, y+h) of `buffer` with an RGB colour through a bitmap context.
void paint(const CVPixelBufferRef& buffer, double x, double y, double w, double h, double r, double g, double b) {
  // The base address stays null until the buffer is locked (checked in the pixel buffer test), so
  // the lock must come before the context is made.
  CVPixelBufferLockBaseAddress(buffer);
  // The context draws straight into the buffer's memory with 8-bit components and the buffer's own
  // row stride. The first byte of each pixel is skipped alpha, which fits the 32ARGB layout.
  auto bitmap = CGBitmapContextCreate(CVPixelBufferGetBaseAddress(buffer), buffer->width, buffer->height, 8,
                                      CVPixelBufferGetBytesPerRow(buffer), kCGImageAlphaNoneSkipFirst);
  ASSERT_TRUE(bitmap);
  // Drawing goes through the cairo context behind the bitmap context.
  cairo_t* cr = bitmap->context()->cairo();
  cairo_set_source_rgb(cr, r, g, b);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  // The context is released before the unlock, so it never outlives the address it draws into.
  bitmap.reset();
  CVPixelBufferUnlockBaseAddress(buffer);
}

struct Rgb {
  int r, g, b;
};

// The first video frame of `path` as RGB rows, with the frame count of the video stream.
struct DecodedVideo {
  // All fields stay zero or empty when the file cannot be opened, has no video stream or decodes
  // no frame.
  int width = 0, height = 0;
  // Counts the packets of the video stream, not the decoded frames.
  int64_t frames = 0;
  std::string codec;
  // Packed RGB24 rows: width × height × 3 bytes, with no padding.
  std::vector<uint8_t> rgb;
  // Worked number: (160, 90) at width 320 starts at (90·320 + 160)·3 = 86880.
  Rgb at(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

DecodedVideo decodeFirstFrame(const std::string& path) {
  DecodedVideo out;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) return out;
  // Fills in the stream parameters that the stream selection and decoder setup below read.
  avformat_find_stream_info(fmt, nullptr);
  const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index >= 0) {
    const AVCodecParameters* par = fmt->streams[index]->codecpar;
    out.codec = avcodec_get_name(par->codec_id);
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(ctx, par);
    avcodec_open2(ctx, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool have = false;
    // Every packet is read so the frame count is complete. Only the first frame that comes out is
    // kept, because `have` stops any further receive.
    while (av_read_frame(fmt, packet) >= 0) {
      if (packet->stream_index == index) {
        ++out.frames;
        avcodec_send_packet(ctx, packet);
        if (!have && avcodec_receive_frame(ctx, frame) == 0) have = true;
      }
      av_packet_unref(packet);
    }
    // Sending a null packet drains the decoder, which may hold frames back until its input ends;
    // the first frame can appear only here.
    avcodec_send_packet(ctx, nullptr);
    if (!have && avcodec_receive_frame(ctx, frame) == 0) have = true;
    if (have) {
      out.width = frame->width;
      out.height = frame->height;
      out.rgb.resize(size_t(out.width) * out.height * 3);
      // Converts from whatever pixel format the decoder produced to RGB24 at the same size.
      SwsContext* sws = sws_getContext(out.width, out.height, AVPixelFormat(frame->format), out.width, out.height,
                                       AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
      uint8_t* dst[1] = {out.rgb.data()};
      // The stride is width × 3, which matches the packed layout that at() indexes.
      int stride[1] = {out.width * 3};
      sws_scale(sws, frame->data, frame->linesize, 0, out.height, dst, stride);
      sws_freeContext(sws);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
  }
  avformat_close_input(&fmt);
  return out;
}

// Mono 44.1 kHz AAC, shared by both writer tests so an MPEG-4 file always has an audio input
// beside the video.
AVAudioSettings aacSettings() {
  return AVAudioSettings{{AVFormatIDKey, int64_t(kAudioFormatMPEG4AAC)},
                         {AVSampleRateKey, 44100.0},
                         {AVNumberOfChannelsKey, int64_t(1)}};
}

// Zeroed 16-bit mono PCM starting at time zero. Worked number: 3.5 s gives 154350 frames, or
// 308700 bytes.
CMSampleBufferRef silence(double seconds) {
  AudioStreamBasicDescription f{};
  f.mSampleRate = 44100;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  f.mBitsPerChannel = 16;
  f.mChannelsPerFrame = 1;
  f.mBytesPerFrame = f.mBytesPerPacket = 2;
  f.mFramesPerPacket = 1;
  std::vector<int16_t> samples(size_t(seconds * 44100));
  return CMSampleBufferCreate(samples.data(), samples.size() * 2, f, kCMTimeZero);
}

}  // namespace

TEST(PixelBufferTest, BuffersStartBlackAndAContextStoresColoursInARGBByteOrder) {
  CVPixelBufferRef buffer;
  ASSERT_EQ(CVPixelBufferCreate(8, 4, kCVPixelFormatType_32ARGB, &buffer), kCVReturnSuccess);
  EXPECT_EQ(CVPixelBufferGetBaseAddress(buffer), nullptr) << "not locked yet";
  // Red fills columns 0–1 and blue fills columns 2–3 over all four rows.
  paint(buffer, 0, 0, 2, 4, 1, 0, 0);
  paint(buffer, 2, 0, 2, 4, 0, 0, 1);
  // A second context starts from the stored pixels and leaves them as they are.
  paint(buffer, 6, 0, 0, 0, 0, 1, 0);
  // Alpha is in the top byte: opaque red reads 0xFFFF0000, and pixel (3, 3) lies in the blue
  // columns.
  EXPECT_EQ(CVPixelBufferGetARGB(buffer, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(CVPixelBufferGetARGB(buffer, 3, 3), 0xFF0000FFu);
  // Alpha is masked off because only the colour of an untouched pixel is checked.
  EXPECT_EQ(CVPixelBufferGetARGB(buffer, 7, 2) & 0x00FFFFFFu, 0u) << "untouched pixels stay black";
  EXPECT_EQ(buffer->bytes[0], 0xFF);
  EXPECT_EQ(buffer->bytes[1], 0xFF) << "red is the second byte";

  CVPixelBufferRef none;
  // Cases: zero width, a height one past the maximum side, and a pixel format other than 32ARGB.
  const std::tuple<int, int, uint32_t> bad[] = {{0, 4, kCVPixelFormatType_32ARGB},
                                                 {4, kCVPixelBufferMaxSide + 1, kCVPixelFormatType_32ARGB},
                                                 {4, 4, 0x42475241}};
  for (const auto& [w, h, format] : bad) {
    EXPECT_EQ(CVPixelBufferCreate(w, h, format, &none), kCVReturnInvalidArgument);
    // On failure the output reference is cleared, not left holding an earlier value.
    EXPECT_EQ(none, nullptr);
  }
  std::vector<uint8_t> memory(32);
  // Four pixels of four bytes need 16 bytes per row, so 8 is too short.
  EXPECT_EQ(CGBitmapContextCreate(memory.data(), 4, 2, 8, 8, kCGImageAlphaNoneSkipFirst), nullptr) << "short rows";
  // Rows are long enough here, but 16 bits per component is refused.
  EXPECT_EQ(CGBitmapContextCreate(memory.data(), 4, 2, 16, 16, kCGImageAlphaNoneSkipFirst), nullptr);
}

TEST(VideoWriterTest, AnMPEG4WriterAddsAnH264TrackWhoseColoursSurviveEncoding) {
  testsupport::TempDir dir;
  const std::string path = (dir / "clip.mp4").string();
  auto writer = AVAssetWriter::assetWriterWithURL(path, AVFileTypeMPEG4);
  ASSERT_TRUE(writer);
  auto audio = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeAudio, aacSettings());
  auto video = AVAssetWriterInput::assetWriterInputWithMediaType(
      AVMediaTypeVideo, AVAudioSettings{{AVVideoCodecKey, AVVideoCodecH264},
                                        {AVVideoWidthKey, int64_t(320)},
                                        {AVVideoHeightKey, int64_t(180)}});
  // The adaptor wraps the video input before that input is added to the writer.
  auto adaptor = AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(video);
  ASSERT_TRUE(adaptor);
  writer->addInput(audio);
  ASSERT_TRUE(writer->canAddInput(video.get()));
  writer->addInput(video);
  EXPECT_FALSE(writer->canAddInput(video.get())) << "one video input";
  ASSERT_TRUE(writer->startWriting()) << writer->error();
  EXPECT_TRUE(video->isReadyForMoreMediaData());
  // 3.5 s of audio runs past the last video frame at 3 s.
  ASSERT_TRUE(audio->appendSampleBuffer(silence(3.5)));

  // A red square in the middle; the sides are left unpainted.
  CVPixelBufferRef frame;
  ASSERT_EQ(CVPixelBufferCreate(320, 180, kCVPixelFormatType_32ARGB, &frame), kCVReturnSuccess);
  // Worked number: columns 70 to 250 are 180 wide and centred on x = 160 of 320. Columns 0–70 and
  // 250–320 stay black from creation.
  paint(frame, 70, 0, 180, 180, 1, 0, 0);
  // Presentation times of 0, 1, 2 and 3 s give the four frames counted after decoding.
  for (int i = 0; i <= 3; ++i) EXPECT_TRUE(adaptor->appendPixelBuffer(frame, CMTimeMake(i, 1))) << i;
  // A time equal to the last one is refused, so times must strictly rise.
  EXPECT_FALSE(adaptor->appendPixelBuffer(frame, CMTimeMake(3, 1))) << "times must rise";
  CVPixelBufferRef wrongSize;
  CVPixelBufferCreate(64, 64, kCVPixelFormatType_32ARGB, &wrongSize);
  // A 64×64 buffer does not match the input's 320×180 and is refused.
  EXPECT_FALSE(adaptor->appendPixelBuffer(wrongSize, CMTimeMake(4, 1)));

  bool called = false;
  writer->finishWritingWithCompletionHandler([&] { called = true; });
  // The completion handler has already run when finishWritingWithCompletionHandler returns.
  EXPECT_TRUE(called);
  ASSERT_EQ(writer->status(), AVAssetWriterStatus::Completed) << writer->error();
  EXPECT_FALSE(adaptor->appendPixelBuffer(frame, CMTimeMake(5, 1))) << "finished inputs take nothing";

  const DecodedVideo decoded = decodeFirstFrame(path);
  EXPECT_EQ(decoded.codec, "h264");
  EXPECT_EQ(decoded.frames, 4);
  ASSERT_EQ(decoded.width, 320);
  ASSERT_EQ(decoded.height, 180);
  // The centre lies inside the red square, (10, 90) is on the left side and (310, 170) is near the
  // bottom-right corner. The thresholds leave room for lossy H.264 coding and the conversion to
  // and from YUV.
  const Rgb centre = decoded.at(160, 90), border = decoded.at(10, 90), right = decoded.at(310, 170);
  EXPECT_GT(centre.r, 200);
  EXPECT_LT(centre.g, 50);
  EXPECT_LT(centre.b, 50);
  for (const Rgb& c : {border, right}) {
    EXPECT_LT(c.r, 24);
    EXPECT_LT(c.g, 24);
    EXPECT_LT(c.b, 24);
  }
}

TEST(VideoWriterTest, VideoInputsAreRefusedWhereTheyCannotBeWritten) {
  testsupport::TempDir dir;
  auto video = [](int64_t w) {
    return AVAssetWriterInput::assetWriterInputWithMediaType(
        AVMediaTypeVideo,
        AVAudioSettings{{AVVideoCodecKey, AVVideoCodecH264}, {AVVideoWidthKey, w}, {AVVideoHeightKey, int64_t(180)}});
  };
  auto m4a = AVAssetWriter::assetWriterWithURL((dir / "a.m4a").string(), AVFileTypeAppleM4A);
  // An M4A file type takes audio only, so any video input is refused.
  EXPECT_FALSE(m4a->canAddInput(video(320).get())) << "an audio-only file type";

  // An odd width cannot be encoded: the writer does not start and leaves no file.
  const std::string path = (dir / "odd.mp4").string();
  auto writer = AVAssetWriter::assetWriterWithURL(path, AVFileTypeMPEG4);
  writer->addInput(AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeAudio, aacSettings()));
  // The bad width is only noticed at startWriting, not when the input is added.
  writer->addInput(video(321));
  EXPECT_FALSE(writer->startWriting());
  EXPECT_EQ(writer->status(), AVAssetWriterStatus::Failed);
  EXPECT_FALSE(writer->error().empty());
  EXPECT_FALSE(fs::exists(path));
}
