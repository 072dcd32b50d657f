#pragma once
// One running instance per user. The first `murmelio` listens on a per-user Unix socket; a later
// `murmelio FILE...` or `murmelio --action TYPE` hands its request to it and exits.
//
// The socket is "murmelio.socket" in $XDG_RUNTIME_DIR (made 0600); where that is unset, in the
// folder "run" (0700) under the data folder. A socket file left by a process that died is
// replaced. A request is a list of items, each ended by a NUL byte (so any file name fits, newlines
// included): "open PATH", "action TYPE" or "import" (murmelio-import put copies into the Import
// folder); the listener answers "ok" once it has queued the items.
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
  bool empty() const { return files.empty() && !action && !import; }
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
  // Hands the request to the running instance; false when none listens.
  static bool send(const InstanceRequest& request);

  // Listens; false when another instance already does (or the socket cannot be made, logged).
  // `handler` runs on the main queue for every request.
  bool listen(Handler handler);
  void stop();

 private:
  void serve();

  int fd_ = -1;
  int wake_ = -1;
  std::thread thread_;
  Handler handler_;
};
