/*
 * Gathers log lines in memory and writes them in batches through an open descriptor, checking
 * first that the descriptor still belongs to the file of the current name. connect chooses the
 * name, then the directory, creates a missing file with a header and opens it. addLog fills the
 * file buffer and an optional echo buffer; flush empties both at the end of the turn, past a size
 * limit, or before the name, directory or echo stream changes. The back-up methods move the file
 * away and connect again, which starts a new one.
 */
#include "log/LogClass.h"

#include "base/Clock.h"
#include "base/DateText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// builtName puts the ident over the three tildes, which start at index 5.
const QString NameTemplate = QStringLiteral("ZENT_~~~.log");
constexpr int IdentityWidth = 8;
constexpr int ZoneWidth = 14;

// The text followed by spaces up to the print zone that starts at column (from 1);
// a text reaching into that zone moves on to the next one.
QString inZone(const QString &text, int column)
{
    // For column 15 the text is padded to 14 characters. A text of exactly 14 goes on to 28, so at
    // least one space follows it. Column 1 gives 0 and leaves the text as it is.
    int start = column - 1;
    while (start > 0 && text.size() >= start)
        start += ZoneWidth;
    return text.leftJustified(start, QLatin1Char(' '));
}

QString joinPath(const QString &dir, const QString &name)
{
    if (dir.endsWith(QLatin1Char('/')))
        return dir + name;
    return dir + QLatin1Char('/') + name;
}

} // namespace

LogClass::LogClass(const Clock &clock)
    : m_clock(clock)
    , m_turnEnd([this] { flush(); })
{
}

LogClass::~LogClass()
{
    // Must come before closeHeld, since the waiting lines go out through the held descriptor.
    flush();
    closeHeld();
}

QString LogClass::normalisedDir(const QString &dir)
{
    QString d = dir;
    d.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return d;
}

// Takes effect at the next connect; an empty name returns to the one built from the ident.
void LogClass::setFileName(const QString &name)
{
    m_ownNameSet = !name.isEmpty();
    m_ownName = name;
}

QString LogClass::fileFullPath() const
{
    return joinPath(m_fileDir, m_fileName);
}

void LogClass::setFileDir(const QString &dir)
{
    // Lines already gathered belong to the file in the old directory.
    flush();
    m_fileDir = normalisedDir(dir);
}

void LogClass::setEnabled(bool enabled)
{
    // addLog drops lines while recording is off, so it is switched on even for a disable, to get
    // the last message through.
    m_enabled = true;
    if (enabled) {
        addLog(QStringLiteral("(#) Software Enabled Log Recording"));
    } else {
        addLog(QStringLiteral("(#) Software Disabled Log Recording"));
        m_enabled = false;
    }
}

QString LogClass::builtName(const QString &ident) const
{
    QString name = NameTemplate;
    const QString part = ident.left(3);
    // Only as many tildes as the ident has letters are replaced: HUB gives ZENT_HUB.log, AB gives
    // ZENT_AB~.log.
    name.replace(5, part.size(), part);
    return name;
}

bool LogClass::connect(const QString &fserv, const QString &ident)
{
    // Lines gathered so far belong to the file of the old name.
    flush();
    m_fileName = m_ownNameSet ? m_ownName : builtName(ident);
    // False with the error flag at 0 tells a log that was already connected from a connect that
    // failed.
    if (m_connected) {
        m_errorFlag = 0;
        return false;
    }

    bool dirSet = false;
    if (!fserv.isEmpty())
        dirSet = setServerDir(fserv);
    else if (!m_serverDirValid)
        dirSet = setServerDir(QStringLiteral("."));
    if (!dirSet) {
        m_errorFlag = 1;
        return false;
    }

    // The ident is kept whole for the reconnect after a back-up, while m_identity is padded or cut
    // to 8 characters for the line prefix.
    m_connectIdent = ident;
    m_identity = ident.leftJustified(IdentityWidth, QLatin1Char(' '), true);

    closeHeld();
    const QByteArray path = QFile::encodeName(fileFullPath());
    // O_APPEND puts each write at the file's current end, even after another process has added to
    // it.
    m_fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    struct stat held
    {
    };
    if (m_fd >= 0 && ::fstat(m_fd, &held) != 0)
        closeHeld();
    if (m_fd < 0) {
        m_errorFlag = 1;
        return false;
    }
    // Device and inode identify the opened file; holdFileUnderName compares them with what the
    // path names later.
    m_device = held.st_dev;
    m_inode = held.st_ino;

    m_enabled = true;
    m_connected = true;
    return true;
}

bool LogClass::setServerDir(const QString &dir)
{
    // Cleared first, so after a failure no old directory counts as valid and the back-up methods
    // stop early.
    m_serverDir.clear();
    m_fileDir.clear();
    m_serverDirValid = false;

    const QString d = normalisedDir(dir);
    if (!QFileInfo::exists(d)) {
        m_errorFlag = 1;
        return false;
    }
    m_serverDir = d;
    m_fileDir = joinPath(d, QStringLiteral("LOGS"));
    if (!QFileInfo::exists(m_fileDir))
        QDir().mkdir(m_fileDir);

    // Needs m_fileName, which connect sets beforehand. The header is written only when the file is
    // missing, so an existing log is simply continued.
    if (!QFileInfo::exists(fileFullPath()) && !createWithHeader())
        return false;

    m_serverDirValid = true;
    return true;
}

bool LogClass::createWithHeader() const
{
    QFile file(fileFullPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    file.close();

    const QString header = inZone(QStringLiteral("File :"), 15) + m_fileName + QStringLiteral("\r\n")
        + inZone(QStringLiteral("Version :"), 15) + version() + QStringLiteral("\r\n")
        + inZone(QStringLiteral("Created :"), 15) + nowText() + QStringLiteral("\r\n")
        + inZone(QStringLiteral("Directory :"), 15) + m_fileDir + QStringLiteral("\r\n")
        + QStringLiteral("\r\n")
        + inZone(QStringLiteral("Date/Time"), 29) + QStringLiteral("User    Logged Message\r\n");
    return appendText(header);
}

void LogClass::disconnect()
{
    // The order matters: the line is taken while recording is on, flushed while the file is open,
    // and only then is the state reset.
    addLog(nowText() + QStringLiteral("  Closing Log file.................................................."));
    flush();
    closeHeld();
    m_enabled = false;
    m_connected = false;
}

void LogClass::setEcho(std::FILE *stream)
{
    // Echo text gathered so far goes to the old stream.
    flush();
    m_echo = stream;
}

bool LogClass::addLog(const QString &message)
{
    // A line dropped because recording is off is not reported as a failure.
    if (!m_enabled)
        return true;
    // The first line of a batch looks for the file under its name; the rest
    // of the batch goes with it. A file deleted or moved away is not created
    // again until the next connect.
    const bool held = m_pending.isEmpty() || m_fd < 0 ? holdFileUnderName() : true;
    const bool anyPrefix = m_showDate || m_showTime || m_showIdent;
    const QString line = anyPrefix ? dataLine(message) : message;
    if (held) {
        const qsizetype from = m_pending.size();
        appendUtf8(m_pending, line);
        m_pending += "\r\n";
        // The echo reuses the bytes just encoded, less the two of the line end, and ends with a
        // plain newline. With 10 bytes waiting, the line ab brings the buffer to 14, and 14 - 10 -
        // 2 = 2 bytes are copied.
        if (m_echo)
            m_echoPending.append(m_pending.constData() + from, m_pending.size() - from - 2).append('\n');
        m_turnEnd.mark();
    } else if (m_echo) {
        appendUtf8(m_echoPending, line);
        m_echoPending += '\n';
        m_turnEnd.mark();
    }
    // Keeps the buffers from growing without bound when one turn logs a great deal.
    if (m_pending.size() > PendingLimit || m_echoPending.size() > PendingLimit)
        flush();
    // True means that the line was accepted for the file, not that it has been written.
    return held;
}

void LogClass::flush()
{
    m_turnEnd.unmark();
    // The buffers keep their room for the next turn.
    if (!m_echoPending.isEmpty()) {
        if (m_echo) {
            std::fwrite(m_echoPending.constData(), 1, std::size_t(m_echoPending.size()), m_echo);
            std::fflush(m_echo);
        }
        m_echoPending.resize(0);
    }
    if (m_pending.isEmpty())
        return;
    // Lost as a line that cannot be written is lost.
    if (holdFileUnderName())
        writeHeld(m_pending);
    m_pending.resize(0);
}

bool LogClass::holdFileUnderName()
{
    const QByteArray path = QFile::encodeName(fileFullPath());
    struct stat named
    {
    };
    if (::stat(path.constData(), &named) != 0) {
        closeHeld();
        return false;
    }
    // After a rename or a delete the descriptor still leads to the old file, so an open descriptor
    // alone proves nothing; device and inode must match too.
    if (m_fd >= 0 && named.st_dev == m_device && named.st_ino == m_inode)
        return true;
    closeHeld();
    return openExisting();
}

bool LogClass::openExisting()
{
    const QByteArray path = QFile::encodeName(fileFullPath());
    // Without O_CREAT, so a file that has been removed stays removed.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat held
    {
    };
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_device = held.st_dev;
    m_inode = held.st_ino;
    return true;
}

void LogClass::closeHeld()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // The -1 lets closeHeld be called again without closing a descriptor number that has since
    // been reused.
    m_fd = -1;
}

bool LogClass::writeHeld(const QByteArray &bytes)
{
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // One call may take only part of the bytes, so the loop goes on with the rest. An
        // interrupted call is repeated; a result of 0 counts as failure, or the loop might never
        // end.
        const ssize_t n = ::write(m_fd, at, std::size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        left -= n;
    }
    return true;
}

// Straight into the batch, without a text of its own per line.
void LogClass::appendUtf8(QByteArray &to, const QString &text)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    const qsizetype from = to.size();
    // requiredSpace gives an upper bound, so the buffer is enlarged to it and then cut back to the
    // bytes really written.
    to.resize(from + encoder.requiredSpace(text.size()));
    char *end = encoder.appendToBuffer(to.data() + from, text);
    to.truncate(end - to.constData());
}

QString LogClass::dataLine(const QString &message) const
{
    // Busy links write many lines a second; the date and time text is made once per second.
    const qint64 second = m_clock.seconds();
    // The form is part of the test, so switching the date or time on or off rebuilds the text
    // within the same second.
    const int form = (m_showDate ? 1 : 0) | (m_showTime ? 2 : 0);
    if (second != m_stampSecond || form != m_stampForm) {
        const QDateTime now = m_clock.now();
        m_stampText.clear();
        if (m_showDate)
            m_stampText += now.toString(QStringLiteral("dd/MM/yy ")); // fixed form, not the general one
        if (m_showTime)
            m_stampText += now.toString(QStringLiteral("HH:mm:ss "));
        m_stampSecond = second;
        m_stampForm = form;
    }
    QString line = m_stampText;
    if (m_showIdent)
        line += m_identity;
    return line + message;
}

bool LogClass::appendText(const QString &text, QIODevice::OpenMode extraMode) const
{
    QFile file(fileFullPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | extraMode))
        return false;
    const QByteArray bytes = text.toUtf8();
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    // Data buffered by QFile may be written only at the close, so the error is checked after it.
    return written && file.error() == QFileDevice::NoError;
}

QString LogClass::nowText() const
{
    return m_clock.dateTimeText();
}

QString LogClass::fserver()
{
    if (!m_serverDirValid) {
        m_errorFlag = 1;
        return {};
    }
    return m_serverDir;
}

int LogClass::error()
{
    // Reading the flag resets it, so a second call returns 0 until something fails again.
    const int flag = m_errorFlag;
    m_errorFlag = 0;
    return flag;
}

QString LogClass::backup()
{
    if (!m_connected)
        return {};
    addLog(nowText() + QStringLiteral("  Backing up Log file.................................................."));
    if (!m_serverDirValid || !QFileInfo(m_fileDir).isDir())
        return {};
    // The name is exact to the second and nothing is replaced, so a second back-up within the same
    // second fails.
    const QString name = m_clock.now().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss_")) + m_fileName;
    return moveAndRestart(joinPath(m_fileDir, QStringLiteral("BACKUP")), name, false,
                          QStringLiteral("... Continuation from backed up log file = "));
}

QString LogClass::cycleBackup()
{
    if (!m_connected)
        return {};
    addLog(nowText() + QStringLiteral("  Backing up Log file (by ") + m_identity + QStringLiteral(") ..."));
    if (!m_serverDirValid || !QFileInfo(m_fileDir).isDir())
        return {};
    // One back-up per day of the month; next month's of the same day replaces it.
    const QString name = m_clock.now().toString(QStringLiteral("dd_")) + m_fileName;
    return moveAndRestart(joinPath(m_serverDir, QStringLiteral("BACKUP")), name, true,
                          QStringLiteral("  Cycle Backup: Continuation from recently backed up log file = "));
}

QString LogClass::moveAndRestart(const QString &backupDir, const QString &name, bool replace,
                                 const QString &continuation)
{
    if (!QFileInfo(backupDir).isDir() && !QDir().mkpath(backupDir))
        return {};
    // The lines so far, the back-up line among them, stay in the file moved away.
    flush();
    const QString target = joinPath(backupDir, name);
    if (QFileInfo::exists(target)) {
        if (!replace || !QFile::remove(target))
            return {};
    }
    if (!QFile::rename(fileFullPath(), target))
        return {};

    // Copies are needed: connect passes the directory by reference to setServerDir, which clears
    // m_serverDir before reading its argument.
    const QString serverDir = m_serverDir;
    const QString ident = m_connectIdent;
    // connect refuses while connected. The path now names no file, so the closing line reaches
    // only the echo, and connect then creates a new file with a header.
    disconnect();
    if (!connect(serverDir, ident))
        return {};
    // The first line after the new header names the file that holds the earlier lines.
    addLog(nowText() + continuation + name);
    return name;
}
