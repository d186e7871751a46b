/*
 * Lays out the shell controls with fixed positions and placeholder texts, and connects none of
 * them. bindShellFrame finds them later by object name, so a name changed here must change there
 * too.
 */
#include "console/ShellPage.h"

#include "console/ConsoleTexts.h"
#include "console/Controls.h"
#include "console/LogListView.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

ShellPage::ShellPage(QWidget *parent)
    : QWidget(parent)
{
    // Start text for both rate labels; binding replaces it whole and does not append to it.
    const QString rate = QStringLiteral("Rate Threshold (events/period) = ");
    Controls::label(this, QStringLiteral("lbNotifyRate"), rate, {192, 480, 7800, 255});
    Controls::label(this, QStringLiteral("lbErrorRate"), rate, {192, 780, 7800, 255});
    Controls::label(this, QStringLiteral("lbShellResult"), QStringLiteral("Shell command result = "),
                    {192, 1080, 7800, 255});
    Controls::button(this, QStringLiteral("cmdTestShell"), ConsoleTexts::test(), {8541, 456, 1215, 375},
                     QStringLiteral("Click to send a dummy test for the notification shell."));

    QGroupBox *frame = Controls::frame(this, QStringLiteral("frmeNotificationShell"),
                                       QStringLiteral("Notification Shell"), {192, 1440, 9564, 900});
    // Positions count from the frame's corner, as the frame is the parent: the button below ends
    // at 8229 + 1215 = 9444, 120 short of the frame's width of 9564.
    Controls::textBox(frame, QStringLiteral("txbShell"), QString(), {120, 360, 7920, 315},
                      QStringLiteral("See manual to correctly format this textbox for sending shell commands."));
    Controls::button(frame, QStringLiteral("cmdUpdateShell"), ConsoleTexts::update(), {8229, 330, 1215, 375},
                     QStringLiteral("Updates this entry into the startup table"));

    Controls::logList(this, QStringLiteral("lstShellLog"), {192, 2460, 9564, 3900});
}
