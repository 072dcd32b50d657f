#pragma once
// MP4: AAC-LC in an MPEG-4 file; stamped with the application's tags when it is closed.
// Written through the audio-file service by the Recorder base (threads as there).
#include "audio/Recorder.h"

class MP4Recorder final : public Recorder {
 public:
  std::string format() const override { return "mp4"; }
  void subDataFormat(AudioStreamBasicDescription& f) override;
  AudioFileTypeID subFileTypeID() const override { return kAudioFileMPEG4Type; }
  bool supportID3Tags() const override { return true; }

 private:
  friend class Recorder;  // made by the factory
  MP4Recorder() = default;
};
