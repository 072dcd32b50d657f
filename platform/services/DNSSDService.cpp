/*
 * Publishes one DNS-SD service through an Avahi client driven by its own threaded poll. The
 * constructor makes the poll and client and starts the poll's thread. Client state changes call
 * publish, which adds the service to an entry group and commits it. Name collisions rename the
 * service and publish again. The destructor stops that thread before freeing anything.
 */
#include "platform/services/DNSSDService.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include "platform/foundation/NSLog.h"

struct DNSSDService::Impl {
  std::string name;
  std::string type;
  uint16_t port = 0;
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;

  // Runs on Avahi's thread (or in avahi_client_new on the caller's, before the thread starts).
  void publish(AvahiClient* c) {
    if (!group) group = avahi_entry_group_new(c, &Impl::groupChanged, this);
    if (!group) return;
    // A group that already holds the service is left alone, so it is never added twice; rename and
    // the client's collision reset empty it, which lets publish add it again.
    if (!avahi_entry_group_is_empty(group)) return;
    int r = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                          name.c_str(), type.c_str(), nullptr, nullptr, port, nullptr);
    // A collision on adding picks an alternative name (rename also resets the group) and retries
    // with it, recursing until the add stops colliding.
    if (r == AVAHI_ERR_COLLISION) {
      rename();
      return publish(c);
    }
    if (r >= 0) r = avahi_entry_group_commit(group);
    if (r < 0) NSLog("DNS-SD: %@ not published: %@", name, std::string(avahi_strerror(r)));
  }

  void rename() {
    char* alternative = avahi_alternative_service_name(name.c_str());
    name = alternative;
    avahi_free(alternative);
    if (group) avahi_entry_group_reset(group);
  }

  static void groupChanged(AvahiEntryGroup* g, AvahiEntryGroupState state, void* data) {
    auto* self = static_cast<Impl*>(data);
    if (state == AVAHI_ENTRY_GROUP_COLLISION) {
      self->rename();
      self->publish(avahi_entry_group_get_client(g));
    }
  }

  static void clientChanged(AvahiClient* c, AvahiClientState state, void* data) {
    auto* self = static_cast<Impl*>(data);
    if (state == AVAHI_CLIENT_S_RUNNING) self->publish(c);
    // Emptying the group here lets publish add it afresh when the client next reaches the running
    // state.
    if (state == AVAHI_CLIENT_S_COLLISION || state == AVAHI_CLIENT_S_REGISTERING) {
      if (self->group) avahi_entry_group_reset(self->group);
    }
  }
};

DNSSDService::DNSSDService(std::string name, std::string type, uint16_t port) : impl_(std::make_unique<Impl>()) {
  impl_->name = name.empty() ? "Murmelio" : std::move(name);
  impl_->type = std::move(type);
  impl_->port = port;
  impl_->poll = avahi_threaded_poll_new();
  int error = 0;
  if (impl_->poll)
    impl_->client = avahi_client_new(avahi_threaded_poll_get(impl_->poll), AvahiClientFlags(0), &Impl::clientChanged,
                                     impl_.get(), &error);
  // Without a client the poll is freed and nulled, so the destructor does nothing and isPublishing
  // reports false.
  if (!impl_->client) {
    NSLog("DNS-SD: no Avahi daemon, the service is not published (%@)", std::string(avahi_strerror(error)));
    if (impl_->poll) avahi_threaded_poll_free(impl_->poll);
    impl_->poll = nullptr;
    return;
  }
  avahi_threaded_poll_start(impl_->poll);
}

DNSSDService::~DNSSDService() {
  if (!impl_->poll) return;
  // Stopping the poll first keeps callbacks from running while the client is freed.
  avahi_threaded_poll_stop(impl_->poll);
  avahi_client_free(impl_->client);  // frees the entry group too
  avahi_threaded_poll_free(impl_->poll);
}

bool DNSSDService::isPublishing() const { return impl_->client != nullptr; }
