/*
 * Runs a rule engine without files, sockets or a real store and keeps what it hands out for later
 * checks. The fixture fills the link tables, starts the engine and passes one RecordingRuleSinks
 * object for all five sink roles. A test sets the clock with at(), feeds records with accept(),
 * runs the rules with pass(), and then reads the recorded rows, lines and status. Some public
 * fields of the sinks also steer the engine, by refusing a send, throwing, or reporting the store
 * as disconnected.
 */
#pragma once

// A rule engine on its own: the manual clock, four server links and three
// outputs in plain tables, and sinks that record what the engine hands on.
// The notification texts are those of a new configuration file.

#include "base/Clock.h"
#include "base/ErrorSink.h"
#include "base/LinkStatusSink.h"
#include "links/OutputLinkTable.h"
#include "links/ServerLinkTable.h"
#include "operator/PairingGridModel.h"
#include "rules/RuleEngine.h"
#include "rules/RulesFixture.h"
#include "util/FlushTurn.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

// One object takes all the roles so that trace can show the order of events across them, such as a
// row, its commit and a Notify line.
class RecordingRuleSinks final : public RuleForward,
                                 public RuleStore,
                                 public RuleNotify,
                                 public RuleLog,
                                 public ErrorSink
{
public:
    struct Error
    {
        int number = 0;
        QString detail;
    };
    using Status = std::pair<QString, ColourCode>;

    RecordingRuleSinks()
    {
        // Numbers 3 and 6 have no row here, so notifyMessage returns nullopt for them.
        const std::pair<int, const char *> rows[] = { { 1, "No T packet received" },
            { 2, "No R packet received for a paired call" }, { 4, "No C packet received" },
            { 5, "No R packet received" }, { 7, "No R packet received for a paired call without T server" },
            { 8, "No C packet received for a paired call without T server" }, { 9, "No C or R packet received" } };
        for (const auto &[number, message] : rows)
            messages.insert(number, QString::fromLatin1(message));
    }

    bool sendDataOutputs(int output, const QByteArray &framed) override
    {
        if (throwOnSend)
            throw std::runtime_error("send broke");
        // The packet is recorded before the refusal is decided, so sent also holds packets that an
        // output refused. A send that throws leaves no entry.
        sent.append({ output, framed });
        return !refusing.contains(output);
    }

    qint32 packetCounter() const override { return counter; }
    void setPacketCounter(qint32 value) override { counter = value; }
    // The shown text changes only here. After setPacketCounter alone, packetIdText still returns
    // the earlier text, and before the first call it is empty.
    void showPacketCounter() override { shownCounter = QString::number(counter); }
    QString packetIdText() const override { return shownCounter; }
    // Only counts the calls; the packet counter is left as it is.
    void continuePacketID() override { ++idle; }
    bool isStoreConnected() const override { return connected; }
    void insertDataRecord(
        qint32 packetId, const QDateTime &sentTime, qint16 processCode, const QString &record) override
    {
        // An invalid time is stored as this fixed text, so a row without a sent time can be
        // compared like the others.
        const QString sent = sentTime.isValid() ? RulesFixture::text(sentTime) : QStringLiteral("1899-12-30 00:00:00");
        data.append({ QString::number(packetId), QString::number(processCode), sent });
        // The record text is kept apart from the row, at the same index as in data. The sorted
        // copy from storedPackets may have another order.
        records.append(record);
        trace.append(QStringLiteral("packet row ") + QString::number(packetId));
    }
    void insertNotificationRecord(qint32 packetId, const QString &site, const QString &notify) override
    {
        notifications.append({ QString::number(packetId), site, notify });
        trace.append(QStringLiteral("notification row ") + QString::number(packetId));
    }
    void beginBatch() override { ++batchDepth; }
    void commitBatch() override
    {
        // Batches may be nested, and only the outermost commit counts. After two beginBatch calls
        // the first commit lowers the depth to 1 and records nothing; the second reaches 0 and
        // adds one batch. Each commit must have its beginBatch.
        if (--batchDepth == 0) {
            ++batches;
            trace.append(QStringLiteral("commit"));
        }
    }
    // Only reports the waiting. The rows themselves are added to data and notifications at once,
    // even inside an open batch.
    bool rowsAwaitCommit() const override { return transactional && batchDepth > 0; }

    std::optional<QString> notifyMessage(int number) override
    {
        // Checked before the lookup, so a number can be made to throw whether or not it has a
        // message. The default 0 is not among the numbers filled in above.
        if (number == throwForNumber)
            throw std::runtime_error("Notifications row unreadable");
        if (!messages.contains(number))
            return std::nullopt;
        return messages.value(number);
    }

    void logSystem(const QString &message) override { system.append(message); }
    void logOutputs(const QString &message) override { outputs.append(message); }
    void logNotify(const QString &message) override
    {
        notify.append(message);
        trace.append(QStringLiteral("Notify line"));
    }
    void addFileLine(const QString &word, const QString &message) override
    {
        file.append({ word, message });
        trace.append(QStringLiteral("file ") + word);
    }
    void showLinkStatus(qint16 table, qint16 index, const QString &text, ColourCode colour) override
    {
        // A later status replaces the earlier one for the same table and index, so only the latest
        // can be read.
        status.insert({ table, index }, { text, colour });
    }

    // The first argument is dropped; tests find an error by its number and detail.
    void createError(const QString &, int number, const QString &detail) override { errors.append({ number, detail }); }

    // What was recorded, by PacketID where a row has one.
    static QList<QStringList> byPacketId(QList<QStringList> rows)
    {
        // Compares as numbers, because as text "10" would come before "9". The sort is stable, so
        // rows with the same PacketID keep the order in which they arrived. It works on a copy and
        // leaves the record unchanged.
        std::stable_sort(rows.begin(), rows.end(),
            [](const QStringList &a, const QStringList &b) { return a.at(0).toLongLong() < b.at(0).toLongLong(); });
        return rows;
    }

    QList<std::pair<int, QByteArray>> sent;
    QSet<int> refusing;
    bool throwOnSend = false;
    qint32 counter = 1;
    QString shownCounter;
    int idle = 0;
    bool connected = true;
    QList<QStringList> data;
    QStringList records;
    QList<QStringList> notifications;
    int batchDepth = 0;
    int batches = 0;
    // Set: the rows of a batch wait for its commit, as in a store's transaction.
    bool transactional = false;
    QHash<int, QString> messages;
    int throwForNumber = 0;
    QStringList system;
    QStringList outputs;
    QStringList notify;
    QList<std::pair<QString, QString>> file;
    QMap<std::pair<qint16, qint16>, Status> status;
    QList<Error> errors;
    // The store's rows and commits, the Notify lines and file lines, and what
    // a case adds, in the order they came.
    QStringList trace;
};

class RuleEngineFixture
{
public:
    using Link = RulesFixture::Link;
    static constexpr int FastNoPair1 = RulesFixture::FastNoPair1;
    static constexpr int SlowNoPair1 = RulesFixture::SlowNoPair1;
    static constexpr int NoPair2 = RulesFixture::NoPair2;

    // The tables, sinks and policy are not named in the initialiser list but are declared before
    // engine, so they exist when the engine receives references to them.
    explicit RuleEngineFixture(int noPairSlots = NoPairArray::DefaultSlots)
        : start(QDate(2024, 3, 1), QTime(10, 0, 0))
        , clock(start)
        , engine(std::make_unique<RuleEngine>(
              clock, serverLinks, outputLinks, RuleSinks { sinks, sinks, sinks, sinks, sinks }, policy))
    {
        // The count comes first so that at() has links to return. It must agree with the rows
        // below and with the bound of the loop.
        serverLinks.setServerCount(4);
        // The four servers differ in what the rules look at: two waiting times with storing on,
        // one server with storing off, and one with a negative NoPair1.
        const struct
        {
            const char *description;
            const char *store;
            int noPair1;
        } servers[] = { { "A Fast", "Y", FastNoPair1 }, { "B Slow", "Y", SlowNoPair1 },
            { "C NoStore", "N", FastNoPair1 }, { "D Negative", "Y", -5 } };
        for (int i = 0; i < 4; ++i) {
            ServerLink &link = serverLinks.at(i);
            link.Description = QString::fromLatin1(servers[i].description);
            link.Store = QString::fromLatin1(servers[i].store);
            link.NoPair1 = servers[i].noPair1;
        }
        outputLinks.setOutputCount(3);
        const struct
        {
            const char *description;
            bool active;
        } outputs[] = { { "Out A", true }, { "Out B", false }, { "Out C", true } };
        for (int i = 0; i < 3; ++i) {
            OutputLink &output = outputLinks.at(i);
            output.Description = QString::fromLatin1(outputs[i].description);
            output.Active = outputs[i].active;
        }
        // Called once the tables are filled. The grid was made with the engine's array before this
        // call, so it is laid out only afterwards, when the number of slots has been given.
        engine->initRules(noPairSlots, NoPair2);
        // As the hub wires its pairing grid.
        QObject::connect(engine.get(), &RuleEngine::pairingChanged, &grid, &PairingGridModel::refresh);
        grid.layout();
    }

    bool isValid() const { return true; }

    static QString record(const QString &flags, const QString &job, const QString &tail = QStringLiteral("tail"))
    {
        return RulesFixture::record(flags, job, tail);
    }
    // Counts from the start time and not from the previous call: at(5) followed by at(7) gives
    // 10:00:07.
    void at(int seconds) { clock.set(start.addSecs(seconds)); }
    QDateTime time(int seconds) const { return start.addSecs(seconds); }
    static QString text(const QDateTime &t) { return RulesFixture::text(t); }

    qint32 accept(Link link, const QString &flags, const QString &job)
    {
        // Read before the record is handed over, because the engine can move the counter on
        // through setPacketCounter. The value returned is thus the PacketID that the record was
        // due to get.
        const qint32 id = sinks.counter;
        engine->acceptRecord(link, record(flags, job));
        flushTurn();
        return id;
    }
    // Runs the rules once at the clock's present time, so at() has to be called first when waiting
    // times are to run out.
    void pass()
    {
        engine->processRules();
        flushTurn();
    }

    int waiting() const { return engine->noPairArray().waiting(); }
    // Searches only the slots in use and returns null when the packet is not waiting. The pointer
    // leads into the engine's own array, so read it before the next accept() or pass().
    const NoPairEntry *packet(qint32 id) const
    {
        const NoPairArray &array = engine->noPairArray();
        for (int s = array.nextInUse(0); s >= 0; s = array.nextInUse(s + 1))
            if (array[s].PacketID == id)
                return &array[s];
        return nullptr;
    }

    QList<QStringList> storedPackets() const { return RecordingRuleSinks::byPacketId(sinks.data); }
    QList<QStringList> storedNotifications() const { return RecordingRuleSinks::byPacketId(sinks.notifications); }
    QStringList outputsLines() const { return sinks.outputs; }
    QStringList systemLines() const { return sinks.system; }
    QStringList notifyLines() const { return sinks.notify; }
    QStringList fileLines(const QString &word) const
    {
        QStringList found;
        for (const auto &[w, line] : sinks.file)
            if (w == word)
                found.append(line);
        return found;
    }
    // The details of the error events of that number, as raised.
    QStringList errorDetails(int number) const
    {
        QStringList details;
        for (const RecordingRuleSinks::Error &error : sinks.errors)
            if (error.number == number)
                details.append(error.detail);
        return details;
    }
    RecordingRuleSinks::Status outputStatus(int output) const
    {
        // Gives an empty text and a default colour when no status was shown for that output.
        return sinks.status.value({ qint16(LinkStatusSink::Outputs), qint16(output) });
    }
    RecordingRuleSinks::Status serverStatus(int link) const
    {
        return sinks.status.value({ qint16(LinkStatusSink::Servers), qint16(link) });
    }

    // The order of these members is part of the set-up: engine comes after all it refers to, and
    // grid after engine, whose array it is built on.
    QDateTime start;
    ManualClock clock;
    ServerLinkTable serverLinks;
    OutputLinkTable outputLinks;
    RecordingRuleSinks sinks;
    RecordingPolicy policy;
    std::unique_ptr<RuleEngine> engine;
    PairingGridModel grid { engine->noPairArray(), sinks };
    PairingGridModel &pairingGrid() { return grid; }
    // A second name for the list inside sinks, not a copy, so clearing it here also clears the
    // record there.
    QList<std::pair<int, QByteArray>> &sent = sinks.sent;
    QSet<int> &refusing = sinks.refusing;
};
