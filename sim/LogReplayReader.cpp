/*
 * Turns log files of the hub into one ReplayLog of arrivals, forwards, failures and hub starts.
 * readText() splits a file into lines and readLine() takes the time off each one and picks a
 * reader by how the message begins. Lines of a known kind that cannot be parsed are kept with a
 * reason instead of ending the read. read() parses each file on its own, sorts the parts by their
 * first second and joins them, so the paths may come in any order.
 */
#include "sim/LogReplayReader.h"

#include "links/ServerFraming.h"
#include "links/Wire.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr QChar Tab(0x09);
constexpr qsizetype TimeLength = 19; // yyyy-MM-dd HH:mm:ss

const QString DataFrom = QStringLiteral("System: Data from ");
const QString Arrow = QStringLiteral(" --> ");
const QString SendTo = QStringLiteral("System: Send data to ");
const QString FailedTo = QStringLiteral("System: Failed to send packet to");
const QString StartMark = QStringLiteral("**********************");
const QString Started = QStringLiteral(" has started.");

// Lines of one second share their time text; it is read once per second.
class SecondReader final
{
public:
    // Gives -1 for text that is no valid time; that result is kept for repeats too.
    qint64 read(QStringView text)
    {
        if (text != m_text) {
            m_text = text.toString();
            const QDateTime at = QDateTime::fromString(m_text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            m_second = at.isValid() ? at.toSecsSinceEpoch() : -1;
        }
        return m_second;
    }

private:
    QString m_text;
    qint64 m_second = -1;
};

void unreadable(ReplayLog *log, int file, int line, const QString &reason)
{
    log->unreadable.append({file, line, reason});
}

// Takes the site up to the first arrow and the record between STX and ETX. Heartbeats are skipped
// without a trace, as they are neither records nor unreadable.
void readArrival(ReplayLog *log, int file, int line, qint64 second, QStringView message)
{
    const QStringView rest = message.mid(DataFrom.size());
    const qsizetype arrow = rest.indexOf(Arrow);
    if (arrow < 0) {
        unreadable(log, file, line, QStringLiteral("no \" --> \" after the site"));
        return;
    }
    const QStringView shown = rest.mid(arrow + Arrow.size());
    if (!Wire::startsFrame(shown)) {
        unreadable(log, file, line, QStringLiteral("the arrival does not start with STX"));
        return;
    }
    // The first frame is this line's record; the frames after it have lines of their own.
    const qsizetype etx = shown.indexOf(QLatin1Char(Wire::Etx), 1);
    if (etx < 0) {
        unreadable(log, file, line,
                   // The hub cuts the arrival it shows and adds "...".
                   shown.size() == ServerFraming::MaxShown + 3 && shown.endsWith(QLatin1String("..."))
                       ? QStringLiteral("the record is longer than the 1024 characters the line shows")
                       : QStringLiteral("the line ends before the ETX of its record"));
        return;
    }
    // STX is at 0, so the record runs from 1 up to the ETX: for a four-character record the ETX is
    // at 5 and the length is 4.
    const QStringView record = shown.mid(1, etx - 1);
    if (Wire::isHeartbeat(record))
        return;
    // The views point into the line's temporary text, so what is kept has to be copied.
    log->arrivals.append({rest.left(arrow).toString(), record.toString(), second, file, line});
}

void readForward(ReplayLog *log, int file, int line, qint64 second, QStringView message)
{
    const QStringView rest = message.mid(SendTo.size());
    // The first two spaces divide the line, so a record may hold double spaces itself. A gap at 0
    // would mean an empty output name and is refused like a missing one.
    const qsizetype gap = rest.indexOf(QLatin1String("  "));
    if (gap <= 0) {
        unreadable(log, file, line, QStringLiteral("no two spaces between the output and the record"));
        return;
    }
    log->forwards.append({rest.left(gap).toString(), rest.mid(gap + 2).toString(), second, file, line});
}

void readLine(ReplayLog *log, int file, int line, QStringView text, SecondReader &seconds)
{
    // The tab after the 19 characters is checked first, so ordinary text is not parsed as a time.
    const bool timed = text.size() > TimeLength && text.at(TimeLength) == Tab;
    const qint64 second = timed ? seconds.read(text.left(TimeLength)) : -1;
    if (second < 0) {
        // A message that runs over several lines goes on without a time; one of ours must have it.
        if (text.contains(DataFrom) || text.contains(SendTo))
            unreadable(log, file, line, QStringLiteral("no time at the start of the line"));
        return;
    }
    // Taken before this line counts, because a start line needs the last second seen before it as
    // the time of the hub's stop.
    const qint64 previous = log->lastSecond;
    if (log->firstSecond < 0) {
        log->firstSecond = second;
        log->startsWithHubStart = text.contains(StartMark) && text.endsWith(Started);
    }
    // The maximum keeps the end of the log in place when the clock steps back.
    log->lastSecond = std::max(log->lastSecond, second);
    QStringView rest = text.mid(TimeLength + 1);
    // Channel lines carry their word between two tabs; the start line has none.
    const qsizetype tab = rest.indexOf(Tab);
    const QStringView message = tab < 0 ? rest : rest.mid(tab + 1);
    if (message.startsWith(DataFrom))
        readArrival(log, file, line, second, message);
    else if (message.startsWith(SendTo))
        readForward(log, file, line, second, message);
    else if (message.startsWith(FailedTo))
        log->failures.append({message.mid(FailedTo.size()).toString(), second});
    else if (message.startsWith(StartMark) && message.endsWith(Started)) {
        // Both lists grow together, so a start and the stop before it share an index. When a file
        // opens with the start line, the stop is negative until read() fills it in.
        log->hubStarts.append(second);
        log->hubStops.append(previous);
    }
}

}

// An index outside the list gives the line number alone.
QString ReplayLog::where(int file, int line) const
{
    const QString name = file >= 0 && file < files.size() ? QFileInfo(files.at(file)).fileName() : QString();
    return name.isEmpty() ? QStringLiteral("line %1").arg(line) : QStringLiteral("%1 line %2").arg(name).arg(line);
}

// Lines count from 1. A last line without a line feed is read too, and a final line feed adds no
// empty line.
void LogReplayReader::readText(const QByteArray &text, int file, ReplayLog *log)
{
    SecondReader seconds;
    qsizetype from = 0;
    int line = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        qsizetype length = end - from;
        // Also accepts CR LF ends; a CR left in place would become part of a forwarded record.
        if (length > 0 && text.at(from + length - 1) == '\r')
            --length;
        ++line;
        // The hub writes UTF-8; a record's bytes are the Latin-1 characters of the text.
        readLine(log, file, line, QString::fromUtf8(text.constData() + from, length), seconds);
        from = end + 1;
    }
}

// On failure *log is left as it was, since the result is assigned at the very end.
bool LogReplayReader::read(const QStringList &paths, ReplayLog *log, QString *error)
{
    QList<ReplayLog> parts;
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
            return false;
        }
        ReplayLog part;
        part.files.append(path);
        // Each part knows its file as 0; the real index is known after sorting and is set during
        // the join.
        readText(file.readAll(), 0, &part);
        // No line in the file had a readable time.
        if (part.firstSecond < 0) {
            *error = QStringLiteral("%1 holds no line with a time: it is not a log file of the hub").arg(path);
            return false;
        }
        parts.append(part);
    }
    std::stable_sort(parts.begin(), parts.end(),
                     [](const ReplayLog &a, const ReplayLog &b) { return a.firstSecond < b.firstSecond; });
    ReplayLog result;
    for (qsizetype k = 0; k < parts.size(); ++k) {
        const ReplayLog &part = parts.at(k);
        // A back-up ends in the second the next file begins.
        if (k > 0 && part.firstSecond < parts.at(k - 1).lastSecond) {
            *error = QStringLiteral("%1 and %2 overlap in time").arg(parts.at(k - 1).files.constFirst(), part.files.constFirst());
            return false;
        }
        const int file = int(k);
        result.files.append(part.files.constFirst());
        for (LoggedArrival arrival : part.arrivals) {
            arrival.file = file;
            result.arrivals.append(arrival);
        }
        for (LoggedForward forward : part.forwards) {
            forward.file = file;
            result.forwards.append(forward);
        }
        result.failures.append(part.failures);
        result.hubStarts.append(part.hubStarts);
        // If a file opens with a hub start, the stop belongs to the file before it: that one
        // ending at 100 and this one starting at 105 give a stop at 100. In the first file it
        // stays negative.
        for (const qint64 stopped : part.hubStops)
            result.hubStops.append(stopped < 0 && k > 0 ? parts.at(k - 1).lastSecond : stopped);
        for (UnreadableLine line : part.unreadable) {
            line.file = file;
            result.unreadable.append(line);
        }
        if (k == 0) {
            result.firstSecond = part.firstSecond;
            result.startsWithHubStart = part.startsWithHubStart;
        }
        // The parts do not overlap, so the latest one also holds the latest second.
        result.lastSecond = part.lastSecond;
    }
    *log = result;
    return true;
}
