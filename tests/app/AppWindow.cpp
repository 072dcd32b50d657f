/*
 * Turns the view tree that the program prints on SIGUSR1 into a list of nodes that can be
 * searched, and drives the program's window in a private Xvfb display through xdotool. Nodes are
 * kept in printed order, and depth comes from indentation, so a node's subtree is the run of
 * deeper nodes right after it. The constructor starts the server, then the program, then looks up
 * the window id; the input methods need that id in `window_`. Each tree request is numbered, so
 * its answer can be told apart from earlier ones in the program's growing output.
 */
#include "tests/app/AppWindow.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

namespace testsupport {

std::optional<std::string> ViewNode::quoted(const std::string& key) const {
  // Only the first occurrence of the key is read. Backslash escapes are undone (`\n` becomes a
  // newline, `\"` a quote), so ` text="a\"b"` gives `a"b`. Without a closing quote, the rest of
  // the line is returned.
  const std::string start = " " + key + "=\"";
  auto at = says.find(start);
  if (at == std::string::npos) return std::nullopt;
  std::string out;
  for (size_t i = at + start.size(); i < says.size(); ++i) {
    char c = says[i];
    if (c == '\\' && i + 1 < says.size()) {
      char next = says[++i];
      out += next == 'n' ? '\n' : next;
    } else if (c == '"') {
      return out;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> ViewNode::word(const std::string& key) const {
  const std::string start = " " + key + "=";
  auto at = says.find(start);
  if (at == std::string::npos) return std::nullopt;
  at += start.size();
  // When no space follows, `find` gives npos, and `substr` clamps to the end of the line.
  return says.substr(at, says.find(' ', at) - at);
}

std::string ViewNode::text() const {
  // The first key present wins, even when its text is empty.
  if (auto t = quoted("item")) return *t;
  if (auto t = quoted("text")) return *t;
  if (auto t = quoted("title")) return *t;
  return "";
}

bool ViewNode::disabled() const { return says.find(" disabled") != std::string::npos; }

double ViewNode::fraction() const {
  auto value = word("value"), range = word("range");
  if (!value || !range) return -1;
  double low = 0, high = 0;
  // For example, `value=5 range=0..10` gives 0.5. A range that does not scan, or that has HIGH <=
  // LOW, gives -1.
  if (std::sscanf(range->c_str(), "%lf..%lf", &low, &high) != 2 || high <= low) return -1;
  return (std::stod(*value) - low) / (high - low);
}

ViewTree ViewTree::parse(const std::string& lines) {
  ViewTree tree;
  tree.text_ = lines;
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line)) {
    ViewNode node;
    size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    // Two spaces of indent make one level of depth.
    node.depth = static_cast<int>(indent / 2);
    std::istringstream fields(line.substr(indent));
    std::string frame, size;
    fields >> node.type >> frame >> size;
    // Lines whose frame "x,y" or size "WxH" does not scan are dropped.
    if (std::sscanf(frame.c_str(), "%d,%d", &node.x, &node.y) != 2 ||
        std::sscanf(size.c_str(), "%dx%d", &node.width, &node.height) != 2)
      continue;
    // The rest keeps its leading space, which lets `quoted` and `word` find a key by its " key="
    // prefix even when it is the first field.
    std::getline(fields, node.says);
    tree.nodes_.push_back(node);
  }
  return tree;
}

std::optional<size_t> ViewTree::find(const std::function<bool(const ViewNode&)>& match, size_t from) const {
  for (size_t i = from; i < nodes_.size(); ++i)
    if (match(nodes_[i])) return i;
  return std::nullopt;
}

const ViewNode* ViewTree::findText(const std::string& type, const std::string& text) const {
  auto i = find([&](const ViewNode& n) {
    return (type.empty() || n.type == type) && (text.empty() || n.text() == text);
  });
  return i ? &nodes_[*i] : nullptr;
}

const ViewNode* ViewTree::findImage(const std::string& image) const {
  auto i = find([&](const ViewNode& n) { return n.word("image") == image; });
  return i ? &nodes_[*i] : nullptr;
}

const ViewNode* ViewTree::overContent() const {
  // Each depth-0 window starts again. Its first depth-1 child is the root view, and the second is
  // returned: for window, root, sheet, the result is the sheet.
  bool rootSeen = false;
  for (const auto& n : nodes_) {
    if (n.depth == 0) rootSeen = false;
    if (n.depth != 1) continue;
    if (rootSeen) return &n;
    rootSeen = true;
  }
  return nullptr;
}

const ViewNode* ViewTree::ancestor(size_t index, const std::string& type) const {
  if (index >= nodes_.size()) return nullptr;
  int depth = nodes_[index].depth;
  // The walk goes backwards. Each node shallower than any seen so far is the next enclosing node,
  // and deeper or equal nodes, such as siblings and their subtrees, are skipped.
  for (size_t i = index; i-- > 0;) {
    if (nodes_[i].depth >= depth) continue;
    depth = nodes_[i].depth;
    if (nodes_[i].type == type) return &nodes_[i];
  }
  return nullptr;
}

bool ViewTree::contains(size_t index, const std::function<bool(const ViewNode&)>& match) const {
  // The subtree is the contiguous run of deeper nodes after `index`, so the scan stops at the
  // first node that is not deeper.
  for (size_t i = index + 1; i < nodes_.size() && nodes_[i].depth > nodes_[index].depth; ++i)
    if (match(nodes_[i])) return true;
  return false;
}

AppWindow::AppWindow(const std::filesystem::path& home, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment) {
  server_ = std::make_unique<XvfbServer>();
  if (server_->display().empty()) {
    xvfbMissing_ = true;
    error_ = "Xvfb could not start";
    return;
  }
  // `env_` is the environment for the xdotool calls, and the program gets a copy with more
  // variables added.
  env_ = {{"DISPLAY", server_->display()}, {"WAYLAND_DISPLAY", ""}};
  auto programEnv = env_;
  programEnv["MURMELIO_HOME"] = home.string();
  programEnv["MURMELIO_AUDIO"] = "virtual";
  // The instance socket then lives in the home folder, and the desktop's session bus is not used.
  programEnv["XDG_RUNTIME_DIR"] = "";
  programEnv["DBUS_SESSION_BUS_ADDRESS"] = "";
  // Under AddressSanitizer: what the window system's libraries keep until exit is theirs.
  programEnv["LSAN_OPTIONS"] = std::string("suppressions=") + testsupport::lsanSuppressions() + ":print_suppressions=0";
  // The caller's variables go in last, so they override the ones set above.
  for (const auto& [name, value] : environment) programEnv[name] = value;
  std::vector<std::string> args{"--test-views"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  program_ = std::make_unique<Program>(testsupport::murmelioBinary(), args, programEnv);
  if (!program_->started() || !program_->waitForLine("The window is open")) {
    error_ = "the window did not open:\n" + program_->output();
    return;
  }
  const bool found = waitUntil([&] {
    std::string out;
    if (runCommand({"xdotool", "search", "--onlyvisible", "--name", "^Murmelio$"}, env_, &out) != 0) return false;
    // Only the first window id that xdotool prints is kept.
    window_ = out.substr(0, out.find('\n'));
    return !window_.empty();
  });
  if (!found) error_ = "the window did not appear";
}

ViewTree AppWindow::tree(double seconds) {
  // The program prints this number in its begin and end markers. Without it, the search below
  // could match a tree already in the output.
  const std::string number = std::to_string(++trees_);
  const std::string begin = "view tree " + number + " begin\n", end = "view tree " + number + " end\n";
  program_->signal(SIGUSR1);
  if (!program_->waitForLine(end, seconds)) return {};
  const std::string& out = program_->output();
  auto from = out.find(begin);
  auto to = out.find(end);
  // A missing marker, or markers in the wrong order, gives an empty tree.
  if (from == std::string::npos || to == std::string::npos || to < from) return {};
  from += begin.size();
  return ViewTree::parse(out.substr(from, to - from));
}

ViewTree AppWindow::waitFor(const std::function<bool(const ViewTree&)>& condition, bool& met, double seconds) {
  // A tree asked for just before the end of the wait has a moment more to come.
  constexpr double kLeastAnswerSeconds = 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  ViewTree last;
  met = waitUntil(
      [&] {
        const std::chrono::duration<double> left = deadline - std::chrono::steady_clock::now();
        // Each request waits for whatever is left of the overall deadline, but never less than one
        // second.
        last = tree(std::max(left.count(), kLeastAnswerSeconds));
        return condition(last);
      },
      seconds);
  return last;
}

bool AppWindow::waitUntil(const std::function<bool()>& condition, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // The condition runs at least once, even when `seconds` is zero, and then once every 40 ms
    // until it holds or the deadline passes.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

bool AppWindow::xdotool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "xdotool");
  return runCommand(arguments, env_) == 0;
}

bool AppWindow::click(int x, int y) {
  return xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "click", "1"});
}

bool AppWindow::pointerDown(int x, int y) {
  return xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "mousedown", "1"});
}

// No window is named, so the button is released wherever the pointer is.
bool AppWindow::pointerUp() { return xdotool({"mouseup", "1"}); }

bool AppWindow::drag(int x, int y, int toX, int toY, int steps) {
  std::vector<std::string> args{"mousemove", "--window", window_, std::to_string(x),
                                std::to_string(y), "mousedown", "1"};
  // The whole press, move and release is passed to a single xdotool call. With integer steps from
  // x=0 to toX=100 in 8 steps, the pointer stops at 12, 25, …, 100, so the last step always lands
  // on the target.
  for (int i = 1; i <= steps; ++i) {
    args.insert(args.end(), {"mousemove", "--window", window_, std::to_string(x + (toX - x) * i / steps),
                             std::to_string(y + (toY - y) * i / steps)});
  }
  args.insert(args.end(), {"mouseup", "1"});
  return xdotool(args);
}

bool AppWindow::type(const std::string& text) {
  // The 20 ms delay is the pause between characters.
  return xdotool({"type", "--window", window_, "--delay", "20", text});
}

bool AppWindow::key(const std::string& keys) {
  // Keys separated by spaces are pressed one after the other by one xdotool (12 ms apart).
  std::vector<std::string> arguments{"key", "--window", window_};
  std::istringstream words(keys);
  // Each word becomes its own key argument.
  for (std::string word; words >> word;) arguments.push_back(word);
  return xdotool(arguments);
}

}  // namespace testsupport
