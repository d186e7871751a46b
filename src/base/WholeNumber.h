#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Whole numbers typed by the operator: a numeric text rounded to a whole number
// (halves to the even neighbour) that fits a range.
class WholeNumber
{
public:
    // The value when text is numeric and its rounded value lies in min .. max.
    static std::optional<qint64> read(const QString &text, qint64 min, qint64 max);
    // Whether text reads as a number for the positive-number check: a plain
    // signed decimal with an optional decimal point, blanks around allowed.
    static bool readNumber(const QString &text, double *number = nullptr);
    // Rounds halves to the even neighbour (0.5 -> 0, 2.5 -> 2).
    static double roundHalfEven(double value);
};
