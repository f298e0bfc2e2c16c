/*
 * Lists the folders where the manual may be and picks, from the first folder that has any, the PDF
 * with the latest write time.
 */
#include "app/ui/ManualFinder.h"

#include <QCoreApplication>
#include <QDir>

#include <cctype>
#include <filesystem>
#include <system_error>

namespace rd::ui {

std::vector<std::string> ManualFolders() {
    const QString bin = QCoreApplication::applicationDirPath();
    // The order sets the priority: FindManual stops at the first folder that has a PDF.
    return {QDir::cleanPath(bin + "/../share/doc/riverdesk").toStdString(),
            "/usr/share/doc/riverdesk", bin.toStdString()};
}

std::string FindManual(const std::vector<std::string>& folders) {
    namespace fs = std::filesystem;
    for (const auto& folder : folders) {
        std::error_code error;
        fs::path newest;
        fs::file_time_type newestTime{};
        // The error_code forms mean a missing or unreadable folder ends this loop without
        // throwing, and the next folder is tried.
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const fs::path& path = it->path();
            std::string extension = path.extension().string();
            // The extension is lowercased so that "Manual.PDF" counts too.
            for (char& c : extension)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (extension != ".pdf" || !it->is_regular_file())
                continue;
            std::error_code timeError;
            const auto time = fs::last_write_time(path, timeError);
            // A file whose time cannot be read is skipped; on equal times the first file found is
            // kept.
            if (!timeError && (newest.empty() || time > newestTime)) {
                newest = path;
                newestTime = time;
            }
        }
        if (!newest.empty())
            return newest.string();
    }
    return {};
}

} // namespace rd::ui
