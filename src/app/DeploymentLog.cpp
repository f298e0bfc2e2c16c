/*
 * Appends each deployment summary to a plain-text log. DeploymentLogPath picks the file from the
 * document path or the deployment name, and AppendDeploymentLog opens it for appending, checks
 * that it is a regular file, and writes the separator and the converted summary as one block.
 */
#include "app/DeploymentLog.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rd {

namespace {

constexpr const char* kRunSeparator = "\n\n\n";

bool WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string WithoutCarriageReturns(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a "\r" directly before "\n" is dropped: "a\r\nb\rc" becomes "a\nb\rc".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

} // namespace

std::string DeploymentLogPath(const std::string& documentPath, const std::string& deploymentName) {
    if (!documentPath.empty()) {
        std::filesystem::path path(documentPath);
        // replace_extension swaps only the last extension: "dir/a.b.dep" gives "dir/a.b.log", and
        // "dir/a" gives "dir/a.log".
        path.replace_extension(".log");
        return path.string();
    }
    if (!deploymentName.empty())
        return deploymentName + ".log";
    return {};
}

bool AppendDeploymentLog(const std::string& path, const std::string& summary) {
    if (path.empty())
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat info {};
    // A path that opens but is not a regular file returns false without anything being written.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // One write per run, so a run is never interleaved or split by another
    // writer appending to the same log.
    std::string text = ok && info.st_size > 0 ? kRunSeparator : "";
    text += WithoutCarriageReturns(summary);
    // The write is skipped once a check has failed, and a failing close also makes the result
    // false.
    ok = ok && WriteAll(fd, text);
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

} // namespace rd
