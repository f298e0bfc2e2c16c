// NetCDF-4 export following CF-1.8: dimensions time (unlimited),
// cell_distance and beam; a time coordinate in seconds since 1970 on the
// instrument's clock; one velocity variable per component over time and
// cell; the amplitudes over time, beam and cell; the scalar values of
// ExportScalars; the instrument's serial numbers and configuration as global
// attributes. Measurements are gathered in batches of kBatchRows and written
// per batch, so memory stays flat and the library sees few large writes.

#include "data/Export.h"
#include "data/ExportColumns.h"

#include <netcdf.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// NetCdfWriter runs as Begin, then OnMeasurement for each measurement, then End, with Abort or the
// destructor closing the file after a failure. Begin creates the file and writes the global
// attributes. The first measurement runs Define, which fixes the dimension sizes from that
// measurement's beams and cells and writes the cell and beam axes. Later rows are buffered column
// by column and written by Flush every kBatchRows rows, then once more in End. Check keeps the
// first NetCDF error for Error(), and every method returns false once a call has failed.
constexpr std::size_t kBatchRows = 4096;
// Per-variable chunk cache of 1 MiB with 7 slots, which DefineVariable sets on every variable
// whose first dimension is time.
constexpr std::size_t kChunkCacheBytes = 1 << 20;
constexpr std::size_t kChunkCacheSlots = 7;
// NaN marks a missing double, both in the buffers and as the fill value of the double scalar
// variables; Flush maps it to kMissingInt for whole-number scalars.
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
constexpr int kMissingInt = NC_FILL_INT;

class NetCdfWriter final : public IExportWriter {
public:
    // OnMeasurement and End return false without closing, so the destructor is what closes a
    // writer dropped after a failure.
    ~NetCdfWriter() override { Abort(); }

    bool Begin(const std::string& path, const CPdFile& file) override {
        m_path = path;
        m_coordinateSystem = file.Plan().coordinateSystem;
        m_blankingM = file.HorizontalBlankingM();
        m_cellSizeM = file.HorizontalCellSizeM();
        // NC_CLOBBER replaces an existing file at path, and m_open is set only after the create
        // succeeded, so a failed create leaves nothing for Abort to close.
        if (!Check(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &m_id)))
            return false;
        m_open = true;
        return WriteGlobalAttributes(file);
    }

    bool OnMeasurement(const Measurement& m) override {
        // The first measurement defines the file by its own beams and cells; a later one with more
        // is cut to those sizes, one with fewer is padded with missing values.
        if (!m_defined && !Define(m.beams, m.cells))
            return false;
        m_time.push_back(SecondsSince1970(m.time));
        const auto scalars = ExportScalars();
        for (std::size_t s = 0; s < scalars.size(); ++s) {
            const auto value = scalars[s].value(m);
            // A scalar the measurement does not have is buffered as NaN.
            m_scalars[s].push_back(value ? *value : kMissing);
        }
        for (int beam = 0; beam < m_beams; ++beam)
            for (int cell = 0; cell < m_cells; ++cell) {
                const bool present = beam < m.beams && cell < m.cells;
                m_velocity[static_cast<std::size_t>(beam)].push_back(
                    present ? static_cast<float>(m.VelocityMps(beam, cell))
                            : std::numeric_limits<float>::quiet_NaN());
                // Amplitudes go into one flat buffer in [time][beam][cell] order and velocities
                // into one buffer per beam in [time][cell] order, the layouts of the hyperslabs
                // Flush writes.
                m_amplitude.push_back(present ? static_cast<short>(m.Amplitude(beam, cell))
                                              : static_cast<short>(NC_FILL_SHORT));
            }
        // The buffer is flushed as soon as it holds kBatchRows rows: the 4096th row writes rows 0
        // to 4095 at time index 0, and the next batch starts at index 4096.
        return m_time.size() < kBatchRows || Flush();
    }

    bool End() override {
        // After a failed Begin or a failed final flush this returns false and leaves closing to
        // Abort. If no measurement arrived, Flush has nothing to write and the file closes with
        // only its global attributes.
        if (!m_open || !Flush())
            return false;
        const bool closed = Check(nc_close(m_id));
        // Cleared even when nc_close fails, so Abort does not close the same id a second time.
        m_open = false;
        return closed;
    }

    void Abort() override {
        if (m_open)
            nc_close(m_id);
        m_open = false;
    }

    const std::string& Error() const override { return m_error; }

private:
    // Only the first error text is kept, so the message names the step that failed first rather
    // than a later call on a file already broken.
    bool Check(int status) {
        if (status == NC_NOERR)
            return true;
        if (m_error.empty())
            m_error = m_path + "\rUnable to write file: " + nc_strerror(status);
        return false;
    }

    bool Text(int variable, const char* name, const std::string& value) {
        return Check(nc_put_att_text(m_id, variable, name, value.size(), value.c_str()));
    }
    bool Number(int variable, const char* name, double value) {
        return Check(nc_put_att_double(m_id, variable, name, NC_DOUBLE, 1, &value));
    }
    bool Integer(int variable, const char* name, int value) {
        return Check(nc_put_att_int(m_id, variable, name, NC_INT, 1, &value));
    }

    bool WriteGlobalAttributes(const CPdFile& file) {
        const CPdConf& conf = file.Configuration();
        const CConfig& plan = file.Plan();
        static const char* const kSystems[] = {"ENU", "XYZ", "BEAM"};
        // A coordinate system outside 0 to 2 is labelled BEAM, so a value of 5 writes "BEAM".
        const int system =
            m_coordinateSystem >= 0 && m_coordinateSystem <= 2 ? m_coordinateSystem : 2;
        // The && chain stops at the first attribute that fails, whose error Check has already
        // stored.
        bool ok = Text(NC_GLOBAL, "Conventions", "CF-1.8") &&
                  Text(NC_GLOBAL, "title", "River velocity profiles, water level and discharge") &&
                  Text(NC_GLOBAL, "source",
                       "bank-mounted acoustic Doppler current meter, recorded data file") &&
                  Text(NC_GLOBAL, "history", "exported by riverdesk-cli export") &&
                  Text(NC_GLOBAL, "input_file", rd::FileNameOf(file.Path())) &&
                  Text(NC_GLOBAL, "coordinate_system", kSystems[system]) &&
                  Integer(NC_GLOBAL, "beams", file.Beams()) &&
                  Integer(NC_GLOBAL, "cells", file.Cells()) &&
                  Number(NC_GLOBAL, "cell_size_m", m_cellSizeM) &&
                  Number(NC_GLOBAL, "blanking_m", m_blankingM) &&
                  Integer(NC_GLOBAL, "measurement_interval_s", plan.measurementIntervalSeconds) &&
                  Integer(NC_GLOBAL, "averaging_interval_s", plan.averagingIntervalSeconds) &&
                  Number(NC_GLOBAL, "frequency_hz", plan.frequencyHz) &&
                  Integer(NC_GLOBAL, "level_enabled", plan.levelEnabled) &&
                  Number(NC_GLOBAL, "level_offset_m", plan.levelOffsetM) &&
                  Integer(NC_GLOBAL, "discharge_enabled", plan.dischargeEnabled);
        // Each optional block is written only if everything before it succeeded and the file found
        // that part of its configuration.
        if (ok && file.HardwareFound())
            ok = Text(NC_GLOBAL, "instrument_serial_number", conf.GetSerialNumber()) &&
                 Text(NC_GLOBAL, "firmware_version", conf.GetFirmwareVersion());
        if (ok && file.HeadFound())
            ok = Text(NC_GLOBAL, "head_type", conf.GetHeadId());
        if (ok && file.VyrProdFound()) {
            ok = Text(NC_GLOBAL, "production_serial_number", conf.GetVyrSerialNumber());
            std::string transducers;
            // The four transducer serials are joined by single spaces, so 101, 102, 103 and 104
            // give "101 102 103 104".
            for (std::size_t t = 0; t < 4; ++t)
                transducers += (t ? " " : "") + std::to_string(conf.GetVyrTransducerSerial(t));
            ok = ok && Text(NC_GLOBAL, "transducer_serial_numbers", transducers);
        }
        if (ok && file.UserFound())
            ok = Text(NC_GLOBAL, "deployment_name", conf.GetDeploymentName()) &&
                 Text(NC_GLOBAL, "comment", conf.GetComment());
        return ok;
    }

    // Use only for variables whose first dimension is time. Chunks run kBatchRows along time and
    // then cover the whole beam and cell extents, so a chunk of the three-dimensional amplitude is
    // 4096 × beams × cells.
    bool DefineVariable(const char* name, nc_type type, std::span<const int> dims, int& id) {
        if (!Check(nc_def_var(m_id, name, type, static_cast<int>(dims.size()), dims.data(), &id)))
            return false;
        std::vector<std::size_t> chunks(dims.size());
        chunks[0] = kBatchRows;
        for (std::size_t d = 1; d < dims.size(); ++d)
            chunks[d] = d == 1 && dims.size() == 3 ? static_cast<std::size_t>(m_beams)
                                                   : static_cast<std::size_t>(m_cells);
        // Every batch fills whole chunks that are written once and never read
        // back: a small cache keeps memory flat however long the file is.
        return Check(nc_def_var_chunking(m_id, id, NC_CHUNKED, chunks.data())) &&
               Check(nc_set_var_chunk_cache(m_id, id, kChunkCacheBytes, kChunkCacheSlots, 1.0f));
    }

    // Runs once, after Begin's attributes and before the first data write. A geometry of zero
    // beams or cells still gives one-element dimensions, whose values are then all missing.
    bool Define(int beams, int cells) {
        m_beams = std::max(beams, 1);
        m_cells = std::max(cells, 1);
        int timeDim = 0, cellDim = 0, beamDim = 0;
        if (!Check(nc_def_dim(m_id, "time", NC_UNLIMITED, &timeDim)) ||
            !Check(
                nc_def_dim(m_id, "cell_distance", static_cast<std::size_t>(m_cells), &cellDim)) ||
            !Check(nc_def_dim(m_id, "beam", static_cast<std::size_t>(m_beams), &beamDim)))
            return false;

        const int timeOnly[] = {timeDim};
        if (!DefineVariable("time", NC_DOUBLE, timeOnly, m_timeVar) ||
            !Text(m_timeVar, "standard_name", "time") ||
            !Text(m_timeVar, "long_name", "time of the measurement (instrument clock)") ||
            !Text(m_timeVar, "units", "seconds since 1970-01-01 00:00:00") ||
            !Text(m_timeVar, "calendar", "standard") || !Text(m_timeVar, "axis", "T") ||
            !Text(m_timeVar, "comment",
                  "the instrument's clock as set at deployment; it carries no time zone"))
            return false;

        // The cell_distance and beam coordinate variables have no time dimension, so they are
        // defined directly and skip DefineVariable's time chunking.
        if (!Check(nc_def_var(m_id, "cell_distance", NC_DOUBLE, 1, &cellDim, &m_cellVar)) ||
            !Text(m_cellVar, "long_name",
                  "horizontal distance from the instrument to the cell centre") ||
            !Text(m_cellVar, "units", "m") ||
            !Text(m_cellVar, "comment",
                  "measured across the channel along the instrument's axis, blanking "
                  "distance plus half a cell plus the cells before"))
            return false;
        int beamVar = 0;
        if (!Check(nc_def_var(m_id, "beam", NC_INT, 1, &beamDim, &beamVar)) ||
            !Text(beamVar, "long_name", "acoustic beam number") || !Text(beamVar, "units", "1"))
            return false;
        m_beamVar = beamVar;

        const auto scalars = ExportScalars();
        m_scalarVars.resize(scalars.size());
        m_scalars.assign(scalars.size(), {});
        for (std::size_t s = 0; s < scalars.size(); ++s) {
            const ExportScalar& scalar = scalars[s];
            // Scalars with no decimals become NC_INT variables and all others doubles, and each
            // gets its own fill value with fill mode on.
            const bool whole = scalar.decimals == 0;
            int& id = m_scalarVars[s];
            if (!DefineVariable(scalar.name, whole ? NC_INT : NC_DOUBLE, timeOnly, id) ||
                !Text(id, "long_name", scalar.longName) || !Text(id, "units", scalar.cfUnit))
                return false;
            // A standard name is written only when it is non-empty.
            if (*scalar.standardName && !Text(id, "standard_name", scalar.standardName))
                return false;
            if (whole ? !Check(nc_def_var_fill(m_id, id, 0, &kMissingInt))
                      : !Check(nc_def_var_fill(m_id, id, 0, &kMissing)))
                return false;
        }

        const int timeCell[] = {timeDim, cellDim};
        m_velocityVars.resize(static_cast<std::size_t>(m_beams));
        m_velocity.assign(static_cast<std::size_t>(m_beams), {});
        const float missingFloat = std::numeric_limits<float>::quiet_NaN();
        for (int beam = 0; beam < m_beams; ++beam) {
            // Each beam index becomes its own variable, with the name and descriptions
            // VelocityComponentOf gives for the file's coordinate system.
            const VelocityComponent component = VelocityComponentOf(m_coordinateSystem, beam);
            int& id = m_velocityVars[static_cast<std::size_t>(beam)];
            if (!DefineVariable(component.name.c_str(), NC_FLOAT, timeCell, id) ||
                !Text(id, "long_name", component.longName) || !Text(id, "units", "m s-1") ||
                !Check(nc_def_var_fill(m_id, id, 0, &missingFloat)))
                return false;
            if (!component.standardName.empty() &&
                !Text(id, "standard_name", component.standardName))
                return false;
        }
        const int timeBeamCell[] = {timeDim, beamDim, cellDim};
        const short missingShort = NC_FILL_SHORT;
        if (!DefineVariable("amplitude", NC_SHORT, timeBeamCell, m_amplitudeVar) ||
            !Text(m_amplitudeVar, "long_name", "echo amplitude") ||
            !Text(m_amplitudeVar, "units", "1") ||
            !Text(m_amplitudeVar, "comment", "instrument counts") ||
            !Check(nc_def_var_fill(m_id, m_amplitudeVar, 0, &missingShort)))
            return false;
        // Data can be written only after leaving define mode, and m_defined turns true only once
        // the distance and beam axes are also written.
        if (!Check(nc_enddef(m_id)))
            return false;

        std::vector<double> distances;
        // Cell centres come from CellCentreDistanceM, using the blanking and cell size read in
        // Begin.
        for (int cell = 0; cell < m_cells; ++cell)
            distances.push_back(CellCentreDistanceM(m_blankingM, m_cellSizeM, cell));
        std::vector<int> beamNumbers;
        // Beams are numbered from 1.
        for (int beam = 0; beam < m_beams; ++beam)
            beamNumbers.push_back(beam + 1);
        m_defined = Check(nc_put_var_double(m_id, m_cellVar, distances.data())) &&
                    Check(nc_put_var_int(m_id, m_beamVar, beamNumbers.data()));
        return m_defined;
    }

    // Writes the buffered rows as one hyperslab per variable, starting at time index m_written. An
    // empty buffer returns true at once, so End can always call it.
    bool Flush() {
        const std::size_t rows = m_time.size();
        if (rows == 0)
            return true;
        // nc_put_vara reads only as many start entries as the variable has dimensions, so one
        // array serves the 1-, 2- and 3-dimensional writes.
        const std::size_t start[] = {m_written, 0, 0};
        const std::size_t count1[] = {rows};
        bool ok = Check(nc_put_vara_double(m_id, m_timeVar, start, count1, m_time.data()));
        const auto scalars = ExportScalars();
        std::vector<int> whole;
        for (std::size_t s = 0; ok && s < scalars.size(); ++s) {
            if (scalars[s].decimals == 0) {
                whole.clear();
                for (const double value : m_scalars[s])
                    whole.push_back(std::isnan(value) ? kMissingInt
                                                      : static_cast<int>(std::lround(value)));
                ok = Check(nc_put_vara_int(m_id, m_scalarVars[s], start, count1, whole.data()));
            } else {
                ok = Check(
                    nc_put_vara_double(m_id, m_scalarVars[s], start, count1, m_scalars[s].data()));
            }
            m_scalars[s].clear();
        }
        const std::size_t count2[] = {rows, static_cast<std::size_t>(m_cells)};
        for (std::size_t b = 0; ok && b < m_velocityVars.size(); ++b) {
            ok = Check(
                nc_put_vara_float(m_id, m_velocityVars[b], start, count2, m_velocity[b].data()));
            m_velocity[b].clear();
        }
        // Gathered cell by cell within a beam within a row: [time][beam][cell].
        const std::size_t count3[] = {rows, static_cast<std::size_t>(m_beams),
                                      static_cast<std::size_t>(m_cells)};
        ok =
            ok && Check(nc_put_vara_short(m_id, m_amplitudeVar, start, count3, m_amplitude.data()));
        m_amplitude.clear();
        m_time.clear();
        // Moves the time offset past the rows just handed over, so the next batch appends after
        // them.
        m_written += rows;
        return ok;
    }

    std::string m_path;
    std::string m_error;
    int m_id = 0;
    bool m_open = false;
    bool m_defined = false;
    int m_coordinateSystem = 1;
    double m_blankingM = 0.0;
    double m_cellSizeM = 0.0;
    int m_beams = 0;
    int m_cells = 0;
    int m_timeVar = 0;
    int m_cellVar = 0;
    int m_beamVar = 0;
    int m_amplitudeVar = 0;
    std::vector<int> m_scalarVars;
    std::vector<int> m_velocityVars;
    // Rows already written, which is also the time index where the next batch starts.
    std::size_t m_written = 0;
    std::vector<double> m_time;
    // One buffer per scalar in ExportScalars order, in step with m_scalarVars.
    std::vector<std::vector<double>> m_scalars;
    std::vector<std::vector<float>> m_velocity;
    std::vector<short> m_amplitude;
};

} // namespace

// Returns a new writer; no file is opened until Begin.
std::unique_ptr<IExportWriter> MakeNetCdfWriter() {
    return std::make_unique<NetCdfWriter>();
}
