#pragma once
// Reading and writing property lists through libplist. Files are written as XML; XML and binary
// input are both read. Every file write is atomic (see AtomicFile): an interrupted save leaves the
// previous file as it was.
//
// Dates keep microseconds in the binary format and whole seconds (the second they fall in) in
// XML, and must lie within about 68 years of 2001 (what libplist can hold). A stored date outside
// that range reads as no value: a dictionary or array holding it reads without that entry.
// The binary form takes only UTF-8 text (strings and keys); XML keeps any bytes.
//
// Bad input (empty, truncated, not a property list, nested absurdly deep) reads as "none", never a
// crash. Threads: any.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/foundation/PlistValue.h"

class PropertyList {
 public:
  enum class Format { XML, Binary };
  enum class ReadStatus { Ok, Missing, Invalid };

  // The encoded form of `value`; false (with the reason in `error`) for a "none" value or a date
  // outside what the format can hold. Logs nothing.
  static bool serialize(const PlistValue& value, Format format, std::string& out, std::string* error = nullptr);
  // XML or binary input; "none" (with the reason in `error`) when it is not a property list.
  static PlistValue parse(std::string_view bytes, std::string* error = nullptr);

  // The property list in the file at `path`. A missing file is "none" with status Missing and no
  // log line; an unreadable or invalid file is "none" with status Invalid and one log line. The
  // file itself is never changed by reading.
  static PlistValue readFile(const std::string& path, ReadStatus* status = nullptr);
  // Saves `value` as XML, atomically, with permission bits `mode`. On failure logs one line and
  // answers false; `error` (when given) gets the reason.
  static bool writeFile(const std::string& path, const PlistValue& value, mode_t mode = 0644,
                        std::string* error = nullptr);
};
