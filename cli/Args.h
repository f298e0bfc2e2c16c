#pragma once

// Command options: "--name VALUE", "--name=VALUE", short "-x VALUE", flags and
// positional arguments. Parsing never throws; the first problem is kept as a
// usage error text.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct OptionSpec {
    std::string longName; // without the dashes, e.g. "port"
    char shortName = 0;   // e.g. 'p', or 0
    bool takesValue = false;
    bool repeatable = false;
    std::string valueName; // for help, e.g. "DEV"
    std::string help;
    // With takesValue: the value may be left out ("--set" or "--set TIME");
    // the next argument is taken only when it does not begin with '-'.
    bool optionalValue = false;
};

class Args {
public:
    // Parses args against specs; unknown options are usage errors unless
    // keepUnknown is set, in which case they go back into Rest().
    Args(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
         bool keepUnknown = false);

    bool Ok() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }

    bool Has(const std::string& longName) const { return m_values.count(longName) != 0; }
    std::optional<std::string> Value(const std::string& longName) const;
    std::vector<std::string> Values(const std::string& longName) const;
    const std::vector<std::string>& Positional() const { return m_positional; }
    const std::vector<std::string>& Rest() const { return m_rest; }

private:
    std::map<std::string, std::vector<std::string>> m_values;
    std::vector<std::string> m_positional;
    std::vector<std::string> m_rest;
    std::string m_error;
};

// The options' help lines, aligned.
std::string OptionHelp(const std::vector<OptionSpec>& specs);

// Whole-string number parsing; false on anything else.
bool ParseInt(const std::string& text, long long& value);
bool ParseDouble(const std::string& text, double& value);

} // namespace cli
