/*
 * Parses an argument list in one left-to-right pass into three collections: positional words,
 * value lists keyed by long option name, and, with keepUnknown, a rest list. The rest list keeps
 * unrecognised options and positionals in their original order so that a second Args can parse
 * them. Parsing carries on after a problem, but only the first error text is kept. OptionHelp and
 * the two number parsers are standalone helpers for the command help and the option values.
 */
#include "Args.h"

#include <cerrno>
#include <cstdlib>

namespace cli {

namespace {
const OptionSpec* FindLong(const std::vector<OptionSpec>& specs, const std::string& name) {
    for (const auto& s : specs)
        if (s.longName == name)
            return &s;
    return nullptr;
}
const OptionSpec* FindShort(const std::vector<OptionSpec>& specs, char name) {
    for (const auto& s : specs)
        if (s.shortName != 0 && s.shortName == name)
            return &s;
    return nullptr;
}
} // namespace

Args::Args(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
           bool keepUnknown) {
    bool onlyPositional = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "-", any one-character argument and everything after "--" are positional. "-5" has size
        // 2, so it is looked up as a short option and ends up unknown.
        if (onlyPositional || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            m_positional.push_back(arg);
            if (keepUnknown)
                m_rest.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPositional = true;
            // The command's own parse must see the end of options too.
            if (keepUnknown)
                m_rest.push_back(arg);
            continue;
        }
        const OptionSpec* option = nullptr;
        std::optional<std::string> inlineValue;
        // "--port=COM3" gives the name "port" and the inline value "COM3". Only the first "="
        // splits.
        if (arg.rfind("--", 0) == 0) {
            std::string name = arg.substr(2);
            if (auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            option = FindLong(specs, name);
        } else if (arg.size() == 2) {
            option = FindShort(specs, arg[1]);
        }
        if (!option) {
            if (keepUnknown) {
                m_rest.push_back(arg);
                continue;
            }
            if (m_error.empty())
                m_error = "unknown option " + arg;
            continue;
        }
        // The slot is keyed by the long name, so "-p" and "--port" fill the same list. operator[]
        // creates it here, which is what makes Has true.
        auto& slot = m_values[option->longName];
        // A repeated option is still appended after the error is noted, and Value returns the last
        // one given.
        if (!option->repeatable && !slot.empty() && m_error.empty())
            m_error = "option --" + option->longName + " given twice";
        if (!option->takesValue) {
            if (inlineValue && m_error.empty())
                m_error = "option --" + option->longName + " takes no value";
            // A flag stores one empty string per use, so Has is true and Values counts the
            // repeats.
            slot.emplace_back();
            continue;
        }
        if (inlineValue) {
            slot.push_back(*inlineValue);
        } else if (option->optionalValue) {
            // The next argument is taken only when it does not start with '-', so in "--set -1"
            // the "-1" is parsed as an option of its own. At the end of the list the value is
            // empty.
            const bool nextIsValue = i + 1 < args.size() && args[i + 1].rfind("-", 0) != 0;
            slot.push_back(nextIsValue ? args[++i] : std::string());
        } else if (i + 1 < args.size()) {
            slot.push_back(args[++i]);
        } else {
            if (m_error.empty())
                m_error = "option --" + option->longName + " needs a value";
            // An empty entry is still added, so Has reports the option even though the value was
            // missing.
            slot.emplace_back();
        }
    }
}

// The last value given wins, and nullopt means the option was never seen.
std::optional<std::string> Args::Value(const std::string& longName) const {
    auto it = m_values.find(longName);
    if (it == m_values.end() || it->second.empty())
        return std::nullopt;
    return it->second.back();
}

std::vector<std::string> Args::Values(const std::string& longName) const {
    auto it = m_values.find(longName);
    return it == m_values.end() ? std::vector<std::string>{} : it->second;
}

std::string OptionHelp(const std::vector<OptionSpec>& specs) {
    std::string out;
    for (const auto& s : specs) {
        std::string left = "  ";
        // The left column is "  -p, --port DEV", or four spaces in place of a missing short name.
        // It is padded to 28 columns, and a longer column is followed by two spaces instead.
        left += s.shortName ? std::string("-") + s.shortName + ", " : "    ";
        left += "--" + s.longName;
        if (s.takesValue)
            left += " " + (s.valueName.empty() ? std::string("VALUE") : s.valueName);
        if (left.size() < 28)
            left.resize(28, ' ');
        else
            left += "  ";
        out += left + s.help + "\n";
    }
    return out;
}

bool ParseInt(const std::string& text, long long& value) {
    if (text.empty())
        return false;
    // errno is cleared because strtoll sets it only on overflow. Leading spaces are skipped by
    // strtoll, so "  12" passes, while "12 " and "" fail.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return false;
    value = v;
    return true;
}

bool ParseDouble(const std::string& text, double& value) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    // Anything strtod reads in full passes, including "1e3", "inf" and "nan", so callers must
    // check ranges themselves.
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return false;
    value = v;
    return true;
}

} // namespace cli
