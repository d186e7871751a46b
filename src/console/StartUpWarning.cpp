/*
 * Builds a warning box that starts hidden and holds a read-only text with two buttons. OK hides
 * the box here, while Cancel just emits a signal and leaves the rest to whoever is connected.
 */
#include "console/StartUpWarning.h"

#include "console/ConsoleStyle.h"
#include "console/Controls.h"

#include <QPalette>
#include <QPushButton>
#include <QTextEdit>

StartUpWarning::StartUpWarning(QWidget *parent)
    : QGroupBox(QStringLiteral("Warning"), parent)
{
    Controls::setUp(this, QStringLiteral("frmStartUpWarning"), {144, 432, 9564, 5484});
    setFont(ConsoleStyle::boldFont());
    // Fills the box's area, so that what lies behind does not show through.
    setAutoFillBackground(true);

    m_text = new QTextEdit(this);
    Controls::setUp(m_text, QStringLiteral("Text1"), {240, 360, 9084, 4260});
    m_text->setReadOnly(true);
    m_text->setPlainText(warningText());
    // setAlignment works on the selected paragraphs, so the whole text is selected once it is set;
    // moving the cursor to the start then drops the selection.
    m_text->selectAll();
    m_text->setAlignment(Qt::AlignHCenter);
    m_text->moveCursor(QTextCursor::Start);
    ConsoleStyle::setColours(m_text, ConsoleStyle::darkBlue(), palette().color(QPalette::ToolTipBase));

    QPushButton *ok = Controls::button(this, QStringLiteral("cmdOKGeneral"), QStringLiteral("OK"),
                                       {240, 4860, 1215, 375});
    QPushButton *cancel = Controls::button(this, QStringLiteral("cmdCancelGeneral"), QStringLiteral("Cancel"),
                                           {8109, 4860, 1215, 375});
    connect(ok, &QPushButton::clicked, this, &QWidget::hide);
    connect(cancel, &QPushButton::clicked, this, &StartUpWarning::cancelled);
    hide();
}

QString StartUpWarning::warningText()
{
    return QString(136, QLatin1Char(' ')) + QLatin1Char('\n')
           + QStringLiteral("    You are entering the Start Up editing Grid. Changes made in this grid may \n"
                            "adversly affect the operation of this application. If you are unsure of any of the \n"
                            "settings consult the documentation before proceeding.\n"
                            "               Hit Cancel to exit without changes.\n");
}
