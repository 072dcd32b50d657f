#include "extension/ImportCopier.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "library/Helper.h"
#include "library/LibraryFiles.h"
#include "platform/foundation/PathComponents.h"

namespace {

std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}
std::function<void(const std::string&)>& hook() {
  static std::function<void(const std::string&)> h;
  return h;
}
std::function<void(const std::string&, uint64_t)>& stepHook() {
  static std::function<void(const std::string&, uint64_t)> h;
  return h;
}
std::function<void(const std::string&, uint64_t)>& checkStepHook() {
  static std::function<void(const std::string&, uint64_t)> h;
  return h;
}

std::string reason(int error) { return std::strerror(error); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int closeChecked() {
    int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Copies all of `in` to `out` in steps of ImportCopier::kCopyStep: copy_file_range where the
// kernel can, else read and write. `copied` counts the bytes; `afterStep` (may be empty) runs
// after each step.
bool copyData(int in, int out, uint64_t& copied, int& error,
              const std::function<void(uint64_t)>& afterStep) {
  bool ranged = true;
  std::vector<char> buffer;
  while (true) {
    if (ranged) {
      ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, ImportCopier::kCopyStep, 0);
      if (n > 0) {
        copied += static_cast<uint64_t>(n);
        if (afterStep) afterStep(copied);
        continue;
      }
      if (n == 0) return true;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        error = errno;
        return false;
      }
      ranged = false;  // nothing was copied by the failed call: go on with plain reads
      buffer.resize(ImportCopier::kCopyStep);
    }
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        error = errno;
        return false;
      }
      done += w;
    }
    copied += static_cast<uint64_t>(n);
    if (afterStep) afterStep(copied);
  }
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// What two fstat answers of the file behind one descriptor tell of its bytes. A write sets the
// modification time (and the change time with it). The change time alone also moves when the
// file's names change: removing it, renaming it away or another file over it, or linking it under
// another name leave its bytes as they were, so a change time that moved with the link count, or
// with `source` no longer naming the file, is kRenamed: the bytes may be unchanged, or rewritten
// with their modification time put back, which the names' change hides. Any other moved change
// time is taken for such a rewrite.
enum class Judgement { kUnchanged, kChanged, kRenamed };

Judgement judge(const struct stat& before, const struct stat& after, const std::string& source) {
  if (before.st_size != after.st_size || !sameTime(before.st_mtim, after.st_mtim)) return Judgement::kChanged;
  if (sameTime(before.st_ctim, after.st_ctim)) return Judgement::kUnchanged;
  if (before.st_nlink != after.st_nlink) return Judgement::kRenamed;
  struct stat named {};
  if (::stat(source.c_str(), &named) != 0 || named.st_dev != after.st_dev || named.st_ino != after.st_ino)
    return Judgement::kRenamed;
  return Judgement::kChanged;
}

// Whether two fstat answers of one file show no change at all in between.
bool sameState(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_nlink == b.st_nlink && sameTime(a.st_mtim, b.st_mtim) &&
         sameTime(a.st_ctim, b.st_ctim);
}

// Reads `length` bytes at `offset`, fewer only at the end of the file. Answers the bytes read, or
// -1 with errno set.
ssize_t readAt(int fd, char* data, size_t length, uint64_t offset) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, data + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Compares the first `length` bytes of `copy` with those `in` holds now, in steps of
// ImportCopier::kCopyStep; `afterStep` (may be empty) runs after each step. Answers false with
// `error` set when a read fails; `same` tells the outcome.
bool compareData(int in, int copy, uint64_t length, bool& same, int& error,
                 const std::function<void(uint64_t)>& afterStep) {
  std::vector<char> source(ImportCopier::kCopyStep), copied(ImportCopier::kCopyStep);
  same = false;
  for (uint64_t offset = 0; offset < length;) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(ImportCopier::kCopyStep, length - offset));
    ssize_t a = readAt(in, source.data(), step, offset);
    ssize_t b = a < 0 ? -1 : readAt(copy, copied.data(), step, offset);
    if (a < 0 || b < 0) {
      error = errno;
      return false;
    }
    if (static_cast<size_t>(a) != step || static_cast<size_t>(b) != step ||
        std::memcmp(source.data(), copied.data(), step) != 0)
      return true;
    offset += step;
    if (afterStep) afterStep(offset);
  }
  same = true;
  return true;
}

// Moves the finished temporary file to `destination` unless something exists there. Answers 0 or
// the error (EEXIST when the name was taken meanwhile).
int moveWithoutReplacing(const std::string& temporary, const std::string& destination) {
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: a hard link fails on an existing name just the same.
  if (::link(temporary.c_str(), destination.c_str()) != 0) return errno;
  ::unlink(temporary.c_str());
  return 0;
}

}  // namespace

void ImportCopier::setBeforeRenameHookForTesting(std::function<void(const std::string&)> h) {
  std::lock_guard lock(hookMutex());
  hook() = std::move(h);
}

void ImportCopier::setAfterStepHookForTesting(std::function<void(const std::string&, uint64_t)> h) {
  std::lock_guard lock(hookMutex());
  stepHook() = std::move(h);
}

void ImportCopier::setAfterCheckStepHookForTesting(std::function<void(const std::string&, uint64_t)> h) {
  std::lock_guard lock(hookMutex());
  checkStepHook() = std::move(h);
}

ImportCopier::Result ImportCopier::copyFileAtPath(const std::string& source, const std::string& importFolder,
                                                  const std::string& stagingFolder) {
  Result result;
  struct stat before {};
  if (::stat(source.c_str(), &before) != 0) {
    result.message = reason(errno);
    return result;
  }
  if (!S_ISREG(before.st_mode)) {
    result.message = kindOf(before.st_mode);
    return result;
  }
  // O_NONBLOCK: a pipe put in the file's place since the check must not hang the open.
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat opened {};
  if (in.get() < 0 || ::fstat(in.get(), &opened) != 0) {
    result.message = reason(errno);
    return result;
  }
  if (!S_ISREG(opened.st_mode)) {
    result.message = kindOf(opened.st_mode);
    return result;
  }
  ::fcntl(in.get(), F_SETFL, 0);

  // A name that is not valid UTF-8 would be invisible in the library: its bad bytes are replaced.
  const std::string name = LibraryFiles::validUTF8FileName(PathComponents::lastPathComponent(source));
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    result.message = "no usable file name";
    return result;
  }

  std::string temporary = stagingFolder + "/.import-XXXXXX";
  Fd out(::mkostemp(temporary.data(), O_CLOEXEC));
  if (out.get() < 0) {
    result.message = reason(errno);
    return result;
  }
  auto abandon = [&](std::string message) {
    ::unlink(temporary.c_str());
    result.message = std::move(message);
    return result;
  };
  auto fail = [&](int error) { return abandon(reason(error)); };
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(out.get(), 0666 & ~mask);
  std::function<void(uint64_t)> afterStep, afterCheckStep;
  {
    std::lock_guard lock(hookMutex());
    if (auto h = stepHook()) afterStep = [h, source](uint64_t copied) { h(source, copied); };
    if (auto h = checkStepHook()) afterCheckStep = [h, source](uint64_t compared) { h(source, compared); };
  }
  int error = 0;
  uint64_t copied = 0;
  if (!copyData(in.get(), out.get(), copied, error, afterStep)) return fail(error);
  // A writer that truncated, extended or rewrote the source meanwhile may have left a copy of
  // neither version (the start of one, the end of the other): it is not imported. The file read is
  // judged through its descriptor, which still holds it when its path was removed or replaced.
  struct stat after {};
  if (::fstat(in.get(), &after) != 0) return fail(errno);
  const Judgement judgement = judge(opened, after, source);
  if (judgement == Judgement::kChanged || copied != static_cast<uint64_t>(opened.st_size))
    return abandon(kChangedMessage);
  if (judgement == Judgement::kRenamed) {
    // The names' change may hide a rewrite: the copy must hold what the descriptor reads now, and
    // the file must not change while that is read (a writer may still hold it though its path is
    // gone), so the answer after the reading must match the one before it.
    bool same = false;
    if (!compareData(in.get(), out.get(), copied, same, error, afterCheckStep)) return fail(error);
    struct stat checked {};
    if (::fstat(in.get(), &checked) != 0) return fail(errno);
    if (!same || !sameState(after, checked)) return abandon(kChangedMessage);
  }
  if (::fsync(out.get()) != 0) return fail(errno);
  if (out.closeChecked() != 0) return fail(errno);
  {
    std::lock_guard lock(hookMutex());
    if (hook()) hook()(temporary);
  }

  // Another copy (in this or another process) may take a name between the choice and the
  // rename: the rename then fails with EEXIST and the next free name is tried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string destination = Helper::shared().uniquePath(importFolder + "/" + name);
    int r = moveWithoutReplacing(temporary, destination);
    if (r == 0) {
      result.copied = true;
      result.destination = destination;
      return result;
    }
    if (r != EEXIST) return fail(r);
  }
  return fail(EEXIST);
}
