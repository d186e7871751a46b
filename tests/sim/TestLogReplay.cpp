/*
 * Runs a hub under the simulator in a scratch directory, takes the log it wrote, and has the
 * simulator replay three variants of it: unchanged, without one forward, and with one line halved.
 * The test itself only starts programs and compares what they leave behind, namely exit codes, the
 * site's log and a JSON summary per replay. The order matters: the site's hub must have ended
 * before its log is read, and the two lines to alter are chosen from the whole log before the
 * replays start. The comparisons at the end rest on those two choices.
 */
#include "util/FreePorts.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int Servers = 3;
constexpr int Outputs = 2;
// The limit for one wait on one process, in milliseconds (two minutes), not for the whole test.
constexpr int RunMs = 120000;

// An unset variable gives an empty string, which is what initTestCase tests for.
QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

// A process of the run, its output kept for the failure message.
std::unique_ptr<QProcess> started(const QString &program, const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    // Standard error is merged in, so a single readAll() gives the whole output for a failure
    // message.
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(program, arguments);
    return process;
}

// False on a timeout, a failed start or a crash, and then exitCode keeps its old value. Call it
// once per process: waitForFinished also gives false for one already seen to have finished.
bool ended(QProcess &process, int *exitCode)
{
    if (!process.waitForFinished(RunMs) || process.exitStatus() != QProcess::NormalExit)
        return false;
    *exitCode = process.exitCode();
    return true;
}

// Field k of a record, cut as the hub cuts it.
QString field(const QString &record, int k)
{
    const QStringList fields = record.split(QLatin1Char('|'));
    // k counts from 0, and the piece after the last separator is not a field: "a|b|c" has fields 0
    // and 1, while field 2 comes back empty. A record too short for k gives an empty string too.
    return k + 1 < fields.size() ? fields.at(k) : QString();
}

// The record of a log line of the form "... --> STX record ETX" or "...  record".
QString recordOf(const QString &line)
{
    const qsizetype stx = line.indexOf(QChar(0x02));
    // The length leaves out both marks: with STX at 30 and ETX at 90, the 59 characters from 31 on
    // are taken.
    if (stx >= 0)
        return line.mid(stx + 1, line.indexOf(QChar(0x03), stx) - stx - 1);
    // Takes everything after the first double space, later double spaces included. A line without
    // one gives an empty record, and so empty fields.
    return line.section(QStringLiteral("  "), 1);
}

}

// A day of a site in a minute: a hub runs under the simulator (late and lost
// R records, duplicates) and writes its log; that log replayed into a fresh
// hub forwards the same; the same log without one forward, or with one line
// cut in half, shows exactly that.
class TestLogReplay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void aSiteRunReplays();

private:
    QString m_hub;
    QString m_sim;
};

void TestLogReplay::initTestCase()
{
    m_hub = env("ZENTHUBD_BIN");
    m_sim = env("ZENTHUB_SIM_BIN");
    // A skip in initTestCase skips the test function as well, so aSiteRunReplays can take the
    // paths as set.
    if (m_hub.isEmpty() || m_sim.isEmpty() || env("ZENTHUB_SOURCE_DIR").isEmpty() || env("ZENTHUB_BIN").isEmpty())
        QSKIP("ZENTHUBD_BIN, ZENTHUB_SIM_BIN, ZENTHUB_BIN or ZENTHUB_SOURCE_DIR is not set: run through ctest");
}

void TestLogReplay::aSiteRunReplays()
{
    // Declared before the processes, so destroyed after them: when a check returns early, the
    // QProcess destructors kill what still runs before the directory is removed.
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QDir dir(temporary.path());
    // One block for the site: the servers start at its first port and the outputs three further
    // on. With 5000 that makes 5000 to 5002 and 5003 to 5004.
    const quint16 sitePorts = FreePorts::freePorts(Servers + Outputs);
    QVERIFY(sitePorts != 0);
    const QString site = dir.filePath(QStringLiteral("site"));

    // The site: NoPair1 1 s, NoPair2 3 s, so R records come late within seconds.
    int exitCode = -1;
    auto make = started(QStringLiteral("bash"),
                        {env("ZENTHUB_SOURCE_DIR") + QStringLiteral("/scripts/sim-workdir.sh"), site,
                         QStringLiteral("--servers"), QString::number(Servers), QStringLiteral("--server-port"),
                         QString::number(sitePorts), QStringLiteral("--outputs"), QString::number(Outputs),
                         QStringLiteral("--output-port"), QString::number(sitePorts + Servers), QStringLiteral("--nopair1"),
                         QStringLiteral("1"), QStringLiteral("--nopair2"), QStringLiteral("3"), QStringLiteral("--hub"),
                         env("ZENTHUB_BIN")});
    QVERIFY(ended(*make, &exitCode));
    QVERIFY2(exitCode == 0, make->readAll().constData());
    auto hub = started(m_hub, {QStringLiteral("--headless"), QStringLiteral("--quiet"), QStringLiteral("--workdir"), site});
    // Tells that the process runs, not that its ports are open yet.
    QVERIFY(hub->waitForStarted());
    // Ports, counts and NoPair times repeat those given to the script above; change them in both
    // places. The dropped R records supply the forwarded job without an R that the search below
    // needs.
    auto sim = started(m_sim, {QStringLiteral("--servers"), QString::number(Servers), QStringLiteral("--server-port"),
                               QString::number(sitePorts), QStringLiteral("--clients"), QString::number(Outputs),
                               QStringLiteral("--output-port"), QString::number(sitePorts + Servers),
                               QStringLiteral("--nopair1"), QStringLiteral("1"), QStringLiteral("--nopair2"),
                               QStringLiteral("3"), QStringLiteral("--rate"), QStringLiteral("4"), QStringLiteral("--duration"),
                               QStringLiteral("6"), QStringLiteral("--drop-r"), QStringLiteral("0.3"),
                               QStringLiteral("--late-r"), QStringLiteral("0.3"), QStringLiteral("--duplicates"),
                               QStringLiteral("0.1"), QStringLiteral("--seed"), QStringLiteral("3401"),
                               QStringLiteral("--start-wait"), QStringLiteral("20"), QStringLiteral("--quiet")});
    QVERIFY(ended(*sim, &exitCode));
    QVERIFY2(exitCode == 0, sim->readAll().constData());
    hub->terminate();
    // A hub killed by the signal instead of closing itself counts as a crash and fails here.
    QVERIFY(ended(*hub, &exitCode));

    QFile logFile(QDir(site).filePath(QStringLiteral("LOGS/default_ZENTHUB.mdb")));
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    // Splitting and joining on the same line end keeps the numbering: index i here is line i + 1
    // in the written files.
    const QStringList lines = QString::fromUtf8(logFile.readAll()).split(QStringLiteral("\r\n"));
    logFile.close();

    // One forward to take away: of a job whose R never came, so no timer is near its decision.
    QSet<QString> jobsWithR;
    QSet<QString> jobsForwarded;
    for (const QString &line : lines) {
        // Field 5 starts with the packet's letter and field 8 holds the job.
        if (line.contains(QStringLiteral("System: Data from")) && field(recordOf(line), 5).startsWith(QLatin1Char('R')))
            jobsWithR.insert(field(recordOf(line), 8));
        if (line.contains(QStringLiteral("System: Send data to")))
            jobsForwarded.insert(field(recordOf(line), 8));
    }
    qsizetype removed = -1;
    qsizetype cut = -1;
    // A second pass, because an R record or a forward may stand further down than the line being
    // judged; the sets must be complete first.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString record = recordOf(lines.at(i));
        // The output is fixed because the expected difference names OUT01. The two spaces end the
        // name and are where recordOf starts the record.
        if (removed < 0 && lines.at(i).contains(QStringLiteral("System: Send data to OUT01  "))
            && !jobsWithR.contains(field(record, 8)))
            removed = i;
        // One line to cut: a T record of a job that was never forwarded.
        if (cut < 0 && lines.at(i).contains(QStringLiteral("System: Data from"))
            && field(record, 5).startsWith(QLatin1Char('T')) && !jobsForwarded.contains(field(record, 8)))
            cut = i;
    }
    QVERIFY2(removed >= 0 && cut >= 0, "the site's run forwarded no C whose R was lost, or forwarded every job");
    const QString removedJob = field(recordOf(lines.at(removed)), 8);

    const auto writeLog = [&dir](const QString &name, QStringList text) {
        QFile file(dir.filePath(name));
        // The file is closed, and so flushed, when the lambda returns. An empty text counts as a
        // failure, since write then gives 0.
        return file.open(QIODevice::WriteOnly) && file.write(text.join(QStringLiteral("\r\n")).toUtf8()) > 0;
    };
    QStringList withoutForward = lines;
    withoutForward.removeAt(removed);
    // Copied from the untouched lines, not from withoutForward, where the removal may have shifted
    // the index cut.
    QStringList withCut = lines;
    withCut[cut] = withCut.at(cut).left(withCut.at(cut).size() / 2);
    QVERIFY(writeLog(QStringLiteral("without-forward.log"), withoutForward));
    QVERIFY(writeLog(QStringLiteral("with-cut.log"), withCut));

    // Three replays at once, each into a fresh hub of its own.
    struct Replay
    {
        QString log;
        std::unique_ptr<QProcess> process;
        QJsonObject summary;
    };
    // The order is relied on below: index k goes with codes[k] and with replay1.json to
    // replay3.json, numbered k + 1.
    Replay replays[]{{QDir(site).filePath(QStringLiteral("LOGS/default_ZENTHUB.mdb")), {}, {}},
                     {dir.filePath(QStringLiteral("without-forward.log")), {}, {}},
                     {dir.filePath(QStringLiteral("with-cut.log")), {}, {}}};
    int n = 0;
    for (Replay &replay : replays) {
        const QString work = dir.filePath(QStringLiteral("replay%1").arg(++n));
        // The replays overlap in time, so their hubs cannot share ports.
        const quint16 ports = FreePorts::freePorts(Servers + Outputs);
        QVERIFY(ports != 0);
        // Built from the site's own configuration and waited for, since the replay needs the
        // finished directory.
        auto workdir = started(m_sim, {QStringLiteral("--make-workdir"), work, QStringLiteral("--config"),
                                       QDir(site).filePath(QStringLiteral("zenthubsys.mdb")), QStringLiteral("--server-port"),
                                       QString::number(ports), QStringLiteral("--output-port"),
                                       QString::number(ports + Servers)});
        QVERIFY(ended(*workdir, &exitCode));
        QVERIFY2(exitCode == 0, workdir->readAll().constData());
        replay.process = started(m_sim, {QStringLiteral("--replay"), replay.log, QStringLiteral("--workdir"), work,
                                         QStringLiteral("--hub"), m_hub, QStringLiteral("--json"), work + QStringLiteral(".json"),
                                         QStringLiteral("--quiet")});
    }
    int codes[3] = {-1, -1, -1};
    for (int k = 0; k < 3; ++k) {
        // The code is kept, not required to be 0, because the replay without the forward has to
        // end with 1.
        QVERIFY(ended(*replays[k].process, &codes[k]));
        QFile json(dir.filePath(QStringLiteral("replay%1.json").arg(k + 1)));
        QVERIFY2(json.open(QIODevice::ReadOnly), replays[k].process->readAll().constData());
        replays[k].summary = QJsonDocument::fromJson(json.readAll()).object();
    }
    // A missing key counts as 0, as does a summary that could not be parsed. The checks below for
    // more than 0 replayed records and logged forwards keep such a summary from passing.
    const auto count = [](const QJsonObject &summary, const char *key) {
        return summary.value(QLatin1String(key)).toArray().size();
    };
    const auto text = [&](int k) { return QJsonDocument(replays[k].summary).toJson(); };

    // The log replayed: the same forwards, every record within its logged second.
    const QJsonObject &same = replays[0].summary;
    QVERIFY2(codes[0] == 0, text(0).constData());
    QCOMPARE(count(same, "differences"), 0);
    QCOMPARE(count(same, "unreadable"), 0);
    QCOMPARE(count(same, "atEdge"), 0);
    const QJsonObject records = same.value(QStringLiteral("records")).toObject();
    QVERIFY(records.value(QStringLiteral("replayed")).toInt() > 0);
    QCOMPARE(records.value(QStringLiteral("acknowledged")).toInt(), records.value(QStringLiteral("replayed")).toInt());
    const QJsonObject forwards = same.value(QStringLiteral("forwards")).toObject();
    QVERIFY(forwards.value(QStringLiteral("inLog")).toInt() > 0);
    // Forwards set aside as too close to call still have to add up: with 20 in the log and 1 set
    // aside, 19 must be alike.
    QCOMPARE(forwards.value(QStringLiteral("alike")).toInt() + count(same, "tooCloseToCall"),
             forwards.value(QStringLiteral("inLog")).toInt());
    const QJsonObject spread = same.value(QStringLiteral("arrivalInLoggedSecondMs")).toObject();
    QCOMPARE(spread.value(QStringLiteral("outsideTheSecond")).toInt(), 0);
    QVERIFY(spread.value(QStringLiteral("min")).toDouble() >= 0);
    QVERIFY(spread.value(QStringLiteral("max")).toDouble() < 1000);

    // Without one "Send data to" line: exactly that forward, by its output and job.
    QVERIFY2(codes[1] == 1, text(1).constData());
    const QJsonArray differences = replays[1].summary.value(QStringLiteral("differences")).toArray();
    QCOMPARE(differences.size(), 1);
    const QJsonObject difference = differences.first().toObject();
    // Seen from the replay: it made a forward that the shortened log does not have.
    QCOMPARE(difference.value(QStringLiteral("kind")).toString(), QStringLiteral("extra"));
    QCOMPARE(difference.value(QStringLiteral("output")).toString(), QStringLiteral("OUT01"));
    QCOMPARE(difference.value(QStringLiteral("job")).toString(), removedJob);
    QVERIFY(!difference.value(QStringLiteral("replayTime")).toString().isEmpty());

    // With one line cut in half: that line, by its number, and no forward changed.
    QVERIFY2(codes[2] == 0, text(2).constData());
    // An unreadable line alone leaves the exit code at 0, unlike a difference in forwards.
    const QJsonArray unreadable = replays[2].summary.value(QStringLiteral("unreadable")).toArray();
    QCOMPARE(unreadable.size(), 1);
    QCOMPARE(unreadable.first().toObject().value(QStringLiteral("line")).toInt(), int(cut + 1));
    QCOMPARE(count(replays[2].summary, "differences"), 0);
    // The halved record is left out, not replayed in part: 60 records in the first replay mean 59
    // here.
    QCOMPARE(replays[2].summary.value(QStringLiteral("records")).toObject().value(QStringLiteral("replayed")).toInt(),
             records.value(QStringLiteral("replayed")).toInt() - 1);
}

QTEST_GUILESS_MAIN(TestLogReplay)
#include "TestLogReplay.moc"
