// riverdesk-cli info and clock against the simulated instrument over a real
// pseudo-terminal: text and JSON output, the rate search, faults ending in
// the system's failure texts, and usage errors.

#include "CSimInstrument.h"
#include "Cli.h"
#include "platform/CalendarTime.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Just enough JSON to check what --json prints: objects, arrays, strings,
// numbers, true/false/null. A syntax error leaves ok false.
struct JsonValue {
    // Kind says which of the fields below holds the value: boolean for Bool, number for Number,
    // text for String, items for Array and members for Object; a Null value uses none of them.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    // A std::map keeps only one value per key, so a duplicate key in an object keeps the value
    // parsed last, and members come back in key order rather than in the printed order.
    std::map<std::string, JsonValue> members;

    // Returns nullptr for a missing key; the tests dereference the result directly, so a key that
    // --json stops printing ends the test run rather than failing one check.
    const JsonValue* Get(const std::string& key) const {
        auto it = members.find(key);
        return it == members.end() ? nullptr : &it->second;
    }
};

// Recursive-descent reader that walks m_at forward through the text, one character position at a
// time; Parse is the only public entry point and is meant to be called once per reader.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : m_text(text) {}
    // Succeeds only if one whole value was read and nothing but whitespace follows it, so "{} {}"
    // or a trailing stray character is rejected even though the first value parsed.
    bool Parse(JsonValue& value) {
        ok = Value(value);
        Space();
        return ok && m_at == m_text.size();
    }
    bool ok = true;

private:
    void Space() {
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
    }
    // Matches word at the current position without checking what follows it, and advances past it
    // only on a match.
    bool Literal(const char* word) {
        const std::string w(word);
        if (m_text.compare(m_at, w.size(), w) != 0)
            return false;
        m_at += w.size();
        return true;
    }
    // Expects m_at on the opening quote and appends to out, leaving m_at just past the closing
    // quote; reaching the end of the text first returns false.
    bool String(std::string& out) {
        if (m_text[m_at] != '"')
            return false;
        for (++m_at; m_at < m_text.size(); ++m_at) {
            const char c = m_text[m_at];
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c == '\\') {
                if (++m_at >= m_text.size())
                    return false;
                const char e = m_text[m_at];
                if (e == 'u') {
                    m_at += 4;
                    out += '?';
                } else {
                    // Maps n, r and t to their control characters; any other escaped character,
                    // such as \" or \\, is copied as itself.
                    out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
                }
            } else {
                out += c;
            }
        }
        return false;
    }
    // Skips leading whitespace and dispatches on the first character; containers fill v.members or
    // v.items by recursing into Value for each element.
    bool Value(JsonValue& v) {
        Space();
        if (m_at >= m_text.size())
            return false;
        const char c = m_text[m_at];
        if (c == '{') {
            v.kind = JsonValue::Object;
            ++m_at;
            Space();
            if (m_text[m_at] == '}')
                return ++m_at, true;
            for (;;) {
                Space();
                std::string key;
                if (!String(key))
                    return false;
                Space();
                if (m_text[m_at++] != ':')
                    return false;
                // v.members[key] creates the entry before its value is parsed, so the member
                // exists even if parsing it fails.
                if (!Value(v.members[key]))
                    return false;
                Space();
                if (m_text[m_at] == ',') {
                    ++m_at;
                    continue;
                }
                // Anything other than ',' after a member must be the closing brace, which is
                // consumed here.
                return m_text[m_at++] == '}';
            }
        }
        if (c == '[') {
            v.kind = JsonValue::Array;
            ++m_at;
            Space();
            if (m_text[m_at] == ']')
                return ++m_at, true;
            for (;;) {
                // The element is appended first and then parsed in place, so a failed element
                // remains in items as a Null value.
                v.items.emplace_back();
                if (!Value(v.items.back()))
                    return false;
                Space();
                if (m_text[m_at] == ',') {
                    ++m_at;
                    continue;
                }
                return m_text[m_at++] == ']';
            }
        }
        if (c == '"') {
            v.kind = JsonValue::String;
            return String(v.text);
        }
        // Both words are tried in turn, so m_at ends just past whichever one matched.
        if (Literal("true") || Literal("false")) {
            v.kind = JsonValue::Bool;
            // Tells the two words apart by their last two characters: "true" ends in "ue" and
            // "false" ends in "se".
            v.boolean = m_text[m_at - 1] == 'e' && m_text[m_at - 2] == 'u';
            return true;
        }
        // kind stays at its default Null, so nothing else needs to be set.
        if (Literal("null"))
            return true;
        // Anything else is read as a number; std::stod reports how many characters it used, and
        // m_at advances by exactly that count.
        std::size_t used = 0;
        try {
            v.number = std::stod(m_text.substr(m_at), &used);
        } catch (...) {
            return false;
        }
        v.kind = JsonValue::Number;
        m_at += used;
        return true;
    }

    // Only a reference is held, so the parsed string must outlive the reader; the tests keep the
    // CliRun output alive for as long as its reader is in use.
    const std::string& m_text;
    std::size_t m_at = 0;
};

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command in-process, with string streams for stdout and stderr and a default-constructed
// cli::Terminals, and returns the exit status with both texts.
CliRun RunCli(std::vector<std::string> args) {
    std::ostringstream out, err;
    CliRun run;
    run.status = cli::RunCli(args, out, err, cli::Terminals{});
    run.out = out.str();
    run.err = err.str();
    return run;
}

bool IsIsoTime(const JsonValue* value) {
    // regex_match must cover the whole string, so "2030-01-02T03:04:05" passes while a value with
    // fractional seconds or a zone suffix fails.
    static const std::regex kIso(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})");
    return value && value->kind == JsonValue::String && std::regex_match(value->text, kIso);
}

class CliInstrumentTest : public ::testing::Test {
protected:
    // Every fault text goes through rd::sim::ParseFault before the simulator is built, and a text
    // it rejects fails the test with the parser's message; calling this again replaces m_sim with
    // a new simulator.
    void StartSim(std::vector<std::string> faults = {}, std::uint32_t baud = 9600) {
        rd::sim::Options options;
        options.baudRate = baud;
        options.speedUp = 10.0;
        for (const auto& text : faults) {
            rd::sim::Fault fault;
            std::string error;
            ASSERT_TRUE(rd::sim::ParseFault(text, fault, error)) << error;
            options.faults.push_back(fault);
        }
        m_sim = std::make_unique<CSimInstrument>(options);
        std::string error;
        ASSERT_TRUE(m_sim->Start(error)) << error;
    }
    CliRun Run(std::vector<std::string> args) {
        // The port option is put in front of the caller's arguments, so {"--baud", "19200",
        // "info"} runs as "--port <device> --baud 19200 info".
        args.insert(args.begin(), {"--port", m_sim->DevicePath()});
        return RunCli(args);
    }
    void TearDown() override {
        // The null check covers tests that never started a simulator, and setups that failed
        // before m_sim was assigned.
        if (m_sim)
            m_sim->Stop();
    }
    std::unique_ptr<CSimInstrument> m_sim;
};

TEST_F(CliInstrumentTest, InfoPrintsIdentityClockBatteryAndEveryConfigurationRecord) {
    StartSim();
    const CliRun run = Run({"info"});
    ASSERT_EQ(run.status, cli::kExitOk) << run.err;
    // Each label or value only has to appear somewhere in the text output; neither order nor
    // layout is checked.
    for (const char* expected :
         {"Identification", "VNX-SIM-00042", "State", "2 (Command)", "Instrument clock",
          "Battery (V)", "Hardware configuration", "Head configuration", "SWQ-2000-042",
          "User configuration", "NONAME", "Production configuration", "VYR042",
          "Discharge configuration", "1.000 m 8.5 m2"})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
}

TEST_F(CliInstrumentTest, InfoJsonIsOneObjectWithTheFields) {
    StartSim();
    const CliRun run = Run({"--json", "info"});
    ASSERT_EQ(run.status, cli::kExitOk) << run.err;
    JsonValue root;
    JsonReader reader(run.out);
    // Parse requires the whole of stdout to be a single JSON value, so any extra line printed to
    // stdout fails this assertion.
    ASSERT_TRUE(reader.Parse(root)) << run.out;
    ASSERT_EQ(root.kind, JsonValue::Object);
    EXPECT_EQ(root.Get("port")->text, m_sim->DevicePath());
    EXPECT_EQ(root.Get("baud_rate")->number, 9600);
    EXPECT_NE(root.Get("identification")->text.find("VNX-SIM-00042"), std::string::npos);
    EXPECT_EQ(root.Get("state")->number, 2);
    EXPECT_EQ(root.Get("state_text")->text, "Command");
    EXPECT_TRUE(IsIsoTime(root.Get("instrument_time")));
    EXPECT_TRUE(IsIsoTime(root.Get("pc_time")));
    ASSERT_EQ(root.Get("clock_difference_s")->kind, JsonValue::Number);
    // The simulator's clock starts close to the PC's, so instrument_time and pc_time should differ
    // by less than two seconds.
    EXPECT_LT(std::abs(root.Get("clock_difference_s")->number), 2.0);
    EXPECT_NEAR(root.Get("battery_v")->number, 12.3, 0.1);
    for (const char* section : {"hardware", "head", "user", "vyrprod", "discharge"})
        ASSERT_TRUE(root.Get(section) && root.Get(section)->kind == JsonValue::Object) << section;
    EXPECT_EQ(root.Get("hardware")->Get("serial_number")->text, "VNX-SIM-00042");
    // 64 * 65536 = 4194304 bytes.
    EXPECT_EQ(root.Get("hardware")->Get("recorder_bytes")->number, 64 * 65536);
    EXPECT_EQ(root.Get("head")->Get("frequency_khz")->number, 2000);
    EXPECT_EQ(root.Get("head")->Get("beams")->number, 2);
    EXPECT_TRUE(root.Get("head")->Get("level_capable")->boolean);
    EXPECT_EQ(root.Get("user")->Get("measurement_interval_s")->number, 5);
    EXPECT_TRUE(IsIsoTime(root.Get("user")->Get("start_time")));
    EXPECT_EQ(root.Get("vyrprod")->Get("transducer_serials")->items.size(), 4u);
    EXPECT_EQ(root.Get("discharge")->Get("ka_table")->items.size(), 4u);
}

TEST_F(CliInstrumentTest, SearchesTheRateWhenTheInstrumentRunsAtAnother) {
    StartSim();
    // The simulator starts at its default 9600 while the command asks for 19200, so the connection
    // can only succeed if the rate search finds the instrument.
    const CliRun run = Run({"--baud", "19200", "info"});
    ASSERT_EQ(run.status, cli::kExitOk) << run.err;
    EXPECT_NE(run.out.find("VNX-SIM-00042"), std::string::npos);
    // Found at 9600, the instrument is then moved to the configured rate.
    EXPECT_EQ(m_sim->BaudRate(), 19200u);
    // Bytes seen at a rate other than the instrument's show that the first attempt really was made
    // at 19200, before the search.
    EXPECT_GT(m_sim->GetStats().bytesAtWrongRate, 0u);

    // Without the search the wrong rate is a failed connection.
    const CliRun noSearch = Run({"--baud", "9600", "--no-search", "info"});
    // The previous run moved the instrument to 19200, so asking for 9600 with the search turned
    // off is now the wrong rate.
    EXPECT_EQ(noSearch.status, cli::kExitFailed);
    // rfind with a start position of 0 is a prefix test: it returns 0 only if stderr begins with
    // the text.
    EXPECT_EQ(noSearch.err.rfind("Connection failed.", 0), 0u) << noSearch.err;
}

TEST_F(CliInstrumentTest, InstrumentFaultsEndWithTheSystemsFailureText) {
    struct Case {
        std::vector<std::string> faults;
        std::vector<std::string> args;
        const char* errorStart;
    } cases[] = {
        {{"silent"}, {"--no-search", "info"}, "Connection failed.\n"},
        {{"silent=RC"}, {"info"}, "Command failed! (GetClock)"},
        {{"nak=BV"}, {"info"}, "Command failed! (GetBattery)\nAcknowledge not received."},
        {{"nak=RC"}, {"clock"}, "Command failed! (GetClock)"},
        {{"drop-ack=GA"}, {"info"}, "Command failed! (ReadAllConfig)"},
    };
    // Each case runs against its own simulator, built from that case's faults; the explicit
    // TearDown stops the previous simulator before the next StartSim replaces it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults.front());
        StartSim(c.faults);
        const CliRun run = Run(c.args);
        EXPECT_EQ(run.status, cli::kExitFailed);
        // The expected text may appear anywhere in stderr, which lets a case check only the start
        // of a longer, multi-line message.
        EXPECT_NE(run.err.find(c.errorStart), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        // Failure texts written to the terminal must use "\n" only, with no carriage returns.
        EXPECT_EQ(run.err.find('\r'), std::string::npos);
        TearDown();
    }
}

TEST_F(CliInstrumentTest, StopsAMeasuringInstrumentWhenToldYes) {
    StartSim();
    m_sim->SetState(rd::sim::kStateMeasuring);
    const CliRun run = Run({"--yes", "info"});
    ASSERT_EQ(run.status, cli::kExitOk) << run.err;
    // The warning about a measuring instrument still goes to stderr even though --yes answers the
    // question.
    EXPECT_NE(run.err.find("The instrument is collecting data."), std::string::npos);
    EXPECT_EQ(m_sim->State(), rd::sim::kStateCommand);
}

TEST_F(CliInstrumentTest, ClockPrintsTheDifferenceAndSetsTheClock) {
    StartSim();
    CliRun run = Run({"--json", "clock"});
    ASSERT_EQ(run.status, cli::kExitOk) << run.err;
    JsonValue root;
    JsonReader reader(run.out);
    ASSERT_TRUE(reader.Parse(root)) << run.out;
    EXPECT_TRUE(IsIsoTime(root.Get("instrument_time")));
    EXPECT_FALSE(root.Get("set")->boolean);

    // A run in text mode; "Set to" in stdout and the simulator's year confirm that the requested
    // time was written.
    run = Run({"clock", "--set", "2030-01-02T03:04:05"});
    ASSERT_EQ(run.status, cli::kExitOk) << run.err;
    EXPECT_NE(run.out.find("Set to"), std::string::npos);
    EXPECT_EQ(m_sim->InstrumentTime().year, 2030);

    // Back to the PC's time. The phase rule's exact branches are the link
    // tests' (with a fixed PC clock); here a loaded machine may delay the
    // set, so the clocks need only agree within two seconds.
    const double secondsTo2030 = (rd::ToDayCount(rd::CalendarTime{2030, 1, 3, 2, 3, 4, 5, 0}) -
                                  rd::ToDayCount(rd::LocalNow())) *
                                 86400.0;
    // --set with no value sets the instrument to the PC's time.
    run = Run({"--json", "clock", "--set"});
    ASSERT_EQ(run.status, cli::kExitOk) << run.err;
    JsonValue after;
    JsonReader afterReader(run.out);
    ASSERT_TRUE(afterReader.Parse(after)) << run.out;
    EXPECT_TRUE(after.Get("set")->boolean);
    EXPECT_LT(std::abs(after.Get("difference_s")->number), 2.0);
    // Before the set the instrument was as far ahead as 2030 is from now
    // (less the few seconds its clock ran since it was set).
    EXPECT_NEAR(after.Get("previous_difference_s")->number, -secondsTo2030, 60.0);
    EXPECT_LT(std::abs(m_sim->ClockOffsetSeconds()), 2.0);
}

TEST(CliUsageTest, UsageErrorsExitWithTwo) {
    // Each case is malformed in one respect only: an unknown command, an extra argument, the port
    // COM0, a non-numeric or unlisted rate, an unreadable time, or a calendar date that does not
    // exist.
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "sim", "nosuch"},
        {"--port", "sim", "info", "extra"},
        {"--port", "COM0", "info"},
        {"--baud", "fast", "--port", "sim", "info"},
        {"--port", "sim", "clock", "--set", "yesterday"},
        {"--port", "sim", "clock", "--set", "2030-02-30T00:00:00"},
        {"--port", "sim", "--baud", "12345", "info"},
    };
    for (const auto& args : cases) {
        // The last argument labels the case in failure output.
        SCOPED_TRACE(args.back());
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.status, cli::kExitUsage) << run.err;
        EXPECT_TRUE(run.out.empty());
        EXPECT_FALSE(run.err.empty());
    }
}

TEST(CliUsageTest, WithoutPortTheSettingsStorePortIsUsed) {
    // With no --port on the command line, the port must come from the INI file named by
    // --settings.
    const std::string store = testing::TempDir() + "cli_usage_settings.ini";
    {
        std::ofstream out(store, std::ios::trunc);
        out << "[Settings]\nSerialPort=/nonexistent/ttyX\n";
    }
    const CliRun run = RunCli({"--settings", store, "info"});
    EXPECT_EQ(run.status, cli::kExitFailed);
    // An error that begins "Unable to open port." shows that the path from the store was the one
    // tried.
    EXPECT_EQ(run.err.rfind("Unable to open port.", 0), 0u) << run.err;
    // Only EXPECT checks come before this line, so the file is removed even when those checks
    // fail.
    std::remove(store.c_str());
}

TEST(CliUsageTest, AMissingDeviceIsAFailureToOpenThePort) {
    const CliRun run = RunCli({"--port", "/nonexistent/ttyX", "info"});
    EXPECT_EQ(run.status, cli::kExitFailed);
    EXPECT_EQ(run.err.rfind("Unable to open port.", 0), 0u) << run.err;
}

TEST(CliUsageTest, BuiltInSimulatedInstrumentAnswersInfo) {
    // "sim" as the port selects a simulator built into the program, so this test needs no
    // CSimInstrument fixture.
    const CliRun run = RunCli({"--port", "sim", "--json", "info"});
    ASSERT_EQ(run.status, cli::kExitOk) << run.err;
    JsonValue root;
    JsonReader reader(run.out);
    ASSERT_TRUE(reader.Parse(root)) << run.out;
    EXPECT_EQ(root.Get("state")->number, 2);
}

} // namespace
