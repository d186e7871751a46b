#pragma once

#include "app/ConsoleParts.h"
#include "app/HubParts.h"
#include "app/HubRuleSinks.h"
#include "app/ParameterReRead.h"
#include "app/SystemTimers.h"
#include "config/ConfigDatabase.h"
#include "config/ConfigRecordsets.h"
#include "config/GridLayouts.h"
#include "config/ProcessCodeLookUp.h"
#include "links/OutputLinkTable.h"
#include "links/OutputLinks.h"
#include "links/ServerLinkTable.h"
#include "links/ServerLinks.h"
#include "log/LogChannels.h"
#include "notify/EmailPolicy.h"
#include "notify/EmailSender.h"
#include "notify/ErrorEvents.h"
#include "notify/NotificationPolicies.h"
#include "notify/ShellCommand.h"
#include "notify/ShellPolicy.h"
#include "operator/GridEditing.h"
#include "operator/InfoBox.h"
#include "operator/LinkStatusDisplay.h"
#include "operator/PairingGridModel.h"
#include "operator/SettingsPages.h"
#include "rules/RuleEngine.h"
#include "status/CountedIntake.h"
#include "status/CountedNotifications.h"
#include "status/StatusCounters.h"
#include "status/StatusEndpoint.h"
#include "store/SqlStore.h"
#include "store/StoredPackets.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>


class Clock;
class OperatorInterface;

// The whole hub: it owns every subsystem, runs start-up stage by stage, the
// close test and the shut-down, and answers the menu commands. The window is a
// view over it; a headless run has the same hub with no window.
class Hub : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption NOTIFY captionChanged)
    Q_PROPERTY(int windowWidth READ windowWidth WRITE setWindowWidth NOTIFY windowSizeChanged)
    Q_PROPERTY(int windowHeight READ windowHeight WRITE setWindowHeight NOTIFY windowSizeChanged)

public:
    enum class State { Starting, Running, Closing, Ended };
    Q_ENUM(State)

    static constexpr int DefaultWidth = 10332; // twips
    static constexpr int DefaultHeight = 8304; // twips

    // workDir holds zenthubsys.mdb; start-up makes it the current directory.
    Hub(const Clock &clock, OperatorInterface &operatorInterface, const QString &workDir = QStringLiteral("."),
        QObject *parent = nullptr);
    ~Hub() override;

    // The loading-box text of every stage, in the order the stages run.
    static QStringList stageTexts();

    // Runs the whole start-up. False when the configuration file failed to open:
    // the hub has then already been closed and shut down.
    bool startUp();
    // The close test, then the shut-down when it passes. True when the hub has ended.
    bool requestClose();
    bool closeTest();
    void shutDown();

    void menuExit();
    void menuExitIgnoreEmail();
    // Closes as "Exit Ignore Email" does, after the given System line.
    void closeIgnoringEmail(const QString &systemLine);
    void menuForceBackup();

    State state() const { return m_state; }
    bool startupInProgress() const { return m_errors.startupInProgress(); }
    bool ignoreEmailOnExit() const { return m_ignoreEmailOnExit; }
    // 0 after a normal run; 1 when the configuration file could not be opened.
    int exitCode() const { return m_exitCode; }
    // Each log-file line also goes to stream (standard output when headless).
    void setLogEcho(std::FILE *stream) { m_logs.logFile().setEcho(stream); }

    QString caption() const { return m_caption; }
    int windowWidth() const { return m_windowWidth; }
    int windowHeight() const { return m_windowHeight; }
    void setWindowWidth(int twips);
    void setWindowHeight(int twips);

    // What the window shows.
    const ConsoleParts &consoleParts() const { return m_consoleParts; }
    // Every part it is built from, for the app's own wiring and the tests.
    const HubParts &parts() const { return m_parts; }

    // The shell part of initialising the rule sets: its parameters and labels.
    void loadShellParameters();

    // The close test's question: whether the e-mail sender has nothing left to
    // send (isEmailComplete), the sender's own until changed. Settable so a
    // test can hold mail waiting without a mail server that stalls.
    void setEmailComplete(std::function<bool()> isEmailComplete);
    bool isEmailComplete() const { return m_isEmailComplete(); }

signals:
    void captionChanged(const QString &caption);
    void windowSizeChanged();
    void stateChanged(Hub::State state);
    // The shut-down has finished: the window may go.
    void ended();
    // Shut-down, before the configuration file closes: the window saves its
    // grid widths (saveGridColumns); a headless run has none.
    void saveGridColumnsDue();

private:
    struct Stage
    {
        QString text;
        std::function<void()> run;
    };
    QList<Stage> stages();
    void showLoadInfo(const QString &text, bool visible);
    void startUpStep(const QString &stage, const std::function<void()> &step);
    void applyWindowSize();
    void setCaption();
    void setState(State state);
    void fillTickSlots();
    void connectSubsystems();
    int readTwips(const QString &key, int fallback);
    void connectStatusCounters();
    QString notRunningReason() const;

    const Clock &m_clock;
    OperatorInterface &m_operator;
    QString m_workDir;
    // Before the subsystems whose hooks count into it.
    StatusCounters m_statusCounters;
    ConfigDatabase m_config;
    LogChannels m_logs;
    ErrorEvents m_errors;
    InfoBox m_infoBox;
    SqlStore m_sqlStore;
    StoredPackets m_storedPackets;
    ServerLinkTable m_serverLinks;
    OutputLinkTable m_outputLinks;
    GridLayouts m_gridLayouts;
    ConfigRecordsets m_recordsets;
    SettingsPages m_settingsPages;
    GridEditing m_gridEditing;
    LinkStatusDisplay m_linkStatus;
    ProcessCodeLookUp m_processCodes;
    ShellCommand m_shellCommand;
    ShellPolicy m_shellPolicy;
    EmailPolicy m_emailPolicy;
    NotificationPolicies m_ruleNotifications;
    CountedNotifications m_countedNotifications;
    SystemTimers m_timers;
    OutputLinks m_outputSockets;
    EmailSender m_email;
    HubRuleForward m_ruleForward;
    HubRuleSinks m_ruleSinks;
    RuleEngine m_rules;
    PairingGridModel m_pairingGrid;
    CountedIntake m_countedIntake;
    ServerLinks m_serverSockets;
    ParameterReRead m_reRead;
    StatusEndpoint m_statusEndpoint;
    const HubParts m_parts;
    const ConsoleParts m_consoleParts;

    std::function<bool()> m_isEmailComplete;
    State m_state = State::Starting;
    bool m_ignoreEmailOnExit = false;
    bool m_startFailed = false;
    bool m_closePending = false;
    int m_exitCode = 0;
    QString m_caption;
    int m_windowWidth = DefaultWidth;
    int m_windowHeight = DefaultHeight;
};
