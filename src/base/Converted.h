#pragma once

#include <QString>

#include <optional>
#include <utility>

// A configuration value converted, or the text that says why it does not
// convert. A value that does not convert is an outcome its reader expects,
// so it is returned, not thrown.
template <typename T> class Converted
{
public:
    Converted(T value)
        : m_value(std::move(value))
    {
    }
    static Converted failed(QString failure)
    {
        Converted result;
        result.m_failure = std::move(failure);
        return result;
    }

    explicit operator bool() const { return m_value.has_value(); }
    const T &operator*() const { return *m_value; }
    // Empty when the value converted.
    const QString &failure() const { return m_failure; }

private:
    Converted() = default;

    std::optional<T> m_value;
    QString m_failure;
};
