#pragma once

#include "notify/ShellRateSlot.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>

class Clock;
class ConfigDatabase;
class LogChannels;
class Recordset;
class ReReadReport;
class ServerLinkTable;
class ShellCommand;
struct ErrorEventRow;
struct NoPairEntry;

// When error events and rule notifications start the shell command: a rate
// gate per error number and per server link, a hold-back timer for all error
// events and one per link, and notification 10 once two or more links have
// notified.
class ShellPolicy final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString errorRateText READ errorRateText NOTIFY errorRateTextChanged)
    Q_PROPERTY(QString notifyRateText READ notifyRateText NOTIFY notifyRateTextChanged)

public:
    static constexpr int ErrorCodeSlotCount = 61;
    static constexpr int NotifyRateSlotCount = 51;

    ShellPolicy(const Clock &clock, ConfigDatabase &config, ServerLinkTable &links, LogChannels &logs,
                ShellCommand &shell, QObject *parent = nullptr);

    // The shell parameters and the two labels, read while the rule sets are
    // initialised; also arms the error hold-back timer.
    void loadShellParameters();
    // One slot per ErrorCodes row, in the recordset's order; rows past the
    // 61st get none, so their events run no command.
    void loadErrorCodeSlots(const Recordset &errorCodes);
    // The parameter re-read's steps: ShellPeriodError, each rate setting on
    // its own (one that fails keeps its value), then the rate labels.
    void reReadStartUp(ReReadReport &report);
    // The re-read's share: a changed error hold-back period re-arms its timer
    // (now + the period); an unchanged one leaves the timer running. True when changed.
    bool setShellPeriodError(qint64 seconds);
    void setRateSettings(qint64 errorRatePeriod, qint64 notifyRatePeriod, int errorThreshold, int notifyThreshold);
    // The two labels from the parameter texts as read.
    void setRateLabels(const QString &errorThreshold, const QString &errorPeriod, const QString &notifyThreshold,
                       const QString &notifyPeriod);
    // The last slot holding the number, or -1.
    int findErrorCodeSlot(int number) const;

    // Each event that has an ErrorCodes row.
    void shellErrorEvent(const ErrorEventRow &event);
    // Each rule notification, with the notifying packet.
    void shellNotify(const NoPairEntry &packet, int number);

    const ShellRateSlot &errorCodeSlot(int index) const;
    const ShellRateSlot &notifyRateSlot(int index) const;
    QDateTime nextShellError() const { return m_nextShellError; }
    qint64 shellPeriodError() const { return m_shellPeriodError; }
    qint64 shellPeriodErrorRate() const { return m_shellPeriodErrorRate; }
    qint64 shellPeriodNotifyRate() const { return m_shellPeriodNotifyRate; }
    int shellRateErrorThreshold() const { return m_shellRateErrorThreshold; }
    int shellRateNotifyThreshold() const { return m_shellRateNotifyThreshold; }

    // lbErrorRate and lbNotifyRate.
    QString errorRateText() const { return m_errorRateText; }
    QString notifyRateText() const { return m_notifyRateText; }

signals:
    void errorRateTextChanged(const QString &text);
    void notifyRateTextChanged(const QString &text);

private:
    void shellSendErrorCodes(const ErrorEventRow &event);
    void shellSendNotify(int link, int number);
    void shellNotifyMultipleSites();
    // The notification row's values, taken before the command is started.
    bool notificationValues(int number, QString *errorNumber, QString *shellText, QString *description);
    void setTexts(const QString &errorRate, const QString &notifyRate);

    const Clock &m_clock;
    ConfigDatabase &m_config;
    ServerLinkTable &m_links;
    LogChannels &m_logs;
    ShellCommand &m_shell;
    std::array<ShellRateSlot, ErrorCodeSlotCount> m_errorCodeSlots{};
    std::array<ShellRateSlot, NotifyRateSlotCount> m_notifyRateSlots{};
    qint64 m_shellPeriodError = 600;
    qint64 m_shellPeriodErrorRate = 600;
    qint64 m_shellPeriodNotifyRate = 600;
    int m_shellRateErrorThreshold = 3;
    int m_shellRateNotifyThreshold = 3;
    QDateTime m_nextShellError;
    QString m_errorRateText = QStringLiteral("Rate Threshold (events/period) = ");
    QString m_notifyRateText = QStringLiteral("Rate Threshold (events/period) = ");
};
