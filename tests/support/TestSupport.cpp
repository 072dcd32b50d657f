/*
 * Implements the shared test helpers: the current test's home read from MURMELIO_HOME, temporary
 * folders that delete themselves, whole-file reads and writes, WAV bytes built by hand, and a wait
 * on the main loop that fails the test when time runs out.
 */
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
  // mkdtemp fills in the XXXXXX inside the string's own buffer, so afterwards tmpl holds the
  // created folder's path.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so they can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Adding owner rights to every entry lets remove_all enter and delete folders a test made
    // read-only; errors go into ec, so the destructor never throws.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
  // Creating the parent folders first lets callers write into subfolders that do not exist yet.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string pcmWav(uint32_t rate, uint16_t channels, const std::vector<int16_t>& samples, uint32_t declaredFrames) {
  auto le = [](std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const uint32_t blockAlign = uint32_t(channels) * 2;
  // For example, 8 stereo samples with declaredFrames 0 give 4 frames, so the data size is 16 and
  // the RIFF size is 52.
  const uint32_t frames = declaredFrames > 0 ? declaredFrames : uint32_t(samples.size() / channels);
  std::string s = "RIFF";
  // 36 counts the bytes between this field and the data: "WAVE" (4), the fmt chunk (24) and the
  // data chunk's header (8).
  le(s, 36 + frames * blockAlign, 4);
  s += "WAVEfmt ";
  le(s, 16, 4);
  le(s, 1, 2);  // integer PCM
  le(s, channels, 2);
  le(s, rate, 4);
  le(s, rate * blockAlign, 4);
  le(s, blockAlign, 2);
  le(s, 16, 2);
  s += "data";
  le(s, frames * blockAlign, 4);
  for (int16_t sample : samples) le(s, uint16_t(sample), 2);
  return s;
}

std::string silentWav(uint32_t rate, uint32_t frames) { return pcmWav(rate, 1, std::vector<int16_t>(frames, 0)); }

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void runMainUntil(const std::function<bool()>& done, double seconds) {
  bool ok = RunLoop::main().runUntil(done, seconds);
  // ASSERT_TRUE returns only from this helper, so the caller keeps running after the failure is
  // recorded.
  ASSERT_TRUE(ok) << "watchdog: condition not met within " << seconds << " s";
}

}  // namespace testsupport
