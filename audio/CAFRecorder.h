#pragma once
// CAF: Apple Lossless from 32-bit source data in a CAF file.
// Written through the audio-file service by the Recorder base (threads as there).
#include "audio/Recorder.h"

class CAFRecorder final : public Recorder {
 public:
  std::string format() const override { return "caf"; }
  void subDataFormat(AudioStreamBasicDescription& f) override;
  AudioFileTypeID subFileTypeID() const override { return kAudioFileCAFType; }

 private:
  friend class Recorder;  // made by the factory
  CAFRecorder() = default;
};
