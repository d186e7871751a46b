/*
 * Builds two frames of controls at fixed positions. The SQL frame's controls are filled and
 * connected afterwards by bindSqlFrame, which relies on their object names; the class keeps no
 * pointers to them.
 */
#include "console/SqlPage.h"

#include "console/ConsoleStyle.h"
#include "console/ConsoleTexts.h"
#include "console/Controls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
const QString SqlFrameToolTip = QStringLiteral("Only updates the fields in SQL frame");
}

SqlPage::SqlPage(QWidget *parent)
    : QWidget(parent)
{
    buildSqlFrame();
    buildProcessCodeFrame();
}

void SqlPage::buildSqlFrame()
{
    // The frame ends at 480 + 1356 = 1836, which leaves 276 above the process code frame at 2112.
    QGroupBox *frame = Controls::frame(this, QStringLiteral("frmSQL"), QStringLiteral("SQL Database"),
                                       {192, 480, 9564, 1356});
    // The controls are children of the frame, so positions count from its corner and not from the
    // page's.
    Controls::label(frame, QString(), QStringLiteral("Database Location"), {120, 330, 1620, 255});
    Controls::textBox(frame, QStringLiteral("txbDataSource"), QString(), {1800, 288, 3480, 315});
    Controls::label(frame, QString(), QStringLiteral("Catalog"), {120, 810, 1620, 255});
    Controls::textBox(frame, QStringLiteral("txbInitialCatalog"), QString(), {1800, 768, 3480, 315});
    Controls::checkBox(frame, QStringLiteral("chkSQLEnabled"), QStringLiteral("SQL Database Enabled"),
                       {5520, 288, 2400, 315});
    // Placeholder until bindSqlFrame sets the store's own state text.
    Controls::label(frame, QStringLiteral("lbSQLState"), QStringLiteral("SQL in Unknown State"),
                    {5520, 810, 3900, 255});
    Controls::button(frame, QStringLiteral("cmdUpdateSQL"), ConsoleTexts::update(), {8160, 264, 1215, 375},
                     SqlFrameToolTip);
}

void SqlPage::buildProcessCodeFrame()
{
    QGroupBox *frame = Controls::frame(this, QStringLiteral("Frame1"), QStringLiteral("Process Code Explanation"),
                                       {192, 2112, 9564, 4428});
    Controls::label(frame, QStringLiteral("Label10"),
                    QStringLiteral("Enter a Process Code and click on Update for the NoPair timers description"),
                    {120, 330, 6600, 480});
    // Starts with code 1, so there is a value to look up before the operator types.
    Controls::textBox(frame, QStringLiteral("txbProcessCode"), QStringLiteral("1"), {6840, 288, 1000, 315});
    Controls::button(frame, QStringLiteral("cmdLookUpProcessCode"), ConsoleTexts::update(), {8160, 264, 1215, 375},
                     SqlFrameToolTip);
    Controls::label(frame, QStringLiteral("Label9"), QStringLiteral("NoPair1 Timer Description"),
                    {120, 900, 4000, 255});
    // Offsets are from the frame's top: this box ends at 1170 + 1400 = 2570, clear of the next
    // label at 2700, and the second box ends at 2970 + 1380 = 4350, within the frame's 4428.
    QPlainTextEdit *noPair1 = Controls::multiLineTextBox(frame, QStringLiteral("txbNoPair1"), {120, 1170, 9324, 1400});
    ConsoleStyle::setTextColour(noPair1, ConsoleStyle::purple());
    Controls::label(frame, QStringLiteral("Label7"), QStringLiteral("NoPair2 Timer Description"),
                    {120, 2700, 4000, 255});
    QPlainTextEdit *noPair2 = Controls::multiLineTextBox(frame, QStringLiteral("txbNoPair2"), {120, 2970, 9324, 1380});
    ConsoleStyle::setTextColour(noPair2, ConsoleStyle::blue());
}
