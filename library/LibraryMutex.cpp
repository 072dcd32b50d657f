/*
 * A function-local static: made on first call, then the same mutex for every caller.
 */
#include "library/LibraryMutex.h"

std::recursive_mutex& libraryMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}
