#pragma once

#include "base/StartUpParameters.h"
#include "base/WholeNumber.h"

#include <QString>
#include <QtGlobal>

#include <limits>
#include <optional>
#include <stdexcept>

// The numbers a re-read takes from StartUp: a positive whole number (halves to
// the even neighbour) up to largest. A text that is no number, or does not
// fit, fails the re-read's step with the key and the text.
namespace ReReadNumber {

constexpr qint64 LongestPeriod = std::numeric_limits<qint32>::max();
constexpr qint64 LargestShort = std::numeric_limits<qint16>::max();

inline qint64 wholeOf(const QString &key, const QString &text, qint64 largest)
{
    if (const std::optional<qint64> value = WholeNumber::read(text, 0, largest))
        return *value;
    if (WholeNumber::readNumber(text))
        throw std::overflow_error("Overflow: " + key.toStdString() + " = " + text.toStdString());
    throw std::invalid_argument("Type mismatch: " + key.toStdString() + " = \"" + text.toStdString() + "\"");
}

inline qint64 readWhole(StartUpParameters &config, const QString &key, const QString &fallback, qint64 largest)
{
    return wholeOf(key, config.getStartUp(true, key, fallback), largest);
}

} // namespace ReReadNumber
