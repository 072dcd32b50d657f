/*
 * Extends the MP4 writer with an H.264 video track. subStart adds a video input to the asset
 * writer and starts its session, then the pipeline writes the audio. subStop then appends one
 * still cover frame per second before handing over to the MP4 finish. Progress weighs the audio at
 * 40% and the video at 60%. On a cancel or any failure the files are cleared, so no half-made
 * video is kept.
 */
#include "audio/EditorToVideo.h"

#include <cmath>

#include "platform/foundation/NSLog.h"
#include "platform/uikit/CGPath.h"
#include "platform/uikit/UIImage.h"

namespace {
// One frame size, shared by the writer's settings and the pixel buffer.
constexpr int kVideoWidth = 1920;
constexpr int kVideoHeight = 1080;
}  // namespace

std::shared_ptr<Editor> Editor::createVideoInstance() { return std::shared_ptr<Editor>(new EditorToVideo()); }

// With the audio done (1.0) and the video at 0.5, this gives 0.4 + 0.3 = 0.7.
float EditorToVideo::progress() const { return Editor::progress() * 0.4f + videoProgress_.load() * 0.6f; }

AVAudioSettings EditorToVideo::videoSettings() {
  return AVAudioSettings{{AVVideoCodecKey, AVVideoCodecH264},
                         {AVVideoWidthKey, int64_t(kVideoWidth)},
                         {AVVideoHeightKey, int64_t(kVideoHeight)}};
}

bool EditorToVideo::subStart() {
  // Reset before the audio, so that until subStop starts the frames progress counts only the
  // audio.
  videoProgress_ = 0;
  if (!EditorToMP4::subStart()) return false;
  videoWriterInput_ = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeVideo, videoSettings());
  videoWriterInput_->setExpectsMediaDataInRealTime(true);
  videoWriterAdaptor_ =
      AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(videoWriterInput_);
  // Returning false fails the job; the video input was never added.
  if (!assetWriter_->canAddInput(videoWriterInput_.get())) {
    NSLog("%@", std::string("The writer takes no video input"));
    return false;
  }
  assetWriter_->addInput(videoWriterInput_);
  std::weak_ptr<EditorToVideo> weak = std::static_pointer_cast<EditorToVideo>(shared_from_this());
  // The video input's readiness becomes the flag the pipeline checks before each write.
  videoWriterInput_->setReadinessObserver([weak](bool ready) {
    if (auto self = weak.lock()) self->isReadyForMoreMediaData_ = ready;
  });
  // startWriting is empty in this class because the session starts here, once both inputs are in.
  if (!assetWriter_->startWriting()) return true;  // the pipeline reports the writer's failure
  assetWriter_->startSessionAtSourceTime(kCMTimeZero);
  // The audio is written first, so the flag starts from the audio input's readiness.
  isReadyForMoreMediaData_ = audioWriterInput_->isReadyForMoreMediaData();
  return true;
}

void EditorToVideo::subStop(bool isLast) {
  if (!stopRequested() && videoWriterAdaptor_) {
    // From here the frames depend on the video input's readiness.
    isReadyForMoreMediaData_ = videoWriterInput_->isReadyForMoreMediaData();
    // One frame per whole second, including 0: a 3.7 s recording gives count 3 and frames at 0, 1,
    // 2 and 3 s.
    const int64_t count = int64_t(std::floor(allTime_));
    videoProgress_ = 0;
    CVPixelBufferRef buffer = pixelBufferFromImage(UIImage::imageNamed("video_cover"), kVideoWidth, kVideoHeight);
    for (int64_t i = 0; i <= count && !stopRequested(); ++i) {
      // The writer encodes on this thread and is ready until its input is finished, so a
      // not-ready input means the writer is done for: stop instead of waiting for it.
      if (!isReadyForMoreMediaData_ || !videoWriterAdaptor_->appendPixelBuffer(buffer, CMTimeMake(i, 1))) {
        NSLog("%@", "Cannot append the video frame at " + std::to_string(i) + " s: " + assetWriter_->error());
        error_ = true;
        break;
      }
      // With count 3, progress goes 0.25, 0.5, 0.75, 1.0.
      videoProgress_ = float(double(i + 1) / double(count + 1));
    }
  } else {
    // Cancelled or failed during the audio: no frames; the inherited finish removes the files.
    clearFiles();
  }
  if (videoWriterInput_) {
    // The input is marked finished whatever happened, and the observer is removed so it stops
    // setting the flag.
    videoWriterInput_->markAsFinished();
    videoWriterInput_->setReadinessObserver(nullptr);
  }
  if (error_ && assetWriter_) {
    // A failed job keeps no half-made video.
    assetWriter_->cancelWriting();
    clearFiles();
    // The MP4 finish is skipped here, so finished_ is set directly, and only on the last stop.
    if (isLast) finished_ = true;
    return;
  }
  EditorToMP4::subStop(isLast);
}

CVPixelBufferRef EditorToVideo::pixelBufferFromImage(const std::shared_ptr<UIImage>& image, int width, int height) {
  CVPixelBufferRef buffer;
  if (CVPixelBufferCreate(width, height, kCVPixelFormatType_32ARGB, &buffer) != kCVReturnSuccess) return nullptr;
  // Without an image the new buffer is returned without any drawing.
  if (!image || !image->CGImage()) return buffer;  // stays black
  const double W = width, H = height;
  // The image's size in pixels is its size in points times its scale.
  const double iw = image->size().width * image->scale(), ih = image->size().height * image->scale();
  if (iw <= 0 || ih <= 0) return buffer;
  CGRect rect = CGRectMake(0, 0, W, H);
  // Within half a pixel of the target the image fills the buffer; otherwise it is scaled to fit
  // and centred. For example, a 1000 × 1000 image gives scale 1.08 and a 1080 × 1080 rect at x
  // 420, y 0.
  if (std::fabs(iw - W) >= 0.5 || std::fabs(ih - H) >= 0.5) {
    const double scale = std::min(W / iw, H / ih);
    const double sw = iw * scale, sh = ih * scale;
    rect = CGRectMake((W - sw) / 2, (H - sh) / 2, sw, sh);
  }
  CVPixelBufferLockBaseAddress(buffer);
  {
    // The bitmap draws straight into the buffer's memory: 4 bytes per pixel, with the first byte
    // skipped to match 32-bit ARGB.
    auto bitmap = CGBitmapContextCreate(CVPixelBufferGetBaseAddress(buffer), width, height, 8, size_t(width) * 4,
                                        kCGImageAlphaNoneSkipFirst);
    if (bitmap) {
      CGContextRef context = bitmap->context();
      // For quarter turns the rect's x and y, and its width and height, are swapped, because the
      // rotated context's axes are exchanged.
      const CGRect exchanged = CGRectMake(rect.origin.y, rect.origin.x, rect.size.height, rect.size.width);
      switch (image->imageOrientation()) {
        case UIImageOrientationLeft:
          CGContextRotateCTM(context, M_PI_2);
          // After a +90° rotation, shifting by −W on y brings the drawing back onto the canvas.
          CGContextTranslateCTM(context, 0, -W);
          CGContextDrawImage(context, exchanged, image->CGImage());
          break;
        case UIImageOrientationRight:
          CGContextRotateCTM(context, -M_PI_2);
          CGContextTranslateCTM(context, -H, 0);
          CGContextDrawImage(context, exchanged, image->CGImage());
          break;
        case UIImageOrientationDown:
          // Moving the origin to the far corner and then turning by 180° draws the image upside
          // down within the canvas.
          CGContextTranslateCTM(context, W, H);
          CGContextRotateCTM(context, -M_PI);
          CGContextDrawImage(context, rect, image->CGImage());
          break;
        default: CGContextDrawImage(context, rect, image->CGImage()); break;
      }
    }
  }
  // Unlocked before the buffer is returned and appended.
  CVPixelBufferUnlockBaseAddress(buffer);
  return buffer;
}
