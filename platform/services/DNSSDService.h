#pragma once
// Publishes one service on the local network by DNS-SD through the Avahi daemon ("_http._tcp" on a
// port, under a name). Without a running daemon nothing is published and one line is logged; a
// name already taken on the network is replaced by Avahi's alternative ("Name #2").
//
// Threads: made and destroyed on any one thread; Avahi's own thread does the publishing.
#include <memory>
#include <string>

class DNSSDService {
 public:
  DNSSDService(std::string name, std::string type, uint16_t port);
  ~DNSSDService();
  DNSSDService(const DNSSDService&) = delete;
  DNSSDService& operator=(const DNSSDService&) = delete;

  // False when no Avahi daemon could be reached.
  bool isPublishing() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
