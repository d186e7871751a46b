/*
 * Makes the window's widgets in one uniform way. A factory creates the Qt widget under its parent
 * and passes it to setUp for object name, font, place and tool tip, then adds what is special to
 * its kind. Settings that differ from the common ones, such as a bold or list font, therefore have
 * to come after setUp. The object names matter beyond this class, because binders find the
 * controls by them.
 */
#include "console/Controls.h"

#include "console/ConsoleStyle.h"
#include "console/ConsoleTexts.h"
#include "console/LogListView.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

// Also usable for a widget built elsewhere, as InfoBoxFrame does with itself. It sets the font
// outright, so a font chosen before the call is lost.
void Controls::setUp(QWidget *control, const QString &name, const TwipRect &at, const QString &toolTip)
{
    control->setObjectName(name);
    control->setFont(ConsoleStyle::controlFont());
    Twips::place(control, at);
    // An empty tip leaves the one the widget already has.
    if (!toolTip.isEmpty())
        control->setToolTip(toolTip);
}

QLabel *Controls::label(QWidget *parent, const QString &name, const QString &text, const TwipRect &at)
{
    auto *label = new QLabel(text, parent);
    setUp(label, name, at);
    // Wrapping and top alignment let a long text, such as the edit notice, run over several lines
    // from the top of its place.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QPushButton *Controls::button(QWidget *parent, const QString &name, const QString &text, const TwipRect &at,
                              const QString &toolTip)
{
    auto *button = new QPushButton(text, parent);
    setUp(button, name, at, toolTip);
    return button;
}

QLineEdit *Controls::textBox(QWidget *parent, const QString &name, const QString &text, const TwipRect &at,
                             const QString &toolTip)
{
    auto *box = new QLineEdit(text, parent);
    setUp(box, name, at, toolTip);
    return box;
}

QPlainTextEdit *Controls::multiLineTextBox(QWidget *parent, const QString &name, const TwipRect &at,
                                           bool verticalScrollBar)
{
    auto *box = new QPlainTextEdit(parent);
    setUp(box, name, at);
    // Read-only stops typing, not setPlainText, so code can still fill the box.
    box->setReadOnly(true);
    // With true the bar is there even for a short text, so the text width does not change as lines
    // are added.
    box->setVerticalScrollBarPolicy(verticalScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    return box;
}

QCheckBox *Controls::checkBox(QWidget *parent, const QString &name, const QString &text, const TwipRect &at)
{
    auto *box = new QCheckBox(text, parent);
    setUp(box, name, at);
    return box;
}

QGroupBox *Controls::frame(QWidget *parent, const QString &name, const QString &caption, const TwipRect &at)
{
    auto *frame = new QGroupBox(caption, parent);
    setUp(frame, name, at);
    return frame;
}

QGroupBox *Controls::boldFrame(QWidget *parent, const QString &name, const QString &caption, const TwipRect &at)
{
    QGroupBox *box = frame(parent, name, caption, at);
    // Replaces the normal font that frame() has just set. Controls made inside through this class
    // get their own normal font, so the bold stays with the caption.
    box->setFont(ConsoleStyle::boldFont());
    // These frames lie over other controls.
    box->setAutoFillBackground(true);
    return box;
}

QTableView *Controls::grid(QWidget *parent, const QString &name, const TwipRect &at)
{
    auto *grid = new QTableView(parent);
    setUp(grid, name, at);
    // Row height is designed in twips like the places: 240 twips are 12 points, a sixth of an
    // inch.
    grid->verticalHeader()->setDefaultSectionSize(Twips::toPixels(240));
    return grid;
}

LogListView *Controls::logList(QWidget *parent, const QString &name, const TwipRect &at)
{
    auto *list = new LogListView(parent);
    setUp(list, name, at, ConsoleTexts::logListToolTip());
    // Has to follow setUp, which would put the control font back.
    list->setFont(ConsoleStyle::listFont());
    return list;
}

QTabWidget *Controls::tabSet(QWidget *parent, const QString &name, const TwipRect &at)
{
    auto *tabs = new QTabWidget(parent);
    setUp(tabs, name, at);
    return tabs;
}
