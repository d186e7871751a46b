#pragma once

#include <QCoreApplication>
#include <QString>

// The name the hub was started as (zenthub or zenthubd), for the messages
// that tell the operator what to type next.
inline QString programName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("zenthub") : name;
}
