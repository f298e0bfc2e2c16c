#pragma once

// The number of this running copy of the program among the copies running on
// the machine: the first copy gets 0 (settings section "Settings"), a copy
// started while it runs gets 1 ("Settings1"), and so on.
//
// Each number is a slot file in a private folder; a running copy holds an
// exclusive flock on the lowest slot it could lock. The kernel drops the lock
// when the process ends in any way, so a copy that crashed never keeps its
// number. A copy takes the lowest free number, not one more than the highest
// taken: with copy 1 still running after copy 0 ended, the next copy gets 0.
// Locks belong to an open file description, so two counters in one process
// also exclude each other, and the slot descriptor is closed on exec so that
// a program started from here cannot inherit the number.

#include <filesystem>

namespace rd {

class InstanceCounter {
public:
    // Copies beyond this many all share the last number.
    static constexpr int kMaxSlots = 64;

    // Slots live in folder; the default is "$XDG_RUNTIME_DIR/riverdesk", else
    // "/tmp/riverdesk-<uid>".
    explicit InstanceCounter(std::filesystem::path folder = DefaultFolder());
    ~InstanceCounter();
    InstanceCounter(const InstanceCounter&) = delete;
    InstanceCounter& operator=(const InstanceCounter&) = delete;

    // Takes the lowest free number (once; later calls return the same). When
    // no slot can be locked at all (the folder cannot be made, or is not
    // ours), the number is 0 and Held() is false: the program still runs.
    int Acquire();
    // Gives the number back (also done by the destructor).
    void Release();

    int Number() const { return m_number; }
    bool Held() const { return m_fd >= 0; }

    static std::filesystem::path DefaultFolder();

private:
    std::filesystem::path m_folder;
    int m_fd = -1;
    int m_number = -1;
};

} // namespace rd
