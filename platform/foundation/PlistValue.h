#pragma once
// One property-list value: a dictionary, array, string, bool, integer, real, date or data, or
// "none" (no value). Values are plain copies; dictionaries keep their keys sorted.
//
// Typed accessors answer "no value" (nullopt or null pointer) when the value has another type, so a
// lookup chain like `plist["Settings"]["Theme"].stringValue()` never fails on a missing or
// mistyped entry.
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/foundation/NSDate.h"

class PlistValue;
using PlistDictionary = std::map<std::string, PlistValue>;
using PlistArray = std::vector<PlistValue>;
using PlistData = std::vector<uint8_t>;

class PlistValue {
 public:
  enum class Type { None, Dictionary, Array, String, Bool, Integer, Real, Date, Data };

  PlistValue() = default;
  PlistValue(PlistDictionary value) : v_(std::move(value)) {}
  PlistValue(PlistArray value) : v_(std::move(value)) {}
  PlistValue(std::string value) : v_(std::move(value)) {}
  // A C string is text, never a bool; null is "none".
  PlistValue(const char* value) {
    if (value) v_ = std::string(value);
  }
  PlistValue(bool value) : v_(value) {}
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  PlistValue(T value) : v_(static_cast<int64_t>(value)) {}
  PlistValue(double value) : v_(value) {}
  PlistValue(NSDate value) : v_(value) {}
  PlistValue(PlistData value) : v_(std::move(value)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNone() const { return type() == Type::None; }
  explicit operator bool() const { return !isNone(); }

  std::optional<std::string> stringValue() const;
  std::optional<bool> boolValue() const;
  std::optional<int64_t> integerValue() const;
  // Reals, and integers as reals (a stored number keeps working when written without a fraction).
  std::optional<double> realValue() const;
  std::optional<NSDate> dateValue() const;
  const PlistData* dataValue() const { return std::get_if<PlistData>(&v_); }
  const PlistDictionary* dictionaryValue() const { return std::get_if<PlistDictionary>(&v_); }
  const PlistArray* arrayValue() const { return std::get_if<PlistArray>(&v_); }
  PlistDictionary* dictionaryValue() { return std::get_if<PlistDictionary>(&v_); }
  PlistArray* arrayValue() { return std::get_if<PlistArray>(&v_); }

  // The entry under `key` of a dictionary, or the item at `index` of an array; a shared "none"
  // value for anything else.
  const PlistValue& operator[](const std::string& key) const;
  const PlistValue& operator[](const char* key) const { return (*this)[std::string(key)]; }
  const PlistValue& at(size_t index) const;

  bool operator==(const PlistValue& other) const { return v_ == other.v_; }

  // A short readable form for log lines and test failures (not a file format).
  std::string description() const;

 private:
  std::variant<std::monostate, PlistDictionary, PlistArray, std::string, bool, int64_t, double, NSDate,
               PlistData>
      v_;
};
