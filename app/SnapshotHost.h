#pragma once
// `murmelio --snapshot FILE.png [--size WxH] [--after SECONDS] [--phone]`: lays the application's
// current screen out for a window of the given size (default 1180 × 820 points, --phone
// 390 × 844), runs the main loop for the given time, draws the window at 2× to a PNG and exits.
// Needs no display.
#include <optional>
#include <string>
#include <vector>

struct SnapshotOptions {
  std::string path;
  double width = 1180, height = 820;
  double after = 0;   // seconds of main loop before the picture
  double scale = 2;   // pixels per point
  // Hidden options for the pictures under docs/images: a named screen instead of the sample
  // ("settings", "themes"), and a theme used when the user has not chosen one.
  std::string screen;
  std::string theme;
};

class SnapshotHost {
 public:
  // Reads the snapshot options out of the arguments (removing them); nullopt without --snapshot,
  // and an error text for malformed values.
  static std::optional<SnapshotOptions> parse(std::vector<std::string>& arguments, std::string& error);
  // Answers the process exit status: 0 when the picture was written.
  static int run(const SnapshotOptions& options);
};
