#pragma once
// Internal: a connection to the PulseAudio server for introspection (sources, sinks, volumes)
// and change events, over a threaded main loop. The connection waits pulsewait::kConnectSeconds
// at most for the server to get it ready (the window's thread never waits for it, see shared()).
// The sources, sinks and default names are the state the server last reported: asked once the
// connection is ready and again after each change event, on the connection's thread, so that
// reading them never waits for the server (a server that stopped answering leaves them as they
// were). Setting a volume or the default output asks the server and waits half a second at most
// for its answer; while the server is taken as stalled (see PulseAudioWait.h) it answers at once,
// not done.
//
// Threads: calls may come from any thread except the connection's own; the change handler runs
// on the connection's thread, once the state is refreshed, and must only post work elsewhere.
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

  // What the server last reported.
  struct State {
    std::vector<Device> sources, sinks;
    std::string defaultSource, defaultSink;
    bool known = false;  // reported at least once
  };

  // The process-wide connection, or null while no server answers. It is made on the audio control
  // thread (AudioControl), never on the window's: a call that finds none asks for an attempt there
  // (the launch, a press), and the window's thread answers null at once meanwhile; any other thread
  // waits for that attempt; the control thread makes it itself. With no server, attempts follow with
  // back-off (0.5 s, doubling up to 4 s) until one answers: a server that comes later is used. A
  // connection the server breaks (it ended or restarted) is dropped at once, and the attempts
  // begin again. A dropped connection is kept for the process, stopped, reporting what it last
  // knew and refusing changes: a caller may still hold it.
  static PulseAudioContext* shared();
  // Asks for an attempt on the control thread, unless the connection is made or one is pending.
  static void connectInBackground();
  // Runs `handler(true)` on the control thread once a connection is made (a server came), and
  // `handler(false)` once the server broke it (the server went).
  static void setConnectionHandler(std::function<void(bool connected)> handler);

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
  // Loop thread or under the loop's lock: asks the server for its state; `tell` runs the change
  // handler once it came.
  void refresh(bool tell);
  State state() const;
  // A volume the server took, known before its change event comes.
  void noteVolume(bool sink, const std::string& name, float volume);
  static PulseAudioContext* connectedOrNull();  // a new connection, or null when no server answers
  static void attempt();  // control thread: one attempt, and a retry when it found no server
  // Control thread: the server broke `gone`; it stops being the shared connection.
  static void dropped(PulseAudioContext* gone);
  // Sends `query` (under the loop's lock) unless the server stalled, and waits for its answer.
  void ask(const std::function<pa_operation*()>& query);
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool ready_ = false;     // under the loop's lock: the connection was made
  bool dropping_ = false;  // under the loop's lock: its break is on its way to the control thread
  std::mutex handlerMutex_;
  std::function<void()> handler_;
  mutable std::mutex stateMutex_;
  State state_;  // under stateMutex_
  friend struct PulseAudioContextAccess;
};
