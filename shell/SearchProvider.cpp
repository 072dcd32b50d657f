/*
 * Serves the desktop shell's search requests over sd-bus. start exports a table of five methods
 * with this provider as user data and claims the bus name; each handler casts that data back to
 * the provider. A search joins the terms into one query, asks the index and caches the returned
 * items by identifier in lastResults_. metas reads that cache first and falls back to the index.
 * Activation and launch only queue work on the main run loop, so the bus thread replies at once.
 */
#include "shell/SearchProvider.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/WindowRaiser.h"
#include "shell/AppDelegate.h"

namespace {

constexpr const char* kIcon = "audio-x-generic";

// sd_bus_message_read_strv allocates the array and each string, so both are freed once copied. On
// failure the result is negative and an empty vector comes back.
std::vector<std::string> readStrings(sd_bus_message* m, int* result) {
  std::vector<std::string> out;
  char** strv = nullptr;
  *result = sd_bus_message_read_strv(m, &strv);
  if (*result < 0) return out;
  for (char** s = strv; s && *s; ++s) {
    out.emplace_back(*s);
    std::free(*s);
  }
  std::free(strv);
  return out;
}

int replyStrings(sd_bus_message* m, const std::vector<std::string>& strings) {
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(m, &reply);
  std::vector<char*> strv;
  // The pointers borrow the strings' buffers, which outlive the append. The trailing null ends the
  // array for sd_bus_message_append_strv.
  for (const std::string& s : strings) strv.push_back(const_cast<char*>(s.c_str()));
  strv.push_back(nullptr);
  if (r >= 0) r = sd_bus_message_append_strv(reply, strv.data());
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  // The reply is released on every path, including when creating or sending it failed.
  sd_bus_message_unref(reply);
  return r;
}

SearchProvider* providerOf(void* data) { return static_cast<SearchProvider*>(data); }

int onInitial(sd_bus_message* m, void* data, sd_bus_error*) {
  int r = 0;
  const auto terms = readStrings(m, &r);
  if (r < 0) return r;
  return replyStrings(m, providerOf(data)->search(terms));
}

int onSubsearch(sd_bus_message* m, void* data, sd_bus_error*) {
  int r = 0;
  const auto previous = readStrings(m, &r);
  if (r < 0) return r;
  const auto terms = readStrings(m, &r);
  if (r < 0) return r;
  // Example: a previous set {a, b, c} and a new search returning [c, d, a] give [c, a], keeping
  // the new search's order.
  const std::set<std::string> before(previous.begin(), previous.end());
  std::vector<std::string> results;
  // The search still refills lastResults_ with every new hit, including the ones left out here.
  for (std::string& id : providerOf(data)->search(terms))
    if (before.count(id)) results.push_back(std::move(id));
  return replyStrings(m, results);
}

int onMetas(sd_bus_message* m, void* data, sd_bus_error*) {
  int r = 0;
  const auto ids = readStrings(m, &r);
  if (r < 0) return r;
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(m, &reply);
  // The outer container is the aa{sv} array, with one a{sv} dictionary per item. After the first
  // error the remaining steps are skipped, though the loop keeps iterating.
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "a{sv}");
  for (const CSSearchableItem& item : providerOf(data)->metas(ids)) {
    const auto& a = item.attributeSet;
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "id", "s", item.uniqueIdentifier.c_str());
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "name", "s", a.title.c_str());
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "description", "s", a.contentDescription.c_str());
    // Every result carries the same themed icon name.
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "gicon", "s", kIcon);
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int onActivate(sd_bus_message* m, void*, sd_bus_error*) {
  const char* id = nullptr;
  int r = sd_bus_message_read(m, "s", &id);
  if (r < 0) return r;
  // The id points into the message, so it is copied before the message is gone; a null id becomes
  // an empty key.
  const std::string key = id ? id : "";
  RunLoop::main().async([key] {
    WindowRaiser::raise();
    if (auto delegate = AppDelegate::shared()) delegate->continueUserActivity(key);
  });
  // The reply goes out before the queued main-loop work has run.
  return sd_bus_reply_method_return(m, "");
}

int onLaunchSearch(sd_bus_message* m, void*, sd_bus_error*) {
  RunLoop::main().async([] { WindowRaiser::raise(); });
  return sd_bus_reply_method_return(m, "");
}

// The second and third strings give each method's argument and reply signatures. ActivateResult
// reads only its string id; the term list and number are ignored. SD_BUS_VTABLE_UNPRIVILEGED lets
// unprivileged callers invoke the methods.
const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetInitialResultSet", "as", "as", onInitial, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSubsearchResultSet", "asas", "as", onSubsearch, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetResultMetas", "as", "aa{sv}", onMetas, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ActivateResult", "sasu", "", onActivate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("LaunchSearch", "asu", "", onLaunchSearch, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

bool SearchProvider::start() {
  return bus_.start([this](sd_bus* bus) {
    // this becomes the user data of every handler, so the provider must stay alive while the
    // object is exported; the destructor stops the bus.
    int r = sd_bus_add_object_vtable(bus, nullptr, kObjectPath, kInterface, kVtable, this);
    if (r >= 0) r = sd_bus_request_name(bus, kBusName, 0);
    // The name conflict is only logged; r is still returned as it is.
    if (r == -EEXIST) NSLog("Another process answers the desktop's searches");
    return r;
  });
}

void SearchProvider::stop() { bus_.stop(); }

std::vector<std::string> SearchProvider::search(const std::vector<std::string>& terms) {
  std::string text;
  // The terms are joined with single spaces: ["foo", "bar"] becomes "foo bar".
  for (const std::string& term : terms) text += (text.empty() ? "" : " ") + term;
  std::vector<std::string> ids;
  // Cleared on every search, so the cache holds only the latest result set; for a duplicate id,
  // emplace keeps the first item.
  lastResults_.clear();
  for (CSSearchableItem& item : index_.search(text)) {
    ids.push_back(item.uniqueIdentifier);
    lastResults_.emplace(item.uniqueIdentifier, std::move(item));
  }
  return ids;
}

std::vector<CSSearchableItem> SearchProvider::metas(const std::vector<std::string>& ids) {
  std::vector<CSSearchableItem> out;
  // The output follows the order of ids, and ids found neither in the cache nor in the index are
  // left out.
  for (const std::string& id : ids) {
    auto found = lastResults_.find(id);
    if (found != lastResults_.end()) {
      out.push_back(found->second);
    } else if (auto item = index_.itemWithIdentifier(id)) {
      out.push_back(std::move(*item));
    }
  }
  return out;
}
