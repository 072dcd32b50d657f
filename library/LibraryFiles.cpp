#include "library/LibraryFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/UnicodeText.h"

namespace fs = std::filesystem;

std::string LibraryFiles::describe(const std::error_code& ec, const std::string& path) {
  return path + ": " + ec.message();
}

bool LibraryFiles::isValidUTF8(const std::string& text) { return isValidUtf8(text); }

std::string LibraryFiles::trimmed(const std::string& text) { return trimWhitespaceAndNewlines(text); }
