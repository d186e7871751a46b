/*
 * Lays out the e-mail settings and, below them, a log box. The page holds no values and makes no
 * connections; bindEmailFrame later finds the controls by object name and ties them to the sender.
 * Renaming a control here without changing the name there would leave it unbound, with no error
 * shown.
 */
#include "console/EmailPage.h"

#include "console/ConsoleTexts.h"
#include "console/Controls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

EmailPage::EmailPage(QWidget *parent)
    : QWidget(parent)
{
    // The settings are children of this frame, so their places count from its corner, not the
    // page's. The five rows are 400 twips apart, with boxes at 288, 688, 1088, 1488 and 1888 and
    // each caption 42 lower.
    QGroupBox *frame = Controls::frame(this, QStringLiteral("frmeEmail"), QStringLiteral("Email"),
                                       {192, 480, 9564, 2820});
    const QString recipients = QStringLiteral("Use ; to separate multiple recipients");
    // Captions have an empty object name because nothing looks them up. The order of creation also
    // sets the Tab key's order through the controls.
    Controls::label(frame, QString(), QStringLiteral("Mail Server Location"), {120, 330, 1800, 255});
    Controls::textBox(frame, QStringLiteral("txbEmailServer"), QString(), {1980, 288, 4900, 315});
    Controls::label(frame, QString(), QStringLiteral("Port"), {120, 730, 1800, 255});
    Controls::textBox(frame, QStringLiteral("txbEmailPort"), QString(), {1980, 688, 1000, 315});
    Controls::label(frame, QString(), QStringLiteral("Email Recipient"), {120, 1130, 1800, 255});
    Controls::textBox(frame, QStringLiteral("txbToEmail"), QString(), {1980, 1088, 4900, 315}, recipients);
    Controls::label(frame, QString(), QStringLiteral("CC Email Recipient"), {120, 1530, 1800, 255});
    Controls::textBox(frame, QStringLiteral("txbCCEmail"), QString(), {1980, 1488, 4900, 315}, recipients);
    Controls::label(frame, QString(), QStringLiteral("From Address"), {120, 1930, 1800, 255});
    Controls::textBox(frame, QStringLiteral("txbFromAddress"), QString(), {1980, 1888, 4900, 315},
                      QStringLiteral("must have a valid address"));
    Controls::checkBox(frame, QStringLiteral("chkEnableEmail"), QStringLiteral("Enable Email"),
                       {7140, 288, 2200, 315});
    Controls::button(frame, QStringLiteral("cmsUpdateEmail"), ConsoleTexts::update(), {7140, 1064, 1215, 375},
                     QStringLiteral("Only updates the fields in this frame"));
    Controls::button(frame, QStringLiteral("cmdTestEmail"), ConsoleTexts::test(), {7140, 1544, 1215, 375},
                     QStringLiteral("Sends a basic email to the destination in this configuration"));
    // "Idle" shows only until the binder writes the sender's own state text.
    Controls::label(frame, QStringLiteral("lbEmailState"), QStringLiteral("Idle"), {120, 2370, 9200, 255});

    // A child of the page, so its top counts from there: the frame ends at 480 + 2820 = 3300, and
    // the log starts 96 twips below.
    Controls::multiLineTextBox(this, QStringLiteral("txbEmailLog"), {192, 3396, 9564, 2964}, true);
}
