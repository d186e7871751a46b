#pragma once

#include <QString>

// One hub per working directory: an exclusive flock on a file beside the
// configuration file, held for the life of the process. The kernel lets go
// of it when the process ends, however it ends, so nothing is left to clean.
class WorkdirLock
{
public:
    static QString fileName() { return QStringLiteral("zenthubsys.lock"); }

    WorkdirLock() = default;
    ~WorkdirLock();
    WorkdirLock(const WorkdirLock &) = delete;
    WorkdirLock &operator=(const WorkdirLock &) = delete;

    // Takes the lock of dir and writes this process's id into the file. False
    // when another process holds it or the file cannot be opened; failure()
    // says which ("another hub (pid N) is running in DIR").
    bool acquire(const QString &dir);
    QString failure() const { return m_failure; }

private:
    int m_fd = -1;
    QString m_failure;
};
