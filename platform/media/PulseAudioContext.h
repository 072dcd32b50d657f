#pragma once
// Internal: a connection to the PulseAudio server for introspection (sources, sinks, volumes)
// and change events, over a threaded main loop. The connection waits pulsewait::kConnectSeconds
// at most for the server to get it ready. The devices and the default names are answered from
// what the server last said: asked for once the connection is ready and again after each of its
// change events (the change handler runs once that answer is in), so those questions never wait
// for the server (a window asking them answers however the server does). The volume and default
// changes wait half a second at most for its answer; while the server is taken as stalled (see
// PulseAudioWait.h) they answer at once, not done.
//
// Threads: queries may come from any thread except the connection's own; the change handler runs
// on the connection's thread and must only post work elsewhere.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

class PulseAudioContext {
 public:
  struct Device {
    std::string name;          // the server's name: the port's UID
    std::string description;   // shown to the user
    std::string activePort;    // e.g. "analog-output-headphones"
    std::string bus;           // "bluetooth", "usb", "pci", ...
    std::string profile;       // bluetooth profile, e.g. "headset_head_unit"
    uint32_t rate = 0;
    uint32_t channels = 0;
    float volume = 0;          // average channel volume, 1 = 100 %
    bool isMonitor = false;
  };

  // The process-wide connection, or null when no server answers (tried once per process).
  static PulseAudioContext* shared();

  std::vector<Device> sources();
  std::vector<Device> sinks();
  std::string defaultSourceName();
  std::string defaultSinkName();
  bool setSourceVolume(const std::string& name, uint32_t channels, float volume);
  bool setSinkVolume(const std::string& name, uint32_t channels, float volume);
  // Makes the sink the server's default output (new streams and, on most servers, moved ones).
  bool setDefaultSink(const std::string& name);
  // Runs `handler` (on the connection thread) after every source, sink, card or server change.
  void setChangeHandler(std::function<void()> handler);

  ~PulseAudioContext();

 private:
  PulseAudioContext() = default;
  bool connect();
  // Sends `query` (under the loop's lock) unless the server stalled, and waits for its answer.
  void ask(const std::function<pa_operation*()>& query);
  // Loop thread, locked: asks the server for its devices and default names; the answer replaces
  // the snapshot below, and then (when `tell`) the change handler runs. The operations sent.
  std::vector<pa_operation*> refresh(bool tell);
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::mutex snapshotMutex_;
  bool snapshot_ = false;  // the server answered once
  std::vector<Device> sources_, sinks_;
  std::string defaultSource_, defaultSink_;
  std::mutex handlerMutex_;
  std::function<void()> handler_;
  friend struct PulseAudioContextAccess;
};
