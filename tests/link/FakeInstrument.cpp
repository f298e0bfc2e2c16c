/*
 * Plays an instrument on the master side of a pseudo-terminal so the link code can be tested
 * through real serial device calls. The constructor builds the configuration records, opens the
 * terminal and then starts Run on its own thread. Run reads what the PC side writes, OnBytes drops
 * it when the PC's line rate differs from m_rate, TryParse splits the rest into commands, and
 * Handle and Answer reply through Write. Fields shared with the test thread are read and changed
 * under m_lock. Each recognised command is recorded and signalled on m_changed before it is
 * handled, so refused or ignored commands still show in the history.
 */
#include "link/FakeInstrument.h"

#include "config/RecordFrame.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace test {

namespace {

// Builds a zero-filled record holding the sync byte, the record id and the length counted in
// 16-bit words, so a 224-byte record stores 112; bytes must be at least 4 for the header writes to
// stay inside the vector.
std::vector<std::uint8_t> Framed(std::uint8_t id, std::size_t bytes) {
    std::vector<std::uint8_t> block(bytes, 0);
    block[0] = rd::kRecordSync;
    block[1] = id;
    rd::StoreU16(&block[2], static_cast<std::uint16_t>(bytes / 2));
    return block;
}

// Copies at most width characters with no terminator. The rest of the field keeps its zeros from
// Framed, so "VNX1234" in a 14-byte field leaves 7 zero bytes, and longer text is cut at width.
void PutText(std::vector<std::uint8_t>& block, std::size_t offset, const std::string& text,
             std::size_t width) {
    for (std::size_t i = 0; i < width && i < text.size(); ++i)
        block[offset + i] = static_cast<std::uint8_t>(text[i]);
}

// One entry of the command table: name is compared byte for byte against the start of the input,
// and a command is taken only once name plus payload bytes have all arrived.
struct Pattern {
    const char* name;
    std::size_t bytes;   // command bytes on the wire
    std::size_t payload; // bytes that follow
};

// Two NULs, the wake code and the rate probe are patterns like the commands.
const std::string kNulNul("\0\0", 2);

// TryParse walks this table in order. State 1 accepts only four patterns, so "MC" sent while
// measuring is read as "M" followed by a stray "C" that gets dropped. The payload sizes fix how
// many bytes after the name belong to the command: 6 for the clock set, 512, 224 and 98 for the
// three record writes, and 8 for the two 32-bit addresses of a range read.
std::vector<Pattern> PatternsFor(int state) {
    if (state == 1) // measuring: only the wake, the state query and two letters
        return {{"II", 2, 0}, {"R4X&!Z", 6, 0}, {"A", 1, 0}, {"M", 1, 0}};
    return {{"II", 2, 0}, {"R4X&!Z", 6, 0}, {"RATEOK", 6, 0}, {"ID", 2, 0},   {"RC", 2, 0},
            {"SC", 2, 6}, {"BV", 2, 0},     {"GC", 2, 0},     {"GH", 2, 0},   {"GP", 2, 0},
            {"GD", 2, 0}, {"GA", 2, 0},     {"CC", 2, 512},   {"HC", 2, 224}, {"CD", 2, 98},
            {"BR", 2, 2}, {"CO", 2, 0},     {"MC", 2, 0},     {"RM", 2, 0},   {"ST", 2, 0},
            {"SS", 2, 0}, {"SR", 2, 0},     {"SD", 2, 0},     {"SA", 2, 0},   {"DD", 2, 0},
            {"AA", 2, 0}, {"CS", 2, 0},     {"DI", 2, 4},     {"AD", 2, 0},   {"MO", 2, 2},
            {"FO", 2, 4}, {"MM", 2, 0},     {"DC", 2, 8},     {"RD", 2, 8},   {"FC", 2, 2}};
}

} // namespace

// SealFrame is called after every field is written, so whatever it stores from the contents covers
// the serial, the recorder size and the firmware text.
std::vector<std::uint8_t> HardwareBlock(const std::string& serial, std::uint16_t recorderUnits) {
    auto block = Framed(rd::kHardwareConfigId, rd::kHardwareConfigBytes);
    PutText(block, rd::hardware_offset::kSerialNumber, serial, 14);
    rd::StoreU16(&block[rd::hardware_offset::kRecorderSizeUnits], recorderUnits);
    PutText(block, rd::hardware_offset::kFirmwareVersion, "3.40", 4);
    rd::SealFrame(block);
    return block;
}

// The fields go into the zeroed frame first and sealing comes last, as in HardwareBlock.
std::vector<std::uint8_t> HeadBlock(const std::string& headId, std::uint16_t beams,
                                    std::uint16_t frequencyKHz) {
    auto block = Framed(rd::kHeadConfigId, rd::kHeadConfigBytes);
    rd::StoreU16(&block[rd::head_offset::kSensorFlags], 0x0007);
    rd::StoreU16(&block[rd::head_offset::kFrequencyKHz], frequencyKHz);
    PutText(block, rd::head_offset::kHeadId, headId, 12);
    rd::StoreU16(&block[rd::head_offset::kBeamCount], beams);
    rd::SealFrame(block);
    return block;
}

// Built through CPdConf rather than by hand, so the image has the layout and sealing the
// configuration code itself produces; the fixed time makes every run produce the same image.
std::vector<std::uint8_t> UserBlock(std::uint16_t cells) {
    CPdConf conf;
    conf.LoadDefaults(0, rd::CalendarTime{2024, 6, 0, 1, 12, 0, 0, 0});
    conf.SetCellCount(cells);
    conf.SetDeploymentName("RIVER1");
    auto image = conf.FinaliseUserConfig();
    return {image.begin(), image.end()};
}

// Only the serial field is set; the rest of the record stays zero before sealing.
std::vector<std::uint8_t> VyrProdBlock() {
    auto block = Framed(rd::kVyrProdConfigId, rd::kVyrProdConfigBytes);
    PutText(block, rd::vyrprod_offset::kSerialNumber, "P00042", 6);
    rd::SealFrame(block);
    return block;
}

// Taken from CPdConf with the same fixed time as UserBlock, with the last cell set to 7.
std::vector<std::uint8_t> DischargeBlock() {
    CPdConf conf;
    conf.LoadDefaults(0, rd::CalendarTime{2024, 6, 0, 1, 12, 0, 0, 0});
    conf.SetDischargeLastCell(7);
    auto image = conf.FinaliseDischargeConfig();
    return {image.begin(), image.end()};
}

// All five records are filled before the thread starts, so GA and the read commands find an image
// for each id unless a test replaces it with SetBlock.
FakeInstrument::FakeInstrument() {
    m_blocks[rd::kHardwareConfigId] = HardwareBlock();
    m_blocks[rd::kHeadConfigId] = HeadBlock();
    m_blocks[rd::kUserConfigId] = UserBlock();
    m_blocks[rd::kVyrProdConfigId] = VyrProdBlock();
    m_blocks[rd::kDischargeConfigId] = DischargeBlock();

    // The master does not become the controlling terminal, and any failure to get a usable pair
    // aborts the test run. It is then made non-blocking, so Run polls before reading and Write
    // waits on POLLOUT when the terminal buffer is full.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        std::abort();
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // If ptsname_r fails the path stays empty, the open below fails, m_slaveHold stays -1 and
    // LineRate reports 0.
    char name[128] = {};
    ::ptsname_r(m_master, name, sizeof name);
    m_devicePath = name;
    // Holding the device side open keeps its line settings readable here.
    m_slaveHold = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The pipe is how Run is stopped: the destructor writes one byte to it and Run returns once
    // its read end turns readable.
    if (::pipe(m_stopPipe) != 0)
        std::abort();
    // Started last, after every descriptor Run polls is in place.
    m_thread = std::thread(&FakeInstrument::Run, this);
}

// Signals and joins the thread first, so the pipe and the master are not closed under the running
// thread.
FakeInstrument::~FakeInstrument() {
    const char stop = 1;
    [[maybe_unused]] auto n = ::write(m_stopPipe[1], &stop, 1);
    m_thread.join();
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
    // Taken under the lock like Disappear, which may already have closed the master and set it to
    // -1.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_master >= 0)
        ::close(m_master);
    if (m_slaveHold >= 0)
        ::close(m_slaveHold);
}

void FakeInstrument::SetState(int state) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_state = state;
}
int FakeInstrument::State() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state;
}
void FakeInstrument::SetRate(std::uint32_t baud) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_rate = baud;
}
void FakeInstrument::SetSilent(bool silent) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_silent = silent;
}
// Leaves the state, the state word, the rate and any DisappearAfterAnswer command as they were.
void FakeInstrument::ClearFaults() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_nak.clear();
    m_ignore.clear();
    m_replace.clear();
    m_silent = false;
}
// Only whether the key is present matters; Answer and Handle look it up with count.
void FakeInstrument::NakCommand(const std::string& command) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_nak[command] = 1;
}
void FakeInstrument::IgnoreCommand(const std::string& command) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_ignore[command] = 1;
}
// Replaced bytes go out exactly as given, without ACK ACK appended, and take precedence over a NAK
// for the same command.
void FakeInstrument::ReplaceAnswer(const std::string& command, std::vector<std::uint8_t> bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_replace[command] = std::move(bytes);
}
// m_stateWord starts at -1, which makes II report m_state; once set here, this value is reported
// instead.
void FakeInstrument::SetStateWord(std::uint16_t value) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stateWord = value;
}
void FakeInstrument::SetId(const std::string& id) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_id = id;
}
void FakeInstrument::SetClock(const std::array<std::uint8_t, 6>& bcd) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_clock = bcd;
}
void FakeInstrument::SetBattery(std::uint16_t millivolts) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_battery = millivolts;
}
void FakeInstrument::SetExtension(bool withProductionAndDischarge) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_extension = withProductionAndDischarge;
}
void FakeInstrument::SetAnswersSoftWake(bool answers) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_answersWake = answers;
}
void FakeInstrument::SetWakeText(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_wakeText = text;
}
// Returns a copy, or an empty vector for an id that has no stored record.
std::vector<std::uint8_t> FakeInstrument::Block(std::uint8_t id) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_blocks.find(id);
    return it == m_blocks.end() ? std::vector<std::uint8_t>{} : it->second;
}
void FakeInstrument::SetBlock(std::uint8_t id, std::vector<std::uint8_t> image) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_blocks[id] = std::move(image);
}

// A copy of the whole history in arrival order, including "NUL" for each NUL pair and commands
// that were refused or ignored.
std::vector<std::string> FakeInstrument::Commands() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_commands;
}
// Only the payload of the latest occurrence is kept; a command without payload stores an empty
// vector.
std::vector<std::uint8_t> FakeInstrument::Payload(const std::string& command) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_payloads.find(command);
    return it == m_payloads.end() ? std::vector<std::uint8_t>{} : it->second;
}
unsigned FakeInstrument::BytesAtWrongRate() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_wrongRate;
}
// Searches the whole history, so it returns true at once when the command came earlier; otherwise
// it rechecks each time TryParse notifies m_changed, until the timeout.
bool FakeInstrument::WaitForCommand(const std::string& command,
                                    std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] {
        return std::find(m_commands.begin(), m_commands.end(), command) != m_commands.end();
    });
}
std::size_t FakeInstrument::CountCommand(const std::string& command) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<std::size_t>(std::count(m_commands.begin(), m_commands.end(), command));
}

// Holds the lock so the bytes cannot interleave with an answer Run is writing.
void FakeInstrument::Send(std::span<const std::uint8_t> bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    Write(bytes);
}

// Takes effect only on a command whose answer has been replaced; Answer closes the line right
// after sending those bytes.
void FakeInstrument::DisappearAfterAnswer(const std::string& command) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_disappearAfter = command;
}

// After this, Write sends nothing and Run only waits on the stop pipe.
void FakeInstrument::Disappear() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

// Callers hold m_lock. Writes until every byte is out or the master is closed; EAGAIN, EINTR or a
// zero-byte write waits up to 100 ms for room and retries, while any other error drops the rest.
void FakeInstrument::Write(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        pollfd pfd{m_master, POLLOUT, 0};
        ::poll(&pfd, 1, 100);
    }
}

// Reads the output speed the PC side set, through the held device descriptor. A rate outside the
// table, or no readable settings, gives 0, which matches m_rate only after SetRate(0), so such
// input counts as wrong-rate.
std::uint32_t FakeInstrument::LineRate() const {
    termios tio{};
    if (m_slaveHold < 0 || ::tcgetattr(m_slaveHold, &tio) != 0)
        return 0;
    switch (::cfgetospeed(&tio)) {
    case B300:
        return 300;
    case B600:
        return 600;
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    default:
        return 0;
    }
}

// Takes the master snapshot under the lock but polls without it, so knob setters and Send are not
// held up for the 50 ms wait; with the master closed it polls only the stop pipe every 20 ms.
void FakeInstrument::Run() {
    std::uint8_t buffer[1024];
    for (;;) {
        int master = -1;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            master = m_master;
        }
        pollfd fds[2] = {{master, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        ::poll(fds, 2, master >= 0 ? 50 : 20);
        // Stop is checked first, so a pending stop wins over pending input.
        if (fds[1].revents)
            return;
        // poll returns at once on POLLHUP or POLLERR, so the short sleep keeps the loop from
        // spinning.
        if (master < 0 || !(fds[0].revents & POLLIN)) {
            if (fds[0].revents & (POLLHUP | POLLERR))
                ::usleep(10000); // nobody on the device side yet
            continue;
        }
        // The master is checked again under the lock because Disappear may have closed it after
        // the snapshot. Reading and handling a chunk both happen under the lock, so knob changes
        // land only between chunks.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_master < 0)
            continue;
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0)
            OnBytes(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
    }
}

// The rate is checked per chunk: a chunk read while the PC's rate differs from m_rate is counted
// and discarded whole, never reaching m_input. TryParse then runs until it needs more bytes, so
// one chunk can yield several commands.
void FakeInstrument::OnBytes(std::span<const std::uint8_t> bytes) {
    if (LineRate() != m_rate) {
        m_wrongRate += static_cast<unsigned>(bytes.size());
        return;
    }
    m_input.insert(m_input.end(), bytes.begin(), bytes.end());
    while (TryParse()) {
    }
}

bool FakeInstrument::TryParse() {
    // Fillers and wake NULs.
    while (!m_input.empty() && m_input.front() == '@')
        m_input.erase(m_input.begin());
    // Two NULs count as one command, recorded as "NUL" and acknowledged like any other; a lone NUL
    // stays in the input to wait for its partner.
    if (m_input.size() >= 2 && m_input[0] == 0 && m_input[1] == 0) {
        m_input.erase(m_input.begin(), m_input.begin() + 2);
        m_commands.push_back("NUL");
        m_changed.notify_all();
        Answer("NUL", {});
        return true;
    }
    if (m_input.empty() || (m_input.size() == 1 && m_input[0] == 0))
        return false;
    // A pattern is a candidate while the input so far agrees with its first bytes. A candidate
    // still short of name plus payload sets waitForMore, but the loop goes on so a later pattern
    // that is already complete can still be taken. Input "G" agrees with GC, GH, GP, GD and GA, so
    // TryParse returns false until the second byte comes.
    bool waitForMore = false;
    for (const Pattern& p : PatternsFor(m_state)) {
        const std::size_t common = std::min(m_input.size(), p.bytes);
        if (std::memcmp(m_input.data(), p.name, common) != 0)
            continue;
        if (m_input.size() < p.bytes + p.payload) {
            waitForMore = true;
            continue;
        }
        // Recorded and signalled before Handle runs, so the history shows the command even when
        // its answer is suppressed or refused.
        const std::string name(p.name);
        const std::vector<std::uint8_t> payload(m_input.begin() + p.bytes,
                                                m_input.begin() + p.bytes + p.payload);
        m_input.erase(m_input.begin(), m_input.begin() + p.bytes + p.payload);
        m_commands.push_back(name);
        m_payloads[name] = payload;
        m_changed.notify_all();
        Handle(name, payload);
        return true;
    }
    // Nothing matched: one byte is dropped and true returned so the next byte is tried as a
    // command start; for "GX" the G goes, then the X.
    if (waitForMore)
        return false;
    m_input.erase(m_input.begin()); // not a command: dropped
    return true;
}

// The fault knobs apply in this order: silence or ignore sends nothing, a replaced answer goes out
// raw, a NAK command gets NAK NAK; otherwise the body goes out followed by ACK ACK when ack is
// set.
void FakeInstrument::Answer(const std::string& command, std::vector<std::uint8_t> body, bool ack) {
    if (m_silent || m_ignore.count(command))
        return;
    if (auto it = m_replace.find(command); it != m_replace.end()) {
        Write(it->second);
        // The drain and the pause let the replaced bytes reach the PC side before the master
        // closes, so the PC reads the answer and only then finds the line gone.
        if (m_disappearAfter == command) {
            ::tcdrain(m_master);
            ::usleep(50000); // let the PC take the answer before the line goes
            ::close(m_master);
            m_master = -1;
        }
        return;
    }
    if (m_nak.count(command)) {
        const std::uint8_t nak[2] = {0x15, 0x15};
        Write(nak);
        return;
    }
    if (ack) {
        body.push_back(0x06);
        body.push_back(0x06);
    }
    Write(body);
}

// Called from TryParse with m_lock held. Replies go through Answer, which applies the fault knobs,
// so each branch here only chooses the body and the state change.
void FakeInstrument::Handle(const std::string& command, std::span<const std::uint8_t> payload) {
    // Two bytes, low byte first.
    auto word = [](std::uint16_t v) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v),
                                         static_cast<std::uint8_t>(v >> 8)};
    };
    // A real instrument takes a moment to wake before it answers; the PC
    // purges its input right after the wake code.
    if (command == "R4X&!Z" && !m_silent)
        ::usleep(30000);
    // Faulted commands skip their effects, so a refused SC keeps the clock and a refused CC keeps
    // the stored user record. The wake delay above still applies to a NAKed, ignored or replaced
    // wake code.
    if (m_silent || m_nak.count(command) || m_ignore.count(command) || m_replace.count(command)) {
        Answer(command, {}); // a refused command changes nothing
        return;
    }
    if (command == "II") {
        Answer(command, word(m_stateWord >= 0 ? static_cast<std::uint16_t>(m_stateWord)
                                              : static_cast<std::uint16_t>(m_state)));
    } else if (command == "R4X&!Z") {
        // With soft wake off the wake code gets no reply at all, not even an acknowledge, and the
        // state stays.
        if (!m_answersWake)
            return;
        // A wake while in state 1 moves the instrument to state 5 before the reply.
        if (m_state == 1)
            m_state = 5;
        Answer(command, std::vector<std::uint8_t>(m_wakeText.begin(), m_wakeText.end()));
    } else if (command == "ID") {
        Answer(command, std::vector<std::uint8_t>(m_id.begin(), m_id.end()));
    } else if (command == "RC") {
        Answer(command, std::vector<std::uint8_t>(m_clock.begin(), m_clock.end()));
    } else if (command == "SC") {
        // The pattern table gives SC exactly six payload bytes, the size of m_clock.
        std::copy(payload.begin(), payload.end(), m_clock.begin());
        Answer(command, {});
    } else if (command == "BV") {
        Answer(command, word(m_battery));
    } else if (command == "A" || command == "M" || command == "MM") {
        Answer(command, word(command == "A" ? 120 : 42));
    } else if (command == "GC" || command == "GH" || command == "GP" || command == "GD") {
        // GP returns the hardware record and GD the discharge record.
        const std::uint8_t id = command == "GC"   ? rd::kUserConfigId
                                : command == "GH" ? rd::kHeadConfigId
                                : command == "GP" ? rd::kHardwareConfigId
                                                  : rd::kDischargeConfigId;
        // operator[] adds an empty record for a missing id, and the reply is then only ACK ACK.
        Answer(command, m_blocks[id]);
    } else if (command == "GA") {
        std::vector<std::uint8_t> all;
        for (std::uint8_t id : {rd::kHardwareConfigId, rd::kHeadConfigId, rd::kUserConfigId})
            all.insert(all.end(), m_blocks[id].begin(), m_blocks[id].end());
        // The production and discharge records join the reply only after SetExtension(true).
        if (m_extension)
            for (std::uint8_t id : {rd::kVyrProdConfigId, rd::kDischargeConfigId})
                all.insert(all.end(), m_blocks[id].begin(), m_blocks[id].end());
        Answer(command, all);
    } else if (command == "CC" || command == "HC" || command == "CD") {
        const std::uint8_t id = command == "CC"   ? rd::kUserConfigId
                                : command == "HC" ? rd::kHeadConfigId
                                                  : rd::kDischargeConfigId;
        // The payload replaces the stored record as sent, so a later read returns what the PC
        // wrote.
        m_blocks[id].assign(payload.begin(), payload.end());
        Answer(command, {});
    } else if (command == "FC") {
        // A recorder file's records are the instrument's own here.
        std::vector<std::uint8_t> all;
        for (std::uint8_t id : {rd::kHardwareConfigId, rd::kHeadConfigId, rd::kUserConfigId})
            all.insert(all.end(), m_blocks[id].begin(), m_blocks[id].end());
        Answer(command, all);
    } else if (command == "DC" || command == "RD") {
        // Recorder bytes of the range (all zero, so their CRC is zero too),
        // framed by ACK ACK; the plain read carries no CRC.
        const std::uint32_t from = rd::LoadU32(payload.data());
        const std::uint32_t to = rd::LoadU32(payload.data() + 4);
        std::vector<std::uint8_t> body{0x06, 0x06};
        body.resize(2 + (to > from ? to - from : 0) + (command == "DC" ? 2 : 0), 0);
        Answer(command, body);
    } else if (command == "MC") {
        // MC and RM change the state before answering, while the group below answers first and
        // then changes it.
        m_state = 2;
        Answer(command, {});
    } else if (command == "RM") {
        m_state = 4;
        Answer(command, {});
    } else if (command == "SS") {
        m_state = 1; // starts without acknowledging
    } else if (command == "ST" || command == "SR" || command == "SD" || command == "SA" ||
               command == "DD" || command == "AA" || command == "CS" || command == "DI" ||
               command == "AD" || command == "MO") {
        // Each of these acknowledges and then leaves the instrument in state 1, where PatternsFor
        // accepts only the wake code, II, A and M.
        Answer(command, {});
        m_state = 1;
    } else {
        Answer(command, {}); // BR, CO, FO, RATEOK
    }
}

} // namespace test
