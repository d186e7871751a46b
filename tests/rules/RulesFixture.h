#pragma once

// The rule engine over the subsystems it hands its work to, built as start-up
// builds them: a real configuration file (four server links, three outputs),
// its log channels and error events, the link status grids, and a real SQLite
// or PostgreSQL store where a case asks for one. No hub and no timer runs. The
// sends to the outputs are recorded at the one seam the engine has towards the
// output sockets; the notification policies are a recording stand-in at their
// interface.

#include "app/HubRuleSinks.h"
#include "base/Clock.h"
#include "base/HubTicks.h"
#include "base/OperatorInterface.h"
#include "config/ConfigDatabase.h"
#include "config/ConfigFileCreator.h"
#include "config/ConfigRecordsets.h"
#include "config/GridLayouts.h"
#include "links/LinkCounts.h"
#include "links/OutputLinkTable.h"
#include "links/ServerLinkTable.h"
#include "log/LogChannels.h"
#include "notify/ErrorEvents.h"
#include "operator/LinkStatusDisplay.h"
#include "operator/PairingGridModel.h"
#include "rules/RuleEngine.h"
#include "rules/RuleNotificationPolicy.h"
#include "store/SqlStore.h"
#include "store/StoreFixture.h"
#include "store/StoredPackets.h"
#include "util/ConfigFixture.h"
#include "util/FlushTurn.h"

#include <QFile>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class RecordingPolicy final : public RuleNotificationPolicy
{
public:
    struct Call
    {
        // Stays 0 for e-mail calls, whose interface carries no notification number.
        int number = 0;
        qint32 packetId = 0;
        QString jobRef;
        qint16 code = 0;
        QString subject;
        QString body;
    };

    void shellNotify(const NoPairEntry &packet, int number) override
    {
        shell.append({ number, packet.PacketID, packet.JobRef, packet.ProcessCode, {}, {} });
        if (onCall)
            onCall(QStringLiteral("shell ") + QString::number(packet.PacketID));
        if (packet.JobRef == throwForJob)
            throw std::runtime_error("shell policy broke");
    }
    void emailNotify(const NoPairEntry &packet, const QString &subject, const QString &body) override
    {
        email.append({ 0, packet.PacketID, packet.JobRef, packet.ProcessCode, subject, body });
        if (onCall)
            onCall(QStringLiteral("email ") + QString::number(packet.PacketID));
    }

    QList<int> numbers() const
    {
        QList<int> list;
        for (const Call &call : shell)
            list.append(call.number);
        return list;
    }

    QList<Call> shell;
    QList<Call> email;
    QString throwForJob;
    // Told of each call ("shell N", "email N") as it comes.
    std::function<void(const QString &)> onCall;
};

// The sends to the outputs, recorded; a port in refusing takes nothing.
struct RecordingForward final : public RuleForward
{
    bool sendDataOutputs(int output, const QByteArray &framed) override
    {
        // Throws before anything is appended, so a throwing send leaves sent empty, whereas a
        // refused one is recorded and then answered with false.
        if (throwOnSend)
            throw std::runtime_error("send broke");
        sent.append({ output, framed });
        return !refusing.contains(output);
    }

    QList<std::pair<int, QByteArray>> sent;
    QSet<int> refusing;
    bool throwOnSend = false;
};

struct StoreSetup
{
    // SqliteMissing writes the same keys as Sqlite but creates no tables, which gives a hub that
    // is told to use a store it cannot open yet. A default StoreSetup means Sqlite.
    enum Kind { None, Sqlite, SqliteMissing, PostgreSql } kind = Sqlite;
    QString pgHost;
    QString pgDatabase;
};

// The subsystems the rule engine works through, wherever they were built.
struct RuleParts
{
    ConfigDatabase &config;
    LogChannels &logs;
    ErrorEvents &errors;
    SqlStore &sqlStore;
    StoredPackets &storedPackets;
    LinkStatusDisplay &linkStatus;
    ServerLinkTable &serverLinks;
    OutputLinkTable &outputLinks;
};

// The configuration file and store of the rules tests, and a rule engine wired
// to the parts a fixture built over them.
class RulesFixtureBase
{
public:
    // Server link indexes: the rows in Description order.
    enum Link { Fast = 0, Slow = 1, NoStore = 2, Negative = 3 };
    // The three times are ordered 2 < 10 < 100 on purpose. A packet taken in at 0 s on Fast passes
    // NoPair1 at 3 s and NoPair2 at 11 s; on Slow it reaches NoPair2 at 11 s with its NoPair1 time
    // still far off.
    static constexpr int FastNoPair1 = 2;
    static constexpr int SlowNoPair1 = 100;
    static constexpr int NoPair2 = 10;

    RulesFixtureBase(const RulesFixtureBase &) = delete;
    RulesFixtureBase &operator=(const RulesFixtureBase &) = delete;

    bool isValid() const { return m_valid; }

    // Puts the flags in field 5 and the job in field 8, counted from 0. For "CYY" and "J1" the
    // result is f0|f1|f2|f3|f4|CYY|f6|f7|J1|tail.
    static QString record(const QString &flags, const QString &job, const QString &tail = QStringLiteral("tail"))
    {
        return QStringLiteral("f0|f1|f2|f3|f4|") + flags + QStringLiteral("|f6|f7|") + job + QStringLiteral("|") + tail;
    }

    // Seconds after the start.
    void at(int seconds) { clock.set(start.addSecs(seconds)); }
    QDateTime time(int seconds) const { return start.addSecs(seconds); }
    static QString text(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

    // The parts the engine works through.
    const RuleParts &parts() const { return *m_parts; }

    // The PacketID the record was given.
    qint32 accept(Link link, const QString &flags, const QString &job)
    {
        const qint32 id = parts().storedPackets.packetCounter();
        engine->acceptRecord(link, record(flags, job));
        flushTurn();
        return id;
    }
    // A pass as the rules tick runs it, in a loop turn of its own.
    void pass()
    {
        engine->processRules();
        flushTurn();
    }

    // Counts the slots themselves instead of asking the array for its own count, so it does not
    // depend on that bookkeeping. size() is one more than slotCount(), and the extra slot stays
    // free and adds nothing.
    int waiting() const
    {
        int n = 0;
        for (int s = 0; s < engine->noPairArray().size(); ++s)
            n += engine->noPairArray()[s].InUse ? 1 : 0;
        return n;
    }
    // The waiting packet of that number; null when none waits.
    const NoPairEntry *packet(qint32 id) const
    {
        // The pointer leads into the array itself. It says nothing about the packet once a pass
        // has freed the slot, so tests fetch it again after each pass.
        for (int s = 0; s < engine->noPairArray().slotCount(); ++s)
            if (engine->noPairArray()[s].InUse && engine->noPairArray()[s].PacketID == id)
                return &engine->noPairArray()[s];
        return nullptr;
    }

    void setKey(const QString &key, const QString &value)
    {
        // Removing the old row first keeps one row per key, whether or not the created file
        // already had one. After an earlier failure the insert is skipped and m_valid stays false.
        files.exec(QStringLiteral("DELETE FROM StartUp WHERE Key_Description = ?"), { key });
        m_valid = m_valid
            && files.exec(
                QStringLiteral("INSERT INTO StartUp (Key_Description, Key_Data) VALUES (?, ?)"), { key, value });
    }

    QString storePath() const { return files.path(QStringLiteral("store.db")); }
    // Opens a connection of its own on each call, so the tests see what is really in the store and
    // not what the hub holds in memory.
    std::unique_ptr<StoreProbe> probe() const
    {
        if (m_store.kind == StoreSetup::PostgreSql)
            return std::make_unique<StoreProbe>(SqlEngine::PostgreSql, m_store.pgHost, m_store.pgDatabase);
        return std::make_unique<StoreProbe>(SqlEngine::Sqlite, storePath(), QString());
    }
    // PacketID, ProcessCode and SentTime of every stored packet, by PacketID.
    QList<QStringList> storedPackets() const
    {
        return probe()->rows(
            QStringLiteral("SELECT PacketID, ProcessCode, SentTime FROM ZENT000Data ORDER BY PacketID"));
    }
    QList<QStringList> storedNotifications() const
    {
        return probe()->rows(QStringLiteral("SELECT PacketID, Site, Notify FROM ZENTNotifications ORDER BY PacketID"));
    }

    // The channel's lines, oldest first, without their time prefix.
    static QStringList messages(const LogChannel &channel, int prefixLength)
    {
        flushTurn();
        QStringList list;
        const QStringList lines = channel.lines();
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            list.append(it->mid(prefixLength));
        return list;
    }
    QStringList outputsLines() const { return messages(parts().logs.outputs(), 10); }
    QStringList systemLines() const { return messages(parts().logs.system(), 10); }
    QStringList notifyLines() const { return messages(parts().logs.notify(), 21); }
    // The log file's lines after its header, without the date and time.
    QStringList fileLines(const QString &word) const
    {
        flushTurn();
        QFile file(parts().logs.logFile().fileFullPath());
        QStringList found;
        if (!file.open(QIODevice::ReadOnly))
            return found;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"))) {
            const QStringList parts = line.split(QLatin1Char('\t'));
            if (parts.size() > 2 && parts.at(1) == word)
                found.append(parts.mid(2).join(QLatin1Char('\t')));
        }
        return found;
    }

    ConfigFixture files;
    QDateTime start;
    ManualClock clock;
    HeadlessOperator operatorInterface;
    HubTicks ticks;
    RecordingForward forward;
    // Aliases into forward, so that assigning to f.refusing or f.throwOnSend changes what the
    // engine's sends meet.
    QList<std::pair<int, QByteArray>> &sent = forward.sent;
    QSet<int> &refusing = forward.refusing;
    bool &throwOnSend = forward.throwOnSend;
    std::unique_ptr<HubRuleSinks> sinks;
    std::unique_ptr<RuleEngine> engine;
    std::unique_ptr<PairingGridModel> grid;
    PairingGridModel &pairingGrid() { return *grid; }
    RecordingPolicy policy;

protected:
    // The configuration file: the links' rows, NoPair2, the store and the keys.
    explicit RulesFixtureBase(StoreSetup store, const QList<std::pair<QString, QString>> &keys)
        : start(QDate(2024, 3, 1), QTime(10, 0, 0))
        , clock(start)
        , m_store(store)
    {
        operatorInterface.setQuiet(true);
        QString error;
        m_valid = ConfigFileCreator::create(files.path(), &error);
        m_valid = m_valid && addRows();
        setKey(QStringLiteral("NoPair2"), QString::number(NoPair2));
        setKey(QStringLiteral("OutputBindAddress"), QStringLiteral("127.0.0.1"));
        m_valid = m_valid && setUpStore();
        for (const auto &[key, value] : keys)
            setKey(key, value);
    }
    ~RulesFixtureBase() = default;

    // Parts that have been started, their links filled as the link loaders
    // fill them from the rows.
    void useParts(const RuleParts &parts)
    {
        m_parts.emplace(parts);
        const struct
        {
            const char *description;
            const char *store;
            int noPair1;
        } servers[] = { { "A Fast", "Y", FastNoPair1 }, { "B Slow", "Y", SlowNoPair1 },
            { "C NoStore", "N", FastNoPair1 }, { "D Negative", "Y", -5 } };
        for (int i = 0; i < 4; ++i) {
            ServerLink &link = parts.serverLinks.at(i);
            link.Description = QString::fromLatin1(servers[i].description);
            link.Store = QString::fromLatin1(servers[i].store);
            link.NoPair1 = servers[i].noPair1;
        }
        const struct
        {
            const char *description;
            bool active;
        } outputs[] = { { "Out A", true }, { "Out B", false }, { "Out C", true } };
        for (int i = 0; i < 3; ++i) {
            OutputLink &output = parts.outputLinks.at(i);
            output.Description = QString::fromLatin1(outputs[i].description);
            output.Active = outputs[i].active;
            output.Port = QString::number(9001 + i);
        }
    }
    // The engine over the parts.
    void wire()
    {
        const RuleParts &parts = *m_parts;
        sinks = std::make_unique<HubRuleSinks>(parts.storedPackets, parts.config, parts.logs, parts.linkStatus);
        engine = std::make_unique<RuleEngine>(
            clock, parts.serverLinks, parts.outputLinks, sinks->sinks(forward, parts.errors), policy);
        // As the hub fills its own rules tick.
        ticks.rules.fill(0, [this] { engine->rulesTick(); });
        engine->initRules(parts.config);
        // As the hub wires its own engine's grid.
        grid = std::make_unique<PairingGridModel>(engine->noPairArray(), *sinks);
        QObject::connect(engine.get(), &RuleEngine::pairingChanged, grid.get(), &PairingGridModel::refresh);
        QObject::connect(&parts.storedPackets, &StoredPackets::packetIdTextChanged, grid.get(),
            &PairingGridModel::txbPacketIDChanged);
        grid->layout();
    }
    // Before the parts go.
    void unwire()
    {
        grid.reset();
        engine.reset();
        sinks.reset();
    }

    bool m_valid = false;

private:
    bool addRows()
    {
        bool ok = true;
        // Deliberately not in Description order, so a link's index differs from its insertion
        // order. Rows go in inactive; the constructor sets the wanted state later.
        for (const char *name : { "D Negative", "B Slow", "A Fast", "C NoStore" })
            ok = ok
                && files.exec(QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port, Store, "
                                             "NoPair1) VALUES (?, 'N', '127.0.0.1', '1', 'Y', 5)"),
                    { QString::fromLatin1(name) });
        for (const char *name : { "Out A", "Out B", "Out C" })
            ok = ok
                && files.exec(QStringLiteral("INSERT INTO HubOutput (Description, Active, Port) VALUES (?, 'N', '1')"),
                    { QString::fromLatin1(name) });
        return ok;
    }

    bool setUpStore()
    {
        switch (m_store.kind) {
        case StoreSetup::None:
            return true;
        case StoreSetup::SqliteMissing:
            setKey(QStringLiteral("SQLDriver"), QStringLiteral("SQLite"));
            setKey(QStringLiteral("SQLServerLoc"), storePath());
            setKey(QStringLiteral("SQLEnabled"), QStringLiteral("True"));
            return true;
        case StoreSetup::Sqlite:
            // The tables are created before the hub starts, so that it finds a complete store when
            // it connects.
            for (const QString &statement : ddlStatements(QStringLiteral("sqlite.sql")))
                if (!files.exec(statement, {}, QStringLiteral("store.db")))
                    return false;
            setKey(QStringLiteral("SQLDriver"), QStringLiteral("SQLite"));
            setKey(QStringLiteral("SQLServerLoc"), storePath());
            setKey(QStringLiteral("SQLEnabled"), QStringLiteral("True"));
            return true;
        case StoreSetup::PostgreSql: {
            StoreProbe pg(SqlEngine::PostgreSql, m_store.pgHost, m_store.pgDatabase);
            // The database is on a server and can still hold tables from an earlier case. Without
            // the drops, creating them again could fail and old rows would be counted.
            pg.exec(QStringLiteral("DROP TABLE IF EXISTS ZENT000Data"));
            pg.exec(QStringLiteral("DROP TABLE IF EXISTS ZENTNotifications"));
            if (!pg.execAll(ddlStatements(QStringLiteral("postgresql.sql"))))
                return false;
            setKey(QStringLiteral("SQLDriver"), QStringLiteral("PostgreSQL"));
            setKey(QStringLiteral("SQLServerLoc"), m_store.pgHost);
            setKey(QStringLiteral("SQLCatalog"), m_store.pgDatabase);
            setKey(QStringLiteral("SQLEnabled"), QStringLiteral("True"));
            return true;
        }
        }
        // Reached only with a value outside the enum, since each case returns.
        return false;
    }

    StoreSetup m_store;
    std::optional<RuleParts> m_parts;
};

// The rule engine's collaborators built from their constructors over the
// file, and started in the order of the hub's start-up stages.
class RulesFixture final : public RulesFixtureBase
{
public:
    explicit RulesFixture(StoreSetup store = {}, const QList<std::pair<QString, QString>> &keys = {})
        : RulesFixtureBase(store, keys)
    {
        // The log file in the test's directory (the hub's ".\" is its working directory).
        setKey(QStringLiteral("LogsDIR"), files.directory());
        if (!m_valid)
            return;
        config = std::make_unique<ConfigDatabase>(files.directory());
        logs = std::make_unique<LogChannels>(clock, *config);
        errors = std::make_unique<ErrorEvents>(clock, *config, *logs);
        layouts = std::make_unique<GridLayouts>(*config);
        recordsets = std::make_unique<ConfigRecordsets>(*config, *errors, *layouts);
        countLinksFrom(*recordsets, serverLinks, outputLinks);
        linkStatus = std::make_unique<LinkStatusDisplay>(
            clock, *recordsets, serverLinks, outputLinks, *layouts, operatorInterface);
        sqlStore = std::make_unique<SqlStore>(clock, *config, *errors, *logs, operatorInterface);
        packets = std::make_unique<StoredPackets>(*sqlStore, clock, *errors, *logs);
        config->setReporters(errors.get(), logs.get());
        m_valid = config->openConfigDatabase() == ConfigState::Open;
        if (!m_valid)
            return;
        errors->setStartupInProgress(true);
        logs->initLogs();
        errors->loadErrorParameters();
        recordsets->loadConfigRecordsets();
        linkStatus->layoutOutputStatusGrid();
        linkStatus->layoutServerStatusGrid();
        sqlStore->loadSQLSettings();
        sqlStore->openSQL();
        packets->initPacketID();
        errors->setStartupInProgress(false);
        useParts({ *config, *logs, *errors, *sqlStore, *packets, *linkStatus, serverLinks, outputLinks });
        wire();
    }

    ~RulesFixture()
    {
        unwire();
        packets.reset();
        sqlStore.reset();
        if (config)
            config->closeConfigDatabase();
    }

    ServerLinkTable serverLinks;
    OutputLinkTable outputLinks;
    std::unique_ptr<ConfigDatabase> config;
    std::unique_ptr<LogChannels> logs;
    std::unique_ptr<ErrorEvents> errors;
    std::unique_ptr<GridLayouts> layouts;
    std::unique_ptr<ConfigRecordsets> recordsets;
    std::unique_ptr<LinkStatusDisplay> linkStatus;
    std::unique_ptr<SqlStore> sqlStore;
    std::unique_ptr<StoredPackets> packets;
};
