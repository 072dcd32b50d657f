#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/NSLog.h"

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

plist_t toNode(const PlistValue& value, bool wholeSecondDates, int depth, std::string& error) {
  if (depth > kMaxDepth) {
    error = "nested too deep";
    return nullptr;
  }
  using Type = PlistValue::Type;
  switch (value.type()) {
    case Type::None:
      error = "no value to encode";
      return nullptr;
    case Type::String: return plist_new_string(value.stringValue()->c_str());
    case Type::Bool: return plist_new_bool(*value.boolValue() ? 1 : 0);
    // The writer prints 8-byte integers as signed, so negative values keep their sign.
    case Type::Integer: return plist_new_uint(static_cast<uint64_t>(*value.integerValue()));
    case Type::Real: return plist_new_real(*value.realValue());
    case Type::Date: {
      double since2001 = value.dateValue()->timeIntervalSince1970() - kReferenceDateOffset;
      // XML dates hold whole seconds; cutting here makes the written value the earlier second
      // whatever the library would do with the fraction.
      if (wholeSecondDates) since2001 = std::floor(since2001);
      double whole = std::floor(since2001);
      if (!std::isfinite(since2001) || whole < std::numeric_limits<int32_t>::min() ||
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
        plist_t child = toNode(item, wholeSecondDates, depth + 1, error);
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
        plist_t child = toNode(item, wholeSecondDates, depth + 1, error);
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
      // libplist cuts the seconds toward zero and answers the fraction without its sign, so
      // before 2001 the fraction counts backwards.
      double fraction = std::abs(usec) / 1e6;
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
  if (plist_is_binary(bytes.data(), length))
    plist_from_bin(bytes.data(), length, &raw);
  else
    plist_from_xml(bytes.data(), length, &raw);
  PlistHandle root(raw);
  if (!root) return failed("not a property list");
  PlistValue value;
  if (!fromNode(root.get(), 0, value)) return failed("unsupported or too deeply nested content");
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
