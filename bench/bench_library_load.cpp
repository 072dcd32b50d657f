// Library load benchmark at 1,000, 10,000 and 50,000 recordings (WAV takes of 3 s, 50 to a
// folder; the files are sparse, so the fixture costs little disk). For each size, side by side:
//  - `find DIR -printf '%s %T@\n'` over the same tree, as a whole process;
//  - the launch load in this process (every folder listed, every file's kind, size and date read,
//    sorted, the search entries built and queued as one batch);
//  - a minimal walk in this process (one stat per entry relative to the open folder): the floor;
//  - launch-to-loaded as a whole process: this program started again with `--load HOME`, which
//    loads the library and exits at once, and the same on an empty library (the start-up, mostly
//    the dynamic loader mapping the media libraries), with the difference against find;
//  - the search index's worker from the end of the load until idle, after a first launch (empty
//    index: every entry written, its duration read from the WAV header) and after a launch with
//    nothing changed (every entry skipped);
// with the load's ratio to find and each figure per item. Every figure is the median of several
// runs on a warm page cache. Run it on a quiet machine: the cores are shared. An argument N measures
// only the sizes up to N.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "library/RecordsManager.h"
#include "platform/services/CSSearchableIndex.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFilesPerFolder = 50;
constexpr uint32_t kRate = 16000;
constexpr uint32_t kTakeSeconds = 3;

void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v & 0xFFFF));
  put16(s, static_cast<uint16_t>(v >> 16));
}

// The header of a mono 16-bit take of kTakeSeconds; the samples follow as a hole of zeros.
std::string wavHeader(uint32_t dataBytes) {
  std::string s = "RIFF";
  put32(s, 36 + dataBytes);
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, 1);
  put16(s, 1);
  put32(s, kRate);
  put32(s, kRate * 2);
  put16(s, 2);
  put16(s, 16);
  s += "data";
  put32(s, dataBytes);
  return s;
}

bool makeLibrary(const fs::path& documents, int recordings) {
  const uint32_t dataBytes = kRate * 2 * kTakeSeconds;
  const std::string header = wavHeader(dataBytes);
  for (int i = 0; i < recordings; ++i) {
    const fs::path folder = documents / ("Folder " + std::to_string(i / kFilesPerFolder));
    if (i % kFilesPerFolder == 0) fs::create_directories(folder);
    const fs::path file = folder / ("Take " + std::to_string(i % kFilesPerFolder) + ".wav");
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size()) &&
              ::ftruncate(fd, static_cast<off_t>(header.size() + dataBytes)) == 0;
    ::close(fd);
    if (!ok) return false;
  }
  return true;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs `argv` as a process with its output thrown away; the seconds from start to exit, or a
// negative number when it could not run or failed.
double timeProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  const double seconds = secondsSince(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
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

// The floor: a minimal walk in this process, the same listing and one stat per entry relative to
// the open folder, with no nodes made. Returns the number of entries seen.
size_t walk(int parentFd, const char* name) {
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
    if (::fstatat(fd, entry->d_name, &st, 0) != 0) continue;
    ++seen;
    if (S_ISDIR(st.st_mode)) seen += walk(fd, entry->d_name);
  }
  ::closedir(dir);
  return seen;
}

struct Figures {
  int recordings = 0;
  double find = 0, walk = 0, load = 0, startup = 0, launch = 0, indexFirst = 0, indexUnchanged = 0;
};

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
  // The same program on an empty library: the process's start-up (loading its shared libraries).
  const fs::path emptyHome = home / "empty";
  fs::create_directories(emptyHome / "Documents");
  const std::vector<std::string> emptyLaunch = {self, "--load", emptyHome.string(), "--empty"};
  timeProcess(find);  // warms the page cache
  std::vector<double> finds, walks, launches, startups, loads, firsts, unchanged;
  for (int run = 0; run < runs; ++run) {
    finds.push_back(timeProcess(find));
    launches.push_back(timeProcess(launch));
    startups.push_back(timeProcess(emptyLaunch));
    auto start = Clock::now();
    if (walk(AT_FDCWD, documents.c_str()) < static_cast<size_t>(recordings)) return false;
    walks.push_back(secondsSince(start));
  }
  if (*std::min_element(finds.begin(), finds.end()) < 0 || *std::min_element(launches.begin(), launches.end()) < 0 ||
      *std::min_element(startups.begin(), startups.end()) < 0) {
    std::fprintf(stderr, "find or the child load failed\n");
    return false;
  }

  CSSearchableIndex& index = CSSearchableIndex::defaultSearchableIndex();
  for (int run = 0; run < 2 * runs; ++run) {
    const bool first = run < runs;
    if (first) index.deleteAllSearchableItems();  // a first launch finds an empty index
    index.waitUntilIdle();
    store.resetForTesting();
    auto start = Clock::now();
    store.loadRecords();
    loads.push_back(secondsSince(start));
    start = Clock::now();
    index.waitUntilIdle();
    (first ? firsts : unchanged).push_back(secondsSince(start));
  }
  const size_t entries = index.allIdentifiers().size();
  if (entries != static_cast<size_t>(recordings)) {
    std::fprintf(stderr, "the index holds %zu entries for %d recordings\n", entries, recordings);
    return false;
  }
  out = Figures{recordings,       median(finds),    median(walks), median(loads), median(startups),
                median(launches), median(firsts), median(unchanged)};
  store.resetForTesting();
  std::error_code ec;
  fs::remove_all(home, ec);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--load") == 0) return loadOnce(argv[2], argc == 4);
  const std::string self = fs::canonical("/proc/self/exe").string();
  const struct {
    int recordings;
    int runs;
  } sizes[] = {{1000, 7}, {10000, 5}, {50000, 3}};
  // An optional argument caps the sizes measured (a quick look at the smaller ones).
  const long cap = argc >= 2 ? std::strtol(argv[1], nullptr, 10) : 0;
  std::vector<Figures> all;
  for (const auto& size : sizes) {
    if (cap > 0 && size.recordings > cap) break;
    Figures f;
    if (!measure(self, size.recordings, size.runs, f)) return 1;
    all.push_back(f);
  }
  std::printf("Library load (medians; WAV takes of %u s, %d per folder; x = times find)\n", kTakeSeconds,
              kFilesPerFolder);
  std::printf("%7s | %8s | %8s %5s | %8s %5s | %8s %9s %9s %5s | %11s | %11s\n", "items", "find ms", "walk ms",
              "x", "load ms", "x", "start ms", "launch ms", "-start ms", "x", "index 1st", "index same");
  for (const Figures& f : all)
    std::printf("%7d | %8.1f | %8.1f %5.2f | %8.1f %5.2f | %8.1f %9.1f %9.1f %5.2f | %8.1f ms | %8.1f ms\n",
                f.recordings, f.find * 1e3, f.walk * 1e3, f.walk / f.find, f.load * 1e3, f.load / f.find,
                f.startup * 1e3, f.launch * 1e3, (f.launch - f.startup) * 1e3, (f.launch - f.startup) / f.find,
                f.indexFirst * 1e3, f.indexUnchanged * 1e3);
  std::printf("\nper item (us): growth from 1k to 50k should stay flat\n");
  std::printf("%7s | %8s | %8s | %8s | %14s | %11s | %11s\n", "items", "find", "walk", "load", "launch-start",
              "index 1st", "index same");
  for (const Figures& f : all) {
    const double n = f.recordings;
    std::printf("%7d | %8.2f | %8.2f | %8.2f | %14.2f | %11.2f | %11.2f\n", f.recordings, f.find * 1e6 / n,
                f.walk * 1e6 / n, f.load * 1e6 / n, (f.launch - f.startup) * 1e6 / n, f.indexFirst * 1e6 / n,
                f.indexUnchanged * 1e6 / n);
  }
  return 0;
}
