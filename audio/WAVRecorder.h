#pragma once
// WAV: 32-bit little-endian signed PCM in a WAVE file.
// Written through the audio-file service by the Recorder base (threads as there).
#include "audio/Recorder.h"

class WAVRecorder final : public Recorder {
 public:
  std::string format() const override { return "wav"; }
  void subDataFormat(AudioStreamBasicDescription& f) override;
  AudioFileTypeID subFileTypeID() const override { return kAudioFileWAVEType; }

 protected:
  uint64_t fileSizeLimit() const override { return k32BitFileDataLimit; }

 private:
  friend class Recorder;  // made by the factory
  WAVRecorder() = default;
};
