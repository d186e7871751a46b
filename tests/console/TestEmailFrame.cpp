/*
 * Drives the Email frame with key and mouse events and compares it with the hub's email sender,
 * configuration and logs. One test follows the settings from the configuration to the boxes. The
 * other goes the opposite way, from typed text to the sender and the StartUp keys, and then sends
 * a message to a recording SMTP server. There the server's address and port have to be entered
 * before the test button is clicked, because the sender connects to what the boxes gave it.
 */
#include "WindowFixture.h"
#include "util/FlushTurn.h"
#include "util/SmtpRecorder.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

// The Email frame shows the sender's settings and state, and its buttons
// update the settings and send the test message.
class TestEmailFrame : public QObject
{
    Q_OBJECT

private slots:
    void frameShowsTheSettingsRead();
    void updateAndTestFromTheFrame();
};

void TestEmailFrame::frameShowsTheSettingsRead()
{
    WindowFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.control<QLineEdit>(QStringLiteral("txbToEmail"))->text(), QStringLiteral("no details in database"));
    QCOMPARE(f.control<QLineEdit>(QStringLiteral("txbEmailPort"))->text(), QStringLiteral("25"));
    QCOMPARE(f.control<QLineEdit>(QStringLiteral("txbEmailServer"))->text(), f.hub->parts().email.settings().mailServer);
    QVERIFY(!f.control<QCheckBox>(QStringLiteral("chkEnableEmail"))->isChecked());
    QCOMPARE(f.control<QLabel>(QStringLiteral("lbEmailState"))->text(), QStringLiteral("Idle"));

    // A re-read of the settings reaches the boxes.
    f.hub->parts().config.setStartUp(QStringLiteral("CCEmailOut"), QStringLiteral("c@x.test"));
    f.hub->parts().config.setStartUp(QStringLiteral("EnableEmail"), QStringLiteral("true"));
    // The two keys are written first, because this call is the re-read that has to find them.
    f.hub->parts().email.initEmail();
    QCOMPARE(f.control<QLineEdit>(QStringLiteral("txbCCEmail"))->text(), QStringLiteral("c@x.test"));
    QVERIFY(f.control<QCheckBox>(QStringLiteral("chkEnableEmail"))->isChecked());
}

void TestEmailFrame::updateAndTestFromTheFrame()
{
    SmtpRecorder server;
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    WindowFixture f;
    QVERIFY(f.start());
    // Selecting the old text first makes the typed text replace it; otherwise the new port would
    // be added to the 25 already in the box.
    const auto type = [&f](const QString &name, const QString &text) {
        auto *box = f.control<QLineEdit>(name);
        box->selectAll();
        QTest::keyClicks(box, text);
    };
    type(QStringLiteral("txbEmailServer"), QStringLiteral("127.0.0.1"));
    type(QStringLiteral("txbEmailPort"), QString::number(server.port()));
    type(QStringLiteral("txbToEmail"), QStringLiteral("a@x.test;b@x.test"));
    type(QStringLiteral("txbFromAddress"), QStringLiteral("hub@x.test"));
    f.control<QCheckBox>(QStringLiteral("chkEnableEmail"))->setChecked(true);
    // The sender has the typed values before the update button is clicked; the keys are checked
    // after the click.
    QCOMPARE(f.hub->parts().email.emailServerText(), QStringLiteral("127.0.0.1"));
    QVERIFY(f.hub->parts().email.enableEmail());

    QTest::mouseClick(f.control<QPushButton>(QStringLiteral("cmsUpdateEmail")), Qt::LeftButton);
    ConfigDatabase &config = f.hub->parts().config;
    QCOMPARE(config.getStartUp(false, QStringLiteral("EmailOut"), QString()), QStringLiteral("a@x.test;b@x.test"));
    QCOMPARE(config.getStartUp(false, QStringLiteral("EnableEmail"), QString()), QStringLiteral("True"));
    QCOMPARE(f.hub->parts().email.settings().port, QString::number(server.port()));
    bool updateLine = false;
    // systemLines is a copy, so the flush has to come first: a line that arrives later would not
    // be in it.
    flushTurn();
    const QStringList systemLines = f.hub->parts().logs.system().lines();
    for (const QString &line : systemLines)
        updateLine
            = updateLine || line.endsWith(QStringLiteral("System: An Email <update settings> has been requested."));
    QVERIFY(updateLine);

    QStringList states;
    // Records the label at each state change, since a passing state could be missed by looking
    // only at the end. Reading the label and not the signal shows that the label followed, which
    // relies on it being updated before this later connection is called.
    connect(&f.hub->parts().email, &EmailSender::emailStateTextChanged, this,
        [&states, &f] { states << f.control<QLabel>(QStringLiteral("lbEmailState"))->text(); });
    QTest::mouseClick(f.control<QPushButton>(QStringLiteral("cmdTestEmail")), Qt::LeftButton);
    // The wait keeps the event loop running, so that the mail exchange can go on; a plain QVERIFY
    // would look once, too early.
    QTRY_VERIFY_WITH_TIMEOUT(f.hub->parts().email.isEmailComplete(), 15000);
    QCOMPARE(server.messages().size(), 1);
    // One message carries both recipients: the semicolon in the To box splits them.
    QCOMPARE(
        server.messages().first().recipients, (QStringList { QStringLiteral("a@x.test"), QStringLiteral("b@x.test") }));
    QVERIFY(server.messages().first().content.contains("SUBJECT: Testing ZENTHub"));
    QVERIFY(states.contains(QStringLiteral("WaitDataCmd")));

    auto *log = f.control<QPlainTextEdit>(QStringLiteral("txbEmailLog"));
    // Waited for separately, as a completed email does not by itself mean that the box already
    // shows the last log line.
    QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains(QStringLiteral("SYS: Sending [quit]")), 5000);
    QVERIFY(log->toPlainText().startsWith(f.hub->parts().email.emailLog().left(8)));
}

QTEST_MAIN(TestEmailFrame)
#include "TestEmailFrame.moc"
