#pragma once

// A small JSON value for the command-line program's --json output. Objects
// keep their keys in insertion order so the output reads like the text form.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace cli {

class Json {
public:
    using Array = std::vector<Json>;
    using Object = std::vector<std::pair<std::string, Json>>;

    Json() = default; // null
    Json(std::nullptr_t) {}
    Json(bool v) : m_value(v) {}
    Json(int v) : m_value(static_cast<double>(v)) {}
    Json(long v) : m_value(static_cast<double>(v)) {}
    Json(long long v) : m_value(static_cast<double>(v)) {}
    Json(unsigned v) : m_value(static_cast<double>(v)) {}
    Json(unsigned long v) : m_value(static_cast<double>(v)) {}
    Json(unsigned long long v) : m_value(static_cast<double>(v)) {}
    Json(double v) : m_value(v) {}
    Json(const char* v) : m_value(std::string(v)) {}
    Json(std::string v) : m_value(std::move(v)) {}
    Json(Array v) : m_value(std::move(v)) {}
    Json(Object v) : m_value(std::move(v)) {}

    static Json MakeObject() { return Json(Object{}); }
    static Json MakeArray() { return Json(Array{}); }

    // Object: appends (or replaces) a key. Array: appends a value.
    Json& Set(const std::string& key, Json value);
    Json& Push(Json value);

    bool IsNull() const { return std::holds_alternative<std::monostate>(m_value); }
    const Json* Find(const std::string& key) const;

    // Pretty-printed with two-space indentation when indent is true.
    std::string Dump(bool indent = true) const;

private:
    void DumpTo(std::string& out, bool indent, int depth) const;
    std::variant<std::monostate, bool, double, std::string, Array, Object> m_value;
};

std::string JsonEscape(const std::string& text);

} // namespace cli
