/*
 * Shows one log line in full, in a frame driven by an InfoBox. Both showLine and the Done button
 * change only the InfoBox; its signals then update the widgets, so the two stay in step. The
 * InfoBox is held by reference and must outlive the frame's use of it.
 */
#include "console/InfoBoxFrame.h"

#include "console/ConsoleStyle.h"
#include "console/Controls.h"
#include "operator/InfoBox.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace {
// Start-up places the box here; its height holds the text box.
const TwipRect Place { 150, 2000, 9900, 2760 };
}

InfoBoxFrame::InfoBoxFrame(InfoBox &box, QWidget *parent)
    : QGroupBox(QStringLiteral("Log Highlight"), parent)
    , m_box(box)
{
    Controls::setUp(this, QStringLiteral("frmeInfoBox"), Place);
    // It lies over the tab set.
    setAutoFillBackground(true);
    m_text = Controls::multiLineTextBox(this, QStringLiteral("txbInfo"), { 192, 288, 9564, 2316 }, true);
    ConsoleStyle::setColours(m_text, ConsoleStyle::darkBlue(), ConsoleStyle::white());
    m_done = Controls::button(this, QStringLiteral("cmdDoneInfo"), QStringLiteral("Done"), { 7920, 1968, 876, 285 });
    // The button lies inside the text box's area (top 1968, between 288 and 2604), so it has to be
    // on top to be seen and clicked.
    m_done->raise();

    m_text->setPlainText(box.text());
    setVisible(box.isVisible());
    connect(&box, &InfoBox::textChanged, m_text, &QPlainTextEdit::setPlainText);
    connect(&box, &InfoBox::visibleChanged, this, &QWidget::setVisible);
    connect(m_done, &QPushButton::clicked, this, [this] { m_box.setVisible(false); });
}

void InfoBoxFrame::showLine(const QString &line)
{
    // Text first, so the frame does not appear with the previous line.
    m_box.setText(line);
    m_box.setVisible(true);
}
