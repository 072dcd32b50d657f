#pragma once
// AAC: AAC-LC as an ADTS stream (self-describing frames: a killed take stays readable).
// Written through the audio-file service by the Recorder base (threads as there).
#include "audio/Recorder.h"

class AACRecorder final : public Recorder {
 public:
  std::string format() const override { return "aac"; }
  void subDataFormat(AudioStreamBasicDescription& f) override;
  AudioFileTypeID subFileTypeID() const override { return kAudioFileAAC_ADTSType; }

 private:
  friend class Recorder;  // made by the factory
  AACRecorder() = default;
};
