#pragma once

#include <stdexcept>

#include <QString>

// A failed database operation, carrying the client's description text.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString &description)
        : std::runtime_error(description.toStdString())
    {
    }
    QString description() const { return QString::fromStdString(what()); }
};
