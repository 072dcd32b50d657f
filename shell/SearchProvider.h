#pragma once
// The desktop's search provider: the search-provider interface of the desktop shell
// (org.gnome.Shell.SearchProvider2) on the session bus, answering from the search index. The
// shell finds it through the .ini file installed under share/gnome-shell/search-providers.
//
// - GetInitialResultSet(terms) and GetSubsearchResultSet(previous, terms): the identifiers (the
//   recordings' library keys) of the entries whose title, description or keywords hold every term
//   as a word prefix; a subsearch keeps only results of the previous set.
// - GetResultMetas(ids): id, name (the title), description and a themed icon for each id the index
//   holds; unknown ids are left out.
// - ActivateResult(id, terms, time): brings the window to the front and continues with the key,
//   as a continued activity does (held until the root is entered, then the library home selects
//   the recording). LaunchSearch(terms, time): brings the window to the front.
//
// Threads: start/stop on the main thread; the bus methods run on the bus thread and hand the
// activations to the main queue.
#include <map>
#include <string>
#include <vector>

#include "platform/services/CSSearchableIndex.h"
#include "shell/SessionBus.h"

class SearchProvider {
 public:
  static constexpr const char* kBusName = "org.murmelio.Murmelio.SearchProvider";
  static constexpr const char* kObjectPath = "/org/murmelio/Murmelio/SearchProvider";
  static constexpr const char* kInterface = "org.gnome.Shell.SearchProvider2";

  explicit SearchProvider(CSSearchableIndex& index) : index_(index) {}
  ~SearchProvider() { stop(); }
  SearchProvider(const SearchProvider&) = delete;
  SearchProvider& operator=(const SearchProvider&) = delete;

  // Exports the interface and claims kBusName; false (logged) without a session bus or when
  // another process holds the name.
  bool start();
  void stop();

  // Bus thread (the vtable's handlers).
  std::vector<std::string> search(const std::vector<std::string>& terms);
  std::vector<CSSearchableItem> metas(const std::vector<std::string>& ids);

 private:
  CSSearchableIndex& index_;
  SessionBus bus_;
  // The entries of the last results, by identifier, so the metas need not wait for the index.
  std::map<std::string, CSSearchableItem> lastResults_;
};
