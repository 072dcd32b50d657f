/*
 * Answers the watch session's messages and files through the hooks held in hooks_. panelHooks
 * wires these hooks to the live screens, and each hook fetches its controller only when it is
 * called. activate installs the adapter as the default session's delegate, which is how the three
 * callbacks arrive. A message is answered by replyTo on the main queue, and the result goes to the
 * reply handler. A received file is moved into a folder of its own before it is imported.
 */
#include "shell/WatchAdapter.h"

#include <filesystem>

#include "audio/PlayingCenter.h"
#include "browser/GroupViewController.h"
#include "library/Helper.h"
#include "library/RecordsManager.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioServices.h"
#include "screens/RecordViewController.h"
#include "shell/AppDelegate.h"
#include "shell/ControllerFactory.h"

namespace fs = std::filesystem;

PlistDictionary WatchItem::toDictionary() const {
  PlistDictionary d;
  if (key) d["key"] = *key;
  if (filename) d["filename"] = *filename;
  if (date) d["date"] = *date;
  if (duration) d["duration"] = *duration;
  return d;
}

MessageParams& MessageParams::shared() {
  static MessageParams params;
  return params;
}

// Accepts the action as an integer, as a real (truncated toward zero, so 2.9 gives 2), or as a
// string read by std::stoll (a leading number counts, so "3x" gives 3). An unparsable or
// out-of-range string, or any other type, gives 0, which replyTo treats as case 0.
int64_t MessageParams::actionDecode(const PlistValue& value) const {
  if (auto n = value.integerValue()) return *n;
  if (auto r = value.realValue()) return static_cast<int64_t>(*r);
  if (auto text = value.stringValue()) {
    try {
      return std::stoll(*text);
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

// Each hook looks up its controller from ControllerFactory when called, not when the hooks are
// built, so constructing the adapter touches no screen.
WatchAdapter::Hooks WatchAdapter::panelHooks() {
  Hooks hooks;
  hooks.hasRecorder = [] { return ControllerFactory::recordViewController()->hasRecorder(); };
  hooks.isRecording = [] { return ControllerFactory::recordViewController()->isRecording(); };
  hooks.startRecord = [] { ControllerFactory::recordViewController()->startRecord(); };
  hooks.pauseRecord = [] { ControllerFactory::recordViewController()->pauseRecord(); };
  hooks.stopRecord = [] { ControllerFactory::recordViewController()->stopRecord(); };
  hooks.playingKey = []() -> std::optional<std::string> {
    if (auto item = PlayingCenter::shared()->currentItem()) return item->key();
    return std::nullopt;
  };
  hooks.playOrPauseItemWithKey = [](const std::string& key) {
    ControllerFactory::groupViewController()->playOrPauseItemWithKey(key);
  };
  hooks.importRecord = [](const std::string& path) {
    return ControllerFactory::groupViewController()->importRecord(path) == GroupViewController::ImportResult::Imported;
  };
  hooks.alertNotification = [](const std::string& path, const std::string& body) {
    if (auto delegate = AppDelegate::shared()) delegate->alertNotificationWith(path, body);
  };
  hooks.playSystemSound = [](int soundID) { AudioServicesPlaySystemSound(SystemSoundID(soundID)); };
  hooks.mainQueue = [](std::function<void()> work) { dispatch_async_main(std::move(work)); };
  return hooks;
}

std::shared_ptr<WatchAdapter> WatchAdapter::shared() {
  static auto adapter = std::make_shared<WatchAdapter>();
  return adapter;
}

// activated_ is set even when sessions are unsupported. The delegate check turns a second call
// into a no-op instead of activating again.
void WatchAdapter::activate() {
  activated_ = true;
  if (!WCSession::isSupported()) return;
  WCSession& session = WCSession::defaultSession();
  if (session.delegate().get() == this) return;
  session.setDelegate(shared_from_this());
  session.activateSession();
}

// Undoes only when this adapter is still the delegate, so it never invalidates a session whose
// delegate is another object.
void WatchAdapter::resetForTesting() {
  activated_ = false;
  WCSession& session = WCSession::defaultSession();
  if (session.delegate().get() != this) return;
  session.invalidate();
  session.setDelegate(nullptr);
}

void WatchAdapter::onMain(std::function<void()> work) {
  if (hooks_.mainQueue)
    hooks_.mainQueue(std::move(work));
  else
    work();
}

// Every reply, unknown actions included, carries success true. A missing hook leaves its key out
// or reads as false, so with no hooks, case 1 gives recording false and paused true.
PlistDictionary WatchAdapter::replyTo(const PlistDictionary& message) {
  PlistDictionary reply;
  auto field = [&](const char* key) -> PlistValue {
    auto it = message.find(key);
    return it == message.end() ? PlistValue() : it->second;
  };
  auto recorderState = [&] {
    reply["recording"] = hooks_.hasRecorder ? hooks_.hasRecorder() : false;
    reply["paused"] = !(hooks_.isRecording ? hooks_.isRecording() : false);
  };
  switch (MessageParams::shared().actionDecode(field("action"))) {
    case 0: {
      auto space = Helper::shared().freeSpace();
      // -1 is sent when free space could not be read, keeping 0 for a real reading.
      reply["space"] = space ? static_cast<int64_t>(*space) : int64_t{-1};
      recorderState();
      break;
    }
    case 1:
      recorderState();
      if (hooks_.playingKey)
        if (auto key = hooks_.playingKey()) reply["playing"] = *key;
      break;
    case 2:
      if (hooks_.startRecord) hooks_.startRecord();
      break;
    case 3:
      if (hooks_.pauseRecord) hooks_.pauseRecord();
      break;
    case 4:
      if (hooks_.stopRecord) hooks_.stopRecord();
      break;
    case 5: {
      PlistArray list;
      for (const auto& item : RecordsManager::shared().generateTimelineRecords()) {
        // Stops once ten entries are in the list, so a library of 25 recordings sends the first
        // ten in the order generateTimelineRecords yields them.
        if (list.size() == 10) break;
        WatchItem w{item->key(), item->filename(), item->date(), item->assetDuration()};
        list.push_back(w.toDictionary());
      }
      reply["recordings"] = list;
      break;
    }
    case 6: {
      auto path = field("path").stringValue();
      if (path && !path->empty() && hooks_.playOrPauseItemWithKey) hooks_.playOrPauseItemWithKey(*path);
      break;
    }
    case 7: {
      // This field is read as the capitalised "Key", unlike "action" and "path". The alert gets
      // the matching child's file path under the reminders root and its body.
      auto key = field("Key").stringValue();
      auto root = RecordsManager::shared().remindersRoot();
      if (key && !key->empty() && root)
        if (auto child = root->childWithReminderKey(*key); child && hooks_.alertNotification)
          hooks_.alertNotification((fs::path(root->fullPath()) / child->filename()).string(), child->reminderBody());
      break;
    }
    default:
      break;
  }
  reply["success"] = true;
  return reply;
}

// this is captured as a raw pointer, so the adapter must outlive the queued work; the message and
// reply handler are copied into the closure.
void WatchAdapter::didReceiveMessage(const PlistDictionary& message, ReplyHandler reply) {
  onMain([this, message, reply] { reply(replyTo(message)); });
}

void WatchAdapter::didReceiveFile(const std::string& path, const std::string& name) {
  // Only the sender's last path component is kept; "", "." and ".." are refused.
  std::string last = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
  if (last.empty() || last == "." || last == ".." || last.find('\0') != std::string::npos) {
    NSLog("A file from the watch with the name %@ is refused", name);
    return;
  }
  // A folder of its own in the private temporary folder, so that nothing else there is touched.
  std::error_code ec;
  fs::path dir = fs::path(NSTemporaryDirectory()) / "watch-received";
  fs::create_directories(dir, ec);
  fs::path target = dir / last;
  // A file already there under the same name is removed first, so the latest transfer replaces it.
  if (fs::exists(target, ec) && !fs::remove(target, ec)) NSLog("%@", ec.message());
  fs::rename(path, target, ec);
  if (ec) NSLog("%@", ec.message());
  // Returns silently when the move did not land. Otherwise the import and the sound run on the
  // main queue, and the sound plays even when the import fails.
  if (!fs::exists(target, ec)) return;
  onMain([this, target] {
    // A file the library does not take stays where it was received, under its received name: the
    // watch was told that it arrived.
    if (!(hooks_.importRecord && hooks_.importRecord(target.string())))
      NSLog("A file from the watch was not taken into the library; it stays at %@", target.string());
    if (hooks_.playSystemSound) hooks_.playSystemSound(1000);
  });
}

// A failed transfer is only logged; on success, sound 1001 is played on the main queue.
void WatchAdapter::didFinishFileTransfer(const std::string&, const std::optional<std::string>& error) {
  if (error) {
    NSLog("%@", *error);
    return;
  }
  onMain([this] {
    if (hooks_.playSystemSound) hooks_.playSystemSound(1001);
  });
}
