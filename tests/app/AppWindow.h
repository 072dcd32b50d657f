#pragma once
// The murmelio application on a private X server, driven as a user would with xdotool: the test
// finds what to click in the view tree the application logs on SIGUSR1 (murmelio --test-views),
// waits for conditions on that tree or on the disk with timeouts, and never on a fixed delay.
// The program's data is in its own home folder, its audio on the virtual devices, its instance
// socket in that home (parallel tests never hand their requests to each other).
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/Program.h"
#include "tests/support/XvfbServer.h"

namespace testsupport {

// One view of a logged tree: its depth, class, frame in window-system units and the rest of its
// line (what it says).
struct ViewNode {
  int depth = 0;
  std::string type;
  int x = 0, y = 0, width = 0, height = 0;
  std::string says;

  int centerX() const { return x + width / 2; }
  int centerY() const { return y + height / 2; }
  // The quoted text after `key=` ("text", "title"), or nullopt.
  std::optional<std::string> quoted(const std::string& key) const;
  // The word after `key=` ("image", "value", "thumb", "selected").
  std::optional<std::string> word(const std::string& key) const;
  // A bar item's title, a label's or field's text or a button's title, else "".
  std::string text() const;
  bool disabled() const;
  // A slider's "value=" as a fraction of its "range=LOW..HIGH", or -1 when it has neither.
  double fraction() const;
};

class ViewTree {
 public:
  static ViewTree parse(const std::string& lines);
  const std::vector<ViewNode>& nodes() const { return nodes_; }
  // Index of the first node that matches, from `from` on; nullopt when none.
  std::optional<size_t> find(const std::function<bool(const ViewNode&)>& match, size_t from = 0) const;
  // The first node of `type` (exact class name; any when empty) whose text is `text` (any text
  // when empty).
  const ViewNode* findText(const std::string& type, const std::string& text) const;
  const ViewNode* findImage(const std::string& image) const;
  // The nearest enclosing node of `type` around node `index`.
  const ViewNode* ancestor(size_t index, const std::string& type) const;
  // The first view presented over a window's content: directly in the window, above its root
  // view (the first view in it); null when none.
  const ViewNode* overContent() const;
  // Whether some node below `index` matches.
  bool contains(size_t index, const std::function<bool(const ViewNode&)>& match) const;
  size_t indexOf(const ViewNode* node) const { return static_cast<size_t>(node - nodes_.data()); }
  std::string dump() const { return text_; }

 private:
  std::vector<ViewNode> nodes_;
  std::string text_;
};

class AppWindow {
 public:
  // Starts Xvfb and murmelio with its data in `home`; started() tells whether the window appeared,
  // error() why not. `environment` adds to or replaces the program's variables (an empty value
  // removes one).
  AppWindow(const std::filesystem::path& home, const std::vector<std::string>& arguments = {},
            const std::map<std::string, std::string>& environment = {});
  bool started() const { return !window_.empty(); }
  bool xvfbMissing() const { return xvfbMissing_; }
  const std::string& error() const { return error_; }

  Program& program() { return *program_; }
  const std::map<std::string, std::string>& environment() const { return env_; }
  const std::string& display() const { return server_->display(); }
  unsigned long windowId() const { return std::stoul(window_); }

  // The application's current view tree (empty when it did not answer within `seconds`).
  ViewTree tree(double seconds = kWatchdog);
  // Asks for the tree until `condition` holds on it or `seconds` pass; the last tree either way,
  // `met` says which. A tree answered late does not count: a window that waits (for a sound
  // server, say) answers nothing meanwhile, and what it shows once it answers is late.
  ViewTree waitFor(const std::function<bool(const ViewTree&)>& condition, bool& met, double seconds = kWatchdog);
  // Waits (polling) until `condition` holds or `seconds` pass.
  static bool waitUntil(const std::function<bool()>& condition, double seconds = kWatchdog);

  bool click(int x, int y);
  bool click(const ViewNode& node) { return click(node.centerX(), node.centerY()); }
  bool pointerDown(int x, int y);
  bool pointerUp();
  // Presses at (x, y), moves to (toX, toY) in `steps` and releases.
  bool drag(int x, int y, int toX, int toY, int steps = 8);
  bool type(const std::string& text);
  // One key ("Return", "ctrl+a"), or several separated by spaces, pressed in turn at once.
  bool key(const std::string& keys);

 private:
  bool xdotool(std::vector<std::string> arguments);

  std::unique_ptr<XvfbServer> server_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<Program> program_;
  std::string window_;
  std::string error_;
  bool xvfbMissing_ = false;
  int trees_ = 0;
};

}  // namespace testsupport
