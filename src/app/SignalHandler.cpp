/*
 * Carries a signal from handler context to the event loop through a socket pair: the handler
 * writes the signal number as one byte, and a notifier on the other end reads it and emits the
 * matching Qt signal. The pair is global because a plain handler function has no object to reach
 * it through, so only one instance should exist at a time.
 */
#include "app/SignalHandler.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};
}

SignalHandler::SignalHandler(QObject *parent)
    : QObject(parent)
{
    // Without the pair no handler is installed, and the signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    m_notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalHandler::readSignal);

    struct sigaction action = {};
    action.sa_handler = &SignalHandler::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

SignalHandler::~SignalHandler()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
}

void SignalHandler::onSignal(int number)
{
    const char byte = static_cast<char>(number);
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}

void SignalHandler::readSignal()
{
    char byte = 0;
    // Takes one byte per activation; the notifier fires again while more are waiting, so SIGHUP
    // followed by SIGTERM gives a reload request and then a termination request.
    if (::read(signalPipe[1], &byte, 1) != 1)
        return;
    if (byte == SIGHUP)
        emit reloadRequested();
    else
        emit terminationRequested();
}
