#pragma once

#include <QString>

class ConfigDatabase;

// The e-mail settings in use, as InitEmail reads them from the StartUp table.
struct EmailSettings
{
    QString senderName = QStringLiteral("ZENT HUB no id");
    QString copyList;
    QString recipientName;
    QString recipientList = QStringLiteral("no details in database");
    QString senderAddress = QStringLiteral("no details in database");
    QString mailServer = QStringLiteral("no server details in database");
    QString port = QStringLiteral("25");
    bool enabled = false;

    // Every setting, in the order InitEmail reads them.
    static EmailSettings read(ConfigDatabase &config);

    // The lists and the name as they stand for the next message.
    struct Recipients
    {
        QString copyList;
        QString recipientName;
        QString recipientList;
    };
    static Recipients readRecipients(ConfigDatabase &config);
};
