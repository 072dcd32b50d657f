// The programs' command lines as the README gives them: each program's --help names every option
// of its usage lines in the README and exits at once with status 0, with a display or without one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/Program.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XvfbServer.h"

namespace {

// The options ("--size") of the README's usage lines of `program` (the indented lines that start
// with its name).
std::set<std::string> readmeOptions(const std::string& program) {
  std::set<std::string> options;
  std::istringstream text(testsupport::readFile(testsupport::readmePath()));
  const std::string start = "    " + program + " ";
  const std::regex option("--[a-z][a-z-]*");
  for (std::string line; std::getline(text, line);) {
    if (line.rfind(start, 0) != 0) continue;
    for (auto o = std::sregex_iterator(line.begin(), line.end(), option); o != std::sregex_iterator(); ++o)
      options.insert(o->str());
  }
  return options;
}

TEST(CommandLineProgram, HelpNamesEveryOptionOfTheReadmesUsageAndExitsWithOrWithoutADisplay) {
  testsupport::XvfbServer server;
  if (server.display().empty()) SKIP_WITHOUT_SERVICE() << "Xvfb could not start here; the window cannot be tested";
  const struct {
    const char* name;
    const char* binary;
  } programs[] = {{"murmelio", testsupport::murmelioBinary()}, {"murmelio-import", testsupport::importBinary()}};
  for (const auto& program : programs) {
    const std::set<std::string> options = readmeOptions(program.name);
    // The README's usage lines are found: a README without them would pass any help.
    EXPECT_GE(options.size(), 2u) << program.name << ": the README's usage lines";
    for (const std::string& display : {std::string(), server.display()}) {
      for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(std::string(program.name) + " " + help + (display.empty() ? " without a display" : " on " + display));
        testsupport::TempDir home;
        std::string out;
        // Not answering is a program that started instead: the watchdog ends it and the case fails.
        const auto status = testsupport::runCommand(
            {program.binary, help},
            {{"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}, {"MURMELIO_HOME", home.path().string()},
             {"XDG_RUNTIME_DIR", home.path().string()}, {"MURMELIO_AUDIO", "virtual"}},
            &out, 20);
        ASSERT_TRUE(status.has_value()) << "the program did not end (or ended by a signal)";
        EXPECT_EQ(*status, 0) << out;
        EXPECT_EQ(out.rfind(std::string("Usage: ") + program.name + " ", 0), 0u) << out;
        for (const auto& option : options)
          EXPECT_TRUE(std::regex_search(out, std::regex(option + "([^a-z-]|$)"))) << option << " is not named:\n" << out;
        EXPECT_FALSE(std::filesystem::exists(home.path() / "Documents")) << "the program started";
      }
    }
  }
}

}  // namespace
