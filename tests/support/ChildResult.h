#pragma once
// Runs `work` in a forked child and hands its result back through a pipe: for tests whose work must
// not touch the test process (libpulse, for one, refuses to work in a child forked from a process
// that used it). The result crosses as bytes, so it must be trivially copyable.
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <type_traits>

namespace testsupport {

// The child's result; empty when the child could not be started or did not report a whole one.
template <class Work>
auto resultOfChild(const Work& work) -> std::optional<decltype(work())> {
  using Result = decltype(work());
  static_assert(std::is_trivially_copyable_v<Result>, "the result crosses the pipe as bytes");
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) {
    close(out[0]);
    close(out[1]);
    return std::nullopt;
  }
  if (child == 0) {
    close(out[0]);
    const Result result = work();
    _exit(write(out[1], &result, sizeof result) == ssize_t(sizeof result) ? 0 : 3);
  }
  close(out[1]);
  Result result;
  const ssize_t n = read(out[0], &result, sizeof result);
  close(out[0]);
  waitpid(child, nullptr, 0);
  if (n != ssize_t(sizeof result)) return std::nullopt;
  return result;
}

}  // namespace testsupport
