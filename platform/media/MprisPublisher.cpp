/*
 * Publishes the application's now-playing information and remote commands on the D-Bus session bus
 * under the MPRIS interfaces. start() connects, exports two vtables on one object whose user data
 * is a shared State, claims a name and starts a bus thread. The main thread's notification
 * observers copy the centre's information into State under its mutex and wake that thread through
 * an eventfd. The bus thread answers property reads from State, emits the changes its flags name,
 * and queues incoming method calls as MPRemoteCommand sends on the main thread. stop() must end
 * the observers and join the thread before the connection is closed.
 */
#include "platform/media/MprisPublisher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/PollTimeout.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/MPNowPlayingInfoCenter.h"
#include "platform/media/MPRemoteCommandCenter.h"

namespace {

constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The track id for no item; trackIdLocked answers it while there is no information.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// A new elapsed time further than this from where playback should be counts as a seek.
constexpr double kSeekTolerance = 1.0;

// A key that holds a value of another type counts as missing.
std::optional<double> number(const MPNowPlayingInfo& info, const std::string& key) {
  auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  if (auto value = std::get_if<double>(&it->second)) return *value;
  return std::nullopt;
}

std::optional<std::string> text(const MPNowPlayingInfo& info, const std::string& key) {
  auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  if (auto value = std::get_if<std::string>(&it->second)) return *value;
  return std::nullopt;
}

// MPRIS gives positions and lengths in whole microseconds, rounded to the nearest: 1.5 s becomes
// 1500000.
int64_t microseconds(double seconds) { return static_cast<int64_t>(std::llround(seconds * 1e6)); }

// The item's identity: a new one gets a new track id.
std::vector<std::string> identityOf(const std::optional<MPNowPlayingInfo>& info) {
  // No information gives an empty identity, which never equals the identity of present
  // information. The duration is compared as the text describeArgument makes of it.
  if (!info) return {};
  auto duration = number(*info, MPMediaItemPropertyPlaybackDuration);
  return {text(*info, MPMediaItemPropertyTitle).value_or(""), text(*info, MPMediaItemPropertyAlbumTitle).value_or(""),
          text(*info, MPMediaItemPropertyArtist).value_or(""), duration ? describeArgument(*duration) : ""};
}

// sd-bus returns errors as negative errno values; either sign names the same error.
std::string errorText(int r) { return std::strerror(r < 0 ? -r : r); }

// A file:// URL of an absolute path; everything but unreserved characters and "/" is escaped.
std::string fileURL(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char ch : path) {
    if (std::isalnum(ch) || ch == '/' || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      url += char(ch);
    } else {
      url += '%';
      url += hex[ch >> 4];
      url += hex[ch & 15];
    }
  }
  return url;
}

// The desktop reads cover art from a file: PNG or JPEG bytes are kept in the application's private
// temporary folder, named after the publisher (`owner`) and the content, so that the same picture is
// written once and one publisher never removes another's file.
// Answers the file's path, or "" when the bytes are no picture or cannot be written (logged).
std::string writeArtwork(uint64_t owner, const std::vector<uint8_t>& bytes) {
  const char* extension = nullptr;
  // Only PNG and JPEG are recognised, by their leading signature bytes; anything else writes
  // nothing and answers "".
  if (bytes.size() > 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') extension = ".png";
  if (bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) extension = ".jpg";
  if (!extension) return {};
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  char name[96];
  // The name is made of the process id, the owner serial and a hash of the content, so the same
  // picture from the same publisher maps to one name.
  snprintf(name, sizeof name, "now-playing-cover-%d-%llu-%016zx%s", int(getpid()), (unsigned long long)owner,
           std::hash<std::string_view>{}(data), extension);
  const std::string folder = MurmelioPaths::temporaryDirectory();
  std::error_code ec;
  std::string error;
  if (!std::filesystem::is_directory(folder, ec) && !MurmelioPaths::createStandardDirectories(&error)) {
    NSLog("MPRIS: cannot keep the cover art (%@)", error);
    return {};
  }
  const std::string path = folder + "/" + name;
  // A file of this name is taken to hold these bytes, since the hash is part of the name, and it
  // is not written again.
  if (std::filesystem::exists(path, ec)) return path;
  // Mode 0600: only the owning user may read or write the file.
  if (!AtomicFile::write(path, data, 0600, &error)) {
    NSLog("MPRIS: cannot keep the cover art (%@)", error);
    return {};
  }
  return path;
}

}  // namespace

// Shared by the publisher and the bus thread; the observers and the queued commands hold only weak
// pointers to it.
struct MprisPublisher::State {
  // Runs when the last shared owner lets go: it closes the eventfd and deletes the cover file this
  // state wrote.
  ~State() {
    if (wakeFd >= 0) close(wakeFd);
    removeArtwork();
  }

  // --- Set up on the main thread before the bus thread starts; then the bus thread's. ---
  sd_bus* bus = nullptr;
  int wakeFd = -1;  // eventfd: a change to publish, or quit
  // Set by stop() on the main thread; the bus thread reads it after each round of processing.
  std::atomic<bool> quit{false};
  // Main thread only: set by stop(); commands queued earlier are dropped.
  bool stopped = false;
  std::weak_ptr<State> self;  // what queued commands hold: they must not keep the state alive
  // Dropping these in stop() ends the two observers.
  std::shared_ptr<NSNotificationCenter::Token> infoToken, commandsToken;

  // --- Guarded by mutex: what the bus answers with. ---
  std::mutex mutex;
  std::optional<MPNowPlayingInfo> info;
  MPNowPlayingPlaybackState playbackState = MPNowPlayingPlaybackState::Unknown;
  double anchor = 0;  // main-loop time when `info` or the state was taken; the position counts from here
  double elapsedAtAnchor = 0;
  // Starts at UINT64_MAX so that the first takeInfo never sees the same count and reads the
  // information as new.
  uint64_t publishCount = UINT64_MAX;  // the centre's count when `info` was taken
  // Goes up by one for each new item; trackIdLocked builds the id from it.
  uint64_t track = 0;
  std::vector<std::string> identity;
  // Set by takeInfo and commandsDidChange, then taken and cleared by runBus; several changes
  // before it runs give one emission.
  bool infoChanged = false, commandsChanged = false;
  // A position in microseconds for one Seeked signal; a later seek made before runBus runs
  // replaces it.
  std::optional<int64_t> seekedTo;
  std::vector<uint8_t> artworkBytes;  // the picture behind artworkFile
  std::string artworkFile;
  // Unique within the process, counting from 1; it is the owner part of the cover file's name.
  const uint64_t serial = [] {
    static std::atomic<uint64_t> next{1};
    return next++;
  }();

  void removeArtwork() {
    std::error_code ec;
    // The error_code overload is used, so a file that cannot be removed is left in place without
    // an exception.
    if (!artworkFile.empty()) std::filesystem::remove(artworkFile, ec);
    artworkFile.clear();
    artworkBytes.clear();
  }
  // Keeps the file of the information's cover art up to date (mutex held).
  void updateArtworkLocked() {
    std::shared_ptr<MPMediaItemArtwork> artwork;
    if (info)
      if (auto it = info->find(MPMediaItemPropertyArtwork); it != info->end())
        if (auto value = std::get_if<std::shared_ptr<MPMediaItemArtwork>>(&it->second)) artwork = *value;
    if (!artwork || artwork->imageData().empty()) {
      removeArtwork();
      return;
    }
    // Same picture and its file still there: nothing to do.
    if (artwork->imageData() == artworkBytes && !artworkFile.empty()) return;
    removeArtwork();
    // When the write fails both fields stay empty, so the next information taken as new tries
    // again.
    artworkFile = writeArtwork(serial, artwork->imageData());
    if (!artworkFile.empty()) artworkBytes = artwork->imageData();
  }

  void wake() {
    // The eventfd adds to its counter, so several wakes before the bus thread reads collapse into
    // one.
    uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd, &one, sizeof one);
  }

  // --- Derived values (mutex held). ---
  bool playingLocked() const {
    // An explicit state decides. Unknown falls back to the information's rate, which counts as 1
    // (playing) when it is absent.
    switch (playbackState) {
      case MPNowPlayingPlaybackState::Playing:
        return true;
      case MPNowPlayingPlaybackState::Paused:
      case MPNowPlayingPlaybackState::Stopped:
      case MPNowPlayingPlaybackState::Interrupted:
        return false;
      case MPNowPlayingPlaybackState::Unknown:
        break;
    }
    return info && number(*info, MPNowPlayingInfoPropertyPlaybackRate).value_or(1.0) > 0;
  }
  const char* statusLocked() const {
    // Without information, only an explicit Playing state reads as playing; every other case is
    // Stopped.
    if (playbackState == MPNowPlayingPlaybackState::Stopped || (!info && playbackState != MPNowPlayingPlaybackState::Playing))
      return "Stopped";
    return playingLocked() ? "Playing" : "Paused";
  }
  // The rate the desktop shows; never 0 (a pause is told by the status).
  double rateLocked() const {
    double rate = info ? number(*info, MPNowPlayingInfoPropertyPlaybackRate).value_or(1.0) : 1.0;
    // A missing, zero or negative rate shows as 1.
    return rate > 0 ? rate : 1.0;
  }
  std::optional<double> durationLocked() const {
    if (!info) return std::nullopt;
    auto duration = number(*info, MPMediaItemPropertyPlaybackDuration);
    // A zero or negative duration counts as unknown: no length is published and positions are not
    // clamped.
    if (duration && *duration > 0) return duration;
    return std::nullopt;
  }
  // Seconds into the item at main-loop time `now`: the elapsed time moves on at the rate while playing.
  double positionLocked(double now) const {
    // Example: elapsed 10 s at the anchor, rate 2 and 3 s later gives 16 s, cut to the duration if
    // that is shorter and never below 0.
    if (!info) return 0;
    double position = elapsedAtAnchor;
    if (playingLocked()) position += rateLocked() * (now - anchor);
    if (auto duration = durationLocked()) position = std::min(position, *duration);
    return std::max(position, 0.0);
  }
  // For example "/org/murmelio/track/3" after the third new item.
  std::string trackIdLocked() const { return info ? "/org/murmelio/track/" + std::to_string(track) : kNoTrack; }

  // Takes the centre's information (any thread) and wakes the bus thread to announce it.
  void takeInfo(bool announce) {
    {
      // One lock covers the whole update, so the bus thread never answers from half-taken
      // information.
      std::lock_guard lock(mutex);
      auto& center = MPNowPlayingInfoCenter::defaultCenter();
      const double now = RunLoop::main().now();
      // Worked out from the old information and the old anchor, before either is replaced.
      const double expected = positionLocked(now);
      // Only the state was set (a pause the information does not tell): the position goes on from
      // where playback got to, not from the elapsed time set earlier. (The count is read first: an
      // information set in between is then taken as new, which it is.)
      const uint64_t count = center.publishCount();
      const bool sameInfo = count == publishCount;
      publishCount = count;
      auto newInfo = center.nowPlayingInfo();
      auto newIdentity = identityOf(newInfo);
      // True only when old and new information are both present with equal identity; information
      // that vanished keeps the old number.
      const bool sameTrack = info && newInfo && newIdentity == identity;
      if (!sameTrack && newInfo) ++track;
      info = std::move(newInfo);
      identity = std::move(newIdentity);
      playbackState = center.playbackState();
      anchor = now;
      if (sameInfo) {
        // Example: playing from 10 s at rate 1, a pause set 6 s later goes on from 16 s, not from
        // 10 s.
        elapsedAtAnchor = expected;
      } else {
        // New information: its own elapsed time, or 0 when it has none, becomes the position at
        // the anchor.
        elapsedAtAnchor = info ? number(*info, MPNowPlayingInfoPropertyElapsedPlaybackTime).value_or(0) : 0;
        updateArtworkLocked();
        // Same item with an elapsed time of its own: a jump of more than kSeekTolerance from where
        // playback should be counts as a seek. With 16 s expected and 30 s given, a Seeked signal
        // carries 30000000.
        if (sameTrack && info->count(MPNowPlayingInfoPropertyElapsedPlaybackTime) &&
            std::fabs(positionLocked(now) - expected) > kSeekTolerance)
          seekedTo = microseconds(positionLocked(now));
      }
      // start() takes the first snapshot with announce false, so nothing is emitted then; a change
      // already pending stays pending.
      infoChanged = infoChanged || announce;
    }
    // The wake comes after the flags are set and outside the lock, so the bus thread finds them.
    if (announce) wake();
  }
  void commandsDidChange() {
    {
      std::lock_guard lock(mutex);
      commandsChanged = true;
    }
    wake();
  }
};

namespace {

using State = MprisPublisher::State;

MPRemoteCommandCenter& commands() { return MPRemoteCommandCenter::sharedCommandCenter(); }

// The toggle command alone is enough for both CanPlay and CanPause.
bool canPlay() { return commands().playCommand().isEnabled() || commands().togglePlayPauseCommand().isEnabled(); }
bool canPause() { return commands().pauseCommand().isEnabled() || commands().togglePlayPauseCommand().isEnabled(); }
// Any one of the seek or skip commands makes the position seekable.
bool canSeek() {
  auto& c = commands();
  return c.changePlaybackPositionCommand().isEnabled() || c.seekForwardCommand().isEnabled() ||
         c.seekBackwardCommand().isEnabled() || c.skipForwardCommand().isEnabled() || c.skipBackwardCommand().isEnabled();
}
bool canControl() {
  auto& c = commands();
  // True as soon as any one of these commands is enabled.
  for (MPRemoteCommand* command : {&c.playCommand(), &c.pauseCommand(), &c.togglePlayPauseCommand(), &c.stopCommand(),
                                   &c.nextTrackCommand(), &c.previousTrackCommand(), &c.skipForwardCommand(),
                                   &c.skipBackwardCommand(), &c.seekForwardCommand(), &c.seekBackwardCommand(),
                                   &c.changePlaybackPositionCommand()})
    if (command->isEnabled()) return true;
  return false;
}

// Hands a command to the main queue. The command objects live as long as the process; the state
// tells whether the publisher was stopped in the meantime.
void deliver(const State& state, MPRemoteCommand* command, double position = 0) {
  // Runs on the main thread, where stop() sets stopped, so a command queued before stop() is
  // dropped once stop() has run.
  dispatch_async_main([weak = state.self, command, position] {
    auto alive = weak.lock();
    if (!alive || alive->stopped) return;
    command->send(position);
  });
}

// --- Appending values to a reply ---

int appendVariant(sd_bus_message* m, const char* key, char type, const void* value) {
  // One {sv} dictionary entry holding a variant of the one-character type. The chain stops at the
  // first negative result, which is returned.
  const char contents[2] = {type, 0};
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append_basic(m, 's', key);
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', contents);
  if (r >= 0) r = sd_bus_message_append_basic(m, type, value);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int appendStrings(sd_bus_message* m, const std::vector<std::string>& values) {
  int r = sd_bus_message_open_container(m, 'a', "s");
  for (const auto& value : values)
    if (r >= 0) r = sd_bus_message_append_basic(m, 's', value.c_str());
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int appendBool(sd_bus_message* m, bool value) {
  // sd-bus reads a boolean as an int.
  int b = value;
  return sd_bus_message_append_basic(m, 'b', &b);
}

int appendMetadataLocked(sd_bus_message* m, const State& s) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  // No information gives an empty dictionary.
  if (r < 0 || !s.info) return r < 0 ? r : sd_bus_message_close_container(m);
  const std::string trackId = s.trackIdLocked();
  r = appendVariant(m, "mpris:trackid", 'o', trackId.c_str());
  if (r >= 0)
    if (auto duration = s.durationLocked()) {
      int64_t length = microseconds(*duration);
      r = appendVariant(m, "mpris:length", 'x', &length);
    }
  // Only when a cover file was written.
  if (!s.artworkFile.empty() && r >= 0) r = appendVariant(m, "mpris:artUrl", 's', fileURL(s.artworkFile).c_str());
  for (auto [key, name] : {std::pair{&MPMediaItemPropertyTitle, "xesam:title"},
                           std::pair{&MPMediaItemPropertyAlbumTitle, "xesam:album"}})
    if (auto value = text(*s.info, *key); value && r >= 0) r = appendVariant(m, name, 's', value->c_str());
  // The artist goes out as an array of one string, the type MPRIS gives xesam:artist.
  if (auto artist = text(*s.info, MPMediaItemPropertyArtist); artist && r >= 0) {
    r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append_basic(m, 's', "xesam:artist");
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', "as");
    if (r >= 0) r = appendStrings(m, {*artist});
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// --- org.mpris.MediaPlayer2 ---

int getRoot(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*, sd_bus_error*) {
  if (!std::strcmp(property, "Identity")) return sd_bus_message_append_basic(reply, 's', "Murmelio");
  if (!std::strcmp(property, "SupportedUriSchemes")) return appendStrings(reply, {"file"});
  if (!std::strcmp(property, "SupportedMimeTypes"))
    return appendStrings(reply, {"audio/mp4", "audio/x-m4a", "audio/aac", "audio/mpeg", "audio/wav", "audio/x-wav",
                                 "audio/aiff", "audio/x-aiff", "audio/x-caf", "audio/amr", "video/mp4"});
  // Every other property in the table is one of the three booleans, and all of them are false.
  return appendBool(reply, false);  // CanQuit, CanRaise, HasTrackList
}

// Raise and Quit are answered with an empty reply and do nothing.
int ignoreCall(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

// --- org.mpris.MediaPlayer2.Player ---

int getPlayer(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
              sd_bus_error*) {
  auto& s = *static_cast<State*>(userdata);
  const std::string_view name = property;
  if (name == "CanPlay") return appendBool(reply, canPlay());
  if (name == "CanPause") return appendBool(reply, canPause());
  if (name == "CanSeek") return appendBool(reply, canSeek());
  if (name == "CanGoNext") return appendBool(reply, commands().nextTrackCommand().isEnabled());
  if (name == "CanGoPrevious") return appendBool(reply, commands().previousTrackCommand().isEnabled());
  if (name == "CanControl") return appendBool(reply, canControl());
  // All the constants are positive, so 0 means the property is not one of them.
  double constant = 0;
  if (name == "Volume") constant = 1.0;
  if (name == "MinimumRate") constant = 0.5;
  if (name == "MaximumRate") constant = 2.0;
  if (constant > 0) return sd_bus_message_append_basic(reply, 'd', &constant);

  // The remaining properties read State, so the mutex is held from here on.
  std::lock_guard lock(s.mutex);
  if (name == "PlaybackStatus") return sd_bus_message_append_basic(reply, 's', s.statusLocked());
  if (name == "Metadata") return appendMetadataLocked(reply, s);
  if (name == "Position") {
    int64_t position = microseconds(s.positionLocked(RunLoop::main().now()));
    return sd_bus_message_append_basic(reply, 'x', &position);
  }
  // Rate is the only property in the table not handled above.
  double rate = s.rateLocked();  // Rate
  return sd_bus_message_append_basic(reply, 'd', &rate);
}

// Every call gets an empty reply at once: commands are only queued for the main thread, never
// awaited, and an invalid call sends nothing.
int playerCall(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto& s = *static_cast<State*>(userdata);
  auto& c = commands();
  const std::string_view member = sd_bus_message_get_member(m);
  auto send = [&](MPRemoteCommand& command, double position = 0) { deliver(s, &command, position); };

  if (member == "Play") {
    send(c.playCommand());
  } else if (member == "Pause") {
    send(c.pauseCommand());
  } else if (member == "PlayPause") {
    // The state is read under the lock and the command is sent after the lock is released; the
    // toggle command is preferred when it is enabled.
    bool playing;
    {
      std::lock_guard lock(s.mutex);
      playing = s.playingLocked();
    }
    if (c.togglePlayPauseCommand().isEnabled())
      send(c.togglePlayPauseCommand());
    else
      send(playing ? c.pauseCommand() : c.playCommand());
  } else if (member == "Stop") {
    send(c.stopCommand());
  } else if (member == "Next") {
    send(c.nextTrackCommand());
  } else if (member == "Previous") {
    send(c.previousTrackCommand());
  } else if (member == "Seek") {
    int64_t offset = 0;
    int r = sd_bus_message_read_basic(m, 'x', &offset);
    if (r < 0) return r;
    double target;
    std::optional<double> duration;
    {
      std::lock_guard lock(s.mutex);
      // The offset is relative and in microseconds: at 20 s, an offset of -5000000 aims at 15 s.
      target = s.positionLocked(RunLoop::main().now()) + offset / 1e6;
      duration = s.durationLocked();
    }
    if (duration && target > *duration) {
      send(c.nextTrackCommand());  // past the end: as Next
    } else if (c.changePlaybackPositionCommand().isEnabled()) {
      // A target before the start is clamped to 0.
      send(c.changePlaybackPositionCommand(), std::max(target, 0.0));
    } else if (offset > 0) {
      send(c.seekForwardCommand().isEnabled() ? c.seekForwardCommand() : c.skipForwardCommand());
    } else if (offset < 0) {
      send(c.seekBackwardCommand().isEnabled() ? c.seekBackwardCommand() : c.skipBackwardCommand());
    }
  } else if (member == "SetPosition") {
    const char* track = nullptr;
    int64_t position = 0;
    int r = sd_bus_message_read(m, "ox", &track, &position);
    if (r < 0) return r;
    bool valid;
    {
      std::lock_guard lock(s.mutex);
      auto duration = s.durationLocked();
      // A stale track id, a negative position or one past a known duration is ignored, as is any
      // call made while there is no information.
      valid = s.info && s.trackIdLocked() == track && position >= 0 && (!duration || position <= microseconds(*duration));
    }
    if (valid) send(c.changePlaybackPositionCommand(), position / 1e6);
  }
  return sd_bus_reply_method_return(m, "");
}

// The user data of both tables is the publisher's State, alive as long as the bus.
const sd_bus_vtable kRootVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", ignoreCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", ignoreCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("CanQuit", "b", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Identity", "s", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// Position carries no change flag: it moves with time, and jumps are told by the Seeked signal.
constexpr auto kChanges = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;
const sd_bus_vtable kPlayerVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", playerCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", playerCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", playerCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", playerCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", playerCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", playerCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", playerCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", playerCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", getPlayer, 0, kChanges),
    SD_BUS_PROPERTY("Rate", "d", getPlayer, 0, kChanges),
    SD_BUS_PROPERTY("Metadata", "a{sv}", getPlayer, 0, kChanges),
    SD_BUS_PROPERTY("Volume", "d", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Position", "x", getPlayer, 0, 0),
    SD_BUS_PROPERTY("MinimumRate", "d", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoNext", "b", getPlayer, 0, kChanges),
    SD_BUS_PROPERTY("CanGoPrevious", "b", getPlayer, 0, kChanges),
    SD_BUS_PROPERTY("CanPlay", "b", getPlayer, 0, kChanges),
    SD_BUS_PROPERTY("CanPause", "b", getPlayer, 0, kChanges),
    SD_BUS_PROPERTY("CanSeek", "b", getPlayer, 0, kChanges),
    SD_BUS_PROPERTY("CanControl", "b", getPlayer, 0, kChanges),
    SD_BUS_VTABLE_END,
};

}  // namespace

namespace {

// The bus thread: answers calls and sends what changed until told to quit or the connection is lost.
void runBus(State& s) {
  sd_bus* bus = s.bus;
  for (;;) {
    int r;
    // Processes until sd_bus_process reports no more work (0); a negative result means the
    // connection is gone.
    do r = sd_bus_process(bus, nullptr);
    while (r > 0);
    if (r < 0) {
      NSLog("MPRIS: lost the session bus (%@); now playing stays inside the application", errorText(r));
      return;
    }
    // Checked only after processing; stop() wakes the thread through the eventfd so that it gets
    // here.
    if (s.quit) return;

    bool infoChanged, commandsChanged;
    std::optional<int64_t> seekedTo;
    {
      std::lock_guard lock(s.mutex);
      // Emitting asks getPlayer for the values, and getPlayer takes the mutex, so the flags are
      // copied and the lock is released before any emission.
      infoChanged = std::exchange(s.infoChanged, false);
      commandsChanged = std::exchange(s.commandsChanged, false);
      seekedTo = std::exchange(s.seekedTo, std::nullopt);
    }
    if (infoChanged)
      sd_bus_emit_properties_changed(bus, MprisPublisher::kObjectPath, kPlayerInterface, "PlaybackStatus", "Rate", "Metadata", nullptr);
    if (commandsChanged)
      sd_bus_emit_properties_changed(bus, MprisPublisher::kObjectPath, kPlayerInterface, "CanPlay", "CanPause", "CanSeek", "CanGoNext",
                                     "CanGoPrevious", "CanControl", nullptr);
    if (seekedTo) sd_bus_emit_signal(bus, MprisPublisher::kObjectPath, kPlayerInterface, "Seeked", "x", *seekedTo);

    // Waits on the bus descriptor for the events sd-bus asks for, and on the eventfd for a wake.
    pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {s.wakeFd, POLLIN, 0}};
    uint64_t until = UINT64_MAX;
    // Without a bus deadline the wait has no limit (-1).
    const int timeoutMs = sd_bus_get_timeout(bus, &until) >= 0 ? pollTimeoutUntil(until) : -1;
    // An interrupted poll just starts another round.
    if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR) {
      NSLog("MPRIS: cannot wait for the session bus (%@)", errorText(errno));
      return;
    }
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      // Reading resets the eventfd's counter, so the next poll blocks again.
      [[maybe_unused]] auto n = read(s.wakeFd, &count, sizeof count);
    }
  }
}

}  // namespace

std::shared_ptr<MprisPublisher> MprisPublisher::create(std::string busAddress) {
  return std::shared_ptr<MprisPublisher>(new MprisPublisher(std::move(busAddress)));
}

MprisPublisher::~MprisPublisher() { stop(); }

// Already publishing counts as success. Otherwise the given address is used, or the environment's
// session bus address when none was given.
bool MprisPublisher::start() {
  if (isPublishing()) return true;
  std::string address = busAddress_;
  if (address.empty()) {
    const char* fromEnvironment = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (fromEnvironment) address = fromEnvironment;
  }
  if (address.empty()) {
    NSLog("MPRIS: no session bus; now playing stays inside the application");
    return false;
  }

  // self is set first, because queued commands need it to find the state.
  auto state = std::make_shared<State>();
  state->self = state;
  // step names the stage that failed, for the log line below.
  const char* step = "connect";
  int r = sd_bus_new(&state->bus);
  if (r >= 0) r = sd_bus_set_address(state->bus, address.c_str());
  // As a bus client the connection registers with the bus and can own names.
  if (r >= 0) r = sd_bus_set_bus_client(state->bus, 1);
  if (r >= 0) r = sd_bus_start(state->bus);
  if (r >= 0) {
    step = "export";
    // Both interfaces sit on one object path, with State as the user data of every callback.
    r = sd_bus_add_object_vtable(state->bus, nullptr, kObjectPath, kRootInterface, kRootVTable, state.get());
    if (r >= 0) r = sd_bus_add_object_vtable(state->bus, nullptr, kObjectPath, kPlayerInterface, kPlayerVTable, state.get());
  }
  std::string name = kBusName;
  if (r >= 0) {
    step = "claim the name";
    r = sd_bus_request_name(state->bus, name.c_str(), 0);
    // The name is taken: a second name, made unique by the process id, is tried once.
    if (r == -EEXIST) {  // another instance shows its own player
      name += ".instance" + std::to_string(getpid());
      r = sd_bus_request_name(state->bus, name.c_str(), 0);
    }
  }
  if (r >= 0) {
    step = "wake";
    state->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wakeFd < 0) r = -errno;
  }
  if (r < 0) {
    NSLog("MPRIS: cannot %@ on the session bus at %@ (%@); now playing stays inside the application", step, address,
          errorText(r));
    // Closes the connection; the state, and its eventfd if one was made, go when this function
    // returns.
    state->bus = sd_bus_flush_close_unref(state->bus);
    return false;
  }

  // The first snapshot is taken before the thread exists, with announce false because there is no
  // one to tell yet.
  state->takeInfo(false);
  std::weak_ptr<State> weak = state;
  state->infoToken = NSNotificationCenter::defaultCenter().addObserverForName(
      MPNowPlayingInfoDidChangeNotification, [weak](const NSNotification&) {
        if (auto s = weak.lock()) s->takeInfo(true);
      });
  state->commandsToken = NSNotificationCenter::defaultCenter().addObserverForName(
      MPRemoteCommandEnabledDidChangeNotification, [weak](const NSNotification&) {
        if (auto s = weak.lock()) s->commandsDidChange();
      });
  state_ = state;
  busName_ = name;
  // The thread holds its own shared copy, so the state outlives the thread even after stop() drops
  // state_.
  thread_ = std::thread([state] { runBus(*state); });
  return true;
}

void MprisPublisher::stop() {
  if (!state_) return;
  // Set on the main thread, where deliver's queued closures read it.
  state_->stopped = true;  // commands already queued on the main queue are dropped
  state_->infoToken.reset();
  state_->commandsToken.reset();
  state_->quit = true;
  state_->wake();
  // Join before closing: the bus thread uses the connection until it returns.
  if (thread_.joinable()) thread_.join();
  // Closing the connection gives the name up; an observer still running elsewhere only touches the state.
  state_->bus = sd_bus_flush_close_unref(state_->bus);
  // Whatever still holds the state, such as an observer running elsewhere, keeps it until it lets
  // go; the cover file goes with it.
  state_.reset();
  busName_.clear();
}

