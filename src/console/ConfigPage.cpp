/*
 * Builds the settings tab set and shows the start-up warning each time the fourth tab becomes
 * current. The warning's cancelled signal leaves the page as generalCancelled, so the listener
 * decides what follows.
 */
#include "console/ConfigPage.h"

#include "console/Controls.h"
#include "console/EmailPage.h"
#include "console/ErrorCodesPage.h"
#include "console/GeneralPage.h"
#include "console/ShellPage.h"
#include "console/SqlPage.h"
#include "console/StartUpWarning.h"

#include <QTabWidget>

ConfigPage::ConfigPage(SystemTimers &timers, QWidget *parent)
    : TabPage(parent)
{
    m_tabs = Controls::tabSet(this, QStringLiteral("SSTab2"), {144, 528, 9900, 6828});
    m_general = new GeneralPage(timers);
    m_tabs->addTab(new SqlPage, QStringLiteral("SQL Database"));
    m_tabs->addTab(new EmailPage, QStringLiteral("Email"));
    m_tabs->addTab(new ShellPage, QStringLiteral("Shell"));
    // The position matters: this is the fourth addTab, index 3, which pageSelected compares with
    // GeneralIndex.
    m_tabs->addTab(m_general, QStringLiteral("General"));
    m_tabs->addTab(new ErrorCodesPage, QStringLiteral("Error Codes"));
    m_tabs->setCurrentIndex(0);
    // Connected once the tabs are in, so the index change caused by the first addTab does not
    // reach pageSelected.
    connect(m_tabs, &QTabWidget::currentChanged, this, &ConfigPage::pageSelected);
    connect(m_general->warning(), &StartUpWarning::cancelled, this, &ConfigPage::generalCancelled);
}

void ConfigPage::pageSelected(int index)
{
    if (index == GeneralIndex)
        m_general->warning()->show();
}
