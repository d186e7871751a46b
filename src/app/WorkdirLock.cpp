#include "app/WorkdirLock.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

WorkdirLock::~WorkdirLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool WorkdirLock::acquire(const QString &dir)
{
    const QString shown = QDir(dir).absolutePath();
    const QByteArray path = QFile::encodeName(QDir(dir).filePath(fileName()));
    // Close-on-exec: a shell command the hub starts must not keep the lock
    // after the hub has gone.
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_failure = QStringLiteral("cannot open the lock file %1: %2")
                        .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    int taken = 0;
    do
        taken = ::flock(fd, LOCK_EX | LOCK_NB);
    while (taken < 0 && errno == EINTR);
    if (taken < 0) {
        const int error = errno;
        QString pid = QStringLiteral("?");
        char text[32] = {};
        const ssize_t size = ::pread(fd, text, sizeof text - 1, 0);
        if (size > 0) {
            const QString read = QString::fromLatin1(text, static_cast<qsizetype>(size)).trimmed();
            if (!read.isEmpty())
                pid = read;
        }
        ::close(fd);
        m_failure = error == EWOULDBLOCK
            ? QStringLiteral("another hub (pid %1) is running in %2").arg(pid, shown)
            : QStringLiteral("cannot lock %1: %2")
                  .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    // Who holds it, for the next hub's message; a read-only file keeps its old text.
    const QByteArray self = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    const bool written
        = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, self.constData(), static_cast<size_t>(self.size()), 0) == self.size();
    Q_UNUSED(written); // the lock holds all the same; only the next hub's message lacks the pid
    m_fd = fd;
    return true;
}
