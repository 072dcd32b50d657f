#pragma once
// A program of the project run as a separate process for a test, its stderr read by the test.
// Every wait has a real-time watchdog; the process is killed if the test ends before it.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Seconds a wait gives a program by default before it counts as hung: a sanitizer build on a
// loaded machine starts and answers many times slower than a plain one, and a watchdog costs
// nothing until something hangs.
constexpr double kWatchdog = 60;

class Program {
 public:
  // Runs `path` with `arguments`; the environment is the test's, with `environment` entries set
  // (an empty value removes the variable).
  Program(const std::string& path, const std::vector<std::string>& arguments,
          const std::map<std::string, std::string>& environment);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Reads stderr until a line contains `text` (true) or the watchdog ends the wait (false).
  bool waitForLine(const std::string& text, double seconds = kWatchdog) { return waitForCount(text, 1, seconds); }
  // Reads stderr until `text` occurred `count` times (true) or the watchdog ends the wait (false).
  bool waitForCount(const std::string& text, size_t count, double seconds = kWatchdog);
  void signal(int sig);
  // The wait status once the process ended, or nullopt when the watchdog ran out.
  std::optional<int> waitForExit(double seconds = kWatchdog);
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
  std::optional<int> status_;
};

// Runs a command to its end (searched in PATH) with `environment` set as above; its exit status,
// or nullopt when it could not start or the watchdog ran out. Its stdout goes to `out` when given.
std::optional<int> runCommand(const std::vector<std::string>& command,
                              const std::map<std::string, std::string>& environment, std::string* out = nullptr,
                              double seconds = kWatchdog);

// The programs the build made, the leak-check suppressions and the checkout's README. Only Program.cpp is
// compiled with their paths, so no other test object depends on where the checkout lies (and a clone
// elsewhere reuses the compiler cache).
const char* murmelioBinary();
const char* importBinary();
const char* lsanSuppressions();
const char* readmePath();

}  // namespace testsupport
