#pragma once

// The output files of a conversion: their names, the output selection bits
// that ask for them, and a buffered text file that keeps memory flat however
// large the input grows.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rd {

// Output selection bits (the run options of a conversion).
inline constexpr unsigned kOutputHeader = 0x01;
inline constexpr unsigned kOutputVelocity = 0x02;
inline constexpr unsigned kOutputAmplitude = 0x04;   // collected, not written
inline constexpr unsigned kOutputSensors = 0x08;     // .sen and .stg
inline constexpr unsigned kOutputDiagnostics = 0x10; // collected, not written
inline constexpr unsigned kOutputRange = 0x20;       // .ra1 to .ra4
inline constexpr unsigned kOutputAll = 0x3F;

enum class AsciiFileKind { Header, Velocity, Sensor, Stage, Range1, Range2, Range3, Range4 };
inline constexpr std::size_t kAsciiFileKindCount = 8;

// ".hdr", ".dat", ".sen", ".stg", ".ra1" .. ".ra4".
const char* AsciiFileExtension(AsciiFileKind kind);
AsciiFileKind RangeFileKind(int beamIndex); // 0..3

// The path without its extension: everything from the last "." of the file
// name removed (a "." in a folder name is not an extension).
std::string StripExtension(const std::string& path);

// The text after the last "/" (the whole path when there is none).
std::string FileNameOf(const std::string& path);
// The folder part including its trailing "/", or "" when there is none.
std::string FolderOf(const std::string& path);

// A text file written through a buffer of its own. Lines end with "\r\n".
class AsciiOutputFile {
public:
    AsciiOutputFile() = default;
    ~AsciiOutputFile();
    AsciiOutputFile(const AsciiOutputFile&) = delete;
    AsciiOutputFile& operator=(const AsciiOutputFile&) = delete;

    // Creates (or truncates) the file.
    bool Create(const std::string& path);
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }

    void Write(std::string_view text);
    void WriteLineEnd() { Write("\r\n"); }
    // Writes text with every "\n" turned into "\r\n".
    void WriteText(std::string_view text);

    // Flushes and closes; false when any write failed.
    bool Close();
    bool WriteFailed() const { return m_writeFailed; }

private:
    void Flush();

    static constexpr std::size_t kBufferBytes = 64 * 1024;
    int m_fd = -1;
    std::string m_path;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    bool m_writeFailed = false;
};

} // namespace rd
