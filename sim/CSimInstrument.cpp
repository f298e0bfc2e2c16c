// The instrument's thread: one poll loop over the line and a wake-up pipe,
// with deadlines for the paced output, the next measurement and an
// unfinished command. Nothing here spins: every wait is a poll with the
// nearest deadline as its time-out.

#include "CSimInstrument.h"

#include "CSimRecorder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using namespace std::chrono;

// The wire is fed in slices of about this much line time.
constexpr double kSliceSeconds = 0.005;
constexpr auto kCatchUpLimit = std::chrono::milliseconds(20);
// A new measurement is dropped while this much is still waiting for the
// wire (a slow line cannot carry a fast measurement interval).
constexpr std::size_t kMaxRecordBacklogBytes = 64 * 1024;

// What a byte sent at the wrong rate looks like at the other end: never an
// acknowledgement or a sync byte.
std::uint8_t Garbled(std::uint8_t byte) {
    return static_cast<std::uint8_t>((byte ^ 0x5A) | 0x80);
}

} // namespace

CSimInstrument::CSimInstrument(rd::sim::Options options)
    : m_options(std::move(options)), m_random(m_options.seed),
      m_recorder(std::make_unique<CSimRecorder>(m_options.recorderFiles)) {
    m_baudRate = m_options.baudRate;
    m_state = m_options.initialState;
    for (const auto& fault : m_options.faults)
        AddFaultLocked(fault);
    if (m_options.speedUp <= 0.0)
        m_options.speedUp = 1.0;
    if (m_options.modem.enabled)
        m_modem = std::make_unique<CSimModem>(m_options.modem, m_options.speedUp, m_baudRate);
    BuildDefaultConfig();
    m_recorder->SetGeometry(m_config.GetRecorderSizeBytes());
    m_recorder->FillFiles(m_config);
}

CSimInstrument::~CSimInstrument() {
    Stop();
}

bool CSimInstrument::Start(std::string& error) {
    std::lock_guard lock(m_mutex);
    if (m_running)
        return true;
    if (!m_pty.Open(m_baudRate, error))
        return false;
    if (!m_options.linkPath.empty() && !m_pty.MakeLink(m_options.linkPath, error)) {
        m_pty.Close();
        return false;
    }
    if (pipe2(m_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = "cannot create the wake-up pipe";
        m_pty.Close();
        return false;
    }
    m_stopRequested = false;
    m_running = true;
    if (m_state == rd::sim::kStateMeasuring)
        StartMeasuring(true, Clock::now());
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CSimInstrument::Stop() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_running)
            return;
        m_stopRequested = true;
    }
    Wake();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    m_running = false;
    m_pty.Close();
    for (int& fd : m_wakePipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    m_changed.notify_all();
}

bool CSimInstrument::IsRunning() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

std::string CSimInstrument::DevicePath() const {
    std::lock_guard lock(m_mutex);
    return m_pty.DevicePath();
}

void CSimInstrument::Wake() {
    const std::uint8_t byte = 1;
    if (m_wakePipe[1] >= 0) [[maybe_unused]]
        auto ignored = write(m_wakePipe[1], &byte, 1);
}

void CSimInstrument::Run() {
    std::unique_lock lock(m_mutex);
    while (!m_stopRequested) {
        const auto now = Clock::now();
        PumpOutput(now);
        if (!m_command.empty() && now >= m_commandDeadline)
            DropPartialCommand();
        if (m_state == rd::sim::kStateMeasuring && now >= m_nextMeasurement)
            EmitMeasurement(now);
        EndImageIfQuiet(now);

        const auto deadline = NextDeadline(Clock::now());
        int timeoutMs = -1;
        if (deadline != Clock::time_point::max()) {
            const auto wait = ceil<milliseconds>(deadline - Clock::now()).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(wait, 0, 60000));
        }
        std::array<pollfd, 2> fds{};
        const short lineEvents = ImageInputPaused(Clock::now()) ? 0 : POLLIN;
        fds[0] = {m_pty.MasterFd(), lineEvents, 0};
        fds[1] = {m_wakePipe[0], POLLIN, 0};
        lock.unlock();
        const int ready = poll(fds.data(), fds.size(), timeoutMs);
        lock.lock();
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            std::array<std::uint8_t, 64> drain{};
            while (read(m_wakePipe[0], drain.data(), drain.size()) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            if (m_boot.receiving)
                ReadImageInput(Clock::now());
            else
                ReadInput();
        }
    }
}

CSimInstrument::Clock::time_point CSimInstrument::NextDeadline(Clock::time_point now) const {
    auto deadline = Clock::time_point::max();
    if (!m_output.empty()) {
        deadline = std::max(now, m_wireFreeAt);
        if (m_output.front().sent == 0)
            deadline = std::max(deadline, m_output.front().notBefore);
    }
    if (!m_command.empty())
        deadline = std::min(deadline, m_commandDeadline);
    if (m_state == rd::sim::kStateMeasuring)
        deadline = std::min(deadline, m_nextMeasurement);
    if (ImageInputPaused(now))
        deadline = std::min(deadline, m_boot.inputFreeAt);
    deadline = std::min(deadline, ImageDeadline());
    return deadline;
}

void CSimInstrument::ReadInput() {
    std::array<std::uint8_t, 1024> buffer{};
    const long n = m_pty.Read(buffer);
    if (n <= 0)
        return;
    // The PC's bytes reach us only when both ends run at one rate; at any
    // other rate the instrument's receiver sees framing errors, not commands.
    if (m_pty.LineBaudRate() != m_baudRate) {
        m_stats.bytesAtWrongRate += static_cast<unsigned>(n);
        DropPartialCommand();
        return;
    }
    const auto now = Clock::now();
    std::vector<CSimModem::Reply> modemReplies;
    for (long i = 0; i < n; ++i) {
        const std::uint8_t byte = buffer[static_cast<std::size_t>(i)];
        if (m_modem && m_modem->Input(byte, now, modemReplies))
            continue;
        OnInputByte(byte, now);
    }
    QueueModemReplies(modemReplies);
}

void CSimInstrument::QueueModemReplies(std::vector<CSimModem::Reply>& replies) {
    for (auto& reply : replies) {
        OutItem item;
        item.bytes.assign(reply.text.begin(), reply.text.end());
        item.fromModem = true;
        item.notBefore = reply.notBefore;
        if (reply.connects)
            item.afterSent = [this] { m_modem->Connected(); };
        if (m_output.empty())
            m_wireFreeAt = std::max(m_wireFreeAt, Clock::now());
        m_output.push_back(std::move(item));
    }
    if (!replies.empty())
        Wake();
    replies.clear();
}

// The carrier is lost: what the instrument still had to send is gone, and
// the modem tells the PC.
void CSimInstrument::DropCall() {
    std::erase_if(m_output, [](const OutItem& item) { return !item.fromModem; });
    m_modem->Dropped();
    std::vector<CSimModem::Reply> replies{{"\r\nNO CARRIER\r\n", {}, false}};
    QueueModemReplies(replies);
}

CSimModem::Stats CSimInstrument::ModemStats() const {
    std::lock_guard lock(m_mutex);
    return m_modem ? m_modem->GetStats() : CSimModem::Stats{};
}

double CSimInstrument::WireBytesPerSecond() const {
    // Ten bits a character: start bit, eight data bits, stop bit.
    return m_baudRate / 10.0 * m_options.speedUp;
}

std::chrono::nanoseconds CSimInstrument::ScaledSeconds(double seconds) const {
    return duration_cast<nanoseconds>(duration<double>(seconds / m_options.speedUp));
}

void CSimInstrument::Queue(std::vector<std::uint8_t> bytes, std::function<void()> afterSent,
                           bool isRecord, Clock::time_point notBefore) {
    if (m_silenced)
        return;
    if (m_modem && !m_modem->Online())
        return; // no call: the instrument talks to a modem that is not listening
    if (isRecord && QueuedBytes() + bytes.size() > kMaxRecordBacklogBytes) {
        ++m_stats.recordsDropped;
        return;
    }
    OutItem item;
    item.bytes = std::move(bytes);
    item.afterSent = std::move(afterSent);
    item.isRecord = isRecord;
    item.notBefore = notBefore;
    if (m_output.empty()) // the line was idle until now
        m_wireFreeAt = std::max(m_wireFreeAt, Clock::now());
    m_output.push_back(std::move(item));
    Wake();
}

std::size_t CSimInstrument::QueuedBytes() const {
    std::size_t total = 0;
    for (const auto& item : m_output)
        total += item.bytes.size() - item.sent;
    return total;
}

void CSimInstrument::PumpOutput(Clock::time_point now) {
    const double bytesPerSecond = WireBytesPerSecond();
    const auto sliceBytes = static_cast<std::size_t>(std::max(1.0, bytesPerSecond * kSliceSeconds));
    while (!m_output.empty()) {
        OutItem& item = m_output.front();
        if (item.sent == item.bytes.size()) {
            auto afterSent = std::move(item.afterSent);
            m_output.pop_front();
            if (afterSent)
                afterSent();
            continue;
        }
        if (item.sent == 0 && item.notBefore > m_wireFreeAt)
            m_wireFreeAt = item.notBefore; // the line is idle until the reply is due
        if (now < m_wireFreeAt)
            return;
        const std::size_t count = std::min(sliceBytes, item.bytes.size() - item.sent);
        std::vector<std::uint8_t> slice(item.bytes.begin() + static_cast<long>(item.sent),
                                        item.bytes.begin() + static_cast<long>(item.sent + count));
        if (m_pty.LineBaudRate() != m_baudRate) {
            for (auto& byte : slice)
                byte = Garbled(byte);
            m_stats.bytesGarbled += static_cast<unsigned>(count);
        }
        long written = m_pty.Write(slice);
        if (written < 0) {
            m_output.clear();
            return;
        }
        if (written == 0) {
            // The PC's receive buffer is full: it has not read for a long
            // time. The instrument transmits anyway; these bytes are lost.
            written = static_cast<long>(count);
            m_stats.bytesLost += static_cast<unsigned>(count);
        }
        item.sent += static_cast<std::size_t>(written);
        const bool callDrops =
            m_modem && !item.fromModem && m_modem->Forwarded(static_cast<std::size_t>(written));
        // A wake-up a little late (poll counts whole milliseconds) must not
        // stretch the schedule: the line keeps its pace from where the last
        // byte ended. After a longer pause the line was idle; start from now.
        const bool lineWasIdle = now - m_wireFreeAt > kCatchUpLimit;
        m_wireFreeAt = (lineWasIdle ? now : m_wireFreeAt) +
                       duration_cast<nanoseconds>(duration<double>(written / bytesPerSecond));
        if (callDrops) {
            DropCall();
            return;
        }
    }
}

rd::sim::Stats CSimInstrument::GetStats() const {
    std::lock_guard lock(m_mutex);
    return m_stats;
}

int CSimInstrument::State() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

std::uint32_t CSimInstrument::BaudRate() const {
    std::lock_guard lock(m_mutex);
    return m_baudRate;
}

CPdConf CSimInstrument::Config() const {
    std::lock_guard lock(m_mutex);
    return m_config;
}

double CSimInstrument::ClockOffsetSeconds() const {
    std::lock_guard lock(m_mutex);
    return m_clockOffsetSeconds;
}

bool CSimInstrument::WaitForState(int state, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_state == state; });
}

bool CSimInstrument::WaitForRecords(unsigned count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_stats.recordsStreamed >= count; });
}

void CSimInstrument::SetState(int state) {
    std::lock_guard lock(m_mutex);
    if (state == rd::sim::kStateMeasuring)
        StartMeasuring(true, Clock::now());
    else
        EnterState(state);
    Wake();
}

void CSimInstrument::SetClockOffsetSeconds(double seconds) {
    std::lock_guard lock(m_mutex);
    m_clockOffsetSeconds = seconds;
}

void CSimInstrument::SetBatteryMillivolts(std::uint16_t millivolts) {
    std::lock_guard lock(m_mutex);
    m_batteryMillivolts = millivolts;
}

void CSimInstrument::AddFault(const rd::sim::Fault& fault) {
    std::lock_guard lock(m_mutex);
    AddFaultLocked(fault);
}

void CSimInstrument::AddFaultLocked(const rd::sim::Fault& fault) {
    m_faults.push_back(fault);
    if (fault.kind == rd::sim::FaultKind::CrcOnce)
        m_recorder->CorruptCrcOnce(fault.blockNumber);
    if (fault.kind == rd::sim::FaultKind::Silent && fault.command.empty())
        m_silenced = true;
}

void CSimInstrument::ClearFaults() {
    std::lock_guard lock(m_mutex);
    m_faults.clear();
    m_silenced = false;
}

CSimRecorder& CSimInstrument::Recorder() {
    return *m_recorder;
}
