#pragma once

// The output links over a real configuration file made as --init-config makes
// it, with HubOutput rows of the test's own, on a manual clock. Error events
// and the Outputs lines are recorded; clients are real sockets on loopback.

#include "base/Clock.h"
#include "base/HubTicks.h"
#include "base/OperatorInterface.h"
#include "config/ConfigDatabase.h"
#include "config/ConfigFileCreator.h"
#include "config/ConfigRecordsets.h"
#include "config/GridLayouts.h"
#include "links/LinkCounts.h"
#include "links/OutputLinkTable.h"
#include "links/OutputLinks.h"
#include "links/ServerLinkTable.h"
#include "log/LogChannels.h"
#include "operator/LinkStatusDisplay.h"
#include "util/ConfigFixture.h"
#include "util/ConfigRecorder.h"
#include "util/FreePorts.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <memory>

struct OutputRow
{
    QString description;
    QString active;
    QString port;
};

class OutputFixture
{
public:
    static constexpr int Timeout = 5000;

    explicit OutputFixture(const QList<OutputRow> &rows, const QString &bindAddress = QStringLiteral("127.0.0.1"))
        : clock(QDateTime(QDate(2024, 6, 3), QTime(8, 0, 0)))
    {
        operatorInterface.setQuiet(true);
        QString error;
        if (!ConfigFileCreator::create(file.path(), &error))
            qFatal("cannot create the configuration file: %s", qPrintable(error));
        for (const OutputRow &row : rows)
            addRow(row);
        setBindAddress(bindAddress);
        config = std::make_unique<ConfigDatabase>(file.directory());
        if (config->openConfigDatabase() != ConfigState::Open)
            qFatal("the configuration file did not open");
        logs = std::make_unique<LogChannels>(clock, *config);
        layouts = std::make_unique<GridLayouts>(*config);
        recordsets = std::make_unique<ConfigRecordsets>(*config, errors, *layouts);
        countLinksFrom(*recordsets, serverLinks, outputLinks);
        status = std::make_unique<LinkStatusDisplay>(
            clock, *recordsets, serverLinks, outputLinks, *layouts, operatorInterface);
        links = std::make_unique<OutputLinks>(clock, *config, *recordsets, outputLinks, *logs, *status, errors);
        ticks.system.fill(SystemStep::UpdateOutputClients, [this] { links->updateOutputClients(); });
        QObject::connect(&logs->outputs(), &LogChannel::lineQueued, &logs->outputs(),
            [this](const QString &line) { lines.append(line); });

        // The start-up sequence.
        recordsets->loadConfigRecordsets();
        status->layoutOutputStatusGrid();
        links->loadOutputClients();
        links->checkOuputsPostUpdate();
    }

    void addRow(const OutputRow &row)
    {
        if (!file.exec(QStringLiteral("INSERT INTO HubOutput (Description, Active, Port) VALUES (?, ?, ?)"),
                { row.description, row.active, row.port }))
            qFatal("row not added: %s", qPrintable(file.lastError()));
    }
    void setColumn(const QString &description, const QString &column, const QString &value)
    {
        if (!file.exec(QStringLiteral("UPDATE HubOutput SET ") + column + QStringLiteral(" = ? WHERE Description = ?"),
                { value, description }))
            qFatal("row not changed: %s", qPrintable(file.lastError()));
    }
    void removeRow(const QString &description)
    {
        if (!file.exec(QStringLiteral("DELETE FROM HubOutput WHERE Description = ?"), { description }))
            qFatal("row not removed: %s", qPrintable(file.lastError()));
    }
    void setBindAddress(const QString &address)
    {
        file.exec(QStringLiteral("DELETE FROM StartUp WHERE Key_Description = ?"), { OutputLinks::bindAddressKey() });
        if (!file.exec(QStringLiteral("INSERT INTO StartUp (Key_Description, Key_Data) VALUES (?, ?)"),
                { OutputLinks::bindAddressKey(), address }))
            qFatal("bind address not set: %s", qPrintable(file.lastError()));
    }

    // The commit sequence of the outputs grid, after the rows were changed in the file.
    void commit()
    {
        recordsets->openOutputsRecordset(LockMode::ReadOnly);
        status->layoutOutputStatusGrid();
        links->loadOutputClients();
        links->requestUpdateOutputClients();
        links->checkOuputsPostUpdate();
    }

    // One system tick, each step in its own guard as the system timer runs it.
    void pass() { ticks.system.run(errors, 902); }
    // One second of clock: the heartbeat tick, then the system tick.
    void second()
    {
        clock.advanceSeconds(1);
        links->checkWDog();
        pass();
    }

    // Lets socket events run: what a peer wrote on loopback is readable at once,
    // its notifier and the queued event each take a turn.
    static void settle()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    HubSocket &socket(int index) { return links->sockets().at(index); }
    OutputLink &link(int index) { return outputLinks.at(index); }
    QString statusText(int index) { return status->outputStatus().text(index + 1, 2); }
    bool hasLine(const QString &text) const
    {
        for (const QString &line : lines) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    QList<int> numbers() const { return errors.numbers(); }

    // A client of the port; null when it did not connect.
    std::unique_ptr<QTcpSocket> connectClient(quint16 port, const QString &host = QStringLiteral("127.0.0.1"))
    {
        auto client = std::make_unique<QTcpSocket>();
        client->connectToHost(host, port);
        if (!client->waitForConnected(Timeout))
            return nullptr;
        return client;
    }

    // A client that the port at index has accepted, after the pass that sees it
    // connected; null when it did not get that far.
    std::unique_ptr<QTcpSocket> acceptedClient(int index, quint16 port)
    {
        auto client = connectClient(port);
        if (!client
            || !QTest::qWaitFor([&] { return socket(index).state() == HubSocket::SocketState::Connected; }, Timeout))
            return nullptr;
        pass();
        return client;
    }

    ConfigFixture file;
    ManualClock clock;
    HeadlessOperator operatorInterface;
    ConfigRecorder errors;
    ServerLinkTable serverLinks;
    OutputLinkTable outputLinks;
    HubTicks ticks;
    std::unique_ptr<ConfigDatabase> config;
    std::unique_ptr<LogChannels> logs;
    std::unique_ptr<GridLayouts> layouts;
    std::unique_ptr<ConfigRecordsets> recordsets;
    std::unique_ptr<LinkStatusDisplay> status;
    std::unique_ptr<OutputLinks> links;
    QStringList lines;
};
