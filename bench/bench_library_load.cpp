// Library load benchmark at 1,000, 10,000 and 50,000 recordings (WAV takes of 3 s, 50 to a folder; the
// files are sparse, so the fixture costs little disk). Every figure is CPU time (user + system), the
// median of repetitions interleaved in alternating order on a warm page cache, so that the load of a
// shared machine weighs on both sides of a ratio alike. Two pairs, each comparing like with like:
//  - in this process: the launch load (RecordsManager::loadRecords: every folder listed, every file's
//    kind, size and date read and its status-change time checked for the repair of unfinished takes,
//    sorted, the search entries built and queued as one batch; CPU of the calling thread) against `find DIR -printf '%s %T@\n'` done in this process (the same walk find
//    makes: each folder opened and read, one stat per entry, the line formatted and written to
//    /dev/null; CPU of the calling thread);
//  - as whole processes, start-up included on both sides: this program started with `--load HOME`
//    (loads the library and exits without waiting for the search index) against the `find` process
//    (CPU of the child from wait4). The same child on an empty library is printed beside it: the
//    start-up of a process linked with the media libraries.
// A true first launch, as whole processes on pages that are not cached: before each run every file
// of the home is written back and dropped from the page cache (posix_fadvise DONTNEED, file by
// file; never the machine's caches) and the search index and the record of the last check for
// unfinished takes are removed, as before a library's first launch; ours = this program started
// with `--first-launch HOME N` (load, index until idle: every entry written, its duration read from
// the file's header; exit), anchor = `find DOCUMENTS -type f -exec head -q -c 64 {} +` (the same walk
// reading the first bytes of every file). Wall and CPU, and ours per item.
// Besides: the search index's worker after the load in this process on a launch with nothing
// changed (every entry skipped); and the peak resident memory (ru_maxrss from wait4) of a first
// launch at the largest size, for the library and index code alone (this program with
// `--first-launch HOME`: load, index until idle, exit) and, where it was built beside, for the real
// program (`murmelio --headless` until its index holds every recording, then SIGTERM), with its
// resident memory sampled while it indexes.
// An argument N measures only the sizes up to N.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/SparseLibrary.h"
#include "library/RecordsManager.h"
#include "platform/services/CSSearchableIndex.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using sparselibrary::kFilesPerFolder;
using sparselibrary::kTakeSeconds;
using sparselibrary::makeLibrary;

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }
double cpuOf(const rusage& u) { return seconds(u.ru_utime) + seconds(u.ru_stime); }
double cpu(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return cpuOf(u);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Starts `argv` with its output thrown away and the given extra environment; the child's pid, or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStrings = env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = name == "XDG_RUNTIME_DIR";  // the real program's instance socket goes in its home
    for (const std::string& mine : env) replaced = replaced || mine.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) envStrings.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Runs `argv` to its end; the child's rusage, or false when it could not run or failed.
bool runProcess(const std::vector<std::string>& argv, rusage& usage) {
  const pid_t pid = spawn(argv);
  if (pid < 0) return false;
  int status = 0;
  if (::wait4(pid, &status, 0, &usage) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The child of the whole-process figure: loads the library of `home` and leaves at once, without
// waiting for the search index's worker.
int loadOnce(const char* home, bool empty) {
  setenv("MURMELIO_HOME", home, 1);
  unsetenv("MURMELIO_CLOUD_DIR");
  RecordsManager::shared().loadRecords();
  const size_t n = RecordsManager::shared().generateTimelineRecords().size();
  std::printf("%zu\n", n);
  std::fflush(stdout);
  _exit(n > 0 || empty ? 0 : 1);
}

// The child of the first-launch and memory figures: a first launch of the library and index code
// (the index file and the repair check's record are removed first, so every take is looked at by
// both), run until the index holds every recording.
int firstLaunch(const char* home, long recordings) {
  setenv("MURMELIO_HOME", home, 1);
  unsetenv("MURMELIO_CLOUD_DIR");
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"})
    fs::remove(RecordsManager::shared().libraryRoot() + "/SearchIndex.sqlite" + suffix, ec);
  fs::remove(RecordsManager::shared().libraryRoot() + "/RepairCheck", ec);
  RecordsManager::shared().loadRecords();
  CSSearchableIndex& index = CSSearchableIndex::defaultSearchableIndex();
  index.waitUntilIdle();
  const size_t entries = index.allIdentifiers().size();
  _exit(entries == static_cast<size_t>(recordings) ? 0 : 1);
}

// `find DIR -printf '%s %T@\n'` in this process: the walk find makes (one stat per entry relative to
// the open folder), each entry's line formatted and written. Returns the number of entries seen.
size_t findInProcess(int parentFd, const char* name, FILE* out) {
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return 0;
  }
  size_t seen = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::fprintf(out, "%lld %lld.%09ld\n", static_cast<long long>(st.st_size),
                 static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
    ++seen;
    if (S_ISDIR(st.st_mode)) seen += findInProcess(fd, entry->d_name, out);
  }
  ::closedir(dir);
  return seen;
}

struct Figures {
  int recordings = 0;
  double findInProcess = 0, load = 0;        // in this process, CPU of the calling thread
  double findProcess = 0, loadProcess = 0;  // whole processes, CPU from wait4
  double startProcess = 0;                  // the load child on an empty library
  double indexUnchanged = 0;                // in this process, CPU until the index is idle
  // True first launches on evicted pages, whole processes: ours and the reading walk's wall and CPU.
  double firstWall = 0, firstCpu = 0, readWall = 0, readCpu = 0;
};

// Writes back and drops from the page cache every regular file below `root`, file by file.
void evictPages(const fs::path& root) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
    if (ec || !it->is_regular_file(ec)) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// Runs `argv` to its end; its wall seconds, and its rusage in `usage`; negative when it failed.
double timedProcess(const std::vector<std::string>& argv, rusage& usage) {
  const auto start = Clock::now();
  if (!runProcess(argv, usage)) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

bool measure(const std::string& self, int recordings, int runs, Figures& out) {
  char tmpl[] = "/tmp/murmelio-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  const fs::path home = tmpl;
  setenv("MURMELIO_HOME", home.c_str(), 1);
  unsetenv("MURMELIO_CLOUD_DIR");
  RecordsManager& store = RecordsManager::shared();
  store.resetForTesting();
  const fs::path documents = store.documentRoot();
  if (!makeLibrary(documents, recordings)) {
    std::fprintf(stderr, "cannot write the library in %s\n", home.c_str());
    return false;
  }
  const std::vector<std::string> find = {"find", documents.string(), "-printf", "%s %T@\\n"};
  const std::vector<std::string> launch = {self, "--load", home.string()};
  const fs::path emptyHome = home / "empty";
  fs::create_directories(emptyHome / "Documents");
  const std::vector<std::string> emptyLaunch = {self, "--load", emptyHome.string(), "--empty"};
  FILE* devNull = std::fopen("/dev/null", "w");
  if (!devNull) return false;
  CSSearchableIndex& index = CSSearchableIndex::defaultSearchableIndex();
  rusage usage{};
  runProcess(find, usage);  // warms the page cache
  std::vector<double> finds, loads, findProcesses, loadProcesses, startProcesses, unchanged;
  bool ok = true;
  // One step of a repetition; steps run in alternating order from one repetition to the next.
  const auto step = [&](int which, int run) {
    switch (which) {
      case 0: {
        const double start = cpu(RUSAGE_THREAD);
        ok = ok && findInProcess(AT_FDCWD, documents.c_str(), devNull) >= static_cast<size_t>(recordings);
        finds.push_back(cpu(RUSAGE_THREAD) - start);
        break;
      }
      case 1: {
        // An index with nothing to change (the first repetition fills it).
        index.waitUntilIdle();
        store.resetForTesting();
        double start = cpu(RUSAGE_THREAD);
        store.loadRecords();
        loads.push_back(cpu(RUSAGE_THREAD) - start);
        start = cpu(RUSAGE_SELF);
        index.waitUntilIdle();
        if (run > 0) unchanged.push_back(cpu(RUSAGE_SELF) - start);
        break;
      }
      case 2:
        ok = ok && runProcess(find, usage);
        findProcesses.push_back(cpuOf(usage));
        break;
      case 3:
        ok = ok && runProcess(launch, usage);
        loadProcesses.push_back(cpuOf(usage));
        break;
      case 4:
        ok = ok && runProcess(emptyLaunch, usage);
        startProcesses.push_back(cpuOf(usage));
        break;
    }
  };
  for (int run = 0; run < runs && ok; ++run)
    for (int i = 0; i < 5; ++i) step(run % 2 ? 4 - i : i, run);
  std::fclose(devNull);
  // True first launches against the reading walk, both on evicted pages, in alternating order. The
  // index this process filled is closed first: the child writes its own.
  index.waitUntilIdle();
  store.resetForTesting();
  const std::vector<std::string> firstLaunch = {self, "--first-launch", home.string(), std::to_string(recordings)};
  const std::vector<std::string> readWalk = {"find", documents.string(), "-type", "f", "-exec", "head", "-q", "-c",
                                             "64", "--", "{}", "+"};
  std::vector<double> firstWalls, firstCpus, readWalls, readCpus;
  const int firstRuns = std::min(runs, 3);
  for (int run = 0; run < firstRuns && ok; ++run) {
    for (int i = 0; i < 2 && ok; ++i) {
      const bool ours = (run + i) % 2 == 0;
      evictPages(home);
      const double wall = timedProcess(ours ? firstLaunch : readWalk, usage);
      ok = wall >= 0;
      (ours ? firstWalls : readWalls).push_back(wall);
      (ours ? firstCpus : readCpus).push_back(cpuOf(usage));
    }
  }
  if (!ok) {
    std::fprintf(stderr, "find, the walk or a child load failed at %d recordings\n", recordings);
    return false;
  }
  out = Figures{recordings,           median(finds),     median(loads),         median(findProcesses),
                median(loadProcesses), median(startProcesses), median(unchanged), median(firstWalls),
                median(firstCpus),    median(readWalls),  median(readCpus)};
  store.resetForTesting();
  std::error_code ec;
  fs::remove_all(home, ec);
  return true;
}

long vmRSSKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// The real program's first launch over `home`: started headless, its resident memory sampled every
// second until its search index holds `recordings` entries, then ended with SIGTERM. Prints the
// samples and the peak; false when it could not be run or did not finish indexing in time.
bool programFirstLaunch(const std::string& program, const fs::path& home, int recordings) {
  const pid_t pid = spawn({program, "--headless"}, {"MURMELIO_HOME=" + home.string()});
  if (pid < 0) return false;
  CSSearchableIndex index(home / "Library" / "SearchIndex.sqlite");
  std::vector<long> samples;
  const auto start = Clock::now();
  size_t entries = 0;
  int status = 0;
  bool exited = false;
  while (Clock::now() - start < std::chrono::minutes(10)) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    samples.push_back(vmRSSKilobytes(pid));
    if (fs::exists(home / "Library" / "SearchIndex.sqlite")) entries = index.allIdentifiers().size();
    if (entries == static_cast<size_t>(recordings)) break;
  }
  const double indexSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  rusage usage{};
  if (!exited) {
    ::kill(pid, SIGTERM);
    ::wait4(pid, &status, 0, &usage);
  }
  std::printf("\nFirst launch of murmelio --headless over %d recordings (its index held %zu entries after %.0f s):\n",
              recordings, entries, indexSeconds);
  std::printf("  resident MB each second:");
  for (long kb : samples) std::printf(" %.0f", static_cast<double>(kb) / 1024);
  std::printf("\n  peak resident: %.1f MB (ru_maxrss), CPU %.1f s\n", static_cast<double>(usage.ru_maxrss) / 1024,
              cpuOf(usage));
  return !exited && entries == static_cast<size_t>(recordings);
}

// The memory figures of a first launch at `recordings`.
bool measureMemory(const std::string& self, int recordings) {
  char tmpl[] = "/tmp/murmelio-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  const fs::path home = tmpl;
  if (!makeLibrary(home / "Documents", recordings)) return false;
  rusage usage{};
  const bool ok = runProcess({self, "--first-launch", home.string(), std::to_string(recordings)}, usage);
  std::printf("\nFirst launch of the library and index code over %d recordings, until the index is idle:\n",
              recordings);
  std::printf("  peak resident: %.1f MB (ru_maxrss), CPU %.1f s%s\n", static_cast<double>(usage.ru_maxrss) / 1024,
              cpuOf(usage), ok ? "" : " (FAILED)");
  bool programOk = true;
  std::error_code ec;
#ifdef MURMELIO_PROGRAM
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(home / "Library" / ("SearchIndex.sqlite" + std::string(suffix)), ec);
  if (fs::exists(MURMELIO_PROGRAM))
    programOk = programFirstLaunch(MURMELIO_PROGRAM, home, recordings);
  else
    std::printf("\n(%s is not built: the real program's first launch is not measured)\n", MURMELIO_PROGRAM);
#endif
  fs::remove_all(home, ec);
  return ok && programOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--load") == 0) return loadOnce(argv[2], argc == 4);
  if (argc == 4 && std::strcmp(argv[1], "--first-launch") == 0)
    return firstLaunch(argv[2], std::strtol(argv[3], nullptr, 10));
  const std::string self = fs::canonical("/proc/self/exe").string();
  const struct {
    int recordings;
    int runs;
  } sizes[] = {{1000, 9}, {10000, 7}, {50000, 5}};
  // An optional argument caps the sizes measured (a quick look at the smaller ones).
  const long cap = argc >= 2 ? std::strtol(argv[1], nullptr, 10) : 0;
  const std::string loadBefore = loadAverage();
  std::vector<Figures> all;
  for (const auto& size : sizes) {
    if (cap > 0 && size.recordings > cap) break;
    Figures f;
    if (!measure(self, size.recordings, size.runs, f)) return 1;
    all.push_back(f);
  }
  std::printf("Library load: medians of interleaved repetitions; WAV takes of %u s, %d per folder; load average %s "
              "at start, %s at end\n",
              kTakeSeconds, kFilesPerFolder, loadBefore.c_str(), loadAverage().c_str());
  std::printf("in process: CPU ms, ours = the launch load, anchor = find's walk and output done in this process\n");
  std::printf("processes:  CPU ms, ours = `bench_library_load --load` (load, exit), anchor = the `find` process, "
              "start-up included on both sides; start = ours on an empty library\n");
  std::printf("first launch: fresh processes on evicted pages, no search index; ours = `--first-launch` (load, index "
              "until idle, exit), anchor = `find -type f -exec head -q -c 64 {} +`\n\n");
  std::printf("%7s | %8s %8s %6s | %8s %8s %6s %7s | %8s %8s %6s %8s %8s %6s %7s | %9s\n", "items", "ours", "anchor",
              "ratio", "ours", "anchor", "ratio", "start", "wall", "anchor", "ratio", "CPU", "anchor", "ratio",
              "ms/item", "idx same");
  std::printf("%7s | %24s | %32s | %57s | %9s\n", "", "in process (CPU ms)", "whole processes (CPU ms)",
              "first launch, evicted pages (ms)", "CPU ms");
  for (const Figures& f : all)
    std::printf("%7d | %8.1f %8.1f %6.2f | %8.1f %8.1f %6.2f %7.1f | %8.0f %8.0f %6.2f %8.0f %8.0f %6.2f %7.3f | %9.1f\n",
                f.recordings, f.load * 1e3, f.findInProcess * 1e3, f.load / f.findInProcess, f.loadProcess * 1e3,
                f.findProcess * 1e3, f.loadProcess / f.findProcess, f.startProcess * 1e3, f.firstWall * 1e3,
                f.readWall * 1e3, f.firstWall / f.readWall, f.firstCpu * 1e3, f.readCpu * 1e3, f.firstCpu / f.readCpu,
                f.firstWall * 1e3 / f.recordings, f.indexUnchanged * 1e3);
  std::printf("\nper item (us): growth from 1k to 50k should stay flat\n");
  std::printf("%7s | %9s %9s | %9s %9s | %11s %11s\n", "items", "load", "find", "process", "find proc",
              "first wall", "index same");
  for (const Figures& f : all) {
    const double n = f.recordings;
    std::printf("%7d | %9.2f %9.2f | %9.2f %9.2f | %11.2f %11.2f\n", f.recordings, f.load * 1e6 / n,
                f.findInProcess * 1e6 / n, (f.loadProcess - f.startProcess) * 1e6 / n, f.findProcess * 1e6 / n,
                f.firstWall * 1e6 / n, f.indexUnchanged * 1e6 / n);
  }
  std::fflush(stdout);
  if (!all.empty() && !measureMemory(self, all.back().recordings)) return 1;
  return 0;
}
