#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "platform/foundation/RunLoop.h"

namespace testsupport {

std::filesystem::path home() {
  const char* h = getenv("MURMELIO_HOME");
  return h ? std::filesystem::path(h) : std::filesystem::path();
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "murmelio-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so they can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string silentWav(uint32_t rate, uint32_t frames) {
  auto le = [](std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string s = "RIFF";
  le(s, 36 + frames * 2, 4);
  s += "WAVEfmt ";
  le(s, 16, 4);
  le(s, 1, 2);
  le(s, 1, 2);
  le(s, rate, 4);
  le(s, rate * 2, 4);
  le(s, 2, 2);
  le(s, 16, 2);
  s += "data";
  le(s, frames * 2, 4);
  s.append(frames * 2, '\0');
  return s;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void runMainUntil(const std::function<bool()>& done, double seconds) {
  bool ok = RunLoop::main().runUntil(done, seconds);
  ASSERT_TRUE(ok) << "watchdog: condition not met within " << seconds << " s";
}

}  // namespace testsupport
