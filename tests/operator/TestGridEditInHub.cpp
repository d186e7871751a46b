// Whole hub: its system tick commits a grid edit whose period has passed.

#include "app/Hub.h"
#include "base/Clock.h"
#include "base/OperatorInterface.h"
#include "config/ConfigFileCreator.h"
#include "operator/GridEditing.h"
#include "operator/TableGridEdit.h"
#include "util/ConfigFixture.h"

#include <QTest>

#include <memory>

class TestGridEditInHub : public QObject
{
    Q_OBJECT

private slots:
    void systemTickCommitsTheOutputsEdit();
};

void TestGridEditInHub::systemTickCommitsTheOutputsEdit()
{
    ConfigFixture files;
    ManualClock clock(QDateTime(QDate(2024, 12, 17), QTime(10, 0, 0)));
    HeadlessOperator operatorInterface;
    operatorInterface.setQuiet(true);
    QString error;
    QVERIFY2(ConfigFileCreator::create(files.path(ConfigDatabase::fileName()), &error), qPrintable(error));
    QVERIFY(
        files.exec(QStringLiteral("INSERT INTO HubOutput (Description, Active, Port) VALUES ('CAD A', 'N', '5001')"),
            {}, ConfigDatabase::fileName()));
    Hub hub(clock, operatorInterface, files.directory());
    QVERIFY(hub.startUp());
    TableGridEdit &outputs = hub.parts().gridEditing.outputs();
    outputs.clickEdit();
    QVERIFY(outputs.isEditMode());
    // 29 seconds after the edit began: still open; 31: committed by the tick.
    clock.advanceSeconds(29);
    hub.parts().timers.systemTick();
    QVERIFY(outputs.isEditMode());
    clock.advanceSeconds(2);
    hub.parts().timers.systemTick();
    QVERIFY(!outputs.isEditMode());
    hub.shutDown();
}

QTEST_GUILESS_MAIN(TestGridEditInHub)
#include "TestGridEditInHub.moc"
