#pragma once

#include "console/Twips.h"

#include <QString>

class LogListView;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QWidget;

// Makes the window's controls: each with its name as object name, its text, its
// tool tip and its designed place in twips, in the controls' font.
class Controls final
{
public:
    static QLabel *label(QWidget *parent, const QString &name, const QString &text, const TwipRect &at);
    static QPushButton *button(QWidget *parent, const QString &name, const QString &text, const TwipRect &at,
                               const QString &toolTip = QString());
    static QLineEdit *textBox(QWidget *parent, const QString &name, const QString &text, const TwipRect &at,
                              const QString &toolTip = QString());
    // Multi-line text box that shows what the hub writes; the operator reads and copies.
    static QPlainTextEdit *multiLineTextBox(QWidget *parent, const QString &name, const TwipRect &at,
                                            bool verticalScrollBar = false);
    static QCheckBox *checkBox(QWidget *parent, const QString &name, const QString &text, const TwipRect &at);
    static QGroupBox *frame(QWidget *parent, const QString &name, const QString &caption, const TwipRect &at);
    // A frame over other controls, its caption bold; its controls keep the normal weight.
    static QGroupBox *boldFrame(QWidget *parent, const QString &name, const QString &caption, const TwipRect &at);
    // A grid; the Part that fills it gives it its model.
    static QTableView *grid(QWidget *parent, const QString &name, const TwipRect &at);
    static LogListView *logList(QWidget *parent, const QString &name, const TwipRect &at);
    static QTabWidget *tabSet(QWidget *parent, const QString &name, const TwipRect &at);

    // Name, place, tool tip and font of a control made elsewhere.
    static void setUp(QWidget *control, const QString &name, const TwipRect &at, const QString &toolTip = QString());
};
