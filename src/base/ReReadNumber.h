#pragma once

#include "base/Converted.h"
#include "base/ReReadReport.h"
#include "base/StartUpParameters.h"
#include "base/WholeNumber.h"

#include <QString>
#include <QtGlobal>

#include <limits>
#include <optional>

// The numbers a re-read takes from StartUp: a positive whole number (halves to
// the even neighbour) up to largest. A text that is no number, or does not
// fit, fails the re-read's step with the key and the text.
namespace ReReadNumber {

constexpr qint64 LongestPeriod = std::numeric_limits<qint32>::max();
constexpr qint64 LargestShort = std::numeric_limits<qint16>::max();

inline Converted<qint64> wholeOf(const QString &key, const QString &text, qint64 largest)
{
    if (const std::optional<qint64> value = WholeNumber::read(text, 0, largest))
        return *value;
    if (WholeNumber::readNumber(text))
        return Converted<qint64>::failed(QStringLiteral("Overflow: ") + key + QStringLiteral(" = ") + text);
    return Converted<qint64>::failed(
        QStringLiteral("Type mismatch: ") + key + QStringLiteral(" = \"") + text + QLatin1Char('"'));
}

// The number, or none when it does not convert: then its failure is the step's.
inline std::optional<qint64> reported(ReReadReport &report, const Converted<qint64> &number)
{
    if (number)
        return *number;
    reportFailure(report, number.failure());
    return std::nullopt;
}

inline std::optional<qint64> readWhole(
    StartUpParameters &config, ReReadReport &report, const QString &key, const QString &fallback, qint64 largest)
{
    return reported(report, wholeOf(key, config.getStartUp(true, key, fallback), largest));
}

} // namespace ReReadNumber
