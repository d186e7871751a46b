#pragma once

#include "base/LoopTurn.h"
#include "log/FatalSignalLog.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <vector>

class Clock;

// A text log file that is complete on disk after every loop turn: the lines of
// a turn go out in one append when the loop is about to wait (sooner when they
// pass PendingLimit, and before a back-up, a change of name or directory and a
// disconnect), so other programs may read, copy or move the file between
// turns. The file stays open while connected; before each write it is checked
// to be still the file under its name, and one removed or replaced from
// outside is let go: lines go to the file of that name while there is one,
// and no file is created. The file lives in <server directory>/LOGS, starts
// with a header block and is backed up by moving it away and starting a fresh
// one. Nothing here raises an error event; results and the error flag report.
//
// A write that fails (a full disk, a read-only file system, an I/O error)
// loses its lines, and the file keeps whole lines only: a batch written part
// of the way is cut back to its last whole line. The owner hears of it once at
// the first loss, then at most once a minute with the count, and the first
// line that reaches the file again says how many were lost since when.
class LogClass
{
public:
    // How the owner shows the file's reports: as a line of its own that also
    // goes to the file (inFile), or on screen only (the file has it already);
    // and the file line of such a report.
    struct Reporter
    {
        std::function<void(const QString &message, bool inFile)> show;
        std::function<QString(const QString &message)> fileLine;
    };
    // Seconds between two reports of lines still being lost.
    static constexpr qint64 LossReportPeriod = 60;

    // Pending bytes past which the lines go out before the turn ends.
    static constexpr qsizetype PendingLimit = 64 * 1024;

    explicit LogClass(const Clock &clock);
    ~LogClass();
    LogClass(const LogClass &) = delete;
    LogClass &operator=(const LogClass &) = delete;

    static QString version() { return QStringLiteral("1.02.02"); }
    // A configured directory may be written with backslashes; it is read with "/".
    static QString normalisedDir(const QString &dir);

    // Read: the current file name. Write: the own name, taken at the next connect;
    // an empty text drops the own name again.
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &name);
    QString fileFullPath() const;
    QString fileDir() const { return m_fileDir; }
    void setFileDir(const QString &dir);

    bool enabled() const { return m_enabled; }
    // Always writes its marker line (into an existing file).
    void setEnabled(bool enabled);

    bool connect(const QString &fserv, const QString &ident);
    void disconnect();
    bool isConnected() const { return m_connected; }
    // False when the line cannot reach the file: there is no file under its
    // name, or it cannot be opened. A write that fails later loses the turn's
    // lines (counted and reported, see above).
    bool addLog(const QString &message);
    // Every line addLog writes is also written, with a plain line end, to this
    // stream (standard output in a headless run), whether or not the file takes
    // it, in the same batch as the file; nullptr (the default) writes nowhere else.
    void setEcho(std::FILE *stream);
    // Writes the lines gathered so far: the echo in one write, the file in one
    // append. The loop's turn end calls it.
    void flush();

    // Without a reporter the reports are not shown and their file line is
    // built as any other line.
    void setReporter(Reporter reporter);
    // Lines lost to failed writes since the start.
    quint64 linesLostTotal() const { return m_linesLostTotal; }
    // While the lines of the last write were lost: since when (the clock's
    // date and time text), why, and how many so far.
    bool isLosingLines() const { return m_loss.active; }
    QString losingSince() const { return m_loss.sinceText; }
    QString lossReason() const { return m_loss.reason; }
    quint64 linesLostSince() const { return m_loss.lines; }
    // Kept current for the handler of a fatal signal.
    LastWords &lastWords() { return m_lastWords; }

    QString fserver();
    int error();
    QString backup();
    QString cycleBackup();

    bool showDate() const { return m_showDate; }
    void setShowDate(bool on) { m_showDate = on; }
    bool showTime() const { return m_showTime; }
    void setShowTime(bool on) { m_showTime = on; }
    bool showIdent() const { return m_showIdent; }
    void setShowIdent(bool on) { m_showIdent = on; }

private:
    bool setServerDir(const QString &dir);
    bool createWithHeader() const;
    QString builtName(const QString &ident) const;
    QString dataLine(const QString &message) const;
    bool appendText(const QString &text, QIODevice::OpenMode extraMode = {}) const;
    // The file under its name is the one held; when it is not, the one held is
    // let go and the file of that name (if any) is held instead.
    enum class Hold { Held, Gone, Refused };
    Hold holdFileUnderName();
    bool openExisting();
    void closeHeld();
    // Writes the lines ending at lineEnds; returns how many went whole into
    // the file, a part-written last one cut off again.
    std::size_t writeWholeLines(const QByteArray &bytes, const std::vector<qsizetype> &lineEnds, int &error);
    void writeBatch();
    void appendLine(const QString &line);
    // Counts lines lost, with the system's reason; reports wait for the turn's end.
    void lose(std::size_t lines, int error);
    void reportLater(const QString &message, bool inFile);
    void deliverReports();
    QString reportLine(const QString &message) const;
    void refreshLastWordsLineStart();
    void publishPending();
    static void appendUtf8(QByteArray &to, const QString &text);
    QString nowText() const;
    // Moves the file to backupDir/name and starts a fresh file; empty on failure.
    QString moveAndRestart(const QString &backupDir, const QString &name, bool replace,
                           const QString &continuation);

    const Clock &m_clock;
    bool m_showDate = true;
    bool m_showTime = true;
    bool m_showIdent = true;
    QString m_serverDir;
    QString m_fileDir;
    QString m_fileName;
    QString m_identity;      // exactly 8 characters once connected
    // The date and time text of the last second a line was written in.
    mutable qint64 m_stampSecond = -1;
    mutable int m_stampForm = -1;
    mutable QString m_stampText;
    QString m_connectIdent;  // as given, so a back-up reconnects under the same name
    bool m_connected = false;
    bool m_serverDirValid = false;
    bool m_enabled = false;
    bool m_ownNameSet = false;
    QString m_ownName;
    int m_errorFlag = 0;
    std::FILE *m_echo = nullptr;

    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    int m_openError = 0;     // errno of the last failed open of the file under its name
    QByteArray m_pending;
    std::vector<qsizetype> m_lineEnds; // in m_pending, after each line's CR LF
    QByteArray m_echoPending;
    TurnStep m_turnEnd;

    struct Loss
    {
        bool active = false;
        quint64 lines = 0;
        QString sinceText;
        QString reason;
        qint64 reportedAt = 0; // clock seconds
    };
    Loss m_loss;
    quint64 m_linesLostTotal = 0;
    // Where a part-written line still has to be cut off (-1: nowhere).
    off_t m_cutBackTo = -1;
    Reporter m_reporter;
    struct Report
    {
        QString message;
        bool inFile;
    };
    std::vector<Report> m_reports;
    LastWords m_lastWords;
    qint64 m_lineStartSecond = -1;
};
