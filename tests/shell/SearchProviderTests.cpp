// The desktop's search provider, called over a private session bus as the desktop shell calls it:
// results and their descriptions come from the search index, and activating a result brings the
// window up and continues with the recording's key.
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/PlayingCenter.h"
#include "library/RecordsManager.h"
#include "library/Settings.h"
#include "platform/services/CSSearchableIndex.h"
#include "platform/uikit/WindowRaiser.h"
#include "shell/SearchProvider.h"
#include "tests/platform/media/PrivateBus.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/BusService.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
using Metas = std::vector<std::map<std::string, std::string>>;

// A client of the provider on the private bus.
class ProviderClient {
 public:
  // Flushes, closes and releases the client's own connection.
  ~ProviderClient() { sd_bus_flush_close_unref(bus_); }
  // Keeps the connection made by the test support helper; false when none could be made.
  bool connect(const std::string& address) { return (bus_ = testsupport::connectToBus(address)) != nullptr; }

  // Calls `member`; the message is filled by `append`. Null (with the error in lastError) on failure.
  sd_bus_message* call(const char* member, const std::function<int(sd_bus_message*)>& append) {
    sd_bus_message* m = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The destination, path and interface come from the provider's own constants, so the client
    // addresses exactly what the provider registers.
    int r = sd_bus_message_new_method_call(bus_, &m, SearchProvider::kBusName, SearchProvider::kObjectPath,
                                           SearchProvider::kInterface, member);
    // Each step runs only while the one before it succeeded, so r carries the first negative code
    // to the end.
    if (r >= 0) r = append(m);
    // The sd-bus timeout is in microseconds: 5000000 waits five seconds for an answer.
    if (r >= 0) r = sd_bus_call(bus_, m, 5000000, &error, &reply);
    // lastError is set on every call, to empty when the bus gave no message, so an old error never
    // explains a later failure.
    lastError = error.message ? error.message : "";
    sd_bus_error_free(&error);
    // The request is released on every path; a non-null reply belongs to the caller, who must
    // unref it.
    sd_bus_message_unref(m);
    return r >= 0 ? reply : nullptr;
  }

  // Builds the null-terminated char* array that sd_bus_message_append_strv takes, pointing into
  // the strings' own buffers, so `strings` must outlive the call. An empty vector becomes an array
  // holding only the terminator, which goes out as an empty string array.
  static int appendStrings(sd_bus_message* m, const std::vector<std::string>& strings) {
    std::vector<char*> strv;
    for (const auto& s : strings) strv.push_back(const_cast<char*>(s.c_str()));
    strv.push_back(nullptr);
    return sd_bus_message_append_strv(m, strv.data());
  }

  // A failed call and a call with no hits both come back as an empty vector; only lastError tells
  // them apart.
  std::vector<std::string> initial(const std::vector<std::string>& terms) {
    return strings(call("GetInitialResultSet", [&](sd_bus_message* m) { return appendStrings(m, terms); }));
  }
  // GetSubsearchResultSet takes the previous ids first and then the new terms; the second append
  // is skipped when the first fails.
  std::vector<std::string> subsearch(const std::vector<std::string>& previous, const std::vector<std::string>& terms) {
    return strings(call("GetSubsearchResultSet", [&](sd_bus_message* m) {
      int r = appendStrings(m, previous);
      return r < 0 ? r : appendStrings(m, terms);
    }));
  }
  // Reads the reply as an array of dictionaries, one per id the provider knew, each flattened into
  // a map from key to string.
  Metas metas(const std::vector<std::string>& ids) {
    Metas out;
    sd_bus_message* reply = call("GetResultMetas", [&](sd_bus_message* m) { return appendStrings(m, ids); });
    if (!reply) return out;
    if (sd_bus_message_enter_container(reply, 'a', "a{sv}") >= 0) {
      while (sd_bus_message_enter_container(reply, 'a', "{sv}") > 0) {
        std::map<std::string, std::string> meta;
        // Walks the dictionary entries; each is a string key followed by a variant.
        while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
          const char* key = nullptr;
          const char* value = nullptr;
          sd_bus_message_read(reply, "s", &key);
          // Only string variants are read. Any other variant is skipped whole, so the parse stays
          // aligned and the key is still recorded, as "<not a string>".
          if (sd_bus_message_enter_container(reply, 'v', "s") > 0) {
            sd_bus_message_read(reply, "s", &value);
            sd_bus_message_exit_container(reply);
          } else {
            sd_bus_message_skip(reply, "v");
          }
          // An entry whose key could not be read is dropped.
          if (key) meta[key] = value ? value : "<not a string>";
          sd_bus_message_exit_container(reply);
        }
        sd_bus_message_exit_container(reply);
        out.push_back(meta);
      }
    }
    sd_bus_message_unref(reply);
    return out;
  }
  // ActivateResult carries the result id, the search terms and a timestamp, sent here as 0.
  bool activate(const std::string& id) {
    sd_bus_message* reply = call("ActivateResult", [&](sd_bus_message* m) {
      int r = sd_bus_message_append(m, "s", id.c_str());
      if (r >= 0) r = appendStrings(m, {"meet"});
      return r < 0 ? r : sd_bus_message_append(m, "u", uint32_t(0));
    });
    // Only whether a reply came back matters; the pointer is compared after release and never
    // read.
    sd_bus_message_unref(reply);
    return reply != nullptr;
  }
  // LaunchSearch carries only the terms and a timestamp, with no result id.
  bool launchSearch() {
    sd_bus_message* reply = call("LaunchSearch", [&](sd_bus_message* m) {
      int r = appendStrings(m, {"meet"});
      return r < 0 ? r : sd_bus_message_append(m, "u", uint32_t(0));
    });
    sd_bus_message_unref(reply);
    return reply != nullptr;
  }

  // Message from the most recent call, empty when that call gave none.
  std::string lastError;

 private:
  // Reads one string array and frees each copied string and the array itself. It also releases the
  // reply, so passing a reply in hands it over; a null reply gives an empty vector.
  static std::vector<std::string> strings(sd_bus_message* reply) {
    std::vector<std::string> out;
    if (!reply) return out;
    char** strv = nullptr;
    if (sd_bus_message_read_strv(reply, &strv) >= 0) {
      for (char** s = strv; s && *s; ++s) {
        out.emplace_back(*s);
        std::free(*s);
      }
      std::free(strv);
    }
    sd_bus_message_unref(reply);
    return out;
  }

  sd_bus* bus_ = nullptr;
};

}  // namespace

TEST_F(ShellTest, TheDesktopSearchProviderAnswersFromTheIndexAndContinuesWithTheKey) {
  // Without a dbus-daemon the test is skipped rather than failed.
  const std::string daemon = testbus::findDbusDaemon();
  if (daemon.empty()) SKIP_WITHOUT_SERVICE() << "no dbus-daemon: the search provider is not tested";
  testbus::PrivateBus bus;
  std::string why;
  ASSERT_TRUE(bus.start(daemon, &why)) << why;
  // Exporting the private bus as the session bus makes any code that connects to the session bus
  // land on this daemon.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

  Settings::shared().setThemeDidPrompt(true);
  const fs::path documents = RecordsManager::shared().documentRoot();
  // The three recordings are written before launch so the library finds them. Two titles share
  // "Meeting", so one prefix term can match two results.
  testsupport::writeFile(documents / "Meeting with Ana.wav", testsupport::silentWav(8000, 800));
  testsupport::writeFile(documents / "Meeting notes.wav", testsupport::silentWav(8000, 800));
  testsupport::writeFile(documents / "Shopping list.wav", testsupport::silentWav(8000, 800));
  launchToRoot();
  auto& index = CSSearchableIndex::defaultSearchableIndex();
  // Identifiers are read only after indexing has finished.
  index.waitUntilIdle();
  std::map<std::string, std::string> keys;  // title -> key
  // The test learns each index key from its title instead of assuming how keys are formed.
  for (const std::string& id : index.allIdentifiers())
    if (auto item = index.itemWithIdentifier(id)) keys[item->attributeSet.title] = id;
  ASSERT_EQ(keys.size(), 3u);
  const std::string ana = keys["Meeting with Ana"], notes = keys["Meeting notes"], shopping = keys["Shopping list"];
  // operator[] inserts an empty string for a missing title, so an empty key here means that title
  // was never indexed.
  ASSERT_FALSE(ana.empty() || notes.empty() || shopping.empty()) << testing::PrintToString(keys);

  SearchProvider provider(index);
  ASSERT_TRUE(provider.start());
  SearchProvider second(index);
  // The second provider on the same index must fail to start, because the first already holds the
  // bus name.
  EXPECT_FALSE(second.start()) << "one process answers the desktop's searches";
  ProviderClient client;
  ASSERT_TRUE(client.connect(bus.address()));

  struct Case {
    std::vector<std::string> terms;
    std::vector<std::string> ids;
  };
  // Each case fixes both the ids and their order. "meet" matches two titles, with notes first;
  // "MEETING" shows matching ignores case; two terms must both match, which leaves only ana;
  // "shop" is a prefix. A term with no match, terms made only of a quote and an asterisk, and no
  // terms at all each give an empty list.
  const Case cases[] = {
      {{"meet"}, {notes, ana}},
      {{"MEETING", "ana"}, {ana}},
      {{"shop"}, {shopping}},
      {{"nothing"}, {}},
      {{"\"", "*"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.terms));
    // lastError is printed so a failed call can be told from an empty answer.
    EXPECT_EQ(client.initial(c.terms), c.ids) << client.lastError;
  }
  // A subsearch narrows the previous results, never adds to them.
  EXPECT_EQ(client.subsearch({notes, ana}, {"meeting", "a"}), std::vector<std::string>{ana});
  // "list" would match the shopping title, but that id was not among the previous results, so
  // nothing comes back.
  EXPECT_EQ(client.subsearch({ana}, {"list"}), std::vector<std::string>{});
  EXPECT_EQ(client.subsearch({notes}, {"me"}), std::vector<std::string>{notes});

  // The unknown key sits between two real ones; the reply keeps the request's order (shopping,
  // then ana) and leaves the unknown one out.
  const Metas metas = client.metas({shopping, "no such key", ana});
  ASSERT_EQ(metas.size(), 2u) << "unknown ids are left out";
  EXPECT_EQ(metas[0].at("id"), shopping);
  EXPECT_EQ(metas[0].at("name"), "Shopping list");
  EXPECT_EQ(metas[0].at("description"), index.itemWithIdentifier(shopping)->attributeSet.contentDescription);
  EXPECT_EQ(metas[0].at("gicon"), "audio-x-generic");
  EXPECT_EQ(metas[1].at("name"), "Meeting with Ana");

  // Activating a result brings the window up and selects the recording (which plays it).
  ASSERT_EQ(WindowRaiser::raiseCount(), 0);
  ASSERT_TRUE(client.activate(notes)) << client.lastError;
  // Activation acts through the main loop, so the loop runs until the player has an item.
  testsupport::runMainUntil([] { return PlayingCenter::shared()->currentItem() != nullptr; });
  EXPECT_EQ(WindowRaiser::raiseCount(), 1);
  ASSERT_TRUE(PlayingCenter::shared()->currentItem());
  EXPECT_EQ(PlayingCenter::shared()->currentItem()->key(), notes);

  ASSERT_TRUE(client.launchSearch()) << client.lastError;
  // LaunchSearch only raises the window again, which takes the count to 2.
  testsupport::runMainUntil([] { return WindowRaiser::raiseCount() == 2; });
  EXPECT_EQ(WindowRaiser::raiseCount(), 2);

  provider.stop();
  PlayingCenter::shared()->stop();
  // Once the provider has stopped, its bus name is gone, so the call fails and yields an empty
  // list.
  EXPECT_TRUE(client.initial({"meet"}).empty()) << "the name went with the provider";
  // Later tests in the same process do not inherit this bus's address.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// Each required line is searched with its newline, so it must end exactly there: a line with
// anything after the value does not match. The bus name and object path are built from the
// provider's own constants, so the description file and the code must agree.
TEST(SearchProvider, ItsDesktopDescriptionNamesThisProvider) {
  const std::string text =
      testsupport::readFile(fs::path(MURMELIO_TEST_SCRIPTS) / "../../resources/desktop/murmelio-search-provider.ini");
  for (const std::string& line : {std::string("[Shell Search Provider]"), std::string("DesktopId=murmelio.desktop"),
                                  "BusName=" + std::string(SearchProvider::kBusName),
                                  "ObjectPath=" + std::string(SearchProvider::kObjectPath), std::string("Version=2")})
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << line;
}
