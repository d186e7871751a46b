/*
 * Builds the hub's subsystems, wires them together and takes them through the states Starting,
 * Running, Closing and Ended. The constructor makes the parts, stores the timer steps and connects
 * the signals; startUp() then opens the configuration file and runs the stages one by one, after
 * which ticks and signals drive the work. A close goes through requestClose(), which can be
 * refused while email waits or put off until start-up ends, and shutDown() releases the parts in a
 * fixed order. When the configuration file cannot be opened, the stages are skipped and a close is
 * requested at once.
 */
#include "app/Hub.h"

#include "base/Clock.h"
#include "base/ErrorNumbers.h"
#include "base/Guard.h"
#include "base/OperatorInterface.h"
#include "base/ProgramName.h"
#include "base/Version.h"
#include "links/LinkCounts.h"

#include <QDir>

#include <exception>
#include <utility>

#include <cstdio>

namespace {

// Positions in stageTexts().
enum StageIndex {
    // The values index the list that stages() builds from stageTexts(), so a stage is added or
    // moved in both places together. LookingForSqlServer is 11, for example, and the text at index
    // 11 is "Looking for SQL Server".
    InitialisingLogs,
    InitialisingErrorReporting,
    LoadingRecordsets,
    InitialisingRuleSets,
    InitialisingEmail,
    InitialisingShell,
    InitialisingOutputStatus,
    InitialisingPairedStatus,
    InitialisingServerStatus,
    LoadingServerClients,
    LoadingOutputClients,
    LookingForSqlServer,
    LookingForPacketId,
    StartingEmailServer,
};

const QString DatabaseFailure
    = QStringLiteral("ZENTHubsys.mdb Database failure. Probably missing in the current directory. Closing application");
const QString EmailWaiting = QStringLiteral("Waiting for email to be sent. Try again");
const QString CaptionTrailer = QStringLiteral("  Calling Line Identity Routing");

}

// C++ constructs the members in the order the class declares them, whatever the order of this
// list. A part that uses another one in its own constructor must therefore be declared after it;
// the lambdas only capture this and may name parts that are built later.
Hub::Hub(const Clock &clock, OperatorInterface &operatorInterface, const QString &workDir, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_operator(operatorInterface)
    , m_workDir(QDir(workDir).absolutePath())
    , m_config(m_workDir)
    , m_logs(clock, m_config)
    , m_errors(clock, m_config, m_logs)
    , m_infoBox(&m_logs)
    , m_sqlStore(clock, m_config, m_errors, m_logs, operatorInterface)
    , m_storedPackets(m_sqlStore, clock, m_errors, m_logs)
    , m_gridLayouts(m_config)
    , m_recordsets(m_config, m_errors, m_gridLayouts)
    , m_settingsPages(m_config, m_logs)
    , m_gridEditing(
          m_recordsets, m_gridLayouts, m_settingsPages, m_logs, m_infoBox, m_errors, clock,
          // The link updates run at a commit, once every part is built.
          [this] { m_serverSockets.updateAfterCommit(); },
          // The commit sequence of the outputs grid, after the reopen and its widths.
          [this] {
              m_linkStatus.layoutOutputStatusGrid();
              m_outputSockets.loadOutputClients();
              m_outputSockets.requestUpdateOutputClients();
              m_outputSockets.checkOuputsPostUpdate();
          })
    , m_linkStatus(clock, m_recordsets, m_serverLinks, m_outputLinks, m_gridLayouts, operatorInterface)
    , m_processCodes(m_config)
    , m_shellCommand(clock, m_config, m_logs, m_errors)
    , m_shellPolicy(clock, m_config, m_serverLinks, m_logs, m_shellCommand)
    , m_emailPolicy(clock, m_errors, m_serverLinks, m_logs)
    , m_ruleNotifications(m_shellPolicy, m_emailPolicy)
    , m_countedNotifications(m_ruleNotifications, m_statusCounters)
    , m_timers(clock, m_errors)
    , m_outputSockets(clock, m_config, m_recordsets, m_outputLinks, m_logs, m_linkStatus, m_errors)
    , m_email(clock, m_config, m_logs, m_errors)
    , m_ruleForward(m_outputSockets, m_statusCounters)
    , m_ruleSinks(m_storedPackets, m_config, m_logs, m_linkStatus)
    , m_rules(clock, m_serverLinks, m_outputLinks, m_ruleSinks.sinks(m_ruleForward, m_errors), m_countedNotifications)
    , m_pairingGrid(m_rules.noPairArray(), m_ruleSinks)
    , m_countedIntake(m_rules, m_statusCounters, m_linkStatus)
    , m_serverSockets(clock, m_recordsets, m_serverLinks, m_logs, m_linkStatus, m_errors, m_gridLayouts,
          m_countedIntake,
          [this](int link, qint64 readNs) { m_statusCounters.acknowledged(link, readNs, ServerLinks::steadyNs()); })
    , m_reRead({ clock, m_config, m_infoBox, m_shellPolicy, m_logs, m_settingsPages, m_gridEditing, m_email, m_errors,
                   m_timers, m_sqlStore, m_shellCommand, m_rules },
          [this] { setCaption(); })
    , m_statusEndpoint({ clock, m_serverLinks, m_serverSockets, m_outputLinks, m_outputSockets, m_linkStatus, m_rules,
          m_sqlStore, m_storedPackets, m_email, m_shellCommand, m_logs, m_statusCounters,
          [this] { return notRunningReason(); } })
    , m_parts { clock, operatorInterface, m_config, m_logs, m_errors, m_infoBox, m_timers, m_sqlStore, m_storedPackets,
        m_serverLinks, m_serverSockets, m_outputLinks, m_outputSockets, m_gridLayouts, m_recordsets, m_settingsPages,
        m_gridEditing, m_linkStatus, m_processCodes, m_shellCommand, m_shellPolicy, m_emailPolicy, m_ruleNotifications,
        m_email, m_rules, m_pairingGrid, m_reRead, m_statusCounters, m_statusEndpoint.server() }
    , m_consoleParts { m_infoBox, m_logs, m_timers, m_recordsets, m_gridLayouts, m_gridEditing, m_linkStatus,
        m_processCodes, m_settingsPages, m_pairingGrid, m_sqlStore, m_storedPackets, m_shellCommand, m_shellPolicy,
        m_email }
    , m_isEmailComplete([this] { return m_email.isEmailComplete(); })
{
    // The steps are only stored here; the timers that run them are started in startUp().
    fillTickSlots();
    // The file reports through the log and the error events, which read their
    // parameters from it: the one collaborator given after the fact.
    m_config.setReporters(&m_errors, &m_logs);
    connectSubsystems();
}

// What one subsystem announces and another does about it, all in one place.
void Hub::connectSubsystems()
{
    countLinksFrom(m_recordsets, m_serverLinks, m_outputLinks);
    // A back-up commits an open StartUp edit, and every commit re-reads the parameters.
    connect(&m_logs, &LogChannels::backupFellDue, &m_gridEditing.startUp(), &StartUpGridEdit::commitIfOpen);
    connect(&m_gridEditing.startUp(), &StartUpGridEdit::committed, this, [this] { m_reRead.reReadStartUp(); });
    connect(&m_timers, &SystemTimers::notifyCountersDue, &m_serverSockets, &ServerLinks::clearEventCounters);
    connect(&m_timers, &SystemTimers::errorCounterDue, &m_errors, &ErrorEvents::clearErrorEventCount);
    connect(&m_sqlStore, &SqlStore::connectedChanged, &m_gridEditing, &GridEditing::setStoreConnected);
    connect(&m_sqlStore, &SqlStore::reReadRequested, this, [this] { m_reRead.reReadStartUp(); });
    // The SQL store, the shell command and the email sender each announce StartUp keys they have
    // stored. The grid is refreshed for all three, as it would otherwise go on showing the former
    // values.
    connect(&m_sqlStore, &SqlStore::startUpKeysStored, &m_gridEditing.startUp(), &StartUpGridEdit::refreshStartUpGrid);
    connect(&m_shellCommand, &ShellCommand::startUpKeysStored, &m_gridEditing.startUp(),
        &StartUpGridEdit::refreshStartUpGrid);
    // Connected in the constructor, so that a load of the error codes in the LoadingRecordsets
    // stage already reaches the shell policy.
    connect(&m_recordsets, &ConfigRecordsets::errorCodesLoaded, this,
        [this] { m_shellPolicy.loadErrorCodeSlots(m_recordsets.errorCodes()); });
    connect(&m_email, &EmailSender::startUpKeysStored, &m_gridEditing.startUp(), &StartUpGridEdit::refreshStartUpGrid);
    connect(&m_emailPolicy, &EmailPolicy::emailDue, &m_email, &EmailSender::queueEmail);
    connect(&m_rules, &RuleEngine::pairingChanged, &m_pairingGrid, &PairingGridModel::refresh);
    connect(
        &m_storedPackets, &StoredPackets::packetIdTextChanged, &m_pairingGrid, &PairingGridModel::txbPacketIDChanged);
    connect(&m_storedPackets, &StoredPackets::infoReported, &m_infoBox, &InfoBox::showInfoBox);
    connect(&m_errors, &ErrorEvents::shellErrorEventDue, &m_shellPolicy, &ShellPolicy::shellErrorEvent);
    connect(&m_errors, &ErrorEvents::emailErrorEventDue, &m_emailPolicy, &EmailPolicy::emailErrorEvent);
    connectStatusCounters();
}

// The status endpoint's counters, from what the subsystems announce.
void Hub::connectStatusCounters()
{
    SocketArray &servers = m_serverSockets.wskServers();
    connect(&servers, &SocketArray::connected, this, [this](int i) { m_statusCounters.connected(i); });
    // A closed link and a failed one count alike: both signals end in lost() with the index of the
    // link.
    connect(&servers, &SocketArray::closed, this, [this](int i) { m_statusCounters.lost(i); });
    connect(&servers, &SocketArray::error, this, [this](int i) { m_statusCounters.lost(i); });
    connect(&m_errors, &ErrorEvents::errorRaised, this,
        [this](const QString &, int number) { m_statusCounters.errorRaised(number); });
    connect(&m_logs.system(), &LogChannel::lineInserted, this,
        [this](const QString &line) { m_statusCounters.systemLine(m_clock.now(), line); });
    connect(&m_timers, &SystemTimers::systemTicked, this, [this] { m_statusCounters.sample(m_clock.now()); });
    connect(&m_storedPackets, &StoredPackets::failureLineServed, this,
        [this](const QString &line, const QString &served) { m_statusCounters.serveAs(line, served); });
    connect(&m_outputSockets, &OutputLinks::clientDataShown, this, [this](int i) {
        // Client i stands in row i + 1 of the output grid, and a client without a row is passed
        // over. With 5 rows, client 3 is read from row 4, while client 4 would need row 5 and is
        // skipped.
        if (i + 1 < m_linkStatus.outputStatus().rows())
            m_statusCounters.setClientStatus(i, m_linkStatus.outputStatus().text(i + 1, 2));
    });
}

// An empty string means that the hub runs and no close is pending. A close asked for during
// start-up leaves m_closePending set, so once the hub is Running the answer is "shutting down",
// even while closeTest() still holds the close back for email.
QString Hub::notRunningReason() const
{
    switch (m_state) {
    case State::Starting:
        return QStringLiteral("starting");
    case State::Running:
        return m_closePending ? QStringLiteral("shutting down") : QString();
    case State::Closing:
    case State::Ended:
        break;
    }
    return QStringLiteral("shutting down");
}

void Hub::setEmailComplete(std::function<bool()> isEmailComplete)
{
    // An empty function switches the wait for email off: the replacement answers true. closeTest()
    // can thus call m_isEmailComplete without a check, where calling an empty std::function would
    // throw.
    m_isEmailComplete = isEmailComplete ? std::move(isEmailComplete) : [] { return true; };
}

// Every step of the hub's timers, in the order each tick runs them.
void Hub::fillTickSlots()
{
    HubTicks &ticks = m_timers.ticks();
    TickSteps &system = ticks.system;
    system.fill(SystemStep::ConfigChanges, [this] { m_config.checkForChanges(); });
    system.fill(SystemStep::UpdateServerClients, [this] { m_serverSockets.updateServerClients(); });
    system.fill(SystemStep::UpdateOutputClients, [this] { m_outputSockets.updateOutputClients(); });
    system.fill(SystemStep::SendDelayedNotifications, [this] {
        m_emailPolicy.sendDelayedNotifications();
        m_emailPolicy.sendDelayedErrors();
    });
    system.fill(SystemStep::EmailRetries, [this] { m_email.sendDueRetries(); });
    system.fill(SystemStep::OutputsEditPeriod, [this] { m_gridEditing.outputs().checkEditPeriod(); });
    system.fill(SystemStep::ServersEditPeriod, [this] { m_gridEditing.servers().checkEditPeriod(); });
    system.fill(SystemStep::CheckLogBackup, [this] { m_logs.checkLogBackup(); });
    system.fill(SystemStep::RestartSQL, [this] { m_sqlStore.restartSQL(); });
    system.fill(SystemStep::NotifyCounters, [this] { m_timers.resetNotifyCounters(); });
    system.fill(SystemStep::ErrorCounter, [this] { m_timers.resetErrorCounter(); });

    ticks.log.fill(LogStep::ShowLogLine, [this] { m_logs.showLogLine(); });
    ticks.log.fill(LogStep::ShowEmailLog, [this] { m_email.showEmailLog(); });
    ticks.log.fill(LogStep::FlushShellLog, [this] { m_shellCommand.flushShellLog(); });

    ticks.rules.fill(0, [this] { m_rules.rulesTick(); });
}

Hub::~Hub()
{
    // The timer steps capture this and use the members, so the ticks must end before the members
    // are destroyed. After a regular shutDown() this is a second stop.
    m_timers.stop();
}

QStringList Hub::stageTexts()
{
    return {
        QStringLiteral("Initialising logs"),
        QStringLiteral("Initialising error reporting"),
        QStringLiteral("Loading Server and Output recordsets"),
        QStringLiteral("Initialising rule sets"),
        QStringLiteral("Initialising email"),
        QStringLiteral("Initialising shell parameters"),
        QStringLiteral("Initialising Output Status Table"),
        QStringLiteral("Initialising Paired Status Table"),
        QStringLiteral("Initialising Server Status Table"),
        QStringLiteral("Loading Server Clients"),
        QStringLiteral("Loading Output Clients"),
        QStringLiteral("Looking for SQL Server"),
        QStringLiteral("Looking for PacketID"),
        QStringLiteral("Starting Email server"),
    };
}

// Each stage's operations, in the order of stageTexts(). A stage whose
// subsystem does not exist yet shows its text and does nothing.
QList<Hub::Stage> Hub::stages()
{
    const QStringList texts = stageTexts();
    // One entry without an operation is made for each text first, so that the indexes assigned
    // below exist.
    QList<Stage> list;
    for (const QString &text : texts)
        list.append({ text, {} });
    list[InitialisingLogs].run = [this] {
        m_logs.initLogs();
        // The endpoint starts in the first stage and is there for the rest of start-up, during
        // which notRunningReason() answers "starting".
        m_statusEndpoint.start(m_config, m_logs);
        m_logs.readBackUpTimeInUse();
    };
    list[InitialisingErrorReporting].run = [this] { m_errors.loadErrorParameters(); };
    list[LoadingRecordsets].run = [this] {
        m_recordsets.loadConfigRecordsets();
        m_gridLayouts.applyGridColumns(GridLayouts::Grid::StartUp);
    };
    list[InitialisingRuleSets].run = [this] {
        m_rules.initRules(m_config);
        // The shell policy gets its parameters here, two stages before initShell() prepares the
        // shell command itself.
        loadShellParameters();
    };
    list[InitialisingEmail].run = [this] { m_email.initEmail(); };
    list[InitialisingShell].run = [this] { m_shellCommand.initShell(); };
    list[InitialisingOutputStatus].run = [this] { m_linkStatus.layoutOutputStatusGrid(); };
    list[InitialisingPairedStatus].run = [this] {
        m_gridLayouts.applyGridColumns(GridLayouts::Grid::Pairing);
        m_pairingGrid.layout();
    };
    list[InitialisingServerStatus].run = [this] { m_linkStatus.layoutServerStatusGrid(); };
    // The texts are captured by value, because the stage runs after this function and its local
    // list are gone.
    list[LoadingServerClients].run = [this, texts] {
        m_serverSockets.loadServerClients();
        m_recordsets.bindGrid(m_recordsets.serversGrid(), m_recordsets.servers());
        // A servers table without its columns fails the check; start-up goes on.
        startUpStep(texts.at(LoadingServerClients), [this] { m_serverSockets.checkServerPostUpdate(); });
    };
    list[LoadingOutputClients].run = [this, texts] {
        m_outputSockets.loadOutputClients();
        // The column layout is applied only when bindGrid() returns true; otherwise the grid is
        // left as it is and the check below still runs.
        if (m_recordsets.bindGrid(m_recordsets.outputsGrid(), m_recordsets.outputs()))
            m_gridLayouts.applyGridColumns(GridLayouts::Grid::Outputs);
        startUpStep(texts.at(LoadingOutputClients), [this] { m_outputSockets.checkOuputsPostUpdate(); });
    };
    list[LookingForSqlServer].run = [this] {
        m_sqlStore.loadSQLSettings();
        m_sqlStore.openSQL();
    };
    // StoredPackets is built on m_sqlStore, so this stage comes after the one that opens the
    // store.
    list[LookingForPacketId].run = [this] { m_storedPackets.initPacketID(); };
    list[StartingEmailServer].run = [this] { m_email.startEmailServer(); };
    return list;
}

bool Hub::startUp()
{
    setState(State::Starting);
    // Relative paths of the configuration (LogsDIR ".\") are taken from here.
    QDir::setCurrent(m_workDir);
    // The configuration file is not open yet, so the defaults stand until applyWindowSize() reads
    // the stored size.
    m_windowWidth = DefaultWidth;
    m_windowHeight = DefaultHeight;
    emit windowSizeChanged();
    // From here on ticks may arrive between the stages, whenever showLoadInfo() has events
    // processed. A step can therefore run before the stage that loads its subsystem.
    m_timers.start();
    m_outputSockets.start();
    m_errors.setStartupInProgress(true);
    showLoadInfo(QStringLiteral("Looking for the local system database"), true);
    m_operator.processEvents();

    if (m_config.openConfigDatabase() != ConfigState::Open) {
        if (!m_config.openFailure().isEmpty())
            std::fprintf(stderr, "%s: %s\n", programName().toLocal8Bit().constData(),
                m_config.openFailure().toLocal8Bit().constData());
        m_exitCode = 1;
        // Must be set before requestClose(). The state is still Starting, and without this flag
        // the request would only be marked as pending, with no end of start-up left to pick it up.
        m_startFailed = true;
        showLoadInfo(QString(), false);
        m_operator.message(DatabaseFailure);
        requestClose();
        return false;
    }

    applyWindowSize();
    setCaption();
    for (const Stage &stage : stages()) {
        showLoadInfo(stage.text, true);
        if (stage.run)
            startUpStep(stage.text, stage.run);
    }
    m_ignoreEmailOnExit = false;
    m_settingsPages.loadSettingsPages();
    showLoadInfo(QString(), false);
    m_errors.setStartupInProgress(false);
    // The signal goes out inside this call, so a directly connected listener, such as ConfigReload
    // with a waiting request, does its work before the pending close is looked at.
    setState(State::Running);
    // requestClose() put the close off while the state was Starting. Now it goes through the usual
    // close test, which may still refuse it because of email.
    if (m_closePending)
        requestClose();
    // True says that start-up reached its end, also when the pending close has just shut the hub
    // down.
    return true;
}

// Error events are dropped while starting, so a failed step says so itself;
// start-up goes on with the next one.
void Hub::startUpStep(const QString &stage, const std::function<void()> &step)
{
    // Used for whole stages and also for a single check inside one, so a failure in the inner step
    // does not count as a failure of the stage around it.
    try {
        step();
    } catch (const std::exception &failure) {
        m_logs.logSystem(QStringLiteral("System: Start-up step failed in \"") + stage + QStringLiteral("\": ")
            + QString::fromUtf8(failure.what()));
    }
}

void Hub::loadShellParameters()
{
    m_shellPolicy.loadShellParameters();
}

void Hub::showLoadInfo(const QString &text, bool visible)
{
    m_operator.showLoadInfo(text, visible);
    m_operator.setHourglass(visible);
    // Lets the new text be drawn before a stage occupies the thread. It is also the point at which
    // a close request can come in between two stages.
    m_operator.processEvents();
}

int Hub::readTwips(const QString &key, int fallback)
{
    // Read without the check, as written; a size of no window or beyond any screen is no size.
    const int value = m_config.getStartUpLong(key, fallback, ConfigDatabase::NumberCheck::None);
    // 0, -5 and 1000000 all give the fallback, while 1 and 999999 are kept.
    return value > 0 && value < 1000000 ? value : fallback;
}

void Hub::applyWindowSize()
{
    m_windowWidth = readTwips(QStringLiteral("WindowWidth"), DefaultWidth);
    m_windowHeight = readTwips(QStringLiteral("WindowHeight"), DefaultHeight);
    emit windowSizeChanged();
}

void Hub::setCaption()
{
    // A HubID of "A1" gives "A1", three spaces, "ZENTHub", the version text and the trailer. The
    // parameter re-read holds a callback to this method, so a changed HubID can reach the caption
    // without a restart.
    m_caption = m_config.getStartUp(false, QStringLiteral("HubID"), QStringLiteral("No ID"))
        + QStringLiteral("   ZENTHub ") + Version::text() + CaptionTrailer;
    emit captionChanged(m_caption);
}

void Hub::setWindowWidth(int twips)
{
    // An unchanged size emits nothing, so a listener that sets the very size it was just told does
    // not start an endless exchange.
    if (twips == m_windowWidth)
        return;
    m_windowWidth = twips;
    emit windowSizeChanged();
}

void Hub::setWindowHeight(int twips)
{
    if (twips == m_windowHeight)
        return;
    m_windowHeight = twips;
    emit windowSizeChanged();
}

bool Hub::closeTest()
{
    // With the flag set, held-back email is not handed over here and nothing is waited for;
    // shutDown() still finishes the rule pass.
    if (m_ignoreEmailOnExit)
        return true;
    // An unfinished rule pass ends first, so the e-mail it raises is waited for.
    m_rules.finishPass();
    // Texts held back are handed over before the test, so that they count as waiting instead of
    // being lost with the close.
    m_emailPolicy.sendImmediateEmail();
    if (m_isEmailComplete())
        return true;
    // Each refused attempt shows this message. HeadlessClose polls isEmailComplete() and asks
    // again only once that is true, so its short timer does not repeat the message at every check.
    m_operator.message(EmailWaiting);
    return false;
}

bool Hub::requestClose()
{
    // A call that arrives while shutDown() is at work, from a slot for instance, returns false and
    // starts nothing; once the hub has ended, a call returns true.
    if (m_state == State::Closing || m_state == State::Ended)
        return m_state == State::Ended;
    // A close asked for between start-up stages waits for the last stage.
    if (m_state == State::Starting && !m_startFailed) {
        m_closePending = true;
        return false;
    }
    if (!closeTest())
        return false;
    shutDown();
    return true;
}

void Hub::shutDown()
{
    // Set before anything is released: from now on requestClose() turns further requests away, and
    // ConfigReload, which works only in Running, applies nothing more.
    setState(State::Closing);
    // An unfinished rule pass ends in order while the outputs and the store are
    // still open.
    guarded(m_errors, ErrorNumber::RulePass, QString(), [this] { m_rules.finishPass(); });
    // The size has to be written while the configuration file is open; applyWindowSize() reads it
    // back at the next start.
    m_config.setStartUp(QStringLiteral("WindowHeight"), QString::number(m_windowHeight));
    m_config.setStartUp(QStringLiteral("WindowWidth"), QString::number(m_windowWidth));
    m_logs.logSystem(QStringLiteral("System: Application has a request to be terminated."));
    m_outputSockets.closeAllSocketsImmediate();
    m_serverSockets.closeAllServerSocketsImmediate();
    // Emitted before closeConfigDatabase(), so that a directly connected slot can still store its
    // columns in the file.
    emit saveGridColumnsDue();
    m_config.closeConfigDatabase();
    m_serverSockets.unload();
    m_outputSockets.stop();
    m_email.closeEmailServer();
    // The system tick has a step that restarts the SQL store, so the timers stop before the store
    // is closed.
    m_timers.stop();
    m_sqlStore.closeSQL();
    m_logs.logFile().disconnect();
    // The endpoint outlasts the links, the email server and the store; in this state
    // notRunningReason() gives "shutting down".
    m_statusEndpoint.stop();
    // The state changes before ended() goes out, so a slot of that signal already finds the hub in
    // Ended.
    setState(State::Ended);
    emit ended();
}

void Hub::menuExit()
{
    m_logs.logSystem(QStringLiteral("System: File Menu Exit has been activated."));
    requestClose();
}

void Hub::menuExitIgnoreEmail()
{
    m_logs.logSystem(QStringLiteral(
        "System: File Menu Exit Ignore Email has been activated. Outstanding email messages will be lost."));
    // closeTest() reads the flag, so it is set before the request. It stays set afterwards, and a
    // close requested later does not wait for email either.
    m_ignoreEmailOnExit = true;
    requestClose();
}

void Hub::closeIgnoringEmail(const QString &systemLine)
{
    // The same way out as the menu's, but with the caller's own line in the log: HeadlessClose
    // passes its reason and the number of messages left unsent.
    m_logs.logSystem(systemLine);
    m_ignoreEmailOnExit = true;
    requestClose();
}

void Hub::menuForceBackup()
{
    m_logs.forceBackup();
}

void Hub::setState(State state)
{
    if (state == m_state)
        return;
    // Stored before the signal, because listeners ask the hub again: ConfigReload::applyPending()
    // reads state() and must find the new value there.
    m_state = state;
    emit stateChanged(m_state);
}
