/*
 * Builds and serialises the Json value. Set and Push replace a value of another kind with an empty
 * object or array before adding to it, so a default-constructed null becomes a container on first
 * use. Objects are vectors of pairs searched linearly, which keeps insertion order. Dump writes
 * through the recursive DumpTo and indents only when asked.
 */
#include "Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace cli {

Json& Json::Set(const std::string& key, Json value) {
    // Any other content, such as a number or a string, is discarded rather than kept beside the
    // new key.
    if (!std::holds_alternative<Object>(m_value))
        m_value = Object{};
    auto& object = std::get<Object>(m_value);
    // Search is linear, and a repeated key replaces the value in place. Setting "a", then "b",
    // then "a" again dumps as {"a":…,"b":…} with "a" still first.
    for (auto& [k, v] : object)
        if (k == key) {
            v = std::move(value);
            return *this;
        }
    object.emplace_back(key, std::move(value));
    return *this;
}

Json& Json::Push(Json value) {
    if (!std::holds_alternative<Array>(m_value))
        m_value = Array{};
    std::get<Array>(m_value).push_back(std::move(value));
    return *this;
}

const Json* Json::Find(const std::string& key) const {
    if (const auto* object = std::get_if<Object>(&m_value))
        for (const auto& [k, v] : *object)
            if (k == key)
                return &v;
    return nullptr;
}

std::string JsonEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    // Bytes are read as unsigned char so that 0x80 and above pass through unchanged as UTF-8
    // instead of comparing as negative, which would fall below 0x20.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

namespace {
void Newline(std::string& out, bool indent, int depth) {
    if (!indent)
        return;
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}
} // namespace

void Json::DumpTo(std::string& out, bool indent, int depth) const {
    if (std::holds_alternative<std::monostate>(m_value)) {
        out += "null";
    } else if (const bool* b = std::get_if<bool>(&m_value)) {
        out += *b ? "true" : "false";
    } else if (const double* d = std::get_if<double>(&m_value)) {
        // JSON has no NaN or infinity, so both are written as null.
        if (!std::isfinite(*d)) {
            out += "null";
        } else if (std::fabs(*d) < 9007199254740992.0 && *d == std::trunc(*d)) {
            // Whole numbers print as integers (2000000, not 2e+06).
            out += std::to_string(static_cast<long long>(*d));
        } else {
            char buf[32];
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *d);
            out.append(buf, ec == std::errc() ? end : buf);
        }
    } else if (const auto* s = std::get_if<std::string>(&m_value)) {
        out += '"' + JsonEscape(*s) + '"';
    } else if (const auto* a = std::get_if<Array>(&m_value)) {
        out += '[';
        for (std::size_t i = 0; i < a->size(); ++i) {
            if (i)
                out += ',';
            Newline(out, indent, depth + 1);
            (*a)[i].DumpTo(out, indent, depth + 1);
        }
        // An empty array or object stays on one line as [] or {}, even when indenting.
        if (!a->empty())
            Newline(out, indent, depth);
        out += ']';
    } else if (const auto* o = std::get_if<Object>(&m_value)) {
        out += '{';
        for (std::size_t i = 0; i < o->size(); ++i) {
            if (i)
                out += ',';
            Newline(out, indent, depth + 1);
            out += '"' + JsonEscape((*o)[i].first) + "\":";
            // With indentation a space follows the colon ("key": value); compact output has none.
            if (indent)
                out += ' ';
            (*o)[i].second.DumpTo(out, indent, depth + 1);
        }
        if (!o->empty())
            Newline(out, indent, depth);
        out += '}';
    }
}

std::string Json::Dump(bool indent) const {
    std::string out;
    DumpTo(out, indent, 0);
    return out;
}

} // namespace cli
