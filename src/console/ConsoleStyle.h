#pragma once

#include <QColor>
#include <QFont>

class QWidget;

// Fonts and colours of the window. The designed fonts are Windows fonts; where
// one is not installed a close sans-serif (DejaVu Sans) stands in.
class ConsoleStyle final
{
public:
    // The five log lists: Verdana 7.8 pt.
    static QFont listFont();
    // Frames and other controls: MS Sans Serif 8 pt, weight normal even inside a bold frame.
    static QFont controlFont();
    // Captions of the info frames and the warning box, and the loading box.
    static QFont boldFont();

    static QColor darkBlue() { return QColor(0, 0, 128); }
    static QColor blue() { return QColor(0, 0, 255); }
    static QColor purple() { return QColor(128, 0, 128); }
    static QColor lightGrey() { return QColor(224, 224, 224); }
    static QColor lightCyan() { return QColor(192, 255, 255); }
    static QColor white() { return QColor(255, 255, 255); }

    // Text and background of a text box.
    static void setColours(QWidget *widget, const QColor &text, const QColor &background);
    static void setTextColour(QWidget *widget, const QColor &text);

    // The family used for a designed one: itself where installed, else the fallback.
    static QString installedFamily(const QString &designed);
};
