/*
 * Starts real programs through ShellCommand and checks what reached them and what was reported.
 * The command text comes from setCommand or, through initShell, from the configuration file;
 * runShellCommand or clickTestShell then adds a number and two texts and starts the program. A
 * recorder program writes its arguments to a file that the tests read back, while the outcome is
 * read from shellResult, resultText, the shell log and the recorded error events. ShellFixture
 * ties these together and makes its own directory the current one while it lives.
 */
#include "util/NotifyFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Stores the events instead of handling them, so a test can check that a failed start raises
// exactly one event, with its number, source and detail.
struct RecordingErrors : ErrorSink
{
    struct Event
    {
        QString source;
        int number;
        QString detail;
    };
    QList<Event> events;
    void createError(const QString &source, int number, const QString &detail) override
    {
        events.append({source, number, detail});
    }
};

struct RecordingLog : LogSink
{
    QStringList lines;
    void logSystem(const QString &message) override { lines << message; }
};

// The shell command over a real configuration file, with the error events and
// the System channel recorded.
struct ShellFixture
{
    // The configuration file has to be written before config opens it. The clock stands at
    // 08:00:00 until a test moves it, which is where the times in the expected result texts come
    // from.
    ShellFixture()
        : clock(QDateTime(QDate(2024, 5, 6), QTime(8, 0, 0)))
        , config(file.directory())
        , shell(clock, config, log, errors)
        , recorder(file.directory())
    {
        NotifyFixture::createConfig(file);
        config.openConfigDatabase();
        // Whatever a command might create lands in the fixture's directory.
        QDir::setCurrent(file.directory());
    }
    // This body runs before the members are destroyed, so the process has left the fixture's
    // directory by the time file goes.
    ~ShellFixture() { QDir::setCurrent(m_previousDir); }

    // Returns the shell log oldest line first and without time stamps, so that tests can compare
    // plain text.
    QStringList shellLines()
    {
        // Lines wait until they are flushed, so without this the newest ones could be absent from
        // the shown log.
        shell.flushShellLog();
        QStringList lines;
        const QStringList shown = shell.shellLog().lines();
        // The log shows the newest line first, so it is walked backwards. The first 21 characters
        // are the stamp and its gap: 19 for a time such as "2024-05-06 08:00:00" and two blanks.
        for (auto it = shown.crbegin(); it != shown.crend(); ++it)
            lines << it->mid(21);
        return lines;
    }
    QString record(const QString &name) const { return file.path(name); }

    // The order matters: config and recorder take the directory of file, and shell is given the
    // clock, config, log and errors declared before it.
    ConfigFixture file;
    ManualClock clock;
    ConfigDatabase config;
    RecordingLog log;
    RecordingErrors errors;
    ShellCommand shell;
    RecorderProgram recorder;

private:
    // Although declared last, this is initialised before the constructor body runs, so it holds
    // the directory that was current before setCurrent changed it.
    QString m_previousDir = QDir::currentPath();
};

// Children of this process, zombies among them, from /proc.
int childProcesses()
{
    int children = 0;
    // Linux lists children per thread, so the lists of all threads of the process are added up.
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile file(QStringLiteral("/proc/self/task/%1/children").arg(task));
        // A list such as "12 15 " counts as two: skipping empty parts drops the piece after the
        // last blank. A list that cannot be opened adds nothing.
        if (file.open(QIODevice::ReadOnly))
            children += QString::fromLatin1(file.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    }
    return children;
}

}

class TestShellCommand : public QObject
{
    Q_OBJECT

private slots:
    void valuesArriveAsThreeWholeArguments_data();
    void valuesArriveAsThreeWholeArguments();
    void testButtonRunsTheTestValues();
    void programThatCannotStart_data();
    void programThatCannotStart();
    void emptyCommandStartsNothing();
    void editedTextIsUsedAndUpdateStoresIt();
    void hundredCommandsLeaveNoChild();
    void shellLogKeepsTheNewestThousand();
};

void TestShellCommand::valuesArriveAsThreeWholeArguments_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("shellText");
    QTest::addColumn<QString>("description");
    QTest::newRow("plain") << QStringLiteral("206") << QStringLiteral("Conn lost") << QStringLiteral("Depot A down");
    // The description holds a single quote mark without a partner, which would upset splitting if
    // the values were joined into one line and parsed again.
    QTest::newRow("quotes") << QStringLiteral("5") << QStringLiteral("say \"hi\"")
                            << QStringLiteral("\"unbalanced quote");
    // If a shell interpreted these texts, files named pwned and pwned2 would appear. The test
    // later checks that neither exists.
    QTest::newRow("shell syntax") << QStringLiteral("7") << QStringLiteral("a; touch pwned")
                                  << QStringLiteral("$(touch pwned2) `id` | cat > x & ");
    // Empty texts must still arrive as arguments of their own, so the recorder sees the same
    // number of arguments as in the other rows.
    QTest::newRow("empty texts") << QStringLiteral("1") << QString() << QString();
}

void TestShellCommand::valuesArriveAsThreeWholeArguments()
{
    QFETCH(QString, number);
    QFETCH(QString, shellText);
    QFETCH(QString, description);
    ShellFixture f;
    const QString out = f.record(QStringLiteral("out"));
    // The command text is split with quotes honoured, so "fixed arg" stays one argument and x is
    // another. The number and the two texts follow as the third to fifth arguments.
    f.shell.setCommand(f.recorder.command(out, QStringLiteral("\"fixed arg\" x")));
    f.shell.runShellCommand(number, shellText, description);

    QCOMPARE(RecorderProgram::read(out),
             (QStringList{QStringLiteral("fixed arg"), QStringLiteral("x"), number, shellText, description}));
    QVERIFY(f.shell.shellResult() > 0);
    const QString pid = QString::number(f.shell.shellResult());
    // The log shows the line as built, quotes unescaped.
    QCOMPARE(f.shellLines(),
             (QStringList{QStringLiteral("Shell: Creating ") + f.shell.command() + QStringLiteral(" ") + number
                              + QStringLiteral(" \"") + shellText + QStringLiteral("\" \"") + description
                              + QStringLiteral("\""),
                          QStringLiteral("Shell: Command result = PID ") + pid}));
    QCOMPARE(f.shell.resultText(), QStringLiteral("08:00:00 Shell command result = PID ") + pid);
    QVERIFY(f.errors.events.isEmpty());
    // The names are relative and the fixture's directory is the current one, so a file created by
    // mistake would turn up here.
    QVERIFY(!QFile::exists(f.record(QStringLiteral("pwned"))));
    QVERIFY(!QFile::exists(f.record(QStringLiteral("pwned2"))));
}

void TestShellCommand::testButtonRunsTheTestValues()
{
    ShellFixture f;
    const QString out = f.record(QStringLiteral("test"));
    f.shell.setCommand(f.recorder.command(out));
    f.shell.clickTestShell();
    // The test button goes the same way as a real notification, but with a built-in number and
    // built-in texts.
    QCOMPARE(RecorderProgram::read(out),
             (QStringList{QStringLiteral("123"), QStringLiteral("This is the shelltext"),
                          QStringLiteral("This is an internal test from ZENTHub using the shell command")}));
    QCOMPARE(f.shellLines().first(),
             QStringLiteral("Shell: Creating ") + f.shell.command()
                 + QStringLiteral(" 123 \"This is the shelltext\" \"This is an internal test from ZENTHub using "
                                  "the shell command\""));
}

void TestShellCommand::programThatCannotStart_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("missing") << QStringLiteral("/nonexistent/notify --now");
    QTest::newRow("not on the path") << QStringLiteral("no-such-notify-program");
    // The directory is known only once the fixture exists, so the row carries a marker that the
    // test replaces with the full file name.
    QTest::newRow("not executable") << QStringLiteral("<dir>/plain file");
    // Blanks are not the same as an empty command: this row must end in a failed start, while
    // emptyCommandStartsNothing expects no attempt.
    QTest::newRow("blanks only") << QStringLiteral("   ");
}

void TestShellCommand::programThatCannotStart()
{
    QFETCH(QString, command);
    ShellFixture f;
    // The file exists but gets no execute permission when created this way, so the start fails for
    // a different reason than a missing file.
    QFile plain(f.record(QStringLiteral("plain file")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The name contains a blank, so it is quoted to stay a single program name when the command is
    // split. The other rows lack the marker and pass unchanged.
    command.replace(QStringLiteral("<dir>/plain file"), QStringLiteral("\"") + plain.fileName() + QStringLiteral("\""));
    f.shell.setCommand(command);
    f.shell.runShellCommand(QStringLiteral("9"), QStringLiteral("t"), QStringLiteral("d"));

    QCOMPARE(f.shellLines(), (QStringList{QStringLiteral("Shell: Creating ") + command + QStringLiteral(" 9 \"t\" \"d\""),
                                          QStringLiteral("Shell: Command result = FAILED")}));
    QCOMPARE(f.shell.resultText(), QStringLiteral("08:00:00 Shell command result = FAILED"));
    QCOMPARE(f.shell.shellResult(), qint64(-1));
    // A failed start raises one event, number 400, with an empty source and some failure text. The
    // wording is left open because it depends on the reason.
    QCOMPARE(f.errors.events.size(), 1);
    QCOMPARE(f.errors.events[0].number, 400);
    QCOMPARE(f.errors.events[0].source, QString());
    QVERIFY(!f.errors.events[0].detail.isEmpty());
}

void TestShellCommand::emptyCommandStartsNothing()
{
    ShellFixture f;
    // Moves the clock from 08:00:00 to 08:01:05, so the result text shows that it carries the time
    // of the click.
    f.clock.advanceSeconds(65);
    f.shell.clickTestShell();
    QVERIFY(f.shellLines().isEmpty());
    // No command has been set, so the result reads PID -1 and not FAILED, and neither the shell
    // log nor the error events get an entry.
    QCOMPARE(f.shell.resultText(), QStringLiteral("08:01:05 Shell command result = PID -1"));
    QCOMPARE(f.shell.shellResult(), qint64(-1));
    QVERIFY(f.errors.events.isEmpty());
}

void TestShellCommand::editedTextIsUsedAndUpdateStoresIt()
{
    ShellFixture f;
    const QString out = f.record(QStringLiteral("stored"));
    const QString stored = f.recorder.command(out, QStringLiteral("stored"));
    // The stored text is read by initShell, not by the constructor, so it must be in place before
    // that call.
    f.config.setStartUp(QStringLiteral("NotifyShellCmd"), stored);
    f.shell.initShell();
    QCOMPARE(f.shell.command(), stored);
    QCOMPARE(f.shellLines(), QStringList{QStringLiteral("Shell: Command string is ") + stored});

    // Edited, not stored: the next run uses it, a restart has the stored text back.
    const QString edited = f.recorder.command(out, QStringLiteral("edited"));
    f.shell.setCommand(edited);
    f.shell.runShellCommand(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("b"));
    QCOMPARE(RecorderProgram::read(out).first(), QStringLiteral("edited"));
    {
        // A second object on the same configuration acts as a restart. It gets the stored text,
        // which shows that setCommand changed only the first object.
        ShellCommand restarted(f.clock, f.config, f.log, f.errors);
        restarted.initShell();
        QCOMPARE(restarted.command(), stored);
    }

    int refreshes = 0;
    connect(&f.shell, &ShellCommand::startUpKeysStored, this, [&refreshes] { ++refreshes; });
    // Taken before the click, so that the last check shows that the update request goes to the
    // System log and adds nothing to the shell log.
    const int shellLines = f.shellLines().size();
    f.shell.clickUpdateShell();
    QCOMPARE(f.log.lines, QStringList{QStringLiteral("System: Shell command update has been requested.")});
    QCOMPARE(f.config.getStartUp(false, QStringLiteral("NotifyShellCmd"), QString()), edited);
    QCOMPARE(f.shell.command(), edited);
    QCOMPARE(refreshes, 1);
    QCOMPARE(f.shellLines().size(), shellLines);
}

void TestShellCommand::hundredCommandsLeaveNoChild()
{
    ShellFixture f;
    // The starting point must be zero, or the same check at the end would say nothing about the
    // hundred commands.
    QCOMPARE(childProcesses(), 0);
    // The number and texts become extra arguments to sh, which ignores them and exits at once. Had
    // these been children that nobody waited for, they would stay as zombies and be counted.
    f.shell.setCommand(QStringLiteral("/bin/sh -c \"exit 0\""));
    for (int i = 0; i < 100; ++i) {
        f.shell.runShellCommand(QString::number(i), QStringLiteral("t"), QStringLiteral("d"));
        QVERIFY(f.shell.shellResult() > 0);
    }
    // The started commands were never our children: nothing to reap, no zombie.
    QCOMPARE(childProcesses(), 0);
    QVERIFY(f.errors.events.isEmpty());
}

void TestShellCommand::shellLogKeepsTheNewestThousand()
{
    ShellFixture f;
    for (int i = 1; i <= 1200; ++i) {
        f.shell.logShell(QStringLiteral("line %1").arg(i));
        if (i % 100 == 0)
            f.shell.flushShellLog();
    }
    // Reads the log directly because shellLines would turn the order round and cut off the stamps.
    // Of 1200 lines the newest 1000 remain, from 1200 at the top down to 201.
    const QStringList shown = f.shell.shellLog().lines();
    QCOMPARE(shown.size(), 1000);
    QCOMPARE(shown.first(), QStringLiteral("2024-05-06 08:00:00  line 1200"));
    QCOMPARE(shown.last(), QStringLiteral("2024-05-06 08:00:00  line 201"));
}

QTEST_GUILESS_MAIN(TestShellCommand)
#include "TestShellCommand.moc"
