/*
 * Turns number texts into whole numbers within a given range, with halves rounded to the even
 * neighbour. read() parses and rounds before it tests the range, and rangeOf() supplies the limits
 * for a field type.
 */
#include "config/WholeNumber.h"

#include "config/ConfigDatabase.h"
#include "config/dblayer/Recordset.h"

#include <cfenv>
#include <cmath>
#include <limits>

double WholeNumber::roundHalfEven(double value)
{
    // nearbyint() follows the thread's current rounding mode, so the mode is set for this one call
    // and then put back for other code.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(mode);
    return rounded;
}

std::optional<qint64> WholeNumber::read(const QString &text, qint64 min, qint64 max)
{
    double number = 0;
    if (!ConfigDatabase::readNumber(text, &number) || !std::isfinite(number))
        return std::nullopt;
    // Rounding comes before the range test: with a maximum of 32767, 32767.4 is accepted as 32767,
    // but 32767.5 becomes 32768 and is refused.
    const double rounded = roundHalfEven(number);
    // Compared as doubles first, so a huge number never reaches the conversion.
    if (rounded < static_cast<double>(min) || rounded > static_cast<double>(max))
        return std::nullopt;
    const qint64 value = static_cast<qint64>(rounded);
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<std::pair<qint64, qint64>> WholeNumber::rangeOf(int fieldType)
{
    switch (fieldType) {
    case FieldType::SmallInt:
        return std::pair<qint64, qint64>{std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()};
    case FieldType::Integer:
        return std::pair<qint64, qint64>{std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()};
    case FieldType::BigInt:
        // Kept inside what a double holds exactly, so the check never rounds.
        return std::pair<qint64, qint64>{-(qint64(1) << 53), qint64(1) << 53};
    default:
        return std::nullopt;
    }
}
