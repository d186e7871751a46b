/*
 * Converts between a grid's column widths and their stored text, written with the host's decimal
 * separator and read back in the host's form or the plain one.
 */
#include "config/ColumnWidths.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

QList<ColumnWidth> ColumnWidths::take(const QString &text, int columns)
{
    QList<ColumnWidth> widths;
    if (text == empty() || columns <= 0)
        return widths;
    const QStringList parts = text.split(QLatin1Char('|'));
    for (int k = 0; k < columns; ++k) {
        double twips = 0;
        // The text "100|200" over 5 columns gives 100, 200, 100, 200, 100. Splitting gives at
        // least one part even for an empty text, so the remainder never divides by zero.
        if (readWidth(parts.at(k % parts.size()), &twips))
            widths.append({k, twips});
    }
    return widths;
}

QString ColumnWidths::compose(const QList<double> &widths)
{
    QLocale host = QLocale::system();
    host.setNumberOptions(QLocale::OmitGroupSeparator);
    QStringList parts;
    for (double twips : widths) {
        // Below 1e15 a whole double converts exactly to an integer and prints without an exponent.
        if (twips == std::floor(twips) && std::fabs(twips) < 1e15)
            parts.append(QString::number(static_cast<qint64>(twips)));
        else
            parts.append(host.toString(twips, 'g', 15));
    }
    return parts.join(QLatin1Char('|'));
}

bool ColumnWidths::readWidth(const QString &text, double *twips)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    QLocale host = QLocale::system();
    // On a host that groups with points, "1.500" would otherwise read as 1500; rejected here, it
    // reads as 1.5 in the plain form below.
    host.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    double value = host.toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return false;
    *twips = value;
    return true;
}
