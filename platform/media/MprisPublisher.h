#pragma once
// Shows the now-playing information to the desktop and takes its media commands, over MPRIS2 on the
// D-Bus session bus (sd-bus). It owns the name org.mpris.MediaPlayer2.murmelio (or, when another
// process holds it, org.mpris.MediaPlayer2.murmelio.instance<pid>) and exports
// /org/mpris/MediaPlayer2 with the org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player
// interfaces, read from MPNowPlayingInfoCenter::defaultCenter() and
// MPRemoteCommandCenter::sharedCommandCenter(). Without a session bus it publishes nothing and the
// two centres stay plain in-process models.
//
// Method calls (Play, Pause, PlayPause, Stop, Next, Previous, Seek, SetPosition) are answered at
// once and handed to the matching remote command on the main queue; a command that is disabled
// has no effect there. Changes of the information or of the commands' enabled state are sent as
// PropertiesChanged; a jump of the elapsed time as Seeked. Cover art (PNG or JPEG) is offered as
// mpris:artUrl, a file in the application's private temporary folder removed with the picture.
//
// Threads: create(), start(), stop() and the destructor on the main thread. The connection is used
// only by the publisher's own bus thread once start() returned. The change observers run on
// whichever thread sets the information; they take one short lock and wake the bus thread. No
// command reaches the main queue's handlers after stop() (or the destructor) returned.
#include <memory>
#include <string>
#include <thread>

class MprisPublisher : public std::enable_shared_from_this<MprisPublisher> {
 public:
  static constexpr const char* kBusName = "org.mpris.MediaPlayer2.murmelio";
  static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

  // `busAddress` is a D-Bus address ("unix:path=..."); empty means $DBUS_SESSION_BUS_ADDRESS.
  static std::shared_ptr<MprisPublisher> create(std::string busAddress = {});
  ~MprisPublisher();
  MprisPublisher(const MprisPublisher&) = delete;
  MprisPublisher& operator=(const MprisPublisher&) = delete;

  // Connects, claims the name, exports the object and starts the bus thread. False, with one log
  // line, when there is no bus or it cannot be reached; true when already publishing.
  bool start();
  // Stops the bus thread and closes the connection (which gives the name up). Safe to repeat.
  void stop();

  // Whether start() succeeded and stop() has not been called. The connection may still have been
  // lost since (logged once by the bus thread).
  bool isPublishing() const { return thread_.joinable(); }
  // The well-known name owned while publishing; empty otherwise.
  const std::string& busName() const { return busName_; }

  struct State;  // shared with the change observers and the bus thread (defined in the .cpp)

 private:
  explicit MprisPublisher(std::string busAddress) : busAddress_(std::move(busAddress)) {}

  std::string busAddress_;
  std::string busName_;
  std::shared_ptr<State> state_;  // exists while publishing
  std::thread thread_;
};
