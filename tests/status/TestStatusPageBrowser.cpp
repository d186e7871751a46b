// The status page in a real browser: headless Chromium loads it from a hub
// that the simulator feeds, the page's own script fills the link tables from
// /status, and a screenshot goes into the build directory.

#include "status/HttpProbe.h"
#include "util/FreePorts.h"
#include "util/SmtpRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// Both counts go to the work directory script and to the simulator, so the hub's configuration and
// the simulated peers agree. The degraded case spells out "1 of 4", which is these three servers
// plus its own extra row, so a change here has to reach those texts too.
constexpr int Servers = 3;
constexpr int Clients = 2;

// One statement on the configuration file; true when it changed a row.
bool exec(const QString &path, const QString &statement, const QVariantList &values)
{
    bool ok = false;
    {
        // The inner block ends the query and the handle before removeDatabase() runs; Qt warns
        // that the connection is still in use when either is alive at that moment.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("browser-test"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(statement);
            for (const QVariant &value : values)
                q.addBindValue(value);
            // An UPDATE that matches no row counts as a failure here, so a case stops at its
            // set-up instead of running against a configuration it didn't change.
            ok = q.exec() && q.numRowsAffected() >= 1;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("browser-test"));
    return ok;
}

}

// Each case goes the same way: init() makes an empty work directory, makeSite() fills it, the case
// may then edit the configuration with exec(), startSite() launches both processes, and browse()
// reads the page. Edits come before startSite() so that the hub starts with them. cleanup() ends
// the processes while their directory still exists.
class TestStatusPageBrowser : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void pageShowsEveryLink();
    void headlineNamesALinkDownAndFailingMail();
    void cleanup();

private:
    QByteArray browse(const QStringList &extra, const QString &url);
    // A working directory for the simulator's servers and outputs, its status
    // endpoint on a port of its own; e-mail to smtpPort when not 0.
    bool makeSite(int smtpPort = 0);
    // Starts the simulator and the hub; true once /readyz answers 200.
    bool startSite();
    // Usable only after init() has made m_work for the case.
    QString config() const { return m_work->filePath(QStringLiteral("zenthubsys.mdb")); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_statusPort); }

    QString m_hubPath;
    QString m_simPath;
    QString m_source;
    std::unique_ptr<QTemporaryDir> m_work; // one for each case
    // One number stands for a whole group of ports: it is handed on with --servers or --outputs
    // and the count, not as a list.
    quint16 m_serverPort = 0;
    quint16 m_outputPort = 0;
    quint16 m_statusPort = 0;

    // Both process objects serve every case, and QProcess refuses to start while it is still
    // running, so cleanup() has to leave them stopped.
    QProcess m_hub;
    QProcess m_sim;
    // The browser profile belongs to the test object, not to a case, so all browser runs share it
    // and the user's own profile stays untouched.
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
    // Chromium refuses to start as root with its sandbox on, which is the usual situation in a
    // container.
    if (::geteuid() == 0)
        arguments << QStringLiteral("--no-sandbox");
    arguments << extra << url;
    QProcess browser;
    browser.start(m_browser, arguments);
    // The wait also fails when the browser could not be started. Both failures give an empty
    // array, which the callers that want the DOM check for. The second wait reaps the killed
    // process before its QProcess goes out of scope.
    if (!browser.waitForFinished(90000)) {
        browser.kill();
        browser.waitForFinished();
        return {};
    }
    // Standard output alone carries the dump; the browser's log messages go to standard error and
    // stay out of the text that is matched.
    return browser.readAllStandardOutput();
}

void TestStatusPageBrowser::init()
{
    m_hubPath = qEnvironmentVariable("ZENTHUBD_BIN");
    m_simPath = qEnvironmentVariable("ZENTHUB_SIM_BIN");
    m_source = qEnvironmentVariable("ZENTHUB_SOURCE_DIR");
    if (m_hubPath.isEmpty() || m_simPath.isEmpty() || m_source.isEmpty())
        QSKIP("ZENTHUBD_BIN, ZENTHUB_SIM_BIN or ZENTHUB_SOURCE_DIR is not set: run through ctest");
    m_browser = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (m_browser.isEmpty())
        QSKIP("chromium is not installed: scripts/install-deps.sh installs it");
    QVERIFY(m_profile.isValid());
    // Assigning the new directory deletes the one of the case before, whose processes cleanup()
    // has already ended.
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
}

bool TestStatusPageBrowser::makeSite(int smtpPort)
{
    m_serverPort = FreePorts::freePorts(Servers);
    m_outputPort = FreePorts::freePorts(Clients);
    m_statusPort = FreePorts::freePort();
    // A port of 0 means that none was found, and the case fails before anything is written.
    if (!m_serverPort || !m_outputPort || !m_statusPort)
        return false;
    QStringList arguments = { m_work->path(), QStringLiteral("--servers"), QString::number(Servers),
        QStringLiteral("--server-port"), QString::number(m_serverPort), QStringLiteral("--outputs"),
        QString::number(Clients), QStringLiteral("--output-port"), QString::number(m_outputPort),
        QStringLiteral("--status-port"), QString::number(m_statusPort), QStringLiteral("--hub"), m_hubPath };
    if (smtpPort)
        arguments << QStringLiteral("--smtp") << QString::number(smtpPort);
    // execute() blocks until the script ends and gives a negative number when it can't start or
    // crashes, so the comparison with 0 covers those failures as well as an error exit.
    return QProcess::execute(m_source + QStringLiteral("/scripts/sim-workdir.sh"), arguments) == 0;
}

bool TestStatusPageBrowser::startSite()
{
    m_sim.setProcessChannelMode(QProcess::MergedChannels);
    m_sim.start(m_simPath,
        { QStringLiteral("--servers"), QString::number(Servers), QStringLiteral("--server-port"),
            QString::number(m_serverPort), QStringLiteral("--clients"), QString::number(Clients),
            QStringLiteral("--output-port"), QString::number(m_outputPort), QStringLiteral("--rate"),
            QStringLiteral("2"), QStringLiteral("--duration"), QStringLiteral("60") });
    if (!m_sim.waitForStarted())
        return false;
    m_hub.setProcessChannelMode(QProcess::MergedChannels);
    m_hub.start(m_hubPath,
        { QStringLiteral("--headless"), QStringLiteral("--quiet"), QStringLiteral("--workdir"), m_work->path() });
    if (!m_hub.waitForStarted())
        return false;
    // Ready: every output listens and a server link is connected.
    return QTest::qWaitFor([this] { return httpExchange(m_statusPort, "GET", "/readyz").status == 200; }, 30000);
}

void TestStatusPageBrowser::pageShowsEveryLink()
{
    QVERIFY(makeSite());
    QVERIFY(startSite());
    // Every link connected, not only the first.
    QTRY_VERIFY_WITH_TIMEOUT(QJsonDocument::fromJson(httpExchange(m_statusPort, "GET", "/status").body)
                                 .object()
                                 .value(QStringLiteral("degraded"))
                                 .toArray()
                                 .isEmpty(),
        30000);

    const QByteArray dom = browse({ QStringLiteral("--dump-dom") }, url());
    QVERIFY2(!dom.isEmpty(), "the browser gave no page");
    // The number is padded to two digits, so the pattern asks for SIM01, SIM02 and SIM03 in turn.
    // The cells matched by [^<]+ must hold some text: a row with an empty status or update time
    // fails.
    for (int i = 1; i <= Servers; ++i) {
        // A row of the server table in the colour of a connected link: the
        // link's name, its state, the window's status text, the update time
        // and the socket's state.
        const QRegularExpression row(
            QStringLiteral(R"(<tr class="row state-connected"><td[^>]*>SIM%1</td><td>connected</td><td[^>]*>[^<]+</td>)"
                           R"(<td>[^<]+</td><td>Connected</td>)")
                .arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY2(row.match(QString::fromUtf8(dom)).hasMatch(), dom.constData());
    }
    // For an output only the name is looked for, OUT01 and OUT02, as the full text of an element.
    for (int j = 1; j <= Clients; ++j)
        QVERIFY2(dom.contains(QStringLiteral(">OUT%1<").arg(j, 2, 10, QLatin1Char('0')).toUtf8()), dom.constData());
    QVERIFY2(dom.contains(R"(id="ready" class="ok">ready<)"), dom.constData());
    QVERIFY2(dom.contains("<th>Server link</th>") && dom.contains("<th>Output</th>"), dom.constData());

    const QString shot = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("status-page.png"));
    // A picture left by an earlier run would satisfy the size check below even if the browser
    // wrote nothing now.
    QFile::remove(shot);
    browse({ QStringLiteral("--window-size=1280,900"), QStringLiteral("--hide-scrollbars"),
               QStringLiteral("--screenshot=") + shot },
        url());
    // QFile::size() is 0 for a file that doesn't exist, so this one comparison catches both an
    // absent and a nearly empty picture.
    QVERIFY2(QFile(shot).size() > 1000, qPrintable(shot));
    qInfo("screenshot: %s", qPrintable(shot));
}

// A fourth server row whose server is not there, and a mail server that has
// stopped: the headline names both though /readyz still says ready, the dead
// link's row is not green and the e-mail line is red.
void TestStatusPageBrowser::headlineNamesALinkDownAndFailingMail()
{
    // The recorder has to be up before makeSite(), which writes its port into the configuration.
    // It is stopped again before the hub starts, so the hub holds a valid setting that leads to no
    // server.
    SmtpRecorder mail;
    QVERIFY2(mail.failure().isEmpty(), qPrintable(mail.failure()));
    QVERIFY(makeSite(mail.port()));
    const quint16 deadPort = FreePorts::freePort();
    // Together with the three servers from makeSite() this active row makes four, and as nothing
    // listens on deadPort exactly one of them stays down.
    QVERIFY(exec(config(),
        QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port, Store, NoPair1, NoEvents, "
                       "EmailPeriod, ShellPeriod, EmailEnabled, ShellEnabled) "
                       "VALUES ('SIM99', 'Y', '127.0.0.1', ?, 'N', 2, 10, 600, 600, 'N', 'N')"),
        { QString::number(deadPort) }));
    // Every error event mails too, so the stopped server is soon tried.
    QVERIFY(exec(config(), QStringLiteral("UPDATE ErrorCodes SET SMTP = 'Y'"), {}));
    mail.stop();
    QVERIFY(startSite());

    // Gives the reasons as one line, such as "1 of 4 server links down; e-mail failing since
    // 10:20", or an empty string when there was no usable answer.
    const auto degraded = [this] {
        QStringList parts;
        const QJsonObject doc = QJsonDocument::fromJson(httpExchange(m_statusPort, "GET", "/status").body).object();
        for (const QJsonValue &part : doc.value(QStringLiteral("degraded")).toArray())
            parts << part.toString();
        return parts.join(QStringLiteral("; "));
    };
    // Each degraded() is a request of its own. The wait is twice as long as in the other case
    // because a mail attempt must have failed as well.
    QTRY_VERIFY2_WITH_TIMEOUT(degraded().contains(QStringLiteral("1 of 4 server links down"))
            && degraded().contains(QStringLiteral("e-mail failing since ")),
        qPrintable(degraded()), 60000);
    QCOMPARE(httpExchange(m_statusPort, "GET", "/readyz").status, 200);

    const QString dom = QString::fromUtf8(browse({ QStringLiteral("--dump-dom") }, url()));
    QVERIFY2(!dom.isEmpty(), "the browser gave no page");
    // The group takes the text up to the next tag. If the headline is not in class "bad" there is
    // no match, text stays empty and the checks on it fail.
    const QRegularExpression headline(QStringLiteral(R"(id="ready" class="bad">([^<]*)<)"));
    const QString text = headline.match(dom).captured(1);
    QVERIFY2(text.contains(QStringLiteral("1 of 4 server links down")), qPrintable(dom));
    QVERIFY2(QRegularExpression(QStringLiteral("e-mail failing since \\d\\d:\\d\\d")).match(text).hasMatch(),
        qPrintable(text));
    // The pattern itself contains a bracket followed by a quote, after \w+, which would end a
    // plain R"(...)" literal; the "re" delimiter prevents that.
    const QRegularExpression deadRow(QStringLiteral(R"re(<tr class="row state-(\w+)"><td[^>]*>SIM99</td>)re"));
    // The state is captured and then compared, so a row in another state and no row at all both
    // fail, the latter with an empty string.
    const QString state = deadRow.match(dom).captured(1);
    QVERIFY2(state == QStringLiteral("failed"), qPrintable(dom));
    QVERIFY2(dom.contains(QStringLiteral(R"(<div id="email" class="bad">)")), qPrintable(dom));
    QVERIFY2(dom.contains(QStringLiteral("for a retry")), qPrintable(dom));

    const QString shot
        = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("status-page-degraded.png"));
    // The second picture has its own name, so the one from the healthy page survives in the build
    // directory.
    QFile::remove(shot);
    browse({ QStringLiteral("--window-size=1280,900"), QStringLiteral("--hide-scrollbars"),
               QStringLiteral("--screenshot=") + shot },
        url());
    QVERIFY2(QFile(shot).size() > 1000, qPrintable(shot));
}

void TestStatusPageBrowser::cleanup()
{
    // This test matters for more than speed: processId() is 0 for a process that isn't running,
    // and kill() with 0 would signal the test's own process group.
    if (m_hub.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_hub.processId()), SIGTERM);
        // The hub gets 20 seconds to shut down by itself after SIGTERM and is killed only when it
        // overruns them.
        if (!m_hub.waitForFinished(20000))
            m_hub.kill();
        m_hub.waitForFinished();
    }
    // The simulator goes last and without a grace period, so the hub still has its peers while it
    // shuts down.
    if (m_sim.state() != QProcess::NotRunning) {
        m_sim.kill();
        m_sim.waitForFinished();
    }
}

// No GUI application is needed, since Chromium draws the page in a process of its own.
QTEST_GUILESS_MAIN(TestStatusPageBrowser)
#include "TestStatusPageBrowser.moc"
