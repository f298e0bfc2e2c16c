// Exports of a small recorded file: the CSV's header and rows, the NetCDF
// file read back through the NetCDF C library, and the failures that must
// leave no output behind.
#include "data/Export.h"

#include "data/PdFileTestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <sstream>

using namespace rd::test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Fixture owning a temporary directory; each test writes its input there, and the exports appear
// beside that input.
class ExportTest : public ::testing::Test {
protected:
    // Two measurements of 2 beams x 2 cells: the first with a stage and a
    // discharge record after it, the second with neither.
    std::string WriteFixture(const std::string& name = "site.qrv") {
        // Two cells, so the header lists two per-cell columns for each velocity component and each
        // amplitude beam.
        ConfigOptions options;
        options.cells = 2;
        Bytes bytes = ConfigBlocks(MakeConf(options));
        // The last argument differs between the two velocity records (123 and -7) and appears as
        // the first cell's east velocity, 0.123 and -0.007 m/s.
        Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 0, 0), 2, 2, 123));
        Append(bytes, DischargeRecord(Time(2026, 12, 7, 3, 0, 0)));
        Append(bytes, StageRecord());
        Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 0, 5), 2, 2, -7));
        const std::string path = dir.Path(name);
        WriteFile(path, bytes);
        return path;
    }

    // Runs one export in the given format; replace decides whether an existing output file may be
    // overwritten.
    ExportOutcome Export(const std::string& input, ExportFormat format, bool replace = false) {
        ExportRequest request;
        request.inputPath = input;
        request.format = format;
        request.replaceExisting = replace;
        return ExportRecordedFile(request);
    }

    // Splits on newlines and drops a trailing carriage return, so rows compare the same with CRLF
    // or LF line ends.
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    TempDir dir;
};

// The output name is the input's with .csv in place of .qrv. Expects one header plus one row per
// velocity record.
TEST_F(ExportTest, CsvHasOneHeaderRowWithUnitsAndOneRowPerMeasurement) {
    const auto outcome = Export(WriteFixture(), ExportFormat::Csv);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.outputPath, dir.Path("site.csv"));
    EXPECT_EQ(outcome.measurements, 2);

    const auto lines = Lines(ReadText(dir.Path("site.csv")));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "time [ISO 8601],error_code [1],status [1],battery [V],temperature [degC],"
              "sound_speed [m/s],pressure [dbar],heading [deg],pitch [deg],roll [deg],level [m],"
              "level_quality [1],level_pressure [m],level_pressure_quality [1],"
              "discharge [m3/s],total_volume [m3],"
              "velocity_east_cell1 [m/s],velocity_east_cell2 [m/s],"
              "velocity_north_cell1 [m/s],velocity_north_cell2 [m/s],"
              "amplitude_beam1_cell1 [counts],amplitude_beam1_cell2 [counts],"
              "amplitude_beam2_cell1 [counts],amplitude_beam2_cell2 [counts]");
    // The first measurement has its stage and discharge; the heading comes
    // only with an attitude profile and stays empty.
    EXPECT_EQ(lines[1], "2026-12-07T03:00:00,0,48,12.3,8.25,1480.0,0.000,,0.0,0.0,1.234,200,"
                        "0.000,0,1.234,5.678,0.123,-0.045,-0.045,-0.045,120,118,118,118");
    // The second has neither: those fields are empty, not zero or repeated.
    EXPECT_EQ(lines[2], "2026-12-07T03:00:05,0,48,12.3,8.25,1480.0,,,,,,,,,,,-0.007,-0.045,"
                        "-0.045,-0.045,120,118,118,118");
}

// Returns the attribute text, read at its exact stored length with no trailing null, or
// "<missing>" when the attribute is absent, so an absent attribute shows as a readable mismatch.
std::string TextAttribute(int ncid, int var, const char* name) {
    std::size_t length = 0;
    if (nc_inq_attlen(ncid, var, name, &length) != NC_NOERR)
        return "<missing>";
    std::string text(length, '\0');
    nc_get_att_text(ncid, var, name, text.data());
    return text;
}

// Opens the written file read-only through the NetCDF C library and checks the format, global
// attributes, dimension lengths, units and values.
TEST_F(ExportTest, NetCdfReadsBackWithDimensionsUnitsAndValues) {
    const auto outcome = Export(WriteFixture(), ExportFormat::NetCdf);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    int ncid = 0;
    ASSERT_EQ(nc_open(dir.Path("site.nc").c_str(), NC_NOWRITE, &ncid), NC_NOERR);

    int format = 0;
    nc_inq_format(ncid, &format);
    EXPECT_EQ(format, NC_FORMAT_NETCDF4);
    EXPECT_EQ(TextAttribute(ncid, NC_GLOBAL, "Conventions"), "CF-1.8");
    EXPECT_EQ(TextAttribute(ncid, NC_GLOBAL, "instrument_serial_number"), "VNX1234");
    EXPECT_EQ(TextAttribute(ncid, NC_GLOBAL, "deployment_name"), "RIVER1");
    EXPECT_EQ(TextAttribute(ncid, NC_GLOBAL, "coordinate_system"), "ENU");

    // Returns the dimension's length; a missing name fails the EXPECT, and the length then stays
    // 0.
    const auto dimension = [&](const char* name) {
        int id = -1;
        std::size_t length = 0;
        EXPECT_EQ(nc_inq_dimid(ncid, name, &id), NC_NOERR) << name;
        nc_inq_dimlen(ncid, id, &length);
        return length;
    };
    EXPECT_EQ(dimension("time"), 2u);
    EXPECT_EQ(dimension("cell_distance"), 2u);
    EXPECT_EQ(dimension("beam"), 2u);

    // Returns the variable id, or -1 after a failed EXPECT when the name is absent.
    const auto variable = [&](const char* name) {
        int id = -1;
        EXPECT_EQ(nc_inq_varid(ncid, name, &id), NC_NOERR) << name;
        return id;
    };
    const int time = variable("time");
    EXPECT_EQ(TextAttribute(ncid, time, "units"), "seconds since 1970-01-01 00:00:00");
    EXPECT_EQ(TextAttribute(ncid, time, "calendar"), "standard");
    double seconds[2] = {};
    nc_get_var_double(ncid, time, seconds);
    // 2026-12-07T03:00:00 on the instrument's clock.
    EXPECT_DOUBLE_EQ(seconds[0], 1796612400.0);
    // Times are seconds since the epoch; the second record must be 5 seconds after the first.
    EXPECT_DOUBLE_EQ(seconds[1] - seconds[0], 5.0);

    const int east = variable("velocity_east");
    EXPECT_EQ(TextAttribute(ncid, east, "units"), "m s-1");
    EXPECT_EQ(TextAttribute(ncid, east, "standard_name"), "eastward_sea_water_velocity");
    // Values are time-major: indices 0 and 1 are the first measurement's two cells, and index 2 is
    // the second measurement's first cell.
    float velocity[4] = {};
    nc_get_var_float(ncid, east, velocity);
    EXPECT_FLOAT_EQ(velocity[0], 0.123f);
    EXPECT_FLOAT_EQ(velocity[1], -0.045f);
    EXPECT_FLOAT_EQ(velocity[2], -0.007f);

    // Room for 2 times by 2 beams by 2 cells; only the first two values are checked.
    short amplitude[8] = {};
    nc_get_var_short(ncid, variable("amplitude"), amplitude);
    EXPECT_EQ(amplitude[0], 120);
    EXPECT_EQ(amplitude[1], 118);

    const int discharge = variable("discharge");
    EXPECT_EQ(TextAttribute(ncid, discharge, "standard_name"),
              "water_volume_transport_in_river_channel");
    double flows[2] = {};
    nc_get_var_double(ncid, discharge, flows);
    EXPECT_DOUBLE_EQ(flows[0], 1.234);
    EXPECT_TRUE(std::isnan(flows[1])); // no discharge record: the fill value

    const int distance = variable("cell_distance");
    EXPECT_EQ(TextAttribute(ncid, distance, "units"), "m");
    // These names are only checked for existence; variable() fails the test for any that is
    // missing.
    for (const char* name :
         {"level", "pressure", "temperature", "pitch", "roll", "battery", "velocity_north"})
        variable(name);
    nc_close(ncid);
}

// A plain text file fails the type check, and a configuration-only file fails for lacking a
// measurement, in both formats. Afterwards only the two .qrv inputs may remain in the directory.
TEST_F(ExportTest, ForeignOrEmptyInputFailsAndLeavesNothing) {
    const std::string foreign = dir.Path("notes.qrv");
    const std::string text = "not recorded data at all, just some words in a text file\n";
    WriteFile(foreign, Bytes(text.begin(), text.end()));
    const std::string configOnly = dir.Path("empty.qrv");
    WriteFile(configOnly, ConfigBlocks(MakeConf()));

    for (const auto format : {ExportFormat::Csv, ExportFormat::NetCdf}) {
        const auto notData = Export(foreign, format);
        EXPECT_FALSE(notData.ok);
        EXPECT_THAT(notData.error, HasSubstr("Invalid file type."));
        const auto noMeasurement = Export(configOnly, format);
        EXPECT_FALSE(noMeasurement.ok);
        EXPECT_THAT(noMeasurement.error, HasSubstr("holds no measurement"));
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.Root()))
        EXPECT_THAT(entry.path().extension().string(), ::testing::AnyOf(".qrv")) << entry.path();
}

// Without replace, an existing output is reported and left byte for byte as it was; with replace,
// the CSV overwrites it.
TEST_F(ExportTest, ExistingOutputIsKeptUnlessReplacing) {
    const std::string input = WriteFixture();
    const std::string output = dir.Path("site.csv");
    const std::string mine = "my own notes\n";
    WriteFile(output, Bytes(mine.begin(), mine.end()));

    const auto kept = Export(input, ExportFormat::Csv);
    EXPECT_FALSE(kept.ok);
    EXPECT_THAT(kept.error, HasSubstr("already exists"));
    EXPECT_EQ(ReadText(output), mine);

    ASSERT_TRUE(Export(input, ExportFormat::Csv, true).ok);
    EXPECT_THAT(ReadText(output), StartsWith("time [ISO 8601]"));
}

// The salvage figures must match how the file was damaged: one resync, exactly the damaged bytes
// skipped, and three measurements, giving a header plus three rows.
TEST_F(ExportTest, DamagedFileIsExportedAsFarAsSalvagedWithItsFigures) {
    const DamagedFile damaged = DamagedRecordFile();
    const std::string input = dir.Path("damaged.qrv");
    WriteFile(input, damaged.bytes);
    const auto outcome = Export(input, ExportFormat::Csv);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.measurements, 3);
    EXPECT_EQ(outcome.salvage.resyncs, 1);
    EXPECT_EQ(outcome.salvage.skippedBytes, damaged.damagedBytes);
    EXPECT_EQ(Lines(ReadText(outcome.outputPath)).size(), 4u);
}

} // namespace
