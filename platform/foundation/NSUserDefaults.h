#pragma once
// The user's settings: one dictionary kept in memory and in the settings file
// (MurmelioPaths::settingsFile(), an XML property list with mode 0600).
//
// Every change is written to the file at once (atomically), so nothing set is lost when the process
// ends; synchronize() retries a save that failed and reports whether the file is up to date.
// A settings file that cannot be read counts as empty (one log line) and is left as it is until the
// next change is saved.
//
// The shared instance follows the data home: when MURMELIO_HOME changes (as it does between tests)
// the next call reads the settings of the new home (registered defaults are dropped then too, as
// in a new process). Registered defaults answer for keys that have no
// stored value; they are never written.
//
// Threads: every member may be called from any thread.
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/FoundationTypes.h"
#include "platform/foundation/PlistValue.h"

class NSUserDefaults {
 public:
  static NSUserDefaults& standardUserDefaults();

  // The stored value, else the registered default, else "none".
  PlistValue objectForKey(const std::string& key);
  // Text values only.
  std::optional<std::string> stringForKey(const std::string& key);
  // Numbers, bools (0/1) and numeric texts convert; anything else is 0.
  NSInteger integerForKey(const std::string& key);
  double doubleForKey(const std::string& key);
  // Bools; numbers other than 0; the texts "YES"/"true" (any case) and non-zero integer texts.
  bool boolForKey(const std::string& key);
  std::optional<PlistArray> arrayForKey(const std::string& key);
  std::optional<PlistDictionary> dictionaryForKey(const std::string& key);
  std::optional<PlistData> dataForKey(const std::string& key);

  // Stores the value and saves; a "none" value removes the key.
  void setObject(const PlistValue& value, const std::string& key);
  void setInteger(NSInteger value, const std::string& key) { setObject(PlistValue(value), key); }
  void setBool(bool value, const std::string& key) { setObject(PlistValue(value), key); }
  void setDouble(double value, const std::string& key) { setObject(PlistValue(value), key); }
  void removeObjectForKey(const std::string& key) { setObject(PlistValue(), key); }

  // Fallback values for keys without a stored value (kept in memory only).
  void registerDefaults(const PlistDictionary& defaults);

  // Saves now whatever is not yet on disk; false (logged) when the file could not be written.
  bool synchronize();

  // Tests: forgets everything held in memory, registered defaults included, as a new process
  // would; the next call reads the settings file again.
  void resetForTesting();

 private:
  NSUserDefaults() = default;
  // Makes sure the settings of the current data home are loaded. Caller holds mutex_.
  void ensureLoadedLocked();
  bool saveLocked();
  PlistValue lookupLocked(const std::string& key);

  std::mutex mutex_;
  std::string path_;  // the settings file the values belong to; empty until loaded
  PlistDictionary values_;
  PlistDictionary registered_;
  bool saved_ = true;
};
