#pragma once
// The link to a companion program on this machine: a per-user Unix socket (mode 0600, in
// $XDG_RUNTIME_DIR, else in the private temporary folder) carrying frames of a 4-byte big-endian
// length and a binary property list. Frames are dictionaries with "type":
//   "message"    {id, body, wantsReply}  companion -> app; answered by "reply" {id, body} when wantsReply
//   "file"       {id, name, data}        either way; the receiver answers "fileResult" {id[, error]}
// One companion is served at a time; without one, isWatchAppInstalled() is false. Delegate calls run
// on the session's own thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/foundation/PlistValue.h"

class WCSessionDelegate {
 public:
  virtual ~WCSessionDelegate() = default;
  using ReplyHandler = std::function<void(const PlistDictionary&)>;
  virtual void didReceiveMessage(const PlistDictionary& message, ReplyHandler reply) = 0;
  // `path` is a private temporary copy that the delegate may move away; `name` is the name the
  // sender gave, untrusted. The copy is removed after the call when still there.
  virtual void didReceiveFile(const std::string& path, const std::string& name) = 0;
  virtual void didFinishFileTransfer(const std::string& path, const std::optional<std::string>& error) = 0;
};

class WCSession {
 public:
  static WCSession& defaultSession();
  static bool isSupported() { return true; }
  static std::string socketPath();

  void setDelegate(const std::shared_ptr<WCSessionDelegate>& delegate);
  std::shared_ptr<WCSessionDelegate> delegate() const;
  // Starts listening; false (one log line) when the socket cannot be made.
  bool activateSession();
  void invalidate();  // stops listening and drops the companion (tests, termination)
  bool isWatchAppInstalled() const { return companion_.load() >= 0; }
  // Sends a file to the companion; false when none is connected or the file cannot be read.
  bool transferFile(const std::string& path);

  // Frame helpers shared with companions: write one frame / read one frame (nullopt at end or error).
  static bool writeFrame(int fd, const PlistDictionary& frame);
  static std::optional<PlistDictionary> readFrame(int fd);

 private:
  void serve();
  void handle(const PlistDictionary& frame);
  mutable std::mutex mutex_;
  std::mutex writeMutex_;
  std::weak_ptr<WCSessionDelegate> delegateWeak_;
  std::shared_ptr<WCSessionDelegate> delegate_;
  std::thread thread_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<int> companion_{-1};
  int64_t nextId_ = 1;
  std::map<int64_t, std::string> pendingTransfers_;
};
