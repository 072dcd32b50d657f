#pragma once
// M4A: AAC-LC in an MPEG-4 audio file; stamped with the application's tags when it is closed.
// Written through the audio-file service by the Recorder base (threads as there).
#include "audio/Recorder.h"

class M4ARecorder final : public Recorder {
 public:
  std::string format() const override { return "m4a"; }
  void subDataFormat(AudioStreamBasicDescription& f) override;
  AudioFileTypeID subFileTypeID() const override { return kAudioFileM4AType; }
  bool supportID3Tags() const override { return true; }

 private:
  friend class Recorder;  // made by the factory
  M4ARecorder() = default;
};
