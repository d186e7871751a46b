// The status page in a real browser: headless Chromium loads it from a hub
// that the simulator feeds, the page's own script fills the link tables from
// /status, and a screenshot goes into the build directory.

#include "status/HttpProbe.h"
#include "util/FreePorts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

// Both counts go to the work directory script and to the simulator, and they bound the loops over
// the page's rows. With 3 and 2 the page has to show SIM01 to SIM03 and OUT01 to OUT02.
constexpr int Servers = 3;
constexpr int Clients = 2;

bool setStartUp(const QString &path, const QString &key, const QString &value)
{
    // The inner block ends the lives of the query and the database handle before removeDatabase(),
    // because Qt reports a connection as still in use while a handle to it exists.
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("browser-test"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE StartUp SET Key_Data = ? WHERE Key_Description = ?"));
            q.addBindValue(value);
            q.addBindValue(key);
            // An UPDATE that matches no row still succeeds in SQL, so the row count is checked
            // too: a key missing from StartUp gives 0 and the function returns false.
            ok = q.exec() && q.numRowsAffected() == 1;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("browser-test"));
    return ok;
}

}

class TestStatusPageBrowser : public QObject
{
    Q_OBJECT

private slots:
    void pageShowsEveryLink();
    void cleanup();

private:
    // Runs the browser once and returns what it wrote to standard output, or an empty array when
    // it did not finish in time.
    QByteArray browse(const QStringList &extra, const QString &url);

    // The processes are members, not locals of the test, because a failed QVERIFY returns from the
    // test function at once and cleanup() must still be able to stop them.
    QProcess m_hub;
    QProcess m_sim;
    QTemporaryDir m_profile;
    QString m_browser;
};

QByteArray TestStatusPageBrowser::browse(const QStringList &extra, const QString &url)
{
    QStringList arguments = { QStringLiteral("--headless"), QStringLiteral("--disable-gpu"),
        QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
        QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + m_profile.path(),
        // Virtual time lets the page's two-second refresh run at once.
        QStringLiteral("--virtual-time-budget=5000") };
    // Chromium refuses to start as root with its sandbox on, which is the usual case inside a
    // container.
    if (::geteuid() == 0)
        arguments << QStringLiteral("--no-sandbox");
    arguments << extra << url;
    QProcess browser;
    browser.start(m_browser, arguments);
    // A timeout ends in kill() and a second wait, so the process is gone before its QProcess is
    // destroyed. The empty result then fails the caller's check on the page text.
    if (!browser.waitForFinished(90000)) {
        browser.kill();
        browser.waitForFinished();
        return {};
    }
    return browser.readAllStandardOutput();
}

void TestStatusPageBrowser::pageShowsEveryLink()
{
    const QString hub = qEnvironmentVariable("ZENTHUBD_BIN");
    const QString sim = qEnvironmentVariable("ZENTHUB_SIM_BIN");
    const QString source = qEnvironmentVariable("ZENTHUB_SOURCE_DIR");
    if (hub.isEmpty() || sim.isEmpty() || source.isEmpty())
        QSKIP("ZENTHUBD_BIN, ZENTHUB_SIM_BIN or ZENTHUB_SOURCE_DIR is not set: run through ctest");
    m_browser = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (m_browser.isEmpty())
        QSKIP("chromium is not installed: scripts/install-deps.sh installs it");
    QVERIFY(m_profile.isValid());

    QTemporaryDir work;
    // Each call gives one base port; the script and the simulator receive it together with the
    // count, so both sides must get the same pair of values.
    const quint16 serverPort = FreePorts::freePorts(Servers);
    const quint16 outputPort = FreePorts::freePorts(Clients);
    const quint16 statusPort = FreePorts::freePort();
    QVERIFY(serverPort && outputPort && statusPort);
    const int made = QProcess::execute(source + QStringLiteral("/scripts/sim-workdir.sh"),
        { work.path(), QStringLiteral("--servers"), QString::number(Servers), QStringLiteral("--server-port"),
            QString::number(serverPort), QStringLiteral("--outputs"), QString::number(Clients),
            QStringLiteral("--output-port"), QString::number(outputPort), QStringLiteral("--hub"), hub });
    QCOMPARE(made, 0);
    // The port must be in the configuration before the hub starts, since the readiness probe and
    // the browser both go to this number.
    QVERIFY(setStartUp(
        work.filePath(QStringLiteral("zenthubsys.mdb")), QStringLiteral("StatusPort"), QString::number(statusPort)));

    m_sim.setProcessChannelMode(QProcess::MergedChannels);
    m_sim.start(sim,
        { QStringLiteral("--servers"), QString::number(Servers), QStringLiteral("--server-port"),
            QString::number(serverPort), QStringLiteral("--clients"), QString::number(Clients),
            QStringLiteral("--output-port"), QString::number(outputPort), QStringLiteral("--rate"), QStringLiteral("2"),
            QStringLiteral("--duration"), QStringLiteral("60") });
    QVERIFY(m_sim.waitForStarted());
    m_hub.setProcessChannelMode(QProcess::MergedChannels);
    m_hub.start(
        hub, { QStringLiteral("--headless"), QStringLiteral("--quiet"), QStringLiteral("--workdir"), work.path() });
    QVERIFY(m_hub.waitForStarted());
    // Ready: every output listens and the server links are connected.
    QTRY_VERIFY_WITH_TIMEOUT(httpExchange(statusPort, "GET", "/readyz").status == 200, 30000);

    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(statusPort);
    const QByteArray dom = browse({ QStringLiteral("--dump-dom") }, url);
    QVERIFY2(!dom.isEmpty(), "the browser gave no page");
    // The number is padded to two digits, so i = 1 looks for SIM01. The second and third cells may
    // hold any text but not be empty, while the fourth must be exactly Connected. A failure prints
    // the whole page.
    for (int i = 1; i <= Servers; ++i) {
        // A row of the server table: the link's name, then its update time,
        // status and socket state.
        const QRegularExpression row(QStringLiteral(
            R"(<tr class="row"><td[^>]*>SIM%1</td><td[^>]*>[^<]+</td><td[^>]*>[^<]+</td><td>Connected</td>)")
                                         .arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY2(row.match(QString::fromUtf8(dom)).hasMatch(), dom.constData());
    }
    // For outputs only the name is checked. The surrounding > and < make it the full text of an
    // element, so OUT01 does not match inside a longer name.
    for (int j = 1; j <= Clients; ++j)
        QVERIFY2(dom.contains(QStringLiteral(">OUT%1<").arg(j, 2, 10, QLatin1Char('0')).toUtf8()), dom.constData());
    QVERIFY2(dom.contains(R"(id="ready" class="ok">ready<)"), dom.constData());

    const QString shot = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("status-page.png"));
    // A picture left by an earlier run would satisfy the size check below even if the browser
    // wrote nothing this time.
    QFile::remove(shot);
    browse({ QStringLiteral("--window-size=1280,900"), QStringLiteral("--hide-scrollbars"),
               QStringLiteral("--screenshot=") + shot },
        url);
    // QFile::size() is 0 for a file that does not exist, so this one comparison covers both a
    // missing and a nearly empty picture.
    QVERIFY2(QFile(shot).size() > 1000, qPrintable(shot));
    qInfo("screenshot: %s", qPrintable(shot));
}

void TestStatusPageBrowser::cleanup()
{
    // Qt Test calls this after the test function even when it failed or was skipped, hence the
    // state checks. SIGTERM gives the hub up to 20 seconds to end by itself before it is killed.
    if (m_hub.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_hub.processId()), SIGTERM);
        if (!m_hub.waitForFinished(20000))
            m_hub.kill();
        m_hub.waitForFinished();
    }
    if (m_sim.state() != QProcess::NotRunning) {
        m_sim.kill();
        m_sim.waitForFinished();
    }
}

// The test needs an application object for applicationDirPath() and the processes, but no display,
// so the variant without a GUI is enough.
QTEST_GUILESS_MAIN(TestStatusPageBrowser)
#include "TestStatusPageBrowser.moc"
