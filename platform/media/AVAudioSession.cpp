/*
 * Implements the shared audio session on two back ends: when the back end is PulseAudio and a
 * connection exists, each query reads the sources and sinks the server last reported; otherwise it
 * reads the VirtualHardware kept under the session's lock. Server events reach pulseChanged on the
 * main thread, which compares a snapshot of the route and the input count with the last one and
 * posts a route change whose reason comes from the difference. The connection handler installed on
 * first use of sharedInstance resets that snapshot and posts media services lost or reset. Each
 * sharedInstance call makes sure the current connection is watched.
 */
#include "platform/media/AVAudioSession.h"

#include <algorithm>
#include <any>
#include <map>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioDevice.h"
#include "platform/media/AudioHardware.h"
#include "platform/media/PulseAudioContext.h"
#include "platform/media/PulseAudioDevices.h"

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Classifies a source by its bus first, then by substrings of its active port, so a USB headset
// reports USBAudio rather than HeadsetMic, and anything unmatched counts as the built-in mic.
std::string inputTypeOf(const PulseAudioContext::Device& d) {
  if (d.bus == "bluetooth") return AVAudioSessionPortBluetoothHFP;  // bluez sources exist in headset profiles
  if (d.bus == "usb") return AVAudioSessionPortUSBAudio;
  if (contains(d.activePort, "headset")) return AVAudioSessionPortHeadsetMic;
  if (contains(d.activePort, "line")) return AVAudioSessionPortLineIn;
  return AVAudioSessionPortBuiltInMic;
}

// Bluetooth sinks are hands-free when the profile mentions head, hfp or hsp, and A2DP otherwise;
// on other buses the active port decides, and the headphone test comes before the hdmi one.
std::string outputTypeOf(const PulseAudioContext::Device& d) {
  if (d.bus == "bluetooth")
    return contains(d.profile, "head") || contains(d.profile, "hfp") || contains(d.profile, "hsp")
               ? AVAudioSessionPortBluetoothHFP
               : AVAudioSessionPortBluetoothA2DP;
  if (contains(d.activePort, "headphone") || contains(d.activePort, "headset")) return AVAudioSessionPortHeadphones;
  if (contains(d.activePort, "hdmi")) return AVAudioSessionPortHDMI;
  if (contains(d.activePort, "lineout") || contains(d.activePort, "line-out")) return AVAudioSessionPortLineOut;
  return AVAudioSessionPortBuiltInSpeaker;
}

std::vector<PulseAudioContext::Device> pulseInputs(PulseAudioContext* pulse) {
  auto all = pulse->sources();
  // Monitor sources echo a sink's output, so availableInputs and currentRoute never offer them as
  // inputs.
  std::erase_if(all, [](const auto& d) { return d.isMonitor; });
  return all;
}

AVAudioSessionPort portOf(const AVAudioSessionPortDescription& d) {
  // Copies the description into a new shared port, so callers hold no pointer into virtual_, which
  // setVirtualHardware can replace.
  return std::make_shared<AVAudioSessionPortDescription>(d);
}

// Posts at once when already on the main thread and queues the post there otherwise; name and
// userInfo are captured by value, so the caller's map may go away before the post runs.
void postOnMain(const std::string& name, std::map<std::string, std::any> userInfo) {
  auto post = [name, userInfo] {
    NSNotificationCenter::defaultCenter().postNotificationName(name, nullptr, userInfo);
  };
  if (RunLoop::main().isMainThread()) post();
  else dispatch_async_main(post);
}

// Route snapshots for turning PulseAudio events into route-change notifications (main thread).
std::shared_ptr<AVAudioSessionRouteDescription> gLastRoute;
// Kept apart from the route because an input can appear without changing the route, and that must
// still post NewDeviceAvailable.
size_t gLastInputCount = 0;

// Runs on the main thread after each server change and reads the snapshot globals without a lock.
// The first call after startup or after serverMoved only records a snapshot, since there is no
// previous route to report.
void pulseChanged() {
  auto& session = AVAudioSession::sharedInstance();
  auto route = session.currentRoute();
  size_t inputs = session.availableInputs().size();
  auto previous = gLastRoute;
  size_t previousInputs = gLastInputCount;
  gLastRoute = route;
  gLastInputCount = inputs;
  if (!previous) return;
  auto key = [](const AVAudioSessionRouteDescription& r) {
    std::string k;
    // The key joins each port's UID and type, so a port that keeps its UID but changes type, such
    // as a Bluetooth profile switch, still counts as a change.
    for (auto& p : r.inputs()) k += "i:" + p->UID() + "/" + p->portType() + ";";
    for (auto& p : r.outputs()) k += "o:" + p->UID() + "/" + p->portType() + ";";
    return k;
  };
  if (key(*previous) == key(*route) && previousInputs == inputs) return;
  // Private means any output other than the built-in speaker or HDMI, for example headphones or a
  // Bluetooth sink.
  auto isPrivate = [](const AVAudioSessionRouteDescription& r) {
    return std::any_of(r.outputs().begin(), r.outputs().end(), [](const auto& p) {
      return p->portType() != AVAudioSessionPortBuiltInSpeaker && p->portType() != AVAudioSessionPortHDMI;
    });
  };
  uint64_t reason = AVAudioSessionRouteChangeReasonRouteConfigurationChange;
  // More inputs, or a move from public to private output, is a new device; fewer inputs, or
  // private to public, is an old device gone; anything else is a configuration change. Example:
  // plugging in headphones moves the default sink to a Headphones port, so isPrivate goes from
  // false to true and the reason is 1.
  if (inputs > previousInputs || (!isPrivate(*previous) && isPrivate(*route)))
    reason = AVAudioSessionRouteChangeReasonNewDeviceAvailable;
  else if (inputs < previousInputs || (isPrivate(*previous) && !isPrivate(*route)))
    reason = AVAudioSessionRouteChangeReasonOldDeviceUnavailable;
  session.postRouteChange(reason, previous);
}

// The connection whose changes post route changes: the first, and each made after one went.
std::mutex gWatchedMutex;
// Read and written only under gWatchedMutex, so two threads calling sharedInstance at once install
// the handler on a connection once.
PulseAudioContext* gWatched = nullptr;  // under gWatchedMutex

// A null connection or the one already watched returns early, so repeated sharedInstance calls
// cost only the lock.
void watchConnection(PulseAudioContext* pulse) {
  {
    std::lock_guard lock(gWatchedMutex);
    if (!pulse || gWatched == pulse) return;
    gWatched = pulse;
  }
  // The handler can fire off the main thread, so it hops to the main thread, where the snapshot
  // globals live.
  pulse->setChangeHandler([] { dispatch_async_main(pulseChanged); });
  // Takes the first snapshot, so the first real change has something to compare against.
  dispatch_async_main(pulseChanged);  // its first snapshot
}

// Main thread: a server came (`connected`) or went.
void serverMoved(bool connected) {
  gLastRoute.reset();  // a route of another server, or none: the next snapshot starts afresh
  if (connected) (void)AVAudioSession::sharedInstance();  // watches the new connection
  NSNotificationCenter::defaultCenter().postNotificationName(
      connected ? AVAudioSessionMediaServicesWereResetNotification : AVAudioSessionMediaServicesWereLostNotification,
      nullptr, {});
}

}  // namespace

// Reports at least one channel, so a route without an input still yields a usable format.
AudioHardwareFormat audioHardwareInputFormat() {
  auto& session = AVAudioSession::sharedInstance();
  return {session.sampleRate(), std::max<uint32_t>(1, session.inputNumberOfChannels())};
}

AVAudioSession& AVAudioSession::sharedInstance() {
  // The static initializer runs once and installs the connection handler before any caller gets
  // the session; the handler defers serverMoved to the main thread.
  static AVAudioSession* session = [] {
    auto* s = new AVAudioSession();  // lives for the process
    // The session follows the server as it comes and goes.
    PulseAudioContext::setConnectionHandler([](bool connected) { dispatch_async_main([connected] { serverMoved(connected); }); });
    return s;
  }();
  // Checked on every call rather than once, because the back end and the connection may become
  // known only after the first call.
  if (session->usesPulse()) watchConnection(PulseAudioContext::shared());
  return *session;
}

bool AVAudioSession::usesPulse() const {
  // Until the back end and the connection are known, answered as without a server: the window's
  // thread waits for neither.
  return AudioDevice::knownBackend() == AudioDevice::Backend::PulseAudio && PulseAudioContext::shared() != nullptr;
}

std::string AVAudioSession::category() const {
  std::lock_guard lock(mutex_);
  return category_;
}

AVAudioSessionCategoryOptions AVAudioSession::categoryOptions() const {
  std::lock_guard lock(mutex_);
  return options_;
}

bool AVAudioSession::setCategory(const std::string& category, AVAudioSessionCategoryOptions options,
                                 std::string* error) {
  // Only these five categories are accepted; an unknown one leaves the category, the options and
  // the counter unchanged.
  static const std::string known[] = {AVAudioSessionCategoryAmbient, AVAudioSessionCategorySoloAmbient,
                                      AVAudioSessionCategoryPlayback, AVAudioSessionCategoryRecord,
                                      AVAudioSessionCategoryPlayAndRecord};
  if (std::find(std::begin(known), std::end(known), category) == std::end(known)) {
    if (error) *error = "The audio session category " + category + " is not known.";
    return false;
  }
  std::lock_guard lock(mutex_);
  category_ = category;
  options_ = options;
  ++categoryChanges_;
  return true;
}

// Never fails; activations_ counts each setActive(true) call, including repeated calls while
// already active.
bool AVAudioSession::setActive(bool active, std::string*) {
  std::lock_guard lock(mutex_);
  active_ = active;
  if (active) ++activations_;
  return true;
}

bool AVAudioSession::isActive() const {
  std::lock_guard lock(mutex_);
  return active_;
}

uint64_t AVAudioSession::categoryChangeCount() const {
  std::lock_guard lock(mutex_);
  return categoryChanges_;
}

uint64_t AVAudioSession::activationCount() const {
  std::lock_guard lock(mutex_);
  return activations_;
}

double AVAudioSession::sampleRate() const {
  // Uses the preferred source, or the server's default when none is preferred; if that name is not
  // listed or its rate is zero, 48000 is returned.
  if (usesPulse()) {
    auto* pulse = PulseAudioContext::shared();
    std::string name = PulseAudioInputDevice::preferredSource();
    if (name.empty()) name = pulse->defaultSourceName();
    for (const auto& d : pulse->sources())
      if (d.name == name && d.rate > 0) return d.rate;
    return 48000;
  }
  std::lock_guard lock(mutex_);
  return virtual_.sampleRate;
}

uint32_t AVAudioSession::inputNumberOfChannels() const {
  if (usesPulse()) {
    auto* pulse = PulseAudioContext::shared();
    std::string name = PulseAudioInputDevice::preferredSource();
    if (name.empty()) name = pulse->defaultSourceName();
    for (const auto& d : pulse->sources())
      if (d.name == name && d.channels > 0) return std::min<uint32_t>(d.channels, 2);
    return 1;
  }
  std::lock_guard lock(mutex_);
  return virtual_.inputChannels;
}

bool AVAudioSession::isInputGainSettable() const {
  // With PulseAudio the gain is settable whenever the route has an input.
  if (usesPulse()) return !currentRoute()->inputs().empty();
  std::lock_guard lock(mutex_);
  return virtual_.inputGainSettable;
}

float AVAudioSession::inputGain() const {
  if (usesPulse()) {
    auto route = currentRoute();
    if (route->inputs().empty()) return 0;
    for (const auto& d : PulseAudioContext::shared()->sources())
      if (d.name == route->inputs().front()->UID()) return std::min(1.0f, d.volume);
    return 0;
  }
  std::lock_guard lock(mutex_);
  return virtual_.inputGain;
}

bool AVAudioSession::setInputGain(float gain, std::string* error) {
  // Written as a negated range test so that NaN fails too.
  if (!(gain >= 0.0f && gain <= 1.0f)) {
    if (error) *error = "The input gain must lie between 0 and 1.";
    return false;
  }
  if (!isInputGainSettable()) {
    if (error) *error = "The input gain of this input cannot be set.";
    return false;
  }
  if (usesPulse()) {
    auto route = currentRoute();
    const std::string uid = route->inputs().front()->UID();
    // Passes the session's channel count, which is capped at two, with one gain for every channel.
    if (!PulseAudioContext::shared()->setSourceVolume(uid, inputNumberOfChannels(), gain)) {
      if (error) *error = "The sound server refused the volume of " + uid + ".";
      return false;
    }
    return true;
  }
  std::lock_guard lock(mutex_);
  virtual_.inputGain = gain;
  return true;
}

// The PulseAudio path looks the name up among all sources, monitors included, without a
// settability check; the virtual inputs share one gain, so there inputUID is not looked at.
bool AVAudioSession::setInputGainOfInput(const std::string& inputUID, float gain, std::string* error) {
  if (!(gain >= 0.0f && gain <= 1.0f)) {
    if (error) *error = "The input gain must lie between 0 and 1.";
    return false;
  }
  if (usesPulse()) {
    auto* pulse = PulseAudioContext::shared();
    for (const auto& d : pulse->sources()) {
      if (d.name != inputUID) continue;
      // Uses the source's own channel count, but at least one.
      if (!pulse->setSourceVolume(d.name, std::max<uint32_t>(1, d.channels), gain)) {
        if (error) *error = "The sound server refused the volume of " + inputUID + ".";
        return false;
      }
      return true;
    }
    if (error) *error = "The input " + inputUID + " is gone.";
    return false;
  }
  std::lock_guard lock(mutex_);
  if (!virtual_.inputGainSettable) {
    if (error) *error = "The input gain of this input cannot be set.";
    return false;
  }
  virtual_.inputGain = gain;
  return true;
}

std::vector<AVAudioSessionPort> AVAudioSession::availableInputs() const {
  std::vector<AVAudioSessionPort> out;
  if (usesPulse()) {
    for (const auto& d : pulseInputs(PulseAudioContext::shared()))
      out.push_back(std::make_shared<AVAudioSessionPortDescription>(inputTypeOf(d), d.description, d.name));
    return out;
  }
  std::lock_guard lock(mutex_);
  for (const auto& d : virtual_.inputs) out.push_back(portOf(d));
  return out;
}

std::shared_ptr<AVAudioSessionRouteDescription> AVAudioSession::currentRoute() const {
  std::vector<AVAudioSessionPort> inputs, outputs;
  if (usesPulse()) {
    auto* pulse = PulseAudioContext::shared();
    std::string wanted = PulseAudioInputDevice::preferredSource();
    std::string fallback = pulse->defaultSourceName();
    auto sources = pulseInputs(pulse);
    const PulseAudioContext::Device* chosen = nullptr;
    // The last match wins; the preferred source is tried first, then the server default, and with
    // neither among the non-monitor sources the route has no input.
    for (const auto& d : sources)
      if (d.name == wanted) chosen = &d;
    if (!chosen)
      for (const auto& d : sources)
        if (d.name == fallback) chosen = &d;
    if (chosen)
      inputs.push_back(std::make_shared<AVAudioSessionPortDescription>(inputTypeOf(*chosen), chosen->description,
                                                                       chosen->name));
    // Only the default sink becomes an output, so a PulseAudio route has at most one output.
    std::string sink = pulse->defaultSinkName();
    for (const auto& d : pulse->sinks())
      if (d.name == sink)
        outputs.push_back(std::make_shared<AVAudioSessionPortDescription>(outputTypeOf(d), d.description, d.name));
    return std::make_shared<AVAudioSessionRouteDescription>(inputs, outputs);
  }
  std::lock_guard lock(mutex_);
  const AVAudioSessionPortDescription* chosen = nullptr;
  // Virtual back end: the input whose UID is preferred, else the first one; every virtual output
  // is in the route.
  for (const auto& d : virtual_.inputs)
    if (d.UID() == preferredUID_) chosen = &d;
  if (!chosen && !virtual_.inputs.empty()) chosen = &virtual_.inputs.front();
  if (chosen) inputs.push_back(portOf(*chosen));
  for (const auto& d : virtual_.outputs) outputs.push_back(portOf(d));
  return std::make_shared<AVAudioSessionRouteDescription>(inputs, outputs);
}

bool AVAudioSession::setPreferredInput(const AVAudioSessionPort& input, std::string* error) {
  if (!input) {  // no preference: the default input
    std::lock_guard lock(mutex_);
    preferredUID_.clear();
    PulseAudioInputDevice::setPreferredSource("");
    return true;
  }
  // Only an input listed now can be preferred, matched by UID.
  auto inputs = availableInputs();
  bool known = std::any_of(inputs.begin(), inputs.end(), [&](const auto& p) { return p->UID() == input->UID(); });
  if (!known) {
    if (error) *error = "The input " + input->portName() + " is not available.";
    return false;
  }
  std::lock_guard lock(mutex_);
  preferredUID_ = input->UID();
  // With the virtual back end the PulseAudio preference is set empty, while preferredUID_ still
  // records the choice for currentRoute.
  PulseAudioInputDevice::setPreferredSource(usesPulse() ? input->UID() : "");
  return true;
}

AVAudioSessionPort AVAudioSession::preferredInput() const {
  std::string uid;
  {
    std::lock_guard lock(mutex_);
    uid = preferredUID_;
  }
  // Returns null when nothing is preferred or the preferred input has gone; preferredUID_ keeps
  // the UID either way.
  if (uid.empty()) return nullptr;
  for (const auto& p : availableInputs())
    if (p->UID() == uid) return p;
  return nullptr;
}

void AVAudioSession::requestRecordPermission(const std::function<void(bool)>& response) const {
  if (response) response(true);
}

void AVAudioSession::postInterruption(uint64_t type, uint64_t options) {
  std::map<std::string, std::any> info{{AVAudioSessionInterruptionTypeKey, type}};
  // Only an ended interruption carries the option key; a began one carries just the type.
  if (type == AVAudioSessionInterruptionTypeEnded) info[AVAudioSessionInterruptionOptionKey] = options;
  postOnMain(AVAudioSessionInterruptionNotification, std::move(info));
}

void AVAudioSession::postRouteChange(uint64_t reason, std::shared_ptr<AVAudioSessionRouteDescription> previousRoute) {
  std::map<std::string, std::any> info{{AVAudioSessionRouteChangeReasonKey, reason}};
  // The previous-route key is left out when previousRoute is null.
  if (previousRoute) info[AVAudioSessionRouteChangePreviousRouteKey] = previousRoute;
  postOnMain(AVAudioSessionRouteChangeNotification, std::move(info));
}

void AVAudioSession::setVirtualHardware(VirtualHardware hardware) {
  std::lock_guard lock(mutex_);
  virtual_ = std::move(hardware);
}

AVAudioSession::VirtualHardware AVAudioSession::virtualHardware() const {
  std::lock_guard lock(mutex_);
  return virtual_;
}

// Also clears the preferred input here and in PulseAudioInputDevice; the route snapshots and the
// watched connection stay as they are.
void AVAudioSession::resetForTesting() {
  std::lock_guard lock(mutex_);
  category_ = AVAudioSessionCategorySoloAmbient;
  options_ = 0;
  active_ = false;
  categoryChanges_ = 0;
  activations_ = 0;
  virtual_ = VirtualHardware{};
  preferredUID_.clear();
  PulseAudioInputDevice::setPreferredSource("");
}
