#pragma once
// The video output for the photo album: the recording's sound as AAC in an MPEG-4 file plus an
// H.264 track of 1920 × 1080 that shows the "video_cover" picture once per second, at 0, 1, ...,
// floor(length) seconds. The audio is written by the pipeline; the frames follow in `subStop`.
//
// Threads: every operation runs on the editor's job thread; `progress` and `cancel` from any.
#include <atomic>

#include "audio/EditorToMP4.h"
#include "platform/media/CVPixelBuffer.h"

class UIImage;

class EditorToVideo : public EditorToMP4 {
 public:
  float progress() const override;
  float videoProgress() const { return videoProgress_.load(); }
  void setVideoProgress(float value) { videoProgress_ = value; }
  static AVAudioSettings videoSettings();
  // A new 32-bit ARGB buffer of `width` × `height` holding `image` scaled to fit and centred (drawn
  // as its orientation says); what the picture leaves free is black. Null only when the size is
  // not a valid buffer size; a null image gives a black buffer.
  static CVPixelBufferRef pixelBufferFromImage(const std::shared_ptr<UIImage>& image, int width, int height);

 protected:
  bool subStart() override;
  void startWriting() override {}
  void subStop(bool isLast) override;

 private:
  friend class Editor;
  EditorToVideo() = default;
  std::shared_ptr<AVAssetWriterInput> videoWriterInput_;
  std::shared_ptr<AVAssetWriterInputPixelBufferAdaptor> videoWriterAdaptor_;
  std::atomic<float> videoProgress_{0};
};
