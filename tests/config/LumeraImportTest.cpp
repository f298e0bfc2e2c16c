/*
 * Tests the calibration import, which reads an XML-like text line by line into a KaEntries table
 * of at most 20 rows. Each line is split into a lowercased tag and its text. The first lines must
 * be the declaration and the table tag, and the zero point is either read from the file or asked
 * for through the UI host. Each value block gives a level (input minus zero point, rounded to
 * millimetres) and a k*A value. Results carry a status and a message naming the failing line: a
 * failure in the header leaves the old table, while a failure inside the entries keeps the entries
 * read so far.
 */
#include "config/LumeraImport.h"
#include "platform/ScriptedUiHost.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using rd::KaEntries;
using rd::LumeraImportStatus;

// Builds one four-line value block, so each entry adds four to the line numbers used in the
// failure cases.
std::string Entry(const std::string& in, const std::string& out) {
    return "    <value>\n      <in>" + in + "</in>\n      <out>" + out + "</out>\n    </value>\n";
}

std::string CalibrationFile(const std::string& zeroPointLine, const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<table>\n"
           "  <name>Gauge 7</name>\n"
           "  <invalue>\n"
           "    <unit>m</unit>\n" +
           zeroPointLine +
           "  </invalue>\n"
           "  <outvalue>\n"
           "    <unit>m2</unit>\n"
           "  </outvalue>\n"
           "  <values>\n" +
           entries + "  </values>\n</table>\n";
}

// Three non-empty rows that the tests compare against to tell whether the import replaced the
// table or kept it.
KaEntries OldTable() {
    KaEntries table;
    table.count = 3;
    table.levelsM = {9.0f, 9.5f, 9.9f};
    table.valuesM2 = {1.0f, 2.0f, 3.0f};
    return table;
}

// Feeds the text through a string stream so the stream-based importer runs without a file.
rd::LumeraImportResult Import(const std::string& text, rd::ScriptedUiHost& host, KaEntries& table) {
    std::istringstream in(text);
    return rd::ImportLumeraCalibration(in, host, table);
}

TEST(LumeraLines, TrimSplitAndCompareTagsWithoutCase) {
    const struct {
        const char* line;
        const char* tag;
        const char* text;
    } cases[] = {
        {"\t  <In>101.25</In>  ", "in", "101.25"},
        {"<VALUE>", "value", ""},
        {"</values>", "/values", ""},
        {"<zeroPointLevel>100.0</zeroPointLevel>", "zeropointlevel", "100.0"},
        {"<table id=\"7\">", "table", ""},
        {"<<in>>  >3<", "in", "  "},
        {"", "", ""},
        {"plain text", "plain", ""},
    };
    // The tag is the first word, lowercased, with angle brackets and attributes dropped, and the
    // text is what stands between the tag and its closing tag. A line without brackets still
    // yields a tag, and an empty line yields empty parts.
    for (const auto& c : cases) {
        const rd::LumeraLine parts = rd::SplitLumeraLine(c.line);
        EXPECT_EQ(parts.tag, c.tag) << c.line;
        EXPECT_EQ(parts.text, c.text) << c.line;
    }
}

TEST(LumeraImport, ZeroPointFromTheFileIsSubtractedAndLevelsRoundToMillimetres) {
    rd::ScriptedUiHost host;
    KaEntries table = OldTable();
    const auto result = Import(CalibrationFile("    <zeropointlevel>100.0</zeropointlevel>\n",
                                               Entry("101.2346", "3.4") + Entry("102.5", "12.75")),
                               host, table);
    EXPECT_EQ(result.status, LumeraImportStatus::Imported);
    EXPECT_EQ(result.message, "");
    // 101.2346 - 100.0 = 1.2346 m rounds to 1.235 m, and 102.5 - 100.0 gives 2.5 m. The k*A values
    // are taken as they stand.
    EXPECT_EQ(table.count, 2);
    EXPECT_FLOAT_EQ(table.levelsM[0], 1.235f);
    EXPECT_FLOAT_EQ(table.valuesM2[0], 3.4f);
    EXPECT_FLOAT_EQ(table.levelsM[1], 2.5f);
    EXPECT_FLOAT_EQ(table.valuesM2[1], 12.75f);
    EXPECT_EQ(table.levelsM[2], 0.0f) << "slots after the entries are cleared";
    EXPECT_TRUE(host.Log().empty()) << "nothing is asked";
}

TEST(LumeraImport, MissingZeroPointIsAskedFor) {
    rd::ScriptedUiHost host;
    // The queued answer 0.5 m becomes the zero point, so input 1.75 gives a level of 1.25 m.
    host.QueueNumberDialog(0.5);
    KaEntries table = OldTable();
    const auto result = Import(CalibrationFile("", Entry("1.75", "4")), host, table);
    EXPECT_EQ(result.status, LumeraImportStatus::Imported);
    EXPECT_TRUE(host.LogContains("Zero point water level"));
    EXPECT_EQ(table.count, 1);
    EXPECT_FLOAT_EQ(table.levelsM[0], 1.25f);
}

TEST(LumeraImport, CancellingTheZeroPointQuestionLeavesTheTable) {
    rd::ScriptedUiHost host;
    // An empty answer stands for a cancelled dialog, and the import must stop before writing any
    // row.
    host.QueueNumberDialog(std::nullopt);
    KaEntries table = OldTable();
    const auto result = Import(CalibrationFile("", Entry("1.75", "4")), host, table);
    EXPECT_EQ(result.status, LumeraImportStatus::Cancelled);
    EXPECT_EQ(table.count, 3);
    EXPECT_EQ(table.levelsM, OldTable().levelsM);
    EXPECT_EQ(table.valuesM2, OldTable().valuesM2);
}

TEST(LumeraImport, TakesTheFirstTwentyOfTwentyFiveEntries) {
    std::string entries;
    // Inputs run from 10.0 to 34.0 with values 0.5, 2.5 and so on. With zero point 10, the
    // twentieth entry (i = 19) gives level 19.0 m and value 38.5 m², and entries 21 to 25 are
    // dropped.
    for (int i = 0; i < 25; ++i)
        entries += Entry(std::to_string(10 + i) + ".0", std::to_string(i * 2) + ".5");
    rd::ScriptedUiHost host;
    KaEntries table;
    const auto result =
        Import(CalibrationFile("<zeropointlevel>10</zeropointlevel>\n", entries), host, table);
    EXPECT_EQ(result.status, LumeraImportStatus::Imported);
    EXPECT_EQ(table.count, 20);
    EXPECT_FLOAT_EQ(table.levelsM[19], 19.0f);
    EXPECT_FLOAT_EQ(table.valuesM2[19], 38.5f);
}

TEST(LumeraImport, WindowsLineEndsAndTabsAreRead) {
    std::string text = CalibrationFile("\t<ZeroPointLevel>1.0</ZeroPointLevel>\n",
                                       Entry("3.0", "7.0") + Entry("4.0", "9.0"));
    std::string crlf;
    // Every newline becomes CR LF, so the parser must strip the CR before comparing tags and
    // parsing numbers. The zero point tag is also mixed case and tab-indented.
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    rd::ScriptedUiHost host;
    KaEntries table;
    EXPECT_EQ(Import(crlf, host, table).status, LumeraImportStatus::Imported);
    EXPECT_EQ(table.count, 2);
    // The second entry, 4.0, minus the zero point 1.0.
    EXPECT_FLOAT_EQ(table.levelsM[1], 3.0f);
}

// One malformed input with its expected message and the number of rows left after the failure; -1
// means the old table must stay untouched.
struct BadFileCase {
    const char* name;
    std::string text;
    std::string message;
    int entriesKept;
};

class LumeraBadFiles : public testing::TestWithParam<BadFileCase> {};

TEST_P(LumeraBadFiles, ReportTheLineAndKeepTheEntriesReadSoFar) {
    rd::ScriptedUiHost host;
    KaEntries table = OldTable();
    const auto result = Import(GetParam().text, host, table);
    EXPECT_EQ(result.status, LumeraImportStatus::Failed);
    EXPECT_EQ(result.message, GetParam().message);
    // A failure inside the entries still writes the rows read before it. In every such case here,
    // the first of those rows has input 1.0 and zero point 0.
    if (GetParam().entriesKept >= 0) {
        EXPECT_EQ(table.count, GetParam().entriesKept);
        if (GetParam().entriesKept > 0) {
            EXPECT_FLOAT_EQ(table.levelsM[0], 1.0f);
        }
    } else {
        EXPECT_EQ(table.count, 3) << "the table is not touched";
    }
}

// A zero point of 0 keeps each level equal to its input.
const std::string kZero = "<zeropointlevel>0</zeropointlevel>\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, LumeraBadFiles,
    testing::Values(
        BadFileCase{"no XML declaration", "<table>\n<invalue>\n",
                    "Invalid Lumera 2 calibration file (line 1)\n 3c 74 61 62 6c 65 3e", -1},
        BadFileCase{"long first line shows eight bytes", "hello world\n",
                    "Invalid Lumera 2 calibration file (line 1)\n 68 65 6c 6c 6f 20 77 6f", -1},
        BadFileCase{"empty file", "", "Invalid Lumera 2 calibration file (line 1)\n", -1},
        BadFileCase{"second line is not the table", "<?xml version=\"1.0\"?>\n<chart>\n",
                    "Invalid Lumera 2 calibration file (line 2)", -1},
        BadFileCase{"zero point is not a number",
                    CalibrationFile("<zeropointlevel>high</zeropointlevel>\n", Entry("1", "2")),
                    "Invalid Lumera 2 calibration file (line 6)", -1},
        // Line 11 is the values line; entries start at line 12.
        BadFileCase{"bad number in the second entry",
                    CalibrationFile(kZero, Entry("1.0", "2.0") + Entry("2.x", "3.0")),
                    "Invalid Lumera 2 calibration file (line 17)", 1},
        BadFileCase{"k*A that is not finite",
                    CalibrationFile(kZero, Entry("1.0", "2.0") + Entry("2.0", "1e999")),
                    "Invalid Lumera 2 calibration file (line 18)", 1},
        BadFileCase{"missing out tag", CalibrationFile(kZero, "<value>\n<in>1.0</in>\n</value>\n"),
                    "Invalid Lumera 2 calibration file (line 14)", 0},
        BadFileCase{"stray line in the list", CalibrationFile(kZero, "<note>x</note>\n"),
                    "Invalid Lumera 2 calibration file (line 12)", 0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The path-based entry point reports an unopenable file with the read error instead of a line
// number and leaves the table as it was.
TEST(LumeraImport, FileThatCannotBeOpened) {
    rd::ScriptedUiHost host;
    KaEntries table = OldTable();
    const auto result =
        rd::ImportLumeraCalibrationFile("/nonexistent/calibration.xml", host, table);
    EXPECT_EQ(result.status, LumeraImportStatus::Failed);
    EXPECT_EQ(result.message, "Error reading Lumera 2 calibration file");
    EXPECT_EQ(table.count, 3);
}

} // namespace
