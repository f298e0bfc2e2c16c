// Raw data files from outside: Open and Convert, and the quality report's
// walk through the measurement assembler, must never crash, hang or read
// past a buffer, whatever the bytes. The input is written to a file in
// a private temporary folder and converted there with every output.
#include "data/AsciiOutputs.h"
#include "data/CPdFile.h"
#include "data/QualityReport.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The private folder, removed again when the program ends.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "riverdesk-pdfile-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, error);
    }
    std::string Path() const { return m_path.empty() ? std::string(".") : m_path; }

private:
    std::string m_path;
};

std::string Folder() {
    static const ScratchFolder folder;
    return folder.Path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = Folder() + "/input.qrv";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        if (size > 0)
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The last byte picks the checksum flag and whether a time window is used.
    const std::uint8_t flags = size > 0 ? data[size - 1] : 0;
    const bool verify = (flags & 0x01) == 0;
    CPdFile file;
    file.SetMessageSink([](const std::string&) {});
    if (file.Open(input, CPdFile::OpenMode::Read, verify, true)) {
        PdTime start = file.FirstTime();
        PdTime stop = file.LastTime();
        if ((flags & 0x02) == 0) {
            start.reset();
            stop.reset();
        }
        file.Convert(Folder() + "/output.hdr", start, stop, rd::kOutputAll, verify);
        file.Close();
        QualityReportOfFile(input);
    }
    return 0;
}
