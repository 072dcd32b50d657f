/*
 * Serves the library over HTTP through CustomHTTPConnection with the passcode gate, publishes the
 * server by DNS-SD, and lists each started server in a process-wide list so stopAll can reach it.
 * The free functions give the port from the user defaults, the text of the address to show, and
 * the screen-saver hold while a transfer runs.
 */
#include "shell/wifi/WiFiTransfer.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/DNSSDService.h"
#include "platform/services/HTTPServer.h"
#include "platform/services/ScreenSaverHold.h"
#include "platform/uikit/UIApplication.h"
#include "shell/wifi/CustomHTTPConnection.h"
#include "shell/wifi/WiFiTransferAuth.h"

namespace WiFiTransfer {

uint16_t port() {
  auto value = NSUserDefaults::standardUserDefaults().integerForKey(kPortKey);
  // A stored value of zero or below, or above 65535, gives kDefaultPort.
  if (value <= 0 || value > 65535) return kDefaultPort;
  return static_cast<uint16_t>(value);
}

std::optional<std::string> addressDetails(const std::optional<std::string>& address,
                                          const std::optional<std::string>& hostName, uint16_t port) {
  const std::string suffix = port == 80 ? std::string() : ":" + std::to_string(port);
  std::string a = address.value_or("");
  std::string h = hostName.value_or("");
  const std::string local = ".local";
  // A host name without the ".local" ending gets it: "desk" becomes "desk.local", "desk.local"
  // stays.
  if (!h.empty() && (h.size() < local.size() || h.compare(h.size() - local.size(), local.size(), local) != 0))
    h += local;
  if (a.empty() && h.empty()) return std::nullopt;
  std::string details;
  if (!a.empty()) details += "http://" + a + suffix + "\n";
  if (!h.empty()) {
    if (!a.empty()) details += "\n";
    details += "http://" + h + suffix + "\n";
  }
  return details;
}

void setIdleTimerDisabled(bool disabled) {
  static bool holding = false;  // this screen's one hold among the application's
  // Only a change acquires or releases, so repeated calls with the same value never stack holds.
  if (disabled && !holding) ScreenSaverHold::acquire("Wi-Fi transfer is running");
  else if (!disabled && holding) ScreenSaverHold::release();
  holding = disabled;
  // The idle timer follows every holder in the application, not just this one.
  UIApplication::shared().setIdleTimerDisabled(ScreenSaverHold::holders() > 0);
}

}  // namespace WiFiTransfer

namespace {

// Both live for the process: a server's destructor uses them, and a server can end with the screen
// that holds it, as late as the process's exit.
std::mutex& runningMutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}
std::vector<WiFiTransferServer*>& running() {
  static auto* list = new std::vector<WiFiTransferServer*>();
  return *list;
}

}  // namespace

WiFiTransferServer::WiFiTransferServer(std::shared_ptr<WiFiTransferAuth> gate)
    : auth_(std::move(gate)), server_(std::make_unique<HTTPServer>()) {}

std::shared_ptr<WiFiTransferServer> WiFiTransferServer::start(uint16_t port, std::shared_ptr<WiFiTransferAuth> gate,
                                                              std::string* error) {
  if (!gate) {  // never a server without its gate: it would serve the library to anyone
    if (error) *error = "No passcode gate was given to the Wi-Fi transfer";
    return nullptr;
  }
  std::shared_ptr<WiFiTransferServer> transfer(new WiFiTransferServer(std::move(gate)));
  WiFiTransferAuth* auth = transfer->auth_.get();
  transfer->server_->setPort(port);
  transfer->server_->setHandler(
      [auth](const HTTPRequest& request) { return CustomHTTPConnection::httpResponseForRequest(request, auth); });
  // A failed start returns null before anything is published or listed.
  if (!transfer->server_->start(error)) return nullptr;
  // The published port is the one the server reports listening on, not the one asked for.
  transfer->port_ = transfer->server_->listeningPort();
  std::string name = HTTPServer::hostName();
  transfer->publication_ = std::make_unique<DNSSDService>(name.empty() ? "Murmelio" : "Murmelio on " + name, "_http._tcp",
                                                          transfer->port_);
  // Listed only after a successful start, so stopAll reaches only started servers.
  std::lock_guard lock(runningMutex());
  running().push_back(transfer.get());
  return transfer;
}

WiFiTransferServer::~WiFiTransferServer() { stop(); }

void WiFiTransferServer::stop() {
  {
    std::lock_guard lock(runningMutex());
    auto& list = running();
    // Unlisting comes first, so stopAll stops taking this server once it stops or is destroyed.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  publication_.reset();
  if (server_) server_->stop();
}

bool WiFiTransferServer::isRunning() const { return server_ && server_->isRunning(); }

bool WiFiTransferServer::isPublished() const { return publication_ && publication_->isPublishing(); }

void WiFiTransferServer::stopAll() {
  std::vector<WiFiTransferServer*> list;
  {
    std::lock_guard lock(runningMutex());
    // The list is copied and the lock dropped before stopping, since each stop takes the same
    // mutex to unlist itself.
    list = running();
  }
  for (auto* server : list) server->stop();
}
