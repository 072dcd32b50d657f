#pragma once
// MP3: 32-bit float input encoded by LAME (quality 7, 192 kbit/s constant, stereo or mono) into a
// plain MPEG stream, stamped with the application's ID3v2.4 tags once the file is closed.
//
// Threads: subStart/subStop on the main thread; subWriteAudioBuffer on the capture thread;
// onCrash from the crash hook on any thread: it only closes the descriptor (async-signal-safe; the
// encoder's unflushed tail is lost, no tags). Every encoded frame is written with write(2) as it
// comes, so a killed take ends with whole MPEG frames up to its last buffer and stays playable.
#include <atomic>
#include <memory>

#include "audio/LameEncoder.h"
#include "audio/Recorder.h"
#include "audio/RecordingFile.h"

class MP3Recorder final : public Recorder {
 public:
  std::string format() const override { return "mp3"; }
  void subDataFormat(AudioStreamBasicDescription& f) override;
  void onCrash() override;

 protected:
  std::string subStart() override;
  void subStop() override;
  void subWriteAudioBuffer(AudioQueueBufferRef buffer, AudioQueueRef queue,
                           const AudioStreamPacketDescription* packetDesc, uint32_t numPackets) override;

 private:
  friend class Recorder;  // made by the factory
  MP3Recorder() = default;
  // Flushes the encoder into the file and closes it.
  void closeFile();

  LameEncoder gf1_;
  RecordingFile hw_;
  std::unique_ptr<uint8_t[]> mp3buf_;  // LameEncoder::kOutputBufferSize bytes, made at subStart
  std::atomic<bool> encoding_{false};  // an encode or flush is running
};
