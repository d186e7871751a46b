/*
 * Fills plain value structs from the StartUp settings, handing each lookup the struct's own
 * initial value as the fallback. One method takes the whole set, the other just the three values
 * that may differ from message to message. Nothing is kept between calls, so a caller sees a later
 * change by reading again.
 */
#include "notify/EmailSettings.h"

#include "config/ConfigDatabase.h"

EmailSettings EmailSettings::read(ConfigDatabase &config)
{
    // An untouched instance supplies the fallbacks, so the header stays the one place to change
    // them.
    const EmailSettings defaults;
    EmailSettings settings;
    settings.senderName = config.getStartUp(false, QStringLiteral("HubID"), defaults.senderName);
    settings.copyList = config.getStartUp(false, QStringLiteral("CCEmailOut"), defaults.copyList);
    settings.recipientName = config.getStartUp(false, QStringLiteral("EmailToName"), defaults.recipientName);
    settings.recipientList = config.getStartUp(false, QStringLiteral("EmailOut"), defaults.recipientList);
    settings.senderAddress = config.getStartUp(false, QStringLiteral("EmailFrom"), defaults.senderAddress);
    settings.mailServer = config.getStartUp(false, QStringLiteral("MailServer"), defaults.mailServer);
    settings.port = config.getStartUp(true, QStringLiteral("EmailPort"), defaults.port);
    // Compared in upper case: "true" or "True" switches e-mail on, while "Yes", "1" or an empty
    // text leaves it off.
    settings.enabled = config.getStartUp(false, QStringLiteral("EnableEmail"), QStringLiteral("False")).toUpper()
        == QStringLiteral("TRUE");
    return settings;
}

EmailSettings::Recipients EmailSettings::readRecipients(ConfigDatabase &config)
{
    const EmailSettings defaults;
    Recipients recipients;
    recipients.copyList = config.getStartUp(false, QStringLiteral("CCEmailOut"), defaults.copyList);
    recipients.recipientName = config.getStartUp(false, QStringLiteral("EmailToName"), defaults.recipientName);
    recipients.recipientList = config.getStartUp(false, QStringLiteral("EmailOut"), defaults.recipientList);
    return recipients;
}
