#include "app/Hub.h"

#include "base/Clock.h"
#include "base/OperatorInterface.h"
#include "base/Version.h"

#include <QDir>

#include <cstdio>

namespace {

// Positions in stageTexts().
enum StageIndex {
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

const QString DatabaseFailure = QStringLiteral(
    "ZENTHubsys.mdb Database failure. Probably missing in the current directory. Closing application");
const QString EmailWaiting = QStringLiteral("Waiting for email to be sent. Try again");
const QString CaptionTrailer = QStringLiteral("  Calling Line Identity Routing");

}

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
    , m_storedPackets(m_sqlStore, clock, m_errors, m_logs, m_infoBox)
    , m_gridLayouts(m_config)
    , m_recordsets(m_config, m_errors, m_serverLinks, m_outputLinks, m_gridLayouts)
    , m_settingsPages(m_config, m_logs)
    , m_gridEditing(m_recordsets, m_gridLayouts, m_settingsPages, m_logs, m_infoBox, m_errors, clock)
    , m_linkStatus(clock, m_recordsets, m_serverLinks, m_outputLinks, m_gridLayouts, operatorInterface)
    , m_processCodes(m_config)
    , m_timers(clock, m_errors, [this] { m_errors.clearErrorEventCount(); })
{
    fillTickSlots();
    m_config.setReporters(&m_errors, &m_logs);
    m_gridEditing.servers().sqlConnected = [this] { return m_sqlStore.isConnected(); };
    m_gridEditing.servers().updateLinks = [this] { updateServerLinks(); };
    m_gridEditing.outputs().updateLinks = [this] { updateOutputLinks(); };
    m_logs.commitStartUpEdit = [this] { m_gridEditing.startUp().commitIfOpen(); };
    m_sqlStore.refreshStartUpGrid = [this] { m_gridEditing.startUp().refreshStartUpGrid(); };
}

// The steps of the timers that the subsystems built here do.
void Hub::fillTickSlots()
{
    TickSteps &system = m_timers.ticks().system;
    system.fill(SystemStep::OutputsEditPeriod, [this] { m_gridEditing.outputs().checkEditPeriod(); });
    system.fill(SystemStep::ServersEditPeriod, [this] { m_gridEditing.servers().checkEditPeriod(); });
    system.fill(SystemStep::CheckLogBackup, [this] { m_logs.checkLogBackup(); });
    system.fill(SystemStep::RestartSQL, [this] { m_sqlStore.restartSQL(); });
    m_timers.ticks().log.fill(LogStep::ShowLogLine, [this] { m_logs.showLogLine(); });
}

Hub::~Hub()
{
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
    QList<Stage> list;
    for (const QString &text : texts)
        list.append({text, {}});
    list[InitialisingLogs].run = [this] { m_logs.initLogs(); };
    list[InitialisingErrorReporting].run = [this] { m_errors.loadErrorParameters(); };
    list[LoadingRecordsets].run = [this] {
        m_recordsets.loadConfigRecordsets();
        m_gridLayouts.applyGridColumns(GridLayouts::Grid::StartUp);
    };
    list[InitialisingOutputStatus].run = [this] { m_linkStatus.layoutOutputStatusGrid(); };
    list[InitialisingPairedStatus].run = [this] { m_gridLayouts.layoutPairingGrid(); };
    list[InitialisingServerStatus].run = [this] { m_linkStatus.layoutServerStatusGrid(); };
    list[LoadingServerClients].run = [this] {
        m_recordsets.bindGrid(m_recordsets.serversGrid(), m_recordsets.servers());
        checkServerPostUpdate();
    };
    list[LoadingOutputClients].run = [this] {
        if (m_recordsets.bindGrid(m_recordsets.outputsGrid(), m_recordsets.outputs()))
            m_gridLayouts.applyGridColumns(GridLayouts::Grid::Outputs);
        checkOuputsPostUpdate();
    };
    list[LookingForSqlServer].run = [this] {
        m_sqlStore.loadSQLSettings();
        m_sqlStore.openSQL();
    };
    list[LookingForPacketId].run = [this] { m_storedPackets.initPacketID(); };
    return list;
}

bool Hub::startUp()
{
    setState(State::Starting);
    // Relative paths of the configuration (LogsDIR ".\") are taken from here.
    QDir::setCurrent(m_workDir);
    m_windowWidth = DefaultWidth;
    m_windowHeight = DefaultHeight;
    emit windowSizeChanged();
    m_timers.start();
    m_errors.setStartupInProgress(true);
    showLoadInfo(QStringLiteral("Looking for the local system database"), true);
    m_operator.processEvents();

    if (m_config.openConfigDatabase() != 1) {
        if (!m_config.openFailure().isEmpty())
            std::fprintf(stderr, "zenthub: %s\n", m_config.openFailure().toLocal8Bit().constData());
        m_exitCode = 1;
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
            stage.run();
    }
    m_ignoreEmailOnExit = false;
    m_settingsPages.loadSettingsPages();
    showLoadInfo(QString(), false);
    m_errors.setStartupInProgress(false);
    setState(State::Running);
    if (m_closePending)
        requestClose();
    return true;
}

void Hub::showLoadInfo(const QString &text, bool visible)
{
    m_operator.showLoadInfo(text, visible);
    m_operator.setHourglass(visible);
    m_operator.processEvents();
}

void Hub::checkServerPostUpdate()
{
    m_gridLayouts.applyGridColumns(GridLayouts::Grid::Servers);
    m_linkStatus.layoutServerStatusGrid();
}

void Hub::checkOuputsPostUpdate()
{
    m_linkStatus.layoutOutputStatusGrid();
}

void Hub::updateServerLinks()
{
    m_linkStatus.layoutServerStatusGrid();
    checkServerPostUpdate();
}

void Hub::updateOutputLinks()
{
    m_linkStatus.layoutOutputStatusGrid();
    checkOuputsPostUpdate();
}

int Hub::readTwips(const QString &key, int fallback)
{
    // Read without the check, as written; a size of no window or beyond any screen is no size.
    const int value = m_config.getStartUpLong(key, fallback, ConfigDatabase::NumberCheck::None);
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
    m_caption = m_config.getStartUp(false, QStringLiteral("HubID"), QStringLiteral("No ID"))
                + QStringLiteral("   ZENTHub ") + Version::text() + CaptionTrailer;
    emit captionChanged(m_caption);
}

void Hub::setWindowWidth(int twips)
{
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
    if (m_ignoreEmailOnExit)
        return true;
    if (isEmailComplete())
        return true;
    m_operator.message(EmailWaiting);
    return false;
}

bool Hub::requestClose()
{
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
    setState(State::Closing);
    m_config.setStartUp(QStringLiteral("WindowHeight"), QString::number(m_windowHeight));
    m_config.setStartUp(QStringLiteral("WindowWidth"), QString::number(m_windowWidth));
    m_logs.logSystem(QStringLiteral("System: Application has a request to be terminated."));
    if (saveGridColumns)
        saveGridColumns();
    m_config.closeConfigDatabase();
    m_timers.stop();
    m_sqlStore.closeSQL();
    m_logs.logFile().disconnect();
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
    m_state = state;
    emit stateChanged(m_state);
}
