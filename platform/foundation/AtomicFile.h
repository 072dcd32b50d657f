#pragma once
// Replacing a file's content so that a reader sees either the old or the new content, never a mix
// or an empty file: the bytes go to a temporary file in the same folder, are flushed to disk
// (fsync), and the temporary file is renamed over the target; the folder is synced after the rename.
// A failure at any step removes the temporary file and leaves the previous file untouched. A process
// killed midway leaves its temporary file (".NAME.tmp-XXXXXX") behind; it is noted in the journal
// of TemporaryFiles, whose clean-up removes it at the next start.
//
// Threads: any; two writers of the same path end with one complete version.
#include <sys/types.h>

#include <string>
#include <string_view>

class AtomicFile {
 public:
  // Writes `bytes` to `path` with permission bits `mode`. On failure answers false and puts
  // "<path>: <reason>" into `error` (when given); it logs nothing, the caller does.
  static bool write(const std::string& path, std::string_view bytes, mode_t mode = 0644,
                    std::string* error = nullptr);
  // The whole content of a file; false (with the reason) when it cannot be read.
  static bool read(const std::string& path, std::string& bytes, std::string* error = nullptr);
};
