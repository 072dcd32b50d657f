#pragma once
// The process's audio session: category and options, activation, the hardware format, input gain,
// inputs and outputs, the preferred input, record permission, and the interruption and
// route-change notifications.
//
// Back ends (as for the devices, see AudioDevice.h): with PulseAudio the hardware format is the
// default source's, the input gain is the source volume, the inputs are the server's sources (a
// Bluetooth source, which exists in a headset profile only, is a hands-free input), headphones
// are detected from the default sink's active port, and server events post route changes. With
// the virtual devices everything comes from a VirtualHardware description tests can change;
// tests inject interruptions and route changes with the post... calls.
//
// FIXME: PulseAudio posts no interruptions yet (a cork request reaches only streams made with the
// asynchronous API; the devices use the simple one); interruptions are injected with
// postInterruption.
//
// Threads: every member may be called from any thread (state is under one lock; PulseAudio's
// inputs, outputs and levels are what the server last reported, read without waiting for it; a
// change is asked synchronously through its own thread). Until the back end and the connection
// are known (see AudioDevice.h and PulseAudioContext.h) the window's thread is answered as without
// a server, waiting for neither. Notifications are posted on the main thread; the session follows
// the server from the launch's start on (AudioDevice::probeBackendInBackground), so that one that
// comes or goes is told even before the session is first asked for.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using AVAudioSessionCategoryOptions = uint32_t;
inline constexpr AVAudioSessionCategoryOptions AVAudioSessionCategoryOptionMixWithOthers = 1;
inline constexpr AVAudioSessionCategoryOptions AVAudioSessionCategoryOptionDuckOthers = 2;
inline constexpr AVAudioSessionCategoryOptions AVAudioSessionCategoryOptionAllowBluetooth = 4;
inline constexpr AVAudioSessionCategoryOptions AVAudioSessionCategoryOptionDefaultToSpeaker = 8;
inline constexpr AVAudioSessionCategoryOptions AVAudioSessionCategoryOptionAllowBluetoothA2DP = 32;
inline constexpr AVAudioSessionCategoryOptions AVAudioSessionCategoryOptionAllowAirPlay = 64;

inline const std::string AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline const std::string AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline const std::string AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline const std::string AVAudioSessionCategoryRecord = "AVAudioSessionCategoryRecord";
inline const std::string AVAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";

// Notifications (object: none) and their user-info keys. Values are uint64_t for the type, the
// options and the reason, and std::shared_ptr<AVAudioSessionRouteDescription> for the route.
inline const std::string AVAudioSessionInterruptionNotification = "AVAudioSessionInterruptionNotification";
inline const std::string AVAudioSessionRouteChangeNotification = "AVAudioSessionRouteChangeNotification";
// The sound server went (it ended, or restarted): the session is as without a server until one
// answers again. No user info.
inline const std::string AVAudioSessionMediaServicesWereLostNotification =
    "AVAudioSessionMediaServicesWereLostNotification";
// A sound server came (at the launch, later, or back after one went): inputs, outputs and levels
// are the server's from now on. No user info.
inline const std::string AVAudioSessionMediaServicesWereResetNotification =
    "AVAudioSessionMediaServicesWereResetNotification";
inline const std::string AVAudioSessionInterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";
inline const std::string AVAudioSessionInterruptionOptionKey = "AVAudioSessionInterruptionOptionKey";
inline const std::string AVAudioSessionRouteChangeReasonKey = "AVAudioSessionRouteChangeReasonKey";
inline const std::string AVAudioSessionRouteChangePreviousRouteKey = "AVAudioSessionRouteChangePreviousRouteKey";

inline constexpr uint64_t AVAudioSessionInterruptionTypeEnded = 0;
inline constexpr uint64_t AVAudioSessionInterruptionTypeBegan = 1;
inline constexpr uint64_t AVAudioSessionInterruptionOptionShouldResume = 1;

inline constexpr uint64_t AVAudioSessionRouteChangeReasonUnknown = 0;
inline constexpr uint64_t AVAudioSessionRouteChangeReasonNewDeviceAvailable = 1;
inline constexpr uint64_t AVAudioSessionRouteChangeReasonOldDeviceUnavailable = 2;
inline constexpr uint64_t AVAudioSessionRouteChangeReasonCategoryChange = 3;
inline constexpr uint64_t AVAudioSessionRouteChangeReasonOverride = 4;
inline constexpr uint64_t AVAudioSessionRouteChangeReasonRouteConfigurationChange = 8;

inline const std::string AVAudioSessionPortBuiltInMic = "MicrophoneBuiltIn";
inline const std::string AVAudioSessionPortHeadsetMic = "MicrophoneWired";
inline const std::string AVAudioSessionPortLineIn = "LineIn";
inline const std::string AVAudioSessionPortUSBAudio = "USBAudio";
inline const std::string AVAudioSessionPortBluetoothHFP = "BluetoothHFP";
inline const std::string AVAudioSessionPortBuiltInSpeaker = "Speaker";
inline const std::string AVAudioSessionPortBuiltInReceiver = "Receiver";
inline const std::string AVAudioSessionPortHeadphones = "Headphones";
inline const std::string AVAudioSessionPortLineOut = "LineOut";
inline const std::string AVAudioSessionPortHDMI = "HDMI";
inline const std::string AVAudioSessionPortBluetoothA2DP = "BluetoothA2DPOutput";

enum class AVAudioSessionRecordPermission { Undetermined, Denied, Granted };

// One input or output. UID is stable for a device (the PulseAudio source or sink name).
class AVAudioSessionPortDescription {
 public:
  AVAudioSessionPortDescription(std::string portType, std::string portName, std::string UID)
      : portType_(std::move(portType)), portName_(std::move(portName)), UID_(std::move(UID)) {}
  const std::string& portType() const { return portType_; }
  const std::string& portName() const { return portName_; }
  const std::string& UID() const { return UID_; }

 private:
  std::string portType_, portName_, UID_;
};
using AVAudioSessionPort = std::shared_ptr<AVAudioSessionPortDescription>;

class AVAudioSessionRouteDescription {
 public:
  AVAudioSessionRouteDescription(std::vector<AVAudioSessionPort> inputs, std::vector<AVAudioSessionPort> outputs)
      : inputs_(std::move(inputs)), outputs_(std::move(outputs)) {}
  const std::vector<AVAudioSessionPort>& inputs() const { return inputs_; }
  const std::vector<AVAudioSessionPort>& outputs() const { return outputs_; }

 private:
  std::vector<AVAudioSessionPort> inputs_, outputs_;
};

class AVAudioSession {
 public:
  // What the virtual back end reports (tests replace it with setVirtualHardware).
  struct VirtualHardware {
    double sampleRate = 44100;
    uint32_t inputChannels = 1;
    bool inputGainSettable = true;
    float inputGain = 0.5f;
    // Inputs in the order the session lists them; the first is the default input.
    std::vector<AVAudioSessionPortDescription> inputs{{AVAudioSessionPortBuiltInMic, "Microphone", "virtual-mic"}};
    std::vector<AVAudioSessionPortDescription> outputs{{AVAudioSessionPortBuiltInSpeaker, "Speaker", "virtual-speaker"}};
  };

  static AVAudioSession& sharedInstance();

  // --- Category and activation ---
  std::string category() const;
  AVAudioSessionCategoryOptions categoryOptions() const;
  // `error`, when given, receives the localized description of a failure.
  bool setCategory(const std::string& category, AVAudioSessionCategoryOptions options, std::string* error = nullptr);
  bool setActive(bool active, std::string* error = nullptr);
  bool isActive() const;
  // How often setCategory and setActive(true) succeeded (the activation rules are tested by them).
  uint64_t categoryChangeCount() const;
  uint64_t activationCount() const;

  // --- Hardware ---
  double sampleRate() const;
  uint32_t inputNumberOfChannels() const;
  bool isInputGainSettable() const;
  // The gain of the current route's input (PulseAudio: its source volume, shared with every
  // program on the desktop).
  float inputGain() const;
  bool setInputGain(float gain, std::string* error = nullptr);
  // The same for a named input (its port UID) whether or not it is the current one, so that a
  // level can be given back to an input the route has left. The virtual inputs share one gain.
  bool setInputGainOfInput(const std::string& inputUID, float gain, std::string* error = nullptr);

  // --- Routes ---
  std::vector<AVAudioSessionPort> availableInputs() const;
  std::shared_ptr<AVAudioSessionRouteDescription> currentRoute() const;
  // The input new recordings use; an input that is not available fails.
  bool setPreferredInput(const AVAudioSessionPort& input, std::string* error = nullptr);
  AVAudioSessionPort preferredInput() const;

  // --- Permission (always granted on this system) ---
  AVAudioSessionRecordPermission recordPermission() const { return AVAudioSessionRecordPermission::Granted; }
  // Calls back on the calling thread, at once.
  void requestRecordPermission(const std::function<void(bool granted)>& response) const;

  // --- Notifications (posted on the main thread; callable from any thread) ---
  void postInterruption(uint64_t type, uint64_t options = 0);
  void postRouteChange(uint64_t reason, std::shared_ptr<AVAudioSessionRouteDescription> previousRoute);

  // --- Virtual back end and tests ---
  void setVirtualHardware(VirtualHardware hardware);
  VirtualHardware virtualHardware() const;
  // Back to a fresh session (category, options, activation, counters, virtual hardware).
  void resetForTesting();

 private:
  AVAudioSession() = default;
  bool usesPulse() const;
  mutable std::mutex mutex_;
  std::string category_ = AVAudioSessionCategorySoloAmbient;
  AVAudioSessionCategoryOptions options_ = 0;
  bool active_ = false;
  uint64_t categoryChanges_ = 0;
  uint64_t activations_ = 0;
  VirtualHardware virtual_;
  std::string preferredUID_;
};
