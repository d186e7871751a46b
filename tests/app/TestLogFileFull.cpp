// The log file on a disk that fills while records flow, then has room again:
// the file keeps whole lines only, each one a line the hub wrote, in order;
// the lost lines are counted, said on the System list and /status (once, then
// after a minute with the count), /healthz is 503 naming the file and since
// when; the first line written again says how many were lost since when.
// The disk is a small tmpfs of the test's own (needs root).

#include "LoopbackHub.h"
#include "util/FileBytes.h"
#include "status/HttpProbe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const QString Depot = QStringLiteral("DEPOT");
const QString Out = QStringLiteral("OUT");

double metric(const QByteArray &text, const QString &name)
{
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith(name.toUtf8() + ' '))
            return line.mid(name.size() + 1).toDouble();
    return qQNaN();
}

// Fills the file system of dir, leaving about `room` bytes free.
bool fillLeaving(const QString &filler, qint64 room)
{
    const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    static const QByteArray block(4096, 'x');
    qint64 size = 0;
    for (int i = 0; i < 1 << 20; ++i) {
        const ssize_t n = ::write(fd, block.constData(), std::size_t(block.size()));
        if (n <= 0)
            break;
        size += n;
    }
    const bool cut = ::ftruncate(fd, size > room ? size - room : 0) == 0;
    ::close(fd);
    return cut;
}

// A tmpfs mounted on a directory of its own, unmounted at the end.
class SmallDisk
{
public:
    explicit SmallDisk(const QString &size)
    {
        m_path = m_dir.path() + QStringLiteral("/disk");
        if (::geteuid() != 0) {
            m_why = QStringLiteral("needs root to mount a small tmpfs");
            return;
        }
        const QByteArray options = "size=" + size.toLatin1();
        if (!QDir().mkpath(m_path)
            || ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, options.constData()) != 0) {
            m_why = QStringLiteral("cannot mount a tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool isMounted() const { return m_mounted; }
    QString why() const { return m_why; }
    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_why;
    bool m_mounted = false;
};

} // namespace

class TestLogFileFull : public QObject
{
    Q_OBJECT

private slots:
    void fullDiskLosesWholeLinesAndSaysSo();
};

void TestLogFileFull::fullDiskLosesWholeLinesAndSaysSo()
{
    SmallDisk disk(QStringLiteral("512k"));
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.why()));

    LoopbackHub f;
    f.addServer(Depot);
    f.addOutput(Out, true);
    const quint16 statusPort = FreePorts::freePort();
    f.setKey(QStringLiteral("StatusPort"), QString::number(statusPort));
    f.setKey(QStringLiteral("LogsDIR"), disk.path());
    QVERIFY(f.start());
    QVERIFY(f.hub->parts().statusServer);
    QVERIFY(f.connectOutput(Out));
    const auto get = [&](const QByteArray &path) { return httpExchange(statusPort, "GET", path); };

    std::FILE *echo = std::tmpfile();
    QVERIFY(echo);
    f.hub->setLogEcho(echo);
    LogClass &log = f.hub->parts().logs.logFile();
    const QString path = log.fileFullPath();
    QVERIFY(path.startsWith(disk.path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qsizetype start = file.readAll().size();
    QCOMPARE(get("/healthz").status, 200);

    // A few records' lines still fit, the rest do not.
    const QString filler = disk.path() + QStringLiteral("/filler");
    QVERIFY(fillLeaving(filler, 6000));
    int sent = 0;
    const auto traffic = [&](int records) {
        for (int i = 0; i < records; ++i, ++sent) {
            const QByteArray record = "f0|f1|f2|f3|DEPOT|TNN|f6|caller " + QByteArray::number(sent) + "|J"
                + QByteArray::number(sent) + "|end of record " + QByteArray(sent % 7 * 9, '.');
            if (!f.deliver(Depot, record))
                return false;
        }
        LoopbackHub::settle();
        flushTurn();
        return true;
    };
    for (int round = 0; round < 40 && log.linesLostTotal() == 0; ++round)
        QVERIFY(traffic(10));
    QVERIFY(log.linesLostTotal() > 0);
    QVERIFY(traffic(10));

    const QString cannot = QStringLiteral("System: Log file ") + path + QStringLiteral(" cannot be written: ")
        + QString::fromLocal8Bit(std::strerror(ENOSPC));
    QStringList system = f.systemLines();
    QVERIFY2(system.contains(cannot), qPrintable(system.join(QLatin1Char('\n'))));
    const HttpReply health = get("/healthz");
    QCOMPARE(health.status, 503);
    QVERIFY2(QString::fromUtf8(health.body).contains(QRegularExpression(
                 QStringLiteral("log file cannot be written since \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: ")
                 + QRegularExpression::escape(path))),
        health.body.constData());
    const QByteArray metrics = get("/metrics").body;
    QCOMPARE(metric(metrics, QStringLiteral("zenthub_log_lines_lost_total")), double(log.linesLostTotal()));
    QStringList served;
    for (const QJsonValue &line : QJsonDocument::fromJson(get("/status").body).object().value(QStringLiteral(
             "systemLines")).toArray())
        served.append(line.toObject().value(QStringLiteral("text")).toString());
    QVERIFY2(served.filter(cannot).size() >= 1, qPrintable(served.join(QLatin1Char('\n'))));

    // Within the minute no line more; after it one with the count.
    const auto countLines = [&] { return f.systemLines().filter(QStringLiteral(" lines lost since ")).size(); };
    QCOMPARE(countLines(), 0);
    f.clock.advanceSeconds(LogClass::LossReportPeriod);
    QVERIFY(traffic(5));
    QCOMPARE(countLines(), 1);
    QVERIFY(traffic(5));
    QCOMPARE(countLines(), 1);

    // Room again.
    QVERIFY(QFile::remove(filler));
    QVERIFY(traffic(5));
    QVERIFY(!log.isLosingLines());
    QCOMPARE(get("/healthz").status, 200);
    f.hub->setLogEcho(nullptr);

    // Every line of the file is one the hub wrote, whole and in order; the
    // ones missing are the ones counted, and each gap is followed by the
    // line that says so.
    file.seek(start);
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.endsWith("\r\n"));
    const QList<QByteArray> fileLines = bytes.left(bytes.size() - 1).split('\n');
    QByteArray echoed = readStream(echo);
    std::fclose(echo);
    QVERIFY(echoed.endsWith('\n'));
    const QList<QByteArray> echoLines = echoed.left(echoed.size() - 1).split('\n');
    const QRegularExpression again(QStringLiteral("\\tSystem\\tSystem: Log file written again after (\\d+) lines were "
                                                  "lost since \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    qsizetype e = 0;
    quint64 gapLines = 0;
    quint64 said = 0;
    int recoveries = 0;
    for (QByteArray line : fileLines) {
        QVERIFY2(line.endsWith('\r'), line.constData());
        line.chop(1);
        const qsizetype from = e;
        while (e < echoLines.size() && echoLines.at(e) != line)
            ++e;
        QVERIFY2(e < echoLines.size(), line.constData());
        const QRegularExpressionMatch match = again.match(QString::fromUtf8(line));
        if (e > from) {
            QVERIFY2(match.hasMatch(), line.constData());
            gapLines += quint64(e - from);
        }
        if (match.hasMatch()) {
            said += match.captured(1).toULongLong();
            ++recoveries;
        }
        ++e;
    }
    QCOMPARE(e, echoLines.size());
    QCOMPARE(gapLines, log.linesLostTotal());
    QCOMPARE(said, log.linesLostTotal());
    // One stretch of lost lines: one line at its start, one after the
    // minute, one at its end (on the list too, not twice in the file).
    QCOMPARE(recoveries, 1);
    system = f.systemLines();
    QCOMPARE(system.filter(cannot).size(), 2);
    QCOMPARE(system.filter(QRegularExpression(QStringLiteral(
                 "^System: Log file written again after \\d+ lines were lost since "))).size(), 1);
}

QTEST_GUILESS_MAIN(TestLogFileFull)
#include "TestLogFileFull.moc"
