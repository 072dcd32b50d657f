/*
 * Implements PlistValue's typed accessors and lookups on its variant. Each accessor tests for its
 * one alternative with get_if, except realValue, which also widens integers. Missing entries are
 * answered with one static none value, and description renders the value recursively for logs.
 */
#include "platform/foundation/PlistValue.h"

#include "platform/foundation/StringFormat.h"

namespace {
// Lookups return references, so the missing case needs an object that outlives every call.
const PlistValue kNone;
}  // namespace

std::optional<std::string> PlistValue::stringValue() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  return std::nullopt;
}

std::optional<bool> PlistValue::boolValue() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<int64_t> PlistValue::integerValue() const {
  if (auto* i = std::get_if<int64_t>(&v_)) return *i;
  return std::nullopt;
}

std::optional<double> PlistValue::realValue() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  // An integer 3 reads as 3.0, so a number written without a fraction still reads as a real.
  if (auto* i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<NSDate> PlistValue::dateValue() const {
  if (auto* d = std::get_if<NSDate>(&v_)) return *d;
  return std::nullopt;
}

const PlistValue& PlistValue::operator[](const std::string& key) const {
  if (auto* dict = dictionaryValue()) {
    auto it = dict->find(key);
    if (it != dict->end()) return it->second;
  }
  return kNone;
}

const PlistValue& PlistValue::at(size_t index) const {
  if (auto* array = arrayValue(); array && index < array->size()) return (*array)[index];
  return kNone;
}

std::string PlistValue::description() const {
  // type() is the variant index, so the Type enumerators must keep the variant's alternative
  // order.
  switch (type()) {
    case Type::None: return "(none)";
    case Type::String: return "\"" + *std::get_if<std::string>(&v_) + "\"";
    case Type::Bool: return *std::get_if<bool>(&v_) ? "true" : "false";
    case Type::Integer: return describeArgument(*std::get_if<int64_t>(&v_));
    case Type::Real: return describeArgument(*std::get_if<double>(&v_));
    case Type::Date: return "date(" + describeArgument(std::get_if<NSDate>(&v_)->timeIntervalSince1970()) + ")";
    case Type::Data: return "data(" + std::to_string(dataValue()->size()) + " bytes)";
    case Type::Array: {
      std::string out = "(";
      for (size_t i = 0; i < arrayValue()->size(); ++i)
        out += (i ? ", " : "") + (*arrayValue())[i].description();
      return out + ")";
    }
    case Type::Dictionary: {
      std::string out = "{";
      bool first = true;
      for (const auto& [k, v] : *dictionaryValue()) {
        // Keys print in map order, e.g. {a = 1, b = (true)}.
        out += (first ? "" : ", ") + k + " = " + v.description();
        first = false;
      }
      return out + "}";
    }
  }
  return {};
}
