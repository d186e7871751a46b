#pragma once

#include "console/TabPage.h"

class GeneralPage;
class QTabWidget;
class SystemTimers;

// Page 3, "Config": the settings tab set SSTab2 with its five pages. Selecting
// "General" puts the warning box in front of the StartUp grid.
class ConfigPage final : public TabPage
{
    Q_OBJECT

public:
    static constexpr int GeneralIndex = 3;

    ConfigPage(SystemTimers &timers, QWidget *parent = nullptr);

    QTabWidget *settingsTabs() const { return m_tabs; }

signals:
    // Cancel in the warning box.
    void generalCancelled();

private:
    void pageSelected(int index);

    QTabWidget *m_tabs = nullptr;
    GeneralPage *m_general = nullptr;
};
