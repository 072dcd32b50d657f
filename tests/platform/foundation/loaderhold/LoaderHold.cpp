// A library whose constructor holds the dynamic loader (a constructor runs under the loader's lock)
// until its test lets it go: it writes a byte to the descriptor MURMELIO_LOADER_HOLD_ENTERED names,
// then waits for one on MURMELIO_LOADER_HOLD_RELEASE. Without them it does nothing.
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void holdTheLoaderUntilReleased() {
  const char* entered = std::getenv("MURMELIO_LOADER_HOLD_ENTERED");
  const char* release = std::getenv("MURMELIO_LOADER_HOLD_RELEASE");
  if (!entered || !release) return;
  char byte = 1;
  if (::write(std::atoi(entered), &byte, 1) != 1) return;
  [[maybe_unused]] ssize_t got = ::read(std::atoi(release), &byte, 1);
}

}  // namespace
