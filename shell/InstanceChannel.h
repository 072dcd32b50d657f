#pragma once
// One running instance per user. The first `murmelio` listens on a per-user Unix socket; a later
// `murmelio FILE...` or `murmelio --action TYPE` hands its request to it and exits.
//
// The socket is "murmelio.socket" in $XDG_RUNTIME_DIR (made 0600); where that is unset, in the
// folder "run" (0700) under the data folder. A socket file left by a process that died is
// replaced. A request is a list of items, each ended by a NUL byte (so any file name fits, newlines
// included): "open PATH", "action TYPE", "import" (murmelio-import put copies into the Import
// folder) or "show" (a plain launch: the window comes forward); the listener answers "ok" once it
// has queued the items. A process that is ending (ProcessEnd::ending()) answers nothing, and stops
// listening first thing in its ending: it never says "ok" to what it will not do.
//
// The instance holds a lock ("murmelio.lock" beside the socket, flock) from before it listens until
// the process has ended, so a launch that finds the previous instance ending waits for it to be
// gone instead of running a second instance on the same library meanwhile.
//
// Threads: the listener accepts on a thread of its own and hands each item to the main queue.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct InstanceRequest {
  std::vector<std::string> files;   // absolute paths
  std::optional<std::string> action;  // a quick-action type
  bool import = false;                 // the Import folder has new copies
  bool show = false;                   // a plain launch from elsewhere: bring the window forward
  bool empty() const { return files.empty() && !action && !import && !show; }
};

class InstanceChannel {
 public:
  using Handler = std::function<void(const InstanceRequest& request)>;

  InstanceChannel() = default;
  ~InstanceChannel();
  InstanceChannel(const InstanceChannel&) = delete;
  InstanceChannel& operator=(const InstanceChannel&) = delete;

  static std::string socketPath();
  // "--action TYPE" (TYPE one of record, pause-record, stop-record, pause-play) and file names are
  // taken out of `arguments`; an unknown action type is an error.
  static std::optional<InstanceRequest> parse(std::vector<std::string>& arguments, std::string& error);
  // Hands the request to the running instance (an empty one as "show"); false when none listens,
  // the one that listens is ending, or no answer came within kAnswerSeconds.
  static bool send(const InstanceRequest& request);
  static constexpr int kAnswerSeconds = 2;

  // Takes the instance lock for the rest of the process; false while another process (or another
  // channel) holds it. Where the lock file cannot be made it logs and answers true: the socket
  // still keeps one instance.
  bool claim();
  // Claims, then listens; false when another instance holds the claim or listens (or the socket
  // cannot be made, logged). `handler` runs on the main queue for every request.
  bool listen(Handler handler);
  // Stops listening; the claim stays until the channel is destroyed.
  void stop();

 private:
  void serve();

  int lock_ = -1;  // held from claim() to the end (the file stays: removing it would race a claim)
  bool claimed_ = false;
  int fd_ = -1;
  int wake_ = -1;
  std::thread thread_;
  Handler handler_;
};
