/*
 * Writes a log's outstanding bytes and a closing line when a fatal signal ends the process. The
 * setters of LastWords publish byte ranges and a line start so that a handler may read them
 * between any two steps. The FatalSignalLog constructor claims the one global slot and takes over
 * the signals; onSignal then writes from that slot, restores the previous action and raises the
 * signal again. The destructor undoes this only for the instance that installed it.
 */
#include "log/FatalSignalLog.h"

#include "log/LogClass.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace {

struct Handled
{
    int number;
    const char *name;
};

constexpr Handled HandledSignals[] = {
    { SIGSEGV, "SIGSEGV" },
    { SIGBUS, "SIGBUS" },
    { SIGFPE, "SIGFPE" },
    { SIGILL, "SIGILL" },
    { SIGABRT, "SIGABRT" },
};
constexpr int HandledCount = int(sizeof HandledSignals / sizeof HandledSignals[0]);

// Null while nothing is installed; it doubles as the claim that lets one instance at a time own
// the signals.
std::atomic<LastWords *> installedWords { nullptr };
struct sigaction previousActions[HandledCount];

// A stack of its own, so an overflowed stack still gets its lines written.
alignas(16) char handlerStack[64 * 1024];
bool ownStack = false;

const char Ended[] = "System: Hub ended by signal ";

void writeAll(int fd, const char *bytes, std::size_t size)
{
    // write may accept fewer bytes than asked, so the loop advances by what was taken. An
    // interrupted call is retried; any other failure, or zero, gives up.
    while (fd >= 0 && bytes && size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        size -= std::size_t(n);
    }
}

// Appends text at `at` in line, not past its end; returns the new end.
std::size_t put(char *line, std::size_t at, std::size_t room, const char *text, std::size_t size)
{
    for (std::size_t i = 0; i < size && at < room; ++i)
        line[at++] = text[i];
    return at;
}

std::size_t putNumber(char *line, std::size_t at, std::size_t room, int number)
{
    char digits[12];
    std::size_t n = 0;
    unsigned value = unsigned(number < 0 ? -number : number);
    // Digits come out lowest first and are copied back in reverse: 134 is collected as 4, 3, 1.
    // Testing at the end lets 0 still yield one digit.
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < sizeof digits);
    while (n > 0 && at < room)
        line[at++] = digits[--n];
    return at;
}

} // namespace

void LastWords::setFile(const char *bytes, std::size_t size)
{
    // Never a new place with the old length: the handler may come between.
    fileSize.store(0, std::memory_order_relaxed);
    // Keeps the compiler from moving the stores past each other, as seen by a handler interrupting
    // this same thread.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    fileBytes.store(bytes, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    fileSize.store(size, std::memory_order_relaxed);
}

void LastWords::setEcho(const char *bytes, std::size_t size)
{
    echoSize.store(0, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    echoBytes.store(bytes, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    echoSize.store(size, std::memory_order_relaxed);
}

void LastWords::setLineStart(const char *bytes, std::size_t size)
{
    // Fills the slot that is not published (index 0 makes 1 the spare) and switches the index
    // last, so a handler arriving midway still reads the old, complete text.
    const int spare = 1 - lineStartIndex.load(std::memory_order_relaxed);
    size = size < LineStartSize ? size : LineStartSize;
    std::memcpy(lineStart[spare], bytes, size);
    lineStartSize[spare] = size;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    lineStartIndex.store(spare, std::memory_order_relaxed);
}

FatalSignalLog::FatalSignalLog(LogClass &file)
{
    LastWords *expected = nullptr;
    if (!installedWords.compare_exchange_strong(expected, &file.lastWords()))
        return;
    m_installed = true;

    stack_t current {};
    // An alternate stack already set for this thread is kept; ownStack records whether there is
    // one to switch off later.
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t own {};
        own.ss_sp = handlerStack;
        own.ss_size = sizeof handlerStack;
        ownStack = ::sigaltstack(&own, nullptr) == 0;
    }
    struct sigaction action {};
    action.sa_handler = &FatalSignalLog::onSignal;
    sigemptyset(&action.sa_mask);
    // Reset on entry: a fault inside the handler ends the process at once.
    action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    for (int i = 0; i < HandledCount; ++i)
        ::sigaction(HandledSignals[i].number, &action, &previousActions[i]);
}

FatalSignalLog::~FatalSignalLog()
{
    if (!m_installed)
        return;
    // Signals go back first, while the stack and the slot their handler uses are still in place.
    for (int i = 0; i < HandledCount; ++i)
        ::sigaction(HandledSignals[i].number, &previousActions[i], nullptr);
    if (ownStack) {
        stack_t off {};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ownStack = false;
    }
    installedWords.store(nullptr);
}

const char *FatalSignalLog::signalName(int number)
{
    for (const Handled &handled : HandledSignals)
        if (handled.number == number)
            return handled.name;
    return nullptr;
}

// write(2), sigaction(2) and raise(3) only: async-signal-safe.
void FatalSignalLog::onSignal(int number)
{
    const int savedErrno = errno;
    const LastWords *words = installedWords.load(std::memory_order_relaxed);
    if (words) {
        const int fileFd = words->fileFd.load(std::memory_order_relaxed);
        const int echoFd = words->echoFd.load(std::memory_order_relaxed);
        // Outstanding bytes go out before the closing line, which so stays last.
        writeAll(fileFd, words->fileBytes.load(std::memory_order_relaxed),
            words->fileSize.load(std::memory_order_relaxed));
        writeAll(echoFd, words->echoBytes.load(std::memory_order_relaxed),
            words->echoSize.load(std::memory_order_relaxed));

        char line[LastWords::LineStartSize + 64];
        // Two bytes are held back for the line ending, however long the text gets.
        const std::size_t room = sizeof line - 2;
        const int start = words->lineStartIndex.load(std::memory_order_relaxed);
        std::size_t at = put(line, 0, room, words->lineStart[start], words->lineStartSize[start]);
        at = put(line, at, room, Ended, sizeof Ended - 1);
        at = putNumber(line, at, room, number);
        const char *name = signalName(number);
        at = put(line, at, room, " (", 2);
        at = put(line, at, room, name, name ? std::strlen(name) : 0);
        at = put(line, at, room, ")", 1);
        if (fileFd >= 0) {
            line[at] = '\r';
            line[at + 1] = '\n';
            writeAll(fileFd, line, at + 2);
        }
        if (echoFd >= 0) {
            // Overwrites the '\r': the file's line ends in CRLF, the echo's in LF alone.
            line[at] = '\n';
            writeAll(echoFd, line, at + 1);
        }
    }
    // SA_RESETHAND has left the default action in place; this puts back the one from before
    // installation, so the raise below reaches it. SA_NODEFER keeps the signal from being blocked
    // by its own handler.
    for (int i = 0; i < HandledCount; ++i)
        if (HandledSignals[i].number == number)
            ::sigaction(number, &previousActions[i], nullptr);
    errno = savedErrno;
    ::raise(number);
}
