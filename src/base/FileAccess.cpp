/*
 * Asks the system about access to a path and words a refusal with the user and owner.
 */
#include "base/FileAccess.h"

#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace FileAccess {

QString userName()
{
    const uid_t uid = ::geteuid();
    const passwd *entry = ::getpwuid(uid);
    // The entry belongs to the C library, so its name is copied out and nothing is freed.
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

std::optional<QString> writeProblem(const QString &path)
{
    if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0)
        return std::nullopt;
    const QFileInfo info(path);
    return QStringLiteral("cannot be written by user %1; it belongs to %2")
        .arg(userName(), info.owner().isEmpty() ? QString::number(info.ownerId()) : info.owner());
}

}
