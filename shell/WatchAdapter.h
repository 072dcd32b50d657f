#pragma once
// The app's side of the watch link: answers the companion's requests (status, recording control,
// playback, the ten newest recordings, reminder alerts) and takes the files it sends into the library.
// It drives the real screens through hooks: by default the recording panel, the shared player, the
// library home and the application delegate, each looked up when a request comes; tests may set
// their own.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "library/RecordItem.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/PlistValue.h"
#include "platform/services/WCSession.h"

struct WatchItem {
  std::optional<std::string> key;
  std::optional<std::string> filename;
  std::optional<NSDate> date;
  std::optional<double> duration;
  PlistDictionary toDictionary() const;
};

class MessageParams {
 public:
  static MessageParams& shared();
  int64_t actionDecode(const PlistValue& value) const;
};

class WatchAdapter : public WCSessionDelegate, public std::enable_shared_from_this<WatchAdapter> {
 public:
  struct Hooks {
    std::function<bool()> hasRecorder;
    std::function<bool()> isRecording;
    std::function<void()> startRecord, pauseRecord, stopRecord;
    std::function<std::optional<std::string>()> playingKey;  // the shared player's current item's key
    std::function<void(const std::string& key)> playOrPauseItemWithKey;
    // Takes a received file into the library folder on show; false when it is not taken.
    std::function<bool(const std::string& path)> importRecord;
    std::function<void(const std::string& path, const std::string& body)> alertNotification;
    std::function<void(int soundID)> playSystemSound;
    // Runs work on the main queue; inline when unset.
    std::function<void(std::function<void()>)> mainQueue;
  };

  WatchAdapter() : hooks_(panelHooks()) {}
  static std::shared_ptr<WatchAdapter> shared();
  // The hooks onto the application's own screens, queued on the main run loop.
  static Hooks panelHooks();
  void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  // Makes the adapter the default session's delegate and activates the session (once).
  void activate();
  // Whether activation was asked for (the root screen asks once it is entered).
  bool isActivated() const { return activated_; }
  // Forgets the activation and closes the session it opened: the next launch opens the session
  // anew, in its own runtime folder.
  void resetForTesting();

  void didReceiveMessage(const PlistDictionary& message, ReplyHandler reply) override;
  void didReceiveFile(const std::string& path, const std::string& name) override;
  void didFinishFileTransfer(const std::string& path, const std::optional<std::string>& error) override;

  // The reply to one request, without the queue hop.
  PlistDictionary replyTo(const PlistDictionary& message);

 private:
  void onMain(std::function<void()> work);
  Hooks hooks_;
  bool activated_ = false;
};
