#pragma once
// What the Wi-Fi transfer panel shows and where its server listens.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class HTTPServer;
class DNSSDService;
class WiFiTransferAuth;

namespace WiFiTransfer {

// The user default holding the port; 8080 when unset or out of range.
inline constexpr const char* kPortKey = "WiFiTransferPort";
inline constexpr uint16_t kDefaultPort = 8080;
uint16_t port();

// The panel's details: "http://A[:PORT]" and/or "http://H.local[:PORT]" (".local" added when
// missing), with an empty line between them when both exist; ":PORT" is left out for port 80.
// nullopt when neither an address nor a host name is known (the panel shows the error then).
std::optional<std::string> addressDetails(const std::optional<std::string>& address,
                                          const std::optional<std::string>& hostName, uint16_t port);

// The idle-timer switch of the application: disabled keeps the screensaver away (through the
// desktop's screensaver service where one runs) until it is enabled again.
void setIdleTimerDisabled(bool disabled);

}  // namespace WiFiTransfer

// One running transfer: the library's pages on the HTTP server, published by DNS-SD as "_http._tcp"
// under the machine's name, behind the passcode gate it was handed. Stopping (stop(), destruction,
// or stopAll() when the application ends) closes the listening socket and withdraws the publication;
// the gate lives on for the next server it is handed to.
//
// Main thread only; requests are answered on the server's threads.
class WiFiTransferServer {
 public:
  // A running server on `port` whose requests pass `gate` (the program's one gate, so that closing
  // and opening the transfer starts no guessing afresh), or null with the reason in `error` (e.g. the
  // port is taken or needs privileges).
  static std::shared_ptr<WiFiTransferServer> start(uint16_t port, std::shared_ptr<WiFiTransferAuth> gate,
                                                   std::string* error);
  ~WiFiTransferServer();
  void stop();
  bool isRunning() const;
  uint16_t port() const { return port_; }
  bool isPublished() const;
  // Stops every server still running (the application is ending).
  static void stopAll();

 private:
  explicit WiFiTransferServer(std::shared_ptr<WiFiTransferAuth> gate);
  std::shared_ptr<WiFiTransferAuth> auth_;  // kept while the server's threads may use it
  std::unique_ptr<HTTPServer> server_;
  std::unique_ptr<DNSSDService> publication_;
  uint16_t port_ = 0;
};
