#pragma once
// The desktop's outputs as the volume view sees them: the output devices, the one in use (the
// default output) and its volume. With PulseAudio these are the server's sinks, its default sink
// and that sink's volume; with the virtual devices, the virtual hardware's outputs (AVAudioSession)
// with a current output and a volume kept here, which tests read.
//
// Threads: any; what PulseAudio has is read from what it last reported, a change is asked
// synchronously through its own thread (see AVAudioSession.h for the time before it is known).
#include <string>
#include <vector>

class AudioOutputs {
 public:
  struct Output {
    std::string uid;   // the sink name
    std::string name;  // shown to the user
  };

  static std::vector<Output> outputs();
  // The uid of the output in use ("" when there is none).
  static std::string currentOutput();
  // Makes `uid` the output in use; false (and a log line) when it is not an output or the server refused.
  static bool setCurrentOutput(const std::string& uid);
  // 0...1 (1 = 100 %); 0 when there is no output.
  static float volume();
  // Clamped to 0...1; false (and a log line) when the server refused.
  static bool setVolume(float volume);

  // Virtual back end: back to the first output at 50 %.
  static void resetForTesting();
};
