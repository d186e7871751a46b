#pragma once

#include <atomic>
#include <cstddef>

class LogClass;

// What a fatal signal's handler may read of a log file: descriptors and bytes
// the file keeps current as it gathers a turn's lines, so the handler neither
// allocates nor follows the file's own objects.
struct LastWords
{
    static constexpr std::size_t LineStartSize = 128;

    std::atomic<int> fileFd { -1 };
    std::atomic<const char *> fileBytes { nullptr };
    std::atomic<std::size_t> fileSize { 0 };
    std::atomic<int> echoFd { -1 };
    std::atomic<const char *> echoBytes { nullptr };
    std::atomic<std::size_t> echoSize { 0 };
    // The start of one of the file's System lines as the current second
    // writes it; two copies, so the handler never reads one being made.
    char lineStart[2][LineStartSize] {};
    std::size_t lineStartSize[2] {};
    std::atomic<int> lineStartIndex { 0 };

    void setFile(const char *bytes, std::size_t size);
    void setEcho(const char *bytes, std::size_t size);
    void setLineStart(const char *bytes, std::size_t size);
};

// On SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT: the lines the log file holds
// for the current turn, then "System: Hub ended by signal N (NAME)", written
// to the file (and its echo) with write(2) alone; then the signal's action as
// it was before (the default: a core dump, and the service manager's restart).
// One at a time: a second one made while another is installed does nothing.
class FatalSignalLog
{
public:
    explicit FatalSignalLog(LogClass &file);
    ~FatalSignalLog();
    FatalSignalLog(const FatalSignalLog &) = delete;
    FatalSignalLog &operator=(const FatalSignalLog &) = delete;

    bool isInstalled() const { return m_installed; }
    // "SIGSEGV" and so on; nullptr for a signal not handled here.
    static const char *signalName(int number);

private:
    static void onSignal(int number);

    bool m_installed = false;
};
