#pragma once

#include <QString>

#include <cstdio>

class Clock;

// A text log file that is complete on disk after every line: each line is one
// open, append and close, so other programs may read, copy or move the file
// between writes. The file lives in <server directory>/LOGS, starts with a
// header block and is backed up by moving it away and starting a fresh one.
// Nothing here raises an error event; results and the error flag report.
class LogClass
{
public:
    explicit LogClass(const Clock &clock);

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
    bool addLog(const QString &message);
    // Every line addLog writes is also written, with a plain line end, to this
    // stream (standard output in a headless run), whether or not the file takes
    // it; nullptr (the default) writes nowhere else.
    void setEcho(std::FILE *stream) { m_echo = stream; }

    QString fserver();
    int error();
    int sizeOf() const;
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
    bool appendText(const QString &text) const;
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
    QString m_connectIdent;  // as given, so a back-up reconnects under the same name
    bool m_connected = false;
    bool m_serverDirValid = false;
    bool m_enabled = false;
    bool m_ownNameSet = false;
    QString m_ownName;
    int m_errorFlag = 0;
    std::FILE *m_echo = nullptr;
};
