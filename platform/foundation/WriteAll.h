#pragma once
// Writes all of `bytes` to the descriptor at its offset, again after a short write or an interrupted
// one; false (errno set) on the first real failure.
#include <errno.h>
#include <unistd.h>

#include <string_view>

inline bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}
