/*
 * Gathers log lines in memory and appends them to the log file in one batch, at the turn's end or
 * sooner when the buffer grows past its limit. addLog puts a line into m_pending and, with an echo
 * set, into m_echoPending; flush checks that the file still stands under its name, writes whole
 * lines and counts those that did not go in. After each change the buffers and the descriptor are
 * published to m_lastWords for the fatal signal's handler. connect has to succeed before lines
 * reach a file, and the back-ups move the file away and connect again. Trouble is queued as
 * reports, which flush hands to the owner last.
 */
#include "log/LogClass.h"

#include "base/Clock.h"
#include "base/DateText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// builtName overwrites the three characters from index 5, so the "~~~" has to stay there.
const QString NameTemplate = QStringLiteral("ZENT_~~~.log");
constexpr int IdentityWidth = 8;
constexpr int ZoneWidth = 14;

// The text followed by spaces up to the print zone that starts at column (from 1);
// a text reaching into that zone moves on to the next one.
QString inZone(const QString &text, int column)
{
    // For column 15 the text is filled to 14 characters: "File :" gets 8 spaces and what follows
    // starts in column 15. A text of 14 characters or more goes on to 28, which keeps at least one
    // space after it. Column 1 gives 0, and the text comes back unchanged.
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
    // Room for a turn's lines up front: the buffer a fatal signal's handler
    // reads is then not moved while lines are added.
    m_pending.reserve(2 * PendingLimit);
}

LogClass::~LogClass()
{
    // The owner that shows reports is going away too.
    m_reporter = {};
    // The reporter is empty by now, so reports this last flush raises are dropped in
    // deliverReports. It has to run before closeHeld, which gives up the descriptor.
    flush();
    closeHeld();
}

void LogClass::setReporter(Reporter reporter)
{
    m_reporter = std::move(reporter);
    // The line start comes from the reporter's fileLine, so it is made anew even within the same
    // second.
    m_lineStartSecond = -1;
    refreshLastWordsLineStart();
}

QString LogClass::normalisedDir(const QString &dir)
{
    QString d = dir;
    d.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return d;
}

// Noted here and applied by the next connect; an empty name goes back to the one built from the
// ident.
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
    // Lines held so far go to the old directory's file. The descriptor is not touched: the next
    // addLog or flush finds another file under the new path and opens that one if it exists.
    flush();
    m_fileDir = normalisedDir(dir);
}

void LogClass::setEnabled(bool enabled)
{
    // On in both cases at first, or addLog would drop the line that tells of the change.
    m_enabled = true;
    if (enabled) {
        addLog(QStringLiteral("(#) Software Enabled Log Recording"));
    } else {
        addLog(QStringLiteral("(#) Software Disabled Log Recording"));
        m_enabled = false;
    }
}

// "HUB" gives "ZENT_HUB.log"; a shorter "AB" leaves one filler, "ZENT_AB~.log".
QString LogClass::builtName(const QString &ident) const
{
    QString name = NameTemplate;
    const QString part = ident.left(3);
    name.replace(5, part.size(), part);
    return name;
}

bool LogClass::connect(const QString &fserv, const QString &ident)
{
    // Lines gathered so far belong to the file of the old name.
    flush();
    // Before setServerDir, which uses the name to look for the file and to write its header.
    m_fileName = m_ownNameSet ? m_ownName : builtName(ident);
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

    // The ident is kept whole for the connect after a back-up; m_identity is cut or filled to 8
    // characters, so messages behind it line up.
    m_connectIdent = ident;
    m_identity = ident.leftJustified(IdentityWidth, QLatin1Char(' '), true);

    closeHeld();
    const QByteArray path = QFile::encodeName(fileFullPath());
    m_fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    struct stat held
    {
    };
    // closeHeld sets m_fd to -1, so a failed fstat and a failed open both end in the check below.
    if (m_fd >= 0 && ::fstat(m_fd, &held) != 0)
        closeHeld();
    if (m_fd < 0) {
        m_errorFlag = 1;
        return false;
    }
    // Device and inode tell later whether the name still leads to this very file.
    m_device = held.st_dev;
    m_inode = held.st_ino;
    m_lastWords.fileFd.store(m_fd);

    m_enabled = true;
    m_connected = true;
    return true;
}

bool LogClass::setServerDir(const QString &dir)
{
    // Cleared first, so a directory that fails below does not leave the old one in use.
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
    // The result is not looked at here: without the directory, createWithHeader cannot open the
    // file and the connect fails there.
    if (!QFileInfo::exists(m_fileDir))
        QDir().mkdir(m_fileDir);

    if (!QFileInfo::exists(fileFullPath()) && !createWithHeader())
        return false;

    m_serverDirValid = true;
    return true;
}

// Runs for a file that does not exist yet, so a log taken up again gets no second header.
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
    addLog(nowText() + QStringLiteral("  Closing Log file.................................................."));
    // The closing line is still in memory and has to be written before the descriptor goes.
    flush();
    closeHeld();
    m_enabled = false;
    m_connected = false;
}

void LogClass::setEcho(std::FILE *stream)
{
    // Echo text gathered so far belongs to the stream set until now.
    flush();
    m_echo = stream;
    m_echoPending.reserve(stream ? 2 * PendingLimit : 0);
    m_lastWords.echoFd.store(stream ? ::fileno(stream) : -1);
}

bool LogClass::addLog(const QString &message)
{
    // A disabled log takes no line and still answers true; false means the file did not take the
    // line, even if the echo did.
    if (!m_enabled)
        return true;
    // The first line of a batch looks for the file under its name; the rest
    // of the batch goes with it. A file deleted or moved away is not created
    // again until the next connect.
    const Hold hold = m_pending.isEmpty() || m_fd < 0 ? holdFileUnderName() : Hold::Held;
    const bool anyPrefix = m_showDate || m_showTime || m_showIdent;
    const QString line = anyPrefix ? dataLine(message) : message;
    if (hold == Hold::Held) {
        appendLine(line);
        m_turnEnd.mark();
    } else if (m_echo) {
        appendUtf8(m_echoPending, line);
        m_echoPending += '\n';
        m_turnEnd.mark();
    }
    // A file that is there but cannot be opened costs a line and is reported; one gone from its
    // name is not counted.
    if (hold == Hold::Refused)
        lose(1, m_openError);
    refreshLastWordsLineStart();
    // Adding a line may move a buffer's bytes, so the handler's pointers and sizes are renewed
    // after each one.
    publishPending();
    // Leaves at most PendingLimit bytes held, so the reserved buffer has as much room again for
    // the next line.
    if (m_pending.size() > PendingLimit || m_echoPending.size() > PendingLimit)
        flush();
    return hold == Hold::Held;
}

void LogClass::appendLine(const QString &line)
{
    const qsizetype from = m_pending.size();
    appendUtf8(m_pending, line);
    m_pending += "\r\n";
    // The offset just past each line's CR LF: "abc" then "de" gives 5 and 9. writeWholeLines uses
    // these to tell whole lines from a cut one.
    m_lineEnds.push_back(m_pending.size());
    if (m_echo)
        m_echoPending.append(m_pending.constData() + from, m_pending.size() - from - 2).append('\n');
}

void LogClass::publishPending()
{
    m_lastWords.setFile(m_pending.constData(), std::size_t(m_pending.size()));
    m_lastWords.setEcho(m_echoPending.constData(), std::size_t(m_echoPending.size()));
}

void LogClass::flush()
{
    m_turnEnd.unmark();
    refreshLastWordsLineStart();
    // The buffers keep their room for the next turn.
    if (!m_pending.isEmpty()) {
        // A file gone from under its name is not made again and its lines go
        // unsaid; one that is there and refuses them counts them lost.
        const Hold hold = holdFileUnderName();
        if (hold == Hold::Held)
            writeBatch();
        else if (hold == Hold::Refused)
            lose(m_lineEnds.size(), m_openError);
        m_pending.resize(0);
        m_lineEnds.clear();
        // Published as empty at once, so a signal from here on does not write these lines a second
        // time.
        publishPending();
    }
    if (!m_echoPending.isEmpty()) {
        if (m_echo) {
            std::fwrite(m_echoPending.constData(), 1, std::size_t(m_echoPending.size()), m_echo);
            std::fflush(m_echo);
        }
        m_echoPending.resize(0);
        publishPending();
    }
    deliverReports();
}

void LogClass::writeBatch()
{
    const std::size_t lines = m_lineEnds.size();
    int error = 0;
    if (!m_loss.active) {
        const std::size_t written = writeWholeLines(m_pending, m_lineEnds, error);
        // With the whole batch written this passes 0 lines, and lose returns without a report.
        lose(lines - written, error);
        return;
    }
    // The first line in the file again says what it lacks. While the file
    // is failing a batch goes in whole or not at all, so a disk with a few
    // bytes free does not say "written again" for one line and fail again.
    const QString message = QStringLiteral("System: Log file written again after ") + QString::number(m_loss.lines)
        + QStringLiteral(" lines were lost since ") + m_loss.sinceText;
    QByteArray batch;
    batch.reserve(m_pending.size() + 256);
    appendUtf8(batch, reportLine(message));
    batch += "\r\n";
    const qsizetype head = batch.size();
    batch += m_pending;
    // The batch is given as one single line, so the answer is 1 or 0 and a partial write is cut
    // back as a whole.
    if (writeWholeLines(batch, { batch.size() }, error) == 0) {
        lose(lines, error);
        return;
    }
    // Put in front, so the echo shows the message before the batch's lines, as the file has it.
    // The last 2 bytes of head are the CR LF, replaced by a newline.
    if (m_echo)
        m_echoPending.prepend(QByteArray(batch.constData(), head - 2) + '\n');
    m_loss = {};
    reportLater(message, false);
}

LogClass::Hold LogClass::holdFileUnderName()
{
    const QByteArray path = QFile::encodeName(fileFullPath());
    struct stat named
    {
    };
    if (::stat(path.constData(), &named) != 0) {
        closeHeld();
        return Hold::Gone;
    }
    // A held descriptor follows a file that is renamed or deleted. When another file has taken the
    // name, the numbers differ and that one is opened instead.
    if (m_fd >= 0 && named.st_dev == m_device && named.st_ino == m_inode)
        return Hold::Held;
    closeHeld();
    return openExisting() ? Hold::Held : Hold::Refused;
}

bool LogClass::openExisting()
{
    const QByteArray path = QFile::encodeName(fileFullPath());
    // No O_CREAT, unlike connect, so a file that was taken away is not made again by a mere log
    // line.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        m_openError = errno;
        return false;
    }
    struct stat held
    {
    };
    // Only a regular file will do, since a part-written line is taken back with ftruncate. held
    // starts zeroed, so a failed fstat ends as EINVAL.
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
        m_openError = S_ISDIR(held.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_device = held.st_dev;
    m_inode = held.st_ino;
    m_lastWords.fileFd.store(m_fd);
    return true;
}

void LogClass::closeHeld()
{
    // Withdrawn before the close: the system may give the number to another file right after, and
    // the handler must not write there.
    m_lastWords.fileFd.store(-1);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // A line left part-written is another file's now.
    m_cutBackTo = -1;
}

// Returns how many lines went in whole; error says why the rest did not, and is 0 when nothing
// failed.
std::size_t LogClass::writeWholeLines(const QByteArray &bytes, const std::vector<qsizetype> &lineEnds, int &error)
{
    error = 0;
    if (m_cutBackTo >= 0) {
        // No line may follow one that was cut part-way.
        if (::ftruncate(m_fd, m_cutBackTo) != 0) {
            error = errno;
            return 0;
        }
        m_cutBackTo = -1;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    if (done == bytes.size())
        return lineEnds.size();
    // With line ends 5, 9 and 14 and 11 bytes written, the first end beyond 11 is the third, so
    // whole is 2, kept is 9, and the 2 bytes of the third line are cut off the file's end.
    const auto whole = std::size_t(std::upper_bound(lineEnds.begin(), lineEnds.end(), done) - lineEnds.begin());
    const qsizetype kept = whole > 0 ? lineEnds[whole - 1] : 0;
    if (done > kept) {
        // Appending, and the only writer: the part line is the file's last bytes.
        struct stat held
        {
        };
        if (::fstat(m_fd, &held) == 0) {
            const off_t to = held.st_size - off_t(done - kept);
            // If the cut fails as well, the wanted size is remembered, and the next write makes
            // the cut before it adds anything.
            if (::ftruncate(m_fd, to) != 0)
                m_cutBackTo = to;
        }
    }
    return whole;
}

void LogClass::lose(std::size_t lines, int error)
{
    if (lines == 0)
        return;
    m_linesLostTotal += lines;
    const QString reason = QString::fromLocal8Bit(std::strerror(error ? error : EIO));
    const QString named = QStringLiteral("System: Log file ") + fileFullPath() + QStringLiteral(" cannot be written: ");
    if (!m_loss.active) {
        m_loss.active = true;
        m_loss.lines = lines;
        m_loss.sinceText = nowText();
        m_loss.reason = reason;
        m_loss.reportedAt = m_clock.seconds();
        reportLater(named + reason, true);
        return;
    }
    m_loss.lines += lines;
    m_loss.reason = reason;
    // A report is itself a line for the file, so while the file fails it may be lost and counted
    // too. The period keeps that loss from raising the next report at once.
    if (m_clock.seconds() - m_loss.reportedAt < LossReportPeriod)
        return;
    m_loss.reportedAt = m_clock.seconds();
    reportLater(named + reason + QStringLiteral(", ") + QString::number(m_loss.lines)
            + QStringLiteral(" lines lost since ") + m_loss.sinceText,
        true);
}

void LogClass::reportLater(const QString &message, bool inFile)
{
    // Queued rather than shown here: show may call addLog, and this runs while a batch is still
    // being handled.
    m_reports.push_back({ message, inFile });
    m_turnEnd.mark();
}

// After the batch is done with: a report's own line joins the next one.
void LogClass::deliverReports()
{
    if (m_reports.empty())
        return;
    std::vector<Report> reports;
    // Showing a report can add a new one to m_reports, so the loop goes over a list of its own.
    reports.swap(m_reports);
    if (!m_reporter.show)
        return;
    for (const Report &report : reports)
        m_reporter.show(report.message, report.inFile);
}

QString LogClass::reportLine(const QString &message) const
{
    if (m_reporter.fileLine)
        return m_reporter.fileLine(message);
    const bool anyPrefix = m_showDate || m_showTime || m_showIdent;
    return anyPrefix ? dataLine(message) : message;
}

void LogClass::refreshLastWordsLineStart()
{
    const qint64 second = m_clock.seconds();
    if (second == m_lineStartSecond)
        return;
    m_lineStartSecond = second;
    // An empty message leaves just what stands before the text, ready for the handler to put its
    // own words behind.
    const QByteArray start = reportLine(QString()).toUtf8();
    m_lastWords.setLineStart(start.constData(), std::size_t(start.size()));
}

// Straight into the batch, without a text of its own per line.
void LogClass::appendUtf8(QByteArray &to, const QString &text)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    const qsizetype from = to.size();
    // Room for the longest possible encoding first, then cut to what was used; the cut keeps the
    // buffer's room.
    to.resize(from + encoder.requiredSpace(text.size()));
    char *end = encoder.appendToBuffer(to.data() + from, text);
    to.truncate(end - to.constData());
}

QString LogClass::dataLine(const QString &message) const
{
    // Busy links write many lines a second; the date and time text is made once per second.
    const qint64 second = m_clock.seconds();
    // Bit 1 is the date and bit 2 the time, so a flag switched within the same second also renews
    // the cached text.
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
    // The bytes may reach the disk only at close, so the error is asked for after it.
    return written && file.error() == QFileDevice::NoError;
}

QString LogClass::nowText() const
{
    return m_clock.dateTimeText();
}

// Asking without a valid directory also raises the error flag, which error() hands out once and
// clears.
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
    const QString name = m_clock.now().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss_")) + m_fileName;
    // The name goes down to the second and nothing is replaced, so a second back-up within the
    // same second returns empty.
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
    // BACKUP stands beside LOGS here, not inside it as for backup(). On the 7th the name starts
    // with "07_".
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
    // Up to here a failure leaves the file connected, and logging goes on in it.
    if (!QFile::rename(fileFullPath(), target))
        return {};

    // Copies are needed: connect takes the directory by reference, and setServerDir clears
    // m_serverDir before it reads its argument.
    const QString serverDir = m_serverDir;
    const QString ident = m_connectIdent;
    // The file has left its name, so the closing line finds none and is not written; the moved
    // file ends with the lines flushed above.
    disconnect();
    // Creates the new file with its header. If it fails, the log stays disconnected and the name
    // comes back empty, though the old file has been moved.
    if (!connect(serverDir, ident))
        return {};
    addLog(nowText() + continuation + name);
    return name;
}
