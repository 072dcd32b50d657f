#pragma once
// The temporary files the application puts beside the files it replaces (atomic saves, tag writes,
// repairs of takes). Each one is noted in a journal before it exists, and noted again once it was
// renamed into place or removed, so a temporary file is known by the journal, never by its name
// alone: a user's file named like one (an import, a download) is never hidden or removed.
//
// The journal is "Library/TemporaryFiles.journal" in the data home: one line per event, "+PATH"
// when a temporary file is made, "-PATH" when it is done with (a newline or backslash in a path is
// written as "\n" or "\\"). The "+" line reaches the disk before the file is made; a journal that
// cannot be written (no Library folder) leaves the file unrecorded, which only means a killed
// writer's file is not cleaned up. Appends and rewrites hold an exclusive lock on the journal, so
// processes that share the data home can use it at the same time.
//
// Threads: any.
#include <cstddef>
#include <string>
#include <unordered_set>

class TemporaryFiles {
 public:
  // Creates a new file beside `target`, named "." + target's name + ".tmp-XXXXXX" + `suffix`, its
  // name cut (at a character's end) so that it fits the 255 bytes a file name may take. Answers its
  // descriptor (close-on-exec, permissions 0600) and puts its path into `path`; -1 with errno set
  // when it cannot be made.
  static int create(const std::string& target, const std::string& suffix, std::string& path);
  // The temporary file at `path` was renamed into place or removed.
  static void finished(const std::string& path);
  // Removes the temporary file at `path` and notes it as finished.
  static void discard(const std::string& path);

  // The temporary files made and not finished: ones being written now, or left by a writer that
  // was killed.
  static std::unordered_set<std::string> unfinished();
  // Removes the unfinished temporary files that are still regular files and were last changed
  // before this process started (a newer one may belong to a writer still running), and drops from
  // the journal every entry that is done with. Answers how many files were removed.
  static size_t removeStale();
  static std::string journalPath();
};
