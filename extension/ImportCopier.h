#pragma once
// Copies one file handed in from outside into the group container's "Import" folder.
//
// The data is written under a temporary name in the group container (outside "Import", on the
// same file system) and then renamed into "Import" without replacing anything (RENAME_NOREPLACE),
// under the source's last path component (invalid UTF-8 replaced) made unique ("name", "name 1",
// "name 2", ...). The app,
// which drains "Import", therefore never sees a half-written file, and nothing already in "Import"
// is ever replaced or removed. Only regular files are copied (a symbolic link is followed);
// directories, devices, sockets and pipes are refused.
//
// A source whose bytes change while it is copied gives a copy that may match neither version: it
// is refused and its temporary copy removed. The file is judged through the open descriptor, from
// its state at the open to its state at the end: its size or modification time differ, or the
// bytes copied are not its size at the start; or its change time moved while its link count stayed
// and its path still names it (a rewrite whose modification time was put back). Its path may be
// removed, renamed away or have another file renamed over it meanwhile: that moves the change time
// too and may hide such a rewrite, so the copy is then read back against the file's bytes read
// again through the descriptor and refused when they differ or when the file changed while they
// were read. Unnoticed: a rewrite of the same size within one tick of the file system's clock
// right after the open, and a write through a shared memory mapping into pages already written
// (which sets no time) while the file keeps its names or after its bytes were read again. Reading
// back costs a second read of the file and of its copy, only for a source whose names changed.
//
// Threads: any; two copies may run at once in one or several processes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class ImportCopier {
 public:
  struct Result {
    bool copied = false;
    std::string destination;  // the path in "Import" when copied
    std::string message;      // why the file was refused or the copy failed
  };

  // Copies `source` into `importFolder` (which must exist), staging it in `stagingFolder`.
  static Result copyFileAtPath(const std::string& source, const std::string& importFolder,
                               const std::string& stagingFolder);

  // The reason given for a source that changed during its copy.
  static constexpr const char* kChangedMessage = "the file changed while it was copied";
  // The data goes in steps of at most this many bytes.
  static constexpr size_t kCopyStep = 1 << 20;

  // Tests: runs after the data is complete under its temporary name, before the rename.
  static void setBeforeRenameHookForTesting(std::function<void(const std::string& temporaryPath)> hook);
  // Tests: runs on the copying thread after each step of the data, with the bytes copied so far.
  static void setAfterStepHookForTesting(std::function<void(const std::string& source, uint64_t copied)> hook);
  // Tests: runs on the copying thread after each step of reading a source whose names changed
  // back against its copy, with the bytes compared so far.
  static void setAfterCheckStepHookForTesting(std::function<void(const std::string& source, uint64_t compared)> hook);
};
