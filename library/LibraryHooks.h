#pragma once
// The points at which library nodes call into work that other parts of the application provide:
// reminder side files and their notifications, and search-index entries. Each default does
// nothing (no reminder is ever completed, nothing is indexed); the reminders work and the search
// entries work install their own hooks. Nothing here is the finished behaviour of those parts.
//
// Threads: hooks are called with the library lock held, on the caller's thread; they must not wait
// for the main thread.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSDate.h"

class RecordItem;

class LibraryHooks {
 public:
  virtual ~LibraryHooks() = default;

  // --- Reminders (filled by the reminders work) ---
  // Whether a reminder file counts as completed; may mark the item read.
  virtual bool reminderCompleted(RecordItem&) { return false; }
  virtual void cancelReminder(RecordItem&) {}
  virtual void restoreReminder(RecordItem&) {}
  virtual std::string displayReminerTime(RecordItem&) { return ""; }
  virtual std::optional<std::string> reminderKey(RecordItem&) { return std::nullopt; }
  // Launch clean-up of side files whose sound is gone (runs on its own thread).
  virtual void checkInvalidProperties() {}

  // --- Search entries (filled by the search entries work) ---
  virtual void indexSearchWithItem(RecordItem&) {}
  virtual void deleteSearchWithItem(RecordItem&) {}

  static std::shared_ptr<LibraryHooks> current();
  // Installs `hooks`; null restores the defaults.
  static void setCurrent(std::shared_ptr<LibraryHooks> hooks);
};
