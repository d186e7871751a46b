/*
 * Picks the fonts and sets the text colours for the window's widgets. The three public fonts go
 * through one helper, which asks installedFamily for a family to use. The colour setters change a
 * copy of the widget's palette and hand it back.
 */
#include "console/ConsoleStyle.h"

#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

namespace {

const QString FallbackFamily = QStringLiteral("DejaVu Sans");

QFont font(const QString &designed, qreal points, QFont::Weight weight)
{
    QFont result(ConsoleStyle::installedFamily(designed));
    result.setStyleHint(QFont::SansSerif);
    // The qreal setter keeps fractional sizes such as the 7.8 of listFont.
    result.setPointSizeF(points);
    // Set explicitly, so a control inside a bold frame stays normal.
    result.setWeight(weight);
    return result;
}

}

// Tries the designed name, then the fallback, then the system's general font. Case is ignored:
// "verdana" would match an installed "Verdana" and come back as the caller spelt it.
QString ConsoleStyle::installedFamily(const QString &designed)
{
    const QStringList families = QFontDatabase::families();
    if (families.contains(designed, Qt::CaseInsensitive))
        return designed;
    if (families.contains(FallbackFamily, Qt::CaseInsensitive))
        return FallbackFamily;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QFont ConsoleStyle::listFont()
{
    return font(QStringLiteral("Verdana"), 7.8, QFont::Normal);
}

QFont ConsoleStyle::controlFont()
{
    return font(QStringLiteral("MS Sans Serif"), 8, QFont::Normal);
}

QFont ConsoleStyle::boldFont()
{
    return font(QStringLiteral("MS Sans Serif"), 8, QFont::Bold);
}

void ConsoleStyle::setColours(QWidget *widget, const QColor &text, const QColor &background)
{
    QPalette palette = widget->palette();
    // Edit boxes draw with the Text role and labels with WindowText, so setting both serves either
    // kind.
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, background);
    widget->setPalette(palette);
}

void ConsoleStyle::setTextColour(QWidget *widget, const QColor &text)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
}
