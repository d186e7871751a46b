/*
 * Loads the start-up values that the settings pages need from the configuration database.
 * loadSettingsPages() fetches a tool tip text for each listed control, then reads two periods in
 * seconds. The pause period goes to the log channels, while the edit period is kept here and
 * announced when it changes.
 */
#include "config/SettingsPages.h"

#include "config/ConfigDatabase.h"
#include "config/WholeNumber.h"
#include "log/LogChannels.h"

#include <limits>

QList<SettingsPages::ToolTipKey> SettingsPages::toolTipKeys()
{
    return {
        {QStringLiteral("txbDataSource"), QStringLiteral("SQLServerLoc")},
        {QStringLiteral("txbInitialCatalog"), QStringLiteral("SQLCatalog")},
        {QStringLiteral("txbToEmail"), QStringLiteral("EmailOut")},
        {QStringLiteral("txbFromAddress"), QStringLiteral("EmailFrom")},
        {QStringLiteral("txbCCEmail"), QStringLiteral("CCEmailOut")},
        {QStringLiteral("txbEmailServer"), QStringLiteral("MailServer")},
        {QStringLiteral("txbEmailPort"), QStringLiteral("EmailPort")},
        {QStringLiteral("txbShell"), QStringLiteral("NotifyShellCmd")},
        {QStringLiteral("chkEnableEmail"), QStringLiteral("EnableEmail")},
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
    for (const ToolTipKey &entry : toolTipKeys()) {
        // The text is stored before the signal goes out, so a receiver that reads it back gets the
        // new one.
        const QString text = m_config.getStartUpToolTip(entry.key);
        m_toolTips.insert(entry.control, text);
        emit toolTipChanged(entry.control, text);
    }
    m_logs.setPausePeriod(
        wholeSeconds(m_config.getStartUp(true, QStringLiteral("PausePeriod"), QStringLiteral("30")), DefaultPeriod));
    setEditPeriod(
        wholeSeconds(m_config.getStartUp(true, QStringLiteral("EditPeriod"), QStringLiteral("30")), DefaultPeriod));
}

int SettingsPages::wholeSeconds(const QString &text, int fallback)
{
    // The check lets only positive numbers through; a closed file gives an empty text.
    double number = 0;
    if (!ConfigDatabase::readNumber(text, &number))
        return fallback;
    // Halves go to the even neighbour: 2.5 gives 2 seconds and 3.5 gives 4.
    const double seconds = WholeNumber::roundHalfEven(number);
    // Limits are applied while the value is still a double, because converting one that does not
    // fit in an int is undefined.
    if (seconds >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return seconds < 0 ? 0 : static_cast<int>(seconds);
}

void SettingsPages::setEditPeriod(int seconds)
{
    if (seconds == m_editPeriod)
        return;
    m_editPeriod = seconds;
    emit editPeriodChanged(m_editPeriod);
}
