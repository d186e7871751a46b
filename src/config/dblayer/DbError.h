#pragma once

#include <stdexcept>

#include <QString>

// A failed database operation, carrying the client's description text and,
// where the database gave one, its own code for the error (an SQLSTATE, an
// engine's error number): the code says what failed without the values the
// text may quote.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString &description, const QString &code = QString())
        : std::runtime_error(description.toStdString())
        , m_code(code)
    {
    }
    QString description() const { return QString::fromStdString(what()); }
    const QString &code() const { return m_code; }

private:
    QString m_code;
};
