#include "extension/ImportCopier.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Copies all of `in` to `out`: copy_file_range where the kernel can, else read and write.
bool copyData(int in, int out, int& error) {
  bool ranged = true;
  std::vector<char> buffer;
  while (true) {
    if (ranged) {
      ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return true;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        error = errno;
        return false;
      }
      ranged = false;  // nothing was copied by the failed call: go on with plain reads
      buffer.resize(1 << 20);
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
  }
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
  auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    result.message = reason(error);
    return result;
  };
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(out.get(), 0666 & ~mask);
  int error = 0;
  if (!copyData(in.get(), out.get(), error)) return fail(error);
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
