#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/UnicodeText.h"

namespace {

// libplist counts dates in seconds since 2001-01-01 UTC.
constexpr double kReferenceDateOffset = 978307200.0;
// Deeper nesting than this is refused instead of risking the stack.
constexpr int kMaxDepth = 256;

struct PlistDeleter {
  void operator()(void* node) const {
    if (node) plist_free(static_cast<plist_t>(node));
  }
};
using PlistHandle = std::unique_ptr<void, PlistDeleter>;

// Memory that libplist allocated with malloc and hands to the caller (dictionary keys, iterators).
struct MallocDeleter {
  void operator()(void* p) const { free(p); }
};

// `xml` selects the XML form: dates are cut to whole seconds there. The binary form stores text as
// UTF-16, which libplist converts to without checking: text that is not UTF-8 would come out as a
// list no reader takes, so it is refused there (XML keeps the bytes as they are).
plist_t toNode(const PlistValue& value, bool xml, int depth, std::string& error) {
  if (depth > kMaxDepth) {
    error = "nested too deep";
    return nullptr;
  }
  using Type = PlistValue::Type;
  switch (value.type()) {
    case Type::None:
      error = "no value to encode";
      return nullptr;
    case Type::String:
      if (!xml && !isValidUtf8(*value.stringValue())) {
        error = "text that is not UTF-8";
        return nullptr;
      }
      return plist_new_string(value.stringValue()->c_str());
    case Type::Bool: return plist_new_bool(*value.boolValue() ? 1 : 0);
    // The writer prints 8-byte integers as signed, so negative values keep their sign.
    case Type::Integer: return plist_new_uint(static_cast<uint64_t>(*value.integerValue()));
    case Type::Real: return plist_new_real(*value.realValue());
    case Type::Date: {
      double since2001 = value.dateValue()->timeIntervalSince1970() - kReferenceDateOffset;
      // XML dates hold whole seconds; cutting here makes the written value the earlier second
      // whatever the library would do with the fraction.
      if (xml) since2001 = std::floor(since2001);
      double whole = std::floor(since2001);
      // The lowest second is left out too: on reading it cannot be told from a date out of range.
      if (!std::isfinite(since2001) || whole <= std::numeric_limits<int32_t>::min() ||
          whole > std::numeric_limits<int32_t>::max()) {
        error = "date out of range";
        return nullptr;
      }
      auto usec = static_cast<int32_t>(std::llround((since2001 - whole) * 1e6));
      auto sec = static_cast<int32_t>(whole);
      if (usec >= 1000000) {
        if (sec == std::numeric_limits<int32_t>::max()) {
          error = "date out of range";
          return nullptr;
        }
        ++sec;
        usec -= 1000000;
      }
      return plist_new_date(sec, usec);
    }
    case Type::Data: {
      const PlistData& data = *value.dataValue();
      return plist_new_data(reinterpret_cast<const char*>(data.data()), data.size());
    }
    case Type::Array: {
      plist_t array = plist_new_array();
      for (const PlistValue& item : *value.arrayValue()) {
        plist_t child = toNode(item, xml, depth + 1, error);
        if (!child) {
          plist_free(array);
          return nullptr;
        }
        plist_array_append_item(array, child);
      }
      return array;
    }
    case Type::Dictionary: {
      plist_t dict = plist_new_dict();
      for (const auto& [key, item] : *value.dictionaryValue()) {
        // A "none" entry is no entry.
        if (item.isNone()) continue;
        if (!xml && !isValidUtf8(key)) {
          plist_free(dict);
          error = "a key that is not UTF-8";
          return nullptr;
        }
        plist_t child = toNode(item, xml, depth + 1, error);
        if (!child) {
          plist_free(dict);
          return nullptr;
        }
        plist_dict_set_item(dict, key.c_str(), child);
      }
      return dict;
    }
  }
  error = "unknown value type";
  return nullptr;
}

// False for content that is not supported; a date out of range gives "none" (which containers
// leave out).
uint64_t readBE(const unsigned char* p, size_t bytes) {
  uint64_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// Why the binary input must be refused before libplist reads it, or null: a dictionary key holding
// a NUL character. libplist takes
// such a key but then aborts the process when it is asked for it (its key accessor asserts that
// the key's length is its C string's length), so such input is refused before that. XML input
// cannot hold one (libplist refuses "&#0;"). Dictionaries whose bodies overlap (more key
// references than the file has room for) are refused too: they would make this walk quadratic.
const char* binaryKeyProblem(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  if (size < 8 + 32) return nullptr;
  const unsigned char* trailer = data + size - 32;
  const size_t offsetSize = trailer[6], refSize = trailer[7];
  const uint64_t objects = readBE(trailer + 8, 8), table = readBE(trailer + 24, 8);
  const size_t body = size - 32;
  if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || table > body ||
      objects > (body - table) / offsetSize)
    return nullptr;  // libplist refuses these itself
  auto objectAt = [&](uint64_t index) -> int64_t {
    if (index >= objects) return -1;
    const uint64_t offset = readBE(data + table + index * offsetSize, offsetSize);
    return offset < body ? int64_t(offset) : -1;
  };
  // The count after a marker: its low four bits, or an integer object that follows (0xF).
  auto countAt = [&](size_t pos, uint64_t& count, size_t& next) {
    count = data[pos] & 0x0F;
    next = pos + 1;
    if (count != 0x0F) return true;
    if (next >= body || (data[next] & 0xF0) != 0x10) return false;
    const size_t width = size_t(1) << (data[next] & 0x0F);
    if (width > 8 || next + 1 + width > body) return false;
    count = readBE(data + next + 1, width);
    next += 1 + width;
    return true;
  };
  std::vector<bool> walked(body);
  uint64_t keysWalked = 0;
  for (uint64_t i = 0; i < objects; ++i) {
    const int64_t at = objectAt(i);
    if (at < 0 || (data[at] & 0xF0) != 0xD0 || walked[size_t(at)]) continue;
    walked[size_t(at)] = true;
    uint64_t entries;
    size_t refs;
    if (!countAt(size_t(at), entries, refs) || entries > (body - refs) / refSize) continue;
    if ((keysWalked += entries) > body / refSize) return "dictionaries that overlap";
    for (uint64_t k = 0; k < entries; ++k) {
      const int64_t key = objectAt(readBE(data + refs + k * refSize, refSize));
      if (key < 0) continue;
      const unsigned type = data[key] & 0xF0;
      if (type != 0x50 && type != 0x60) continue;
      uint64_t length;
      size_t start;
      if (!countAt(size_t(key), length, start)) continue;
      const uint64_t unit = type == 0x60 ? 2 : 1;
      if (length > (body - start) / unit) continue;
      for (uint64_t c = 0; c < length; ++c) {
        const unsigned char* ch = data + start + c * unit;
        if (ch[0] == 0 && (unit == 1 || ch[1] == 0)) return "a key holding a NUL character";
      }
    }
  }
  return nullptr;
}

bool fromNode(plist_t node, int depth, PlistValue& out) {
  if (!node || depth > kMaxDepth) return false;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      out = PlistValue(b != 0);
      return true;
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      out = PlistValue(static_cast<int64_t>(u));
      return true;
    }
    case PLIST_UID: {
      uint64_t u = 0;
      plist_get_uid_val(node, &u);
      out = PlistValue(static_cast<int64_t>(u));
      return true;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      out = PlistValue(d);
      return true;
    }
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      out = PlistValue(std::string(s ? s : "", s ? length : 0));
      return true;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // libplist answers the lowest second (or nonsense in the fraction) for a stored time that
      // does not fit its 32-bit seconds: infinite, not a number, or centuries away.
      if (sec == std::numeric_limits<int32_t>::min() || usec < 0 || usec > 999999) {
        out = PlistValue();
        return true;
      }
      // libplist cuts the seconds toward zero and answers the fraction without its sign, so
      // before 2001 the fraction counts backwards.
      double fraction = usec / 1e6;
      double since2001 = sec < 0 ? sec - fraction : sec + fraction;
      out = PlistValue(NSDate(since2001 + kReferenceDateOffset));
      return true;
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* p = plist_get_data_ptr(node, &length);
      auto bytes = reinterpret_cast<const uint8_t*>(p);
      out = PlistValue(p ? PlistData(bytes, bytes + length) : PlistData());
      return true;
    }
    case PLIST_ARRAY: {
      PlistArray array;
      uint32_t n = plist_array_get_size(node);
      array.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        PlistValue item;
        if (!fromNode(plist_array_get_item(node, i), depth + 1, item)) return false;
        if (item.isNone()) continue;
        array.push_back(std::move(item));
      }
      out = PlistValue(std::move(array));
      return true;
    }
    case PLIST_DICT: {
      PlistDictionary dict;
      plist_dict_iter rawIter = nullptr;
      plist_dict_new_iter(node, &rawIter);
      std::unique_ptr<void, MallocDeleter> iter(rawIter);
      for (;;) {
        char* rawKey = nullptr;
        plist_t child = nullptr;
        plist_dict_next_item(node, rawIter, &rawKey, &child);
        std::unique_ptr<char, MallocDeleter> key(rawKey);
        if (!child) break;
        PlistValue item;
        if (!key || !fromNode(child, depth + 1, item)) return false;
        if (item.isNone()) continue;
        dict[key.get()] = std::move(item);
      }
      out = PlistValue(std::move(dict));
      return true;
    }
    default: return false;
  }
}

}  // namespace

bool PropertyList::serialize(const PlistValue& value, Format format, std::string& out, std::string* error) {
  out.clear();
  std::string reason;
  PlistHandle root(toNode(value, format == Format::XML, 0, reason));
  if (!root) {
    if (error) *error = reason;
    return false;
  }
  char* buffer = nullptr;
  uint32_t length = 0;
  if (format == Format::XML) {
    plist_to_xml(root.get(), &buffer, &length);
    if (buffer) out.assign(buffer, length);
    plist_to_xml_free(buffer);
  } else {
    plist_to_bin(root.get(), &buffer, &length);
    if (buffer) out.assign(buffer, length);
    plist_to_bin_free(buffer);
  }
  if (out.empty()) {
    if (error) *error = "encoding failed";
    return false;
  }
  return true;
}

PlistValue PropertyList::parse(std::string_view bytes, std::string* error) {
  auto failed = [&](const char* reason) {
    if (error) *error = reason;
    return PlistValue();
  };
  if (bytes.empty()) return failed("empty");
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) return failed("too large");
  plist_t raw = nullptr;
  const auto length = static_cast<uint32_t>(bytes.size());
  if (plist_is_binary(bytes.data(), length)) {
    if (const char* problem = binaryKeyProblem(bytes)) return failed(problem);
    plist_from_bin(bytes.data(), length, &raw);
  } else
    plist_from_xml(bytes.data(), length, &raw);
  PlistHandle root(raw);
  if (!root) return failed("not a property list");
  PlistValue value;
  if (!fromNode(root.get(), 0, value)) return failed("unsupported or too deeply nested content");
  if (value.isNone()) return failed("a date out of range");
  return value;
}

PlistValue PropertyList::readFile(const std::string& path, ReadStatus* status) {
  auto report = [&](ReadStatus s) {
    if (status) *status = s;
  };
  std::string bytes, reason;
  if (!AtomicFile::read(path, bytes, &reason)) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
      report(ReadStatus::Missing);
      return {};
    }
    NSLog("Could not read property list %@", reason);
    report(ReadStatus::Invalid);
    return {};
  }
  PlistValue value = parse(bytes, &reason);
  if (value.isNone()) {
    NSLog("Could not read property list %@: %@", path, reason);
    report(ReadStatus::Invalid);
    return {};
  }
  report(ReadStatus::Ok);
  return value;
}

bool PropertyList::writeFile(const std::string& path, const PlistValue& value, mode_t mode, std::string* error) {
  std::string bytes, reason;
  if (!serialize(value, Format::XML, bytes, &reason)) {
    reason = path + ": " + reason;
  } else if (AtomicFile::write(path, bytes, mode, &reason)) {
    return true;
  }
  NSLog("Could not save property list %@", reason);
  if (error) *error = reason;
  return false;
}
