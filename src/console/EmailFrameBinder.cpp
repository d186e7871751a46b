/*
 * Ties the e-mail controls of a window to the sender that holds their values. Each control is
 * looked up by object name and type, filled with the sender's present value, and then connected so
 * that later changes travel between the two. A control that is not found is skipped and the others
 * are still bound. The controls therefore have to exist before the binding is made.
 */
#include "console/EmailFrameBinder.h"

#include "notify/EmailSender.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// A text box and a text property, each following the other.
template <typename Getter, typename Setter, typename Signal>
void bindText(QWidget &window, const QString &name, EmailSender &sender, Getter get, Setter set, Signal changed)
{
    auto *box = window.findChild<QLineEdit *>(name);
    if (!box)
        return;
    // The box is filled before any connection exists, so the sender's value wins over the text the
    // box was made with.
    box->setText((sender.*get)());
    QObject::connect(&sender, changed, box, [box](const QString &text) {
        // Text typed by the operator can come back through the change signal. Setting it again
        // would move the cursor to the end in the middle of an edit, so equal text is left alone.
        if (box->text() != text)
            box->setText(text);
    });
    // textEdited fires for the operator's typing but not for setText, so an update from the sender
    // is not sent back to it.
    QObject::connect(
        box, &QLineEdit::textEdited, &sender, [&sender, set](const QString &text) { (sender.*set)(text); });
}

}

// Call it once for a window: a second call would connect everything again, and one click on Test
// would then call sendTestEmail twice.
void bindEmailFrame(QWidget &window, EmailSender &sender)
{
    bindText(window, QStringLiteral("txbEmailServer"), sender, &EmailSender::emailServerText,
        &EmailSender::setEmailServerText, &EmailSender::emailServerTextChanged);
    bindText(window, QStringLiteral("txbEmailPort"), sender, &EmailSender::emailPortText,
        &EmailSender::setEmailPortText, &EmailSender::emailPortTextChanged);
    bindText(window, QStringLiteral("txbToEmail"), sender, &EmailSender::toEmailText, &EmailSender::setToEmailText,
        &EmailSender::toEmailTextChanged);
    bindText(window, QStringLiteral("txbCCEmail"), sender, &EmailSender::ccEmailText, &EmailSender::setCcEmailText,
        &EmailSender::ccEmailTextChanged);
    bindText(window, QStringLiteral("txbFromAddress"), sender, &EmailSender::fromAddressText,
        &EmailSender::setFromAddressText, &EmailSender::fromAddressTextChanged);

    if (auto *enabled = window.findChild<QCheckBox *>(QStringLiteral("chkEnableEmail"))) {
        enabled->setChecked(sender.enableEmail());
        // The two connections form a ring, but it comes to rest: setChecked emits toggled only
        // when the state really changes.
        QObject::connect(&sender, &EmailSender::enableEmailChanged, enabled, &QCheckBox::setChecked);
        QObject::connect(enabled, &QCheckBox::toggled, &sender, &EmailSender::setEnableEmail);
    }
    if (auto *state = window.findChild<QLabel *>(QStringLiteral("lbEmailState"))) {
        state->setText(sender.emailStateText());
        QObject::connect(&sender, &EmailSender::emailStateTextChanged, state, &QLabel::setText);
    }
    if (auto *log = window.findChild<QPlainTextEdit *>(QStringLiteral("txbEmailLog"))) {
        // The log's lines end in CR LF; the box wants plain line breaks.
        const auto show = [log](const QString &text) {
            // The whole log is set anew at each change. The replacement works on a copy because
            // the signal's text is const: "a\r\nb" is shown as "a\nb".
            log->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        };
        show(sender.emailLog());
        QObject::connect(&sender, &EmailSender::emailLogChanged, log, show);
    }
    if (auto *test = window.findChild<QPushButton *>(QStringLiteral("cmdTestEmail")))
        QObject::connect(test, &QPushButton::clicked, &sender, [&sender] { sender.sendTestEmail(); });
    // The click passes no values, since typed text has already reached the sender through
    // textEdited.
    if (auto *update = window.findChild<QPushButton *>(QStringLiteral("cmsUpdateEmail")))
        QObject::connect(update, &QPushButton::clicked, &sender, [&sender] { sender.updateEmailSettingsRequested(); });
}
