/*
 * Turns operator text into numbers in stages: a strict pattern, the conversion to double, rounding
 * of halves to even, then the range test. A text that fails at any stage gives no value.
 */
#include "base/WholeNumber.h"

#include <QRegularExpression>

#include <cfenv>
#include <cmath>

double WholeNumber::roundHalfEven(double value)
{
    // nearbyint() follows the thread's rounding mode, so the mode is set for this call and then
    // put back for other code.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(mode);
    return rounded;
}

bool WholeNumber::readNumber(const QString &text, double *number)
{
    // Plain signed decimals, an optional decimal point, blanks around.
    static const QRegularExpression decimal(QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)\s*$)"));
    if (!decimal.match(text).hasMatch())
        return false;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (number)
        *number = value;
    return ok;
}

std::optional<qint64> WholeNumber::read(const QString &text, qint64 min, qint64 max)
{
    double number = 0;
    if (!readNumber(text, &number) || !std::isfinite(number))
        return std::nullopt;
    // Rounding comes before the range test: with a maximum of 32767, 32767.4 fits, but 32767.5
    // becomes 32768 and does not.
    const double rounded = roundHalfEven(number);
    // Compared as doubles first, so a huge number never reaches the conversion.
    if (rounded < static_cast<double>(min) || rounded > static_cast<double>(max))
        return std::nullopt;
    const qint64 value = static_cast<qint64>(rounded);
    if (value < min || value > max)
        return std::nullopt;
    return value;
}
