/*
 * Hands out a per-machine copy number by locking the lowest free slot file in a private folder.
 * Acquire opens the slot files in order and keeps the descriptor of the first one it can lock
 * without waiting. That open descriptor holds the number until Release or the destructor closes
 * it.
 */
#include "platform/InstanceCounter.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rd {
namespace {

// The slot folder must be a real folder owned by us and closed to others, or
// another user could hold our numbers or plant links in it.
bool PrepareFolder(const std::filesystem::path& folder) {
    ::mkdir(folder.c_str(), 0700);
    // lstat judges a link at the folder's path as itself, so a link fails the directory test.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return false;
    // Any group or other write bit (0022) refuses the folder.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0022) == 0;
}

} // namespace

std::filesystem::path InstanceCounter::DefaultFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return std::filesystem::path(runtime) / "riverdesk";
    return "/tmp/riverdesk-" + std::to_string(::getuid());
}

InstanceCounter::InstanceCounter(std::filesystem::path folder) : m_folder(std::move(folder)) {}

InstanceCounter::~InstanceCounter() {
    Release();
}

int InstanceCounter::Acquire() {
    if (m_number >= 0)
        return m_number;
    m_number = 0;
    if (!PrepareFolder(m_folder))
        return m_number;
    for (int slot = 0; slot < kMaxSlots; ++slot) {
        const std::filesystem::path file =
            m_folder / ("instance-" + std::to_string(slot) + ".lock");
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        int result;
        // Non-blocking, so a slot held by another running copy is skipped at once; only an
        // interrupted call is retried.
        while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (result == 0) {
            m_fd = fd;
            m_number = slot;
            return m_number;
        }
        ::close(fd);
    }
    // Every slot was taken or could not be opened: the number is 63 with no lock held, so Held()
    // is false.
    m_number = kMaxSlots - 1;
    return m_number;
}

void InstanceCounter::Release() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_number = -1;
}

} // namespace rd
