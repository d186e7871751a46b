/*
 * Drives InfoBox with a recording log to pin both sides of its gate: until the start-up edit is
 * flagged open a message leaves no text, no log line and no visibility signal; afterwards it
 * reaches both the box and the log.
 */
#include "base/LogSink.h"
#include "operator/InfoBox.h"

#include <QSignalSpy>
#include <QTest>

namespace {
struct RecordingLog : LogSink
{
    QStringList lines;
    void logSystem(const QString &message) override { lines << message; }
};
}

class TestInfoBox : public QObject
{
    Q_OBJECT

private slots:
    void silentUnlessStartUpEditIsOpen();
    void appendsLinesAndLogsEach();
};

void TestInfoBox::silentUnlessStartUpEditIsOpen()
{
    RecordingLog log;
    InfoBox box(&log);
    QSignalSpy shown(&box, &InfoBox::visibleChanged);
    box.showInfoBox(QStringLiteral("System: counter"));
    QCOMPARE(box.text(), QString());
    QVERIFY(!box.isVisible());
    QVERIFY(log.lines.isEmpty());
    QCOMPARE(shown.count(), 0);
}

void TestInfoBox::appendsLinesAndLogsEach()
{
    RecordingLog log;
    InfoBox box(&log);
    box.setStartUpEditOpen(true);
    box.showInfoBox(QStringLiteral("first"));
    box.showInfoBox(QStringLiteral("second"));
    // Each message is closed by its own CRLF in the box, the last one included, while the log
    // receives the bare text.
    QCOMPARE(box.text(), QStringLiteral("first\r\nsecond\r\n"));
    QVERIFY(box.isVisible());
    QCOMPARE(log.lines, (QStringList { QStringLiteral("first"), QStringLiteral("second") }));
}

QTEST_GUILESS_MAIN(TestInfoBox)
#include "TestInfoBox.moc"
