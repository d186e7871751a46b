/*
 * Takes the settings pages' tool tips and two periods from the StartUp configuration. A full load
 * sets them all and passes the pause period on to the logs, while a parameter re-read looks at the
 * edit period alone. Both store the edit period through the same setter, which signals only a real
 * change.
 */
#include "operator/SettingsPages.h"

#include "base/ReReadNumber.h"
#include "base/ReReadReport.h"
#include "config/ConfigDatabase.h"
#include "log/LogChannels.h"

// The pairs are listed because a key cannot be derived from its control's name: txbToEmail, for
// one, takes the description of EmailOut.
QList<SettingsPages::ToolTipKey> SettingsPages::toolTipKeys()
{
    return {
        { QStringLiteral("txbDataSource"), QStringLiteral("SQLServerLoc") },
        { QStringLiteral("txbInitialCatalog"), QStringLiteral("SQLCatalog") },
        { QStringLiteral("txbToEmail"), QStringLiteral("EmailOut") },
        { QStringLiteral("txbFromAddress"), QStringLiteral("EmailFrom") },
        { QStringLiteral("txbCCEmail"), QStringLiteral("CCEmailOut") },
        { QStringLiteral("txbEmailServer"), QStringLiteral("MailServer") },
        { QStringLiteral("txbEmailPort"), QStringLiteral("EmailPort") },
        { QStringLiteral("txbShell"), QStringLiteral("NotifyShellCmd") },
        { QStringLiteral("chkEnableEmail"), QStringLiteral("EnableEmail") },
    };
}

SettingsPages::SettingsPages(ConfigDatabase &config, LogChannels &logs, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_logs(logs)
{
}

void SettingsPages::loadSettingsPages()
{
    // Each tip is signalled even when its text is the same as before, so every load brings a
    // connected window fully up to date.
    for (const ToolTipKey &entry : toolTipKeys()) {
        const QString text = m_config.getStartUpToolTip(entry.key);
        m_toolTips.insert(entry.control, text);
        emit toolTipChanged(entry.control, text);
    }
    m_logs.setPausePeriod(m_config.getStartUpSeconds(QStringLiteral("PausePeriod"), DefaultPeriod));
    setEditPeriod(m_config.getStartUpSeconds(QStringLiteral("EditPeriod"), DefaultPeriod));
}

void SettingsPages::setEditPeriod(int seconds)
{
    if (seconds == m_editPeriod)
        return;
    m_editPeriod = seconds;
    emit editPeriodChanged(m_editPeriod);
}

bool SettingsPages::reReadStartUp(ReReadReport &report)
{
    bool changed = false;
    // A return inside the lambda ends this step only; the result leaves through changed, which is
    // captured by reference.
    reReadStep(report, [&] {
        const std::optional<qint64> read = ReReadNumber::readWhole(
            m_config, report, QStringLiteral("EditPeriod"), QStringLiteral("30"), ReReadNumber::LongestPeriod);
        // Without a value the period in force stays and the step counts as no change.
        if (!read)
            return;
        const auto seconds = static_cast<int>(*read);
        // The setter makes this test too, but the report and the result depend on it here: going
        // from 30 to 45 is reported and gives true, while reading 30 again gives false.
        if (seconds == m_editPeriod)
            return;
        setEditPeriod(seconds);
        changed = true;
        report.report(QStringLiteral("System: Data grids edit period before time out set to  ")
            + QString::number(seconds) + QStringLiteral(" seconds"));
    });
    return changed;
}
