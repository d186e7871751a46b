/*
 * Connects the shell controls, found in the window by object name, to the command and policy
 * objects. The labels and the text box get the present value first and then follow the change
 * signals; a control that is not found is skipped, so the pages must be built before this runs.
 */
#include "console/ShellFrameBinder.h"

#include "notify/ShellCommand.h"
#include "notify/ShellPolicy.h"
#include "console/LogListView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

template <typename Source, typename Signal>
void bindLabel(QWidget &window, const QString &name, Source &source, const QString &text, Signal changed)
{
    if (auto *label = window.findChild<QLabel *>(name)) {
        label->setText(text);
        // The label is the receiver, so the connection ends with it.
        QObject::connect(&source, changed, label, &QLabel::setText);
    }
}

}

void bindShellFrame(QWidget &window, ShellCommand &shell, ShellPolicy &policy)
{
    bindLabel(window, QStringLiteral("lbShellResult"), shell, shell.resultText(), &ShellCommand::resultTextChanged);
    bindLabel(window, QStringLiteral("lbErrorRate"), policy, policy.errorRateText(),
              &ShellPolicy::errorRateTextChanged);
    bindLabel(window, QStringLiteral("lbNotifyRate"), policy, policy.notifyRateText(),
              &ShellPolicy::notifyRateTextChanged);

    if (auto *box = window.findChild<QLineEdit *>(QStringLiteral("txbShell"))) {
        box->setText(shell.command());
        QObject::connect(&shell, &ShellCommand::commandChanged, box, [box](const QString &text) {
            // An echo of the operator's own typing is skipped, because setText would move the
            // cursor to the end.
            if (box->text() != text)
                box->setText(text);
        });
        // textEdited comes from the user's edits and not from setText, so a change made by the
        // shell object is not sent back to it.
        QObject::connect(box, &QLineEdit::textEdited, &shell, &ShellCommand::setCommand);
    }
    if (auto *update = window.findChild<QPushButton *>(QStringLiteral("cmdUpdateShell")))
        QObject::connect(update, &QPushButton::clicked, &shell, [&shell] { shell.clickUpdateShell(); });
    if (auto *test = window.findChild<QPushButton *>(QStringLiteral("cmdTestShell")))
        QObject::connect(test, &QPushButton::clicked, &shell, [&shell] { shell.clickTestShell(); });
    if (auto *list = window.findChild<LogListView *>(QStringLiteral("lstShellLog")))
        list->bindChannel(shell.shellLog());
}
