#pragma once

#include <stdexcept>

#include <QString>

// A socket operation refused at once (wrong state, bad port or address, a
// failed write), carrying the description text the caller reports.
class SocketError : public std::runtime_error
{
public:
    explicit SocketError(const QString &description)
        : std::runtime_error(description.toStdString())
    {
    }
    QString description() const { return QString::fromStdString(what()); }
};
