/*
 * Wraps one atomic descriptor: create opens a new file exclusively, write pushes whole buffers
 * with raw write calls, and close swaps the descriptor out so it is closed only once.
 */
#include "audio/RecordingFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

int RecordingFile::create(const std::string& path) {
  close();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  flock(fd, LOCK_EX | LOCK_NB);  // the take's lock: the repair of unfinished takes leaves it alone
  fd_.store(fd);
  return 0;
}

int RecordingFile::write(const void* data, size_t size) {
  int fd = fd_.load();
  if (fd < 0) return EBADF;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that returns zero bytes would loop forever, so it is reported as EIO.
    if (n == 0) return EIO;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int RecordingFile::close() {
  // A second close, from the crash hook or the destructor, reads -1 and returns 0.
  int fd = fd_.exchange(-1);
  if (fd < 0) return 0;
  return ::close(fd) == 0 ? 0 : errno;
}
