#pragma once

#include <QWidget>

class QLabel;
class StartUpWarning;
class SystemTimers;

// SSTab2 page 3, "General": the StartUp grid with its Edit button and notice,
// the two counter-reset labels, and the warning box over the grid.
class GeneralPage final : public QWidget
{
    Q_OBJECT

public:
    GeneralPage(SystemTimers &timers, QWidget *parent = nullptr);

    StartUpWarning *warning() const { return m_warning; }

private:
    static void bindLabel(QLabel *label, const QString &text);

    StartUpWarning *m_warning = nullptr;
};
