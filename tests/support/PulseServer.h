#pragma once
// A private sound server that speaks the PulseAudio protocol, for the length of a test: its own
// runtime folder, a null sink "silent" (the default output), a sine source "sine" (the default
// input) and any extra modules. It is PulseAudio's (`pulseaudio -n`) where that starts, else
// PipeWire's (pipewire, wireplumber and pipewire-pulse with configurations of their own), so the
// tests run on the server a desktop has; MURMELIO_TEST_SOUND_SERVER=pulseaudio or pipewire asks for
// one (CI runs the take and playback cases on both). running() is false where no server could start
// (why() says why; tests skip then); restart() ends it as a crash would and starts another of the
// same kind at the same address. Clients reach it through PULSE_SERVER=address(), normally in a
// forked child so the test process keeps its virtual devices.
//
// PipeWire's server gets the modules through pipewire-pulse (pactl load-module): the null sink,
// the pipe source (read all the time, as PulseAudio's) and the loopback. A sine source is a pipe
// source fed by a tone writer of the test's own (PipeWire's test-tone node stops sending once a
// second stream links to it): the source reads its pipe at the server's clock, so the writer,
// blocked on the full pipe, keeps pace and every stream linked to it gets the tone. Nothing of it
// touches the user's devices, session bus or settings: the session manager watches no device, and
// every folder it reads or writes is the server's own.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

inline bool socketAnswers(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

class PulseServer {
 public:
  enum class Kind { PulseAudio, PipeWire };
  enum class Sine { With, Without };  // the sine source "sine", or none (an input of the test's own)

  // `modules` are PulseAudio modules with their arguments, e.g. "module-null-sink sink_name=second".
  explicit PulseServer(const fs::path& folder, std::vector<std::string> modules = {}, Sine sine = Sine::With)
      : socket_((folder / "native").string()), folder_(folder), modules_(std::move(modules)) {
    if (sine == Sine::With) modules_.insert(modules_.begin(), "module-sine-source source_name=sine frequency=440");
    modules_.insert(modules_.begin(), "module-null-sink sink_name=silent");
    const char* asked = std::getenv("MURMELIO_TEST_SOUND_SERVER");
    const std::string wanted = asked ? asked : "";
    if (wanted != "pipewire") {
      kind_ = Kind::PulseAudio;
      launch();
    }
    if (!running_ && wanted != "pulseaudio") {
      const std::string pulseWhy = why_;
      kind_ = Kind::PipeWire;
      launch();
      if (!running_ && !pulseWhy.empty()) why_ = pulseWhy + "; " + why_;
    }
  }
  ~PulseServer() { end(SIGTERM); }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Ends the server with `sig` (SIGKILL: as a crash, leaving its socket file behind) and starts a
  // new one at the same address, with the same modules; running() tells whether it came up.
  void restart(int sig = SIGKILL) {
    end(sig);
    launch();
  }
  bool running() const { return running_; }
  // Whether the server is PipeWire's (pipewire-pulse), whose timing differs from PulseAudio's.
  bool pipeWire() const { return kind_ == Kind::PipeWire; }
  // Why no server runs, for a skip's message.
  std::string why() const { return "no sound server of the test's own could be started here: " + why_; }
  std::string address() const { return "unix:" + socket_; }
  // The process the clients talk to (pulseaudio, or pipewire-pulse): a test stops or kills it.
  pid_t pid() const { return pids_.empty() ? -1 : pids_.back(); }
  // Asks the server to end, as the end of a session would (its socket goes): `pactl exit` for
  // PulseAudio's, SIGTERM for pipewire-pulse (which refuses that request). True once asked.
  bool askToEnd() const { return kind_ == Kind::PulseAudio ? pactl({"exit"}) : kill(pid(), SIGTERM) == 0; }
  // Runs `pactl ARGS...` against this server; true when it succeeded.
  bool pactl(const std::vector<std::string>& args) const { return pactlOutput(args, nullptr); }
  // The same, with what it printed in `out`.
  bool pactlOutput(const std::vector<std::string>& args, std::string* out) const {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<char*> argv{const_cast<char*>("pactl")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string server = "PULSE_SERVER=" + address();
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDERR_FILENO);
      putenv(const_cast<char*>(server.c_str()));
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    if (out) *out = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  void launch() {
    running_ = false;
    why_.clear();
    if (kind_ == Kind::PulseAudio)
      launchPulseAudio();
    else
      launchPipeWire();
    if (!running_) end(SIGKILL);
  }

  void launchPulseAudio() {
    std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                     "--log-target=stderr", "--log-level=error", "-L",
                                     "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1"};
    for (const auto& m : modules_) {
      args.push_back("-L");
      args.push_back(m);
    }
    const pid_t pid = spawn(args, {"HOME=" + folder_.string(), "XDG_RUNTIME_DIR=" + folder_.string(),
                                   "PULSE_RUNTIME_PATH=" + (folder_ / "pulse").string()},
                            "");
    pids_.push_back(pid);
    running_ = waitForSocket(socket_);
    if (!running_) why_ = "pulseaudio did not start (Debian package pulseaudio)";
  }

  void launchPipeWire() {
    std::vector<std::string> pulseModules;
    std::vector<std::pair<std::string, int>> tones;  // a sine source's pipe and frequency
    bool sine = false;  // a source named "sine", the default input
    for (const auto& m : modules_) {
      std::istringstream words(m);
      std::string name, word, source = "sine_input";
      int frequency = 440;
      words >> name;
      if (name != "module-sine-source") {
        pulseModules.push_back(m);
        continue;
      }
      while (words >> word) {
        if (word.rfind("source_name=", 0) == 0) source = word.substr(12);
        if (word.rfind("frequency=", 0) == 0) frequency = std::atoi(word.c_str() + 10);
      }
      sine = sine || source == "sine";
      const std::string fifo = (folder_ / ("tone-" + source)).string();
      if (frequency <= 0 || (mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST)) {
        why_ = "no pipe for the sine source " + source + " in " + folder_.string();
        return;
      }
      tones.emplace_back(fifo, frequency);
      pulseModules.push_back("module-pipe-source source_name=" + source + " file=" + fifo + " format=s16le rate=" +
                             std::to_string(kToneRate) + " channels=1");
    }
    if (!writePipeWireConfig()) {
      why_ = "the PipeWire configuration could not be written in " + folder_.string();
      return;
    }
    const std::string dir = folder_.string();
    const std::vector<std::string> env = {"HOME=" + dir, "XDG_RUNTIME_DIR=" + dir, "PIPEWIRE_RUNTIME_DIR=" + dir,
                                          "XDG_CONFIG_HOME=" + dir + "/config", "XDG_STATE_HOME=" + dir + "/state",
                                          "XDG_DATA_HOME=" + dir + "/data", "XDG_CACHE_HOME=" + dir + "/cache"};
    // The daemon, its session manager, then the PulseAudio protocol's server (pid()). The other two
    // give up at once where the daemon's socket is not there yet, as on a loaded machine.
    pids_.push_back(spawn({"pipewire", "-c", dir + "/pipewire.conf"}, env, dir + "/pipewire.log"));
    if (!waitForSocket(dir + "/pipewire-0")) {
      why_ = "PipeWire's daemon did not start (Debian package pipewire)" + pipeWireLogs();
      return;
    }
    pids_.push_back(spawn({"wireplumber"}, env, dir + "/wireplumber.log"));
    pids_.push_back(spawn({"pipewire-pulse", "-c", dir + "/pipewire-pulse.conf"}, env, dir + "/pipewire-pulse.log"));
    if (!waitForSocket(socket_)) {
      why_ = "PipeWire's pipewire-pulse did not start (Debian packages pipewire, wireplumber, pipewire-pulse)" +
             pipeWireLogs();
      return;
    }
    for (const auto& m : pulseModules) {
      std::vector<std::string> load = {"load-module"};
      std::istringstream words(m);
      for (std::string word; words >> word;) load.push_back(word);
      // PulseAudio's pipe source reads its pipe all the time; PipeWire's only while a stream
      // records it, unless told to, and would hand a new stream what waited in the pipe. The
      // property joins the source's others: a second source_properties would replace the first.
      if (load[1] == "module-pipe-source") {
        const std::string key = "source_properties=", always = "node.always-process=true";
        auto given = std::find_if(load.begin(), load.end(), [&](const std::string& w) { return w.rfind(key, 0) == 0; });
        if (given == load.end())
          load.push_back(key + always);
        else
          *given = key + "'" + given->substr(key.size()) + " " + always + "'";
      }
      if (!pactl(load)) {
        why_ = "pipewire-pulse could not load " + m;
        return;
      }
    }
    for (const auto& [fifo, frequency] : tones) writers_.push_back(spawnToneWriter(fifo, frequency));
    // The defaults a PulseAudio server takes from its first sink and source. They can be set once
    // the session manager runs (it keeps them): the server is ready when it reports them.
    // Ten seconds at most: three processes start, and a loaded machine delays the session manager.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < until;) {
      if (pactlSays({"get-default-sink"}, "silent") && (!sine || pactlSays({"get-default-source"}, "sine"))) {
        running_ = true;
        return;
      }
      if (pactl({"set-default-sink", "silent"}) && sine) pactl({"set-default-source", "sine"});
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why_ = "PipeWire's session manager (wireplumber) did not take the default sink and source" + pipeWireLogs();
  }

  // The daemon's and pipewire-pulse's configurations and the session manager's (no device
  // monitor, no session bus, nodes never suspended), in the server's folder.
  bool writePipeWireConfig() const {
    const std::string rt = "  { name = libpipewire-module-rt flags = [ ifexists nofail ] }\n";
    const std::string spaLibs =
        "context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert support.* = support/libspa-support }\n";
    std::error_code ec;
    fs::create_directories(folder_ / "config/wireplumber/main.lua.d", ec);
    return write(folder_ / "pipewire.conf",
                 "context.properties = { core.daemon = true core.name = pipewire-0 default.clock.rate = 48000 }\n" +
                     spaLibs + "context.modules = [\n" + rt +
                     "  { name = libpipewire-module-protocol-native }\n"
                     "  { name = libpipewire-module-metadata }\n"
                     "  { name = libpipewire-module-spa-node-factory }\n"
                     "  { name = libpipewire-module-client-node }\n"
                     "  { name = libpipewire-module-client-device }\n"
                     "  { name = libpipewire-module-access }\n"
                     "  { name = libpipewire-module-adapter }\n"
                     "  { name = libpipewire-module-link-factory }\n"
                     "  { name = libpipewire-module-session-manager }\n]\n"
                     "context.objects = [\n"
                     "  { factory = spa-node-factory args = { factory.name = support.node.driver node.name = "
                     "Dummy-Driver node.group = pipewire.dummy priority.driver = 20000 } }\n]\n") &&
           write(folder_ / "pipewire-pulse.conf",
                 spaLibs + "context.modules = [\n" + rt +
                     "  { name = libpipewire-module-protocol-native }\n"
                     "  { name = libpipewire-module-client-node }\n"
                     "  { name = libpipewire-module-adapter }\n"
                     "  { name = libpipewire-module-metadata }\n"
                     "  { name = libpipewire-module-protocol-pulse }\n]\n"
                     "pulse.properties = { server.address = [ \"unix:" +
                     socket_ + "\" ] }\n") &&
           write(folder_ / "config/wireplumber/wireplumber.conf",
                 "context.properties = { log.level = 2 wireplumber.script-engine = lua-scripting }\n" + spaLibs +
                     "context.modules = [\n"
                     "  { name = libpipewire-module-protocol-native }\n"
                     "  { name = libpipewire-module-client-node }\n"
                     "  { name = libpipewire-module-client-device }\n"
                     "  { name = libpipewire-module-adapter }\n"
                     "  { name = libpipewire-module-metadata }\n"
                     "  { name = libpipewire-module-session-manager }\n]\n"
                     "wireplumber.components = [\n"
                     "  { name = libwireplumber-module-lua-scripting, type = module }\n"
                     "  { name = main.lua, type = config/lua }\n"
                     "  { name = policy.lua, type = config/lua }\n]\n") &&
           // Takes the place of the packaged file of the same name: no device monitor, no idle
           // suspend, no portal (which needs a session bus).
           write(folder_ / "config/wireplumber/main.lua.d/90-enable-all.lua",
                 "default_access.properties[\"enable-flatpak-portal\"] = false\n"
                 "load_module(\"metadata\")\n"
                 "default_access.enable()\n"
                 "device_defaults.enable()\n"
                 "stream_defaults.enable()\n");
  }

  static bool write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
  }

  // Starts `args` with the test's environment less its session, plus `env`; stderr to `log`
  // (or the test's own when empty). Everything is made before the fork: the child only execs.
  static pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::string& log) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      bool replaced = name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "DBUS_SESSION_BUS_ADDRESS" ||
                      name == "PULSE_SERVER" || name == "PIPEWIRE_REMOTE";
      for (const auto& own : env) replaced = replaced || own.compare(0, name.size() + 1, name + "=") == 0;
      if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      if (!log.empty()) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) dup2(fd, STDERR_FILENO);
      }
      execvpe(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }

  // True once the socket answers (a few hundred milliseconds; 5 s at most); false when a process
  // of the server ended first.
  // What the three processes logged (their errors only), for a start that failed: the folder goes.
  std::string pipeWireLogs() const {
    std::string said;
    for (const char* name : {"pipewire", "wireplumber", "pipewire-pulse"}) {
      std::ifstream in(folder_ / (std::string(name) + ".log"));
      std::stringstream text;
      text << in.rdbuf();
      if (!text.str().empty()) said += std::string("\n") + name + ": " + text.str().substr(0, 1500);
    }
    return said;
  }

  // Five seconds at most for `path` to answer; false at once when a process of the server ended.
  bool waitForSocket(const std::string& path) {
    for (int i = 0; i < 250; ++i) {
      if (socketAnswers(path)) return true;
      for (auto& pid : pids_) {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) {
          pid = -1;
          return false;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  static constexpr int kToneRate = 48000;

  // A child that writes a sine of `frequency` Hz (half the full scale, mono 16-bit) into `fifo`
  // until the pipe's reader goes. The writes block while the pipe is full, so the source's reads
  // set the pace. The buffer holds whole periods and is made before the fork.
  static pid_t spawnToneWriter(const std::string& fifo, int frequency) {
    const int frames = kToneRate / std::gcd(kToneRate, frequency);  // a whole number of periods
    std::vector<int16_t> tone(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
      tone[static_cast<size_t>(i)] =
          static_cast<int16_t>(std::lround(16383 * std::sin(2 * M_PI * frequency * i / double(kToneRate))));
    const pid_t pid = fork();
    if (pid == 0) {
      signal(SIGPIPE, SIG_DFL);
      const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) _exit(1);
      const char* bytes = reinterpret_cast<const char*>(tone.data());
      const size_t size = tone.size() * sizeof tone[0];
      for (size_t at = 0;;) {
        const ssize_t n = ::write(fd, bytes + at, size - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(0);
        at = (at + static_cast<size_t>(n)) % size;
      }
    }
    return pid;
  }

  bool pactlSays(const std::vector<std::string>& args, const std::string& expected) const {
    std::string out;
    return pactlOutput(args, &out) && out == expected + "\n";
  }

  void end(int sig) {
    // The protocol's server first (the last started), so that no client sees the daemon go first.
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
      if (*it <= 0) continue;
      kill(*it, sig);
      kill(*it, SIGCONT);  // a server a test stopped (SIGSTOP) takes the signal too
      waitpid(*it, nullptr, 0);
    }
    pids_.clear();
    for (const pid_t pid : writers_) {
      if (pid <= 0) continue;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    writers_.clear();
    running_ = false;
  }

  std::string socket_;
  fs::path folder_;
  std::vector<std::string> modules_;
  Kind kind_ = Kind::PulseAudio;
  std::vector<pid_t> pids_;
  std::vector<pid_t> writers_;  // the sine sources' tone writers (PipeWire's server)
  bool running_ = false;
  std::string why_;
};

}  // namespace testsupport
