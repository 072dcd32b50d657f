// murmelio: the application. Until the window host exists it always runs headless.
#include <cstdio>
#include <string>
#include <vector>

#include "app/HeadlessHost.h"
#include "app/SnapshotHost.h"
#include "platform/render/ViewRenderer.h"
#include "platform/foundation/RunLoop.h"

int main(int argc, char** argv) {
  RunLoop::main();  // this thread is the main thread
  // Text is measured with Pango and interface images are drawn, in every mode (tests keep the
  // deterministic measurer by not running main).
  ViewRenderer::installDesktopServices();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg != "--headless") arguments.push_back(arg);
  }
  std::string error;
  auto snapshot = SnapshotHost::parse(arguments, error);
  if (!error.empty()) {
    std::fprintf(stderr, "murmelio: %s\n", error.c_str());
    return 2;
  }
  if (snapshot) return SnapshotHost::run(*snapshot);
  HeadlessHost host(std::move(arguments));
  return host.run();
}
