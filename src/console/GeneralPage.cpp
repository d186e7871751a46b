/*
 * Lays out the start-up settings grid with its edit controls, two counter lines and a warning box
 * on top. The counter lines follow the timers: each is filled once from the current text and then
 * again at each change signal. The grid is left without a model here.
 */
#include "console/GeneralPage.h"

#include "app/SystemTimers.h"
#include "console/ConsoleTexts.h"
#include "console/Controls.h"
#include "console/StartUpWarning.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>

GeneralPage::GeneralPage(SystemTimers &timers, QWidget *parent)
    : QWidget(parent)
{
    // The notice starts hidden; it is made now so that it can be found by name and shown later.
    Controls::label(this, QStringLiteral("lbGeneralTab"), ConsoleTexts::editNotice(), {192, 480, 7800, 480})->hide();
    Controls::button(this, QStringLiteral("cmdGeneralEdit"), ConsoleTexts::edit(), {8136, 528, 1500, 375});
    Controls::grid(this, QStringLiteral("dgStartup"), {192, 1104, 9444, 4704});

    const QString counters = QStringLiteral("Event Counters next reset at ");
    QLabel *eventCounters = Controls::label(this, QStringLiteral("lbEventCounters"), counters,
                                            {192, 5880, 9444, 255});
    QLabel *errorCount = Controls::label(this, QStringLiteral("lbErrorCount"), counters, {192, 6135, 9444, 255});
    bindLabel(eventCounters, timers.eventCountersText());
    bindLabel(errorCount, timers.errorCountText());
    // The label is the connection's context object, so the connection ends with the label and the
    // captured pointer is not used after that.
    connect(&timers, &SystemTimers::eventCountersTextChanged, eventCounters,
            [eventCounters](const QString &text) { bindLabel(eventCounters, text); });
    connect(&timers, &SystemTimers::errorCountTextChanged, errorCount,
            [errorCount](const QString &text) { bindLabel(errorCount, text); });

    m_warning = new StartUpWarning(this);
    // Children share one stacking order; this puts the box above the grid and labels made before
    // it.
    m_warning->raise();
}

// The labels keep their initial text until the first counter reset writes one.
void GeneralPage::bindLabel(QLabel *label, const QString &text)
{
    // Empty means no text yet, so "Event Counters next reset at " stays as it is.
    if (!text.isEmpty())
        label->setText(text);
}
