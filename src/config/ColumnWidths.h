#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One column width to set, in twips.
struct ColumnWidth
{
    int column = 0;
    double twips = 0;
    bool operator==(const ColumnWidth &other) const = default;
};
Q_DECLARE_METATYPE(ColumnWidth)

// The width text of a grid: the widths of its columns in column order, in
// twips, joined by "|"; "Empty" when none are stored.
class ColumnWidths
{
public:
    static QString empty() { return QStringLiteral("Empty"); }

    // The widths for columns 0 to columns - 1: taken one after another from the
    // text and again from its start when the text holds fewer. A width that is
    // not a number leaves its column out. Nothing for "Empty".
    static QList<ColumnWidth> take(const QString &text, int columns);
    // The width text of the widths given (whole numbers plain, fractions with
    // the host's decimal separator).
    static QString compose(const QList<double> &widths);
    // A width written by this host or another: the host's form, then the plain one.
    static bool readWidth(const QString &text, double *twips);
};
