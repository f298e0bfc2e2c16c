// CSV export: one header row naming every column with its unit in square
// brackets, then one row per measurement with its time in ISO 8601 (the
// instrument's clock, which carries no time zone). A value the measurement
// does not have is an empty field. Lines end with CR LF.

#include "data/AsciiOutputs.h"
#include "data/Export.h"
#include "data/ExportColumns.h"
#include "platform/LocaleTime.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

class CsvWriter final : public IExportWriter {
public:
    bool Begin(const std::string& path, const CPdFile& file) override {
        m_coordinateSystem = file.Plan().coordinateSystem;
        if (!m_out.Create(path)) {
            m_error = path + "\rUnable to open file.";
            return false;
        }
        return true;
    }

    bool OnMeasurement(const Measurement& m) override {
        if (!m_headerWritten)
            WriteHeader(m.beams, m.cells);
        m_row.clear();
        AppendTime(m.time);
        for (const auto& scalar : ExportScalars()) {
            m_row += ',';
            if (const auto value = scalar.value(m))
                AppendNumber(*value, scalar.decimals);
        }
        // Rows keep the header's columns even if a record's geometry differs.
        for (int beam = 0; beam < m_beams; ++beam)
            for (int cell = 0; cell < m_cells; ++cell) {
                m_row += ',';
                if (beam < m.beams && cell < m.cells)
                    AppendNumber(m.VelocityMps(beam, cell), 3);
            }
        for (int beam = 0; beam < m_beams; ++beam)
            for (int cell = 0; cell < m_cells; ++cell) {
                m_row += ',';
                if (beam < m.beams && cell < m.cells)
                    AppendNumber(m.Amplitude(beam, cell), 0);
            }
        m_out.Write(m_row);
        m_out.WriteLineEnd();
        if (m_out.WriteFailed()) {
            m_error = m_out.Path() + "\rUnable to write file.";
            return false;
        }
        return true;
    }

    bool End() override {
        if (!m_out.Close()) {
            m_error = m_out.Path() + "\rUnable to write file.";
            return false;
        }
        return true;
    }
    void Abort() override { m_out.Close(); }
    const std::string& Error() const override { return m_error; }

private:
    void WriteHeader(int beams, int cells) {
        m_beams = beams;
        m_cells = cells;
        std::string header = "time [ISO 8601]";
        for (const auto& scalar : ExportScalars())
            header += std::string(",") + scalar.name + " [" + scalar.unit + "]";
        for (int beam = 0; beam < beams; ++beam)
            for (int cell = 0; cell < cells; ++cell)
                header += "," + VelocityComponentOf(m_coordinateSystem, beam).name + "_cell" +
                          std::to_string(cell + 1) + " [m/s]";
        for (int beam = 0; beam < beams; ++beam)
            for (int cell = 0; cell < cells; ++cell)
                header += ",amplitude_beam" + std::to_string(beam + 1) + "_cell" +
                          std::to_string(cell + 1) + " [counts]";
        m_out.Write(header);
        m_out.WriteLineEnd();
        m_headerWritten = true;
    }

    void AppendTime(const rd::CalendarTime& t) { m_row += rd::FormatIsoT(t); }

    // Fixed-point text through integer conversion: the values are counts
    // times a decimal unit, so rounding the scaled value is exact, and it is
    // several times faster than formatting the double.
    void AppendNumber(double value, int decimals) {
        static constexpr double kScale[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
        const double scaled = value * kScale[std::clamp(decimals, 0, 4)];
        if (!std::isfinite(scaled) || std::fabs(scaled) > 1e17) {
            char text[64];
            const auto result =
                std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
            m_row.append(text, result.ptr);
            return;
        }
        long long units = std::llround(scaled);
        if (units < 0) {
            m_row += '-';
            units = -units;
        }
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, units).ptr;
        std::size_t count = static_cast<std::size_t>(end - digits);
        const std::size_t places = static_cast<std::size_t>(std::clamp(decimals, 0, 4));
        if (count <= places) {
            // 0.045: pad with the zeros in front of the digits.
            m_row += '0';
            m_row += '.';
            m_row.append(places - count, '0');
            m_row.append(digits, count);
            return;
        }
        m_row.append(digits, count - places);
        if (places > 0) {
            m_row += '.';
            m_row.append(digits + count - places, places);
        }
    }

    rd::AsciiOutputFile m_out;
    std::string m_error;
    std::string m_row;
    int m_coordinateSystem = 1;
    bool m_headerWritten = false;
    int m_beams = 0;
    int m_cells = 0;
};

} // namespace

std::unique_ptr<IExportWriter> MakeCsvWriter() {
    return std::make_unique<CsvWriter>();
}
