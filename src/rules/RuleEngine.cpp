#include "rules/RuleEngine.h"

#include "base/Clock.h"
#include "base/ErrorNumbers.h"
#include "base/ErrorSink.h"
#include "base/Guard.h"
#include "base/LinkStatusSink.h"
#include "base/ProcessCodes.h"
#include "base/ReReadNumber.h"
#include "base/ReReadReport.h"
#include "config/ConfigDatabase.h"
#include "links/OutputLinkTable.h"
#include "links/ServerLinkTable.h"
#include "links/Wire.h"
#include "rules/NoPair2Outcomes.h"
#include "rules/RecordFields.h"

#include <QStringBuilder>
#include <algorithm>

#include <limits>
#include <utility>

namespace {

constexpr QStringView Y = u"Y";
// As the next due time this means nothing waits, since no clock reading is past it.
constexpr qint64 Never = std::numeric_limits<qint64>::max();
// Slots passed over between two looks at a slice's budget.
constexpr int VisitsPerLook = 256;

// The match is exact and respects case: a "y" or an empty flag is not "Y" and counts as No in the
// outcome table.
bool is(const QString &text, QStringView value)
{
    return QStringView(text) == value;
}

// Character i of a text as the letter it is; None past the end.
template <typename Letter> Letter letterAt(QStringView text, qsizetype i)
{
    return i < text.size() ? static_cast<Letter>(text.at(i).unicode()) : Letter::None;
}

// The rows of one slice in one store batch, committed when the slice returns.
class StoreBatch
{
public:
    explicit StoreBatch(RuleStore &store)
        : m_store(store)
    {
        m_store.beginBatch();
    }
    // Runs also when the slice is left by an exception, so the batch never stays open past its
    // slice.
    ~StoreBatch() { m_store.commitBatch(); }
    StoreBatch(const StoreBatch &) = delete;
    StoreBatch &operator=(const StoreBatch &) = delete;

private:
    RuleStore &m_store;
};

// Raises the failures of one packet's stages with the packet named in the
// detail, so the System line tells which packet failed.
class PacketErrors final : public ErrorSink
{
public:
    // The number and job are copied because a stage can clear the slot, and with it these fields,
    // before a later step of the same stage fails.
    PacketErrors(ErrorSink &errors, int slot, const NoPairEntry &e)
        : m_errors(errors)
        , m_slot(slot)
        , m_packetId(e.PacketID)
        , m_jobRef(e.JobRef)
    {
    }

    // What goes before the failure's text.
    static QString named(int slot, qint32 packetId, const QString &jobRef)
    {
        return QStringLiteral("Packet ") + QString::number(packetId) + QStringLiteral(" (slot ")
            + QString::number(slot) + QStringLiteral(", job ") + jobRef + QStringLiteral("): ");
    }

    void createError(const QString &source, int number, const QString &detail) override
    {
        m_errors.createError(source, number, named(m_slot, m_packetId, m_jobRef) + detail);
    }

private:
    ErrorSink &m_errors;
    int m_slot;
    qint32 m_packetId;
    QString m_jobRef;
};

}

RuleEngine::RuleEngine(const Clock &clock, const ServerLinkTable &serverLinks, OutputLinkTable &outputLinks,
    const RuleSinks &sinks, RuleNotificationPolicy &notifications, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_serverLinks(serverLinks)
    , m_outputLinks(outputLinks)
    , m_forward(sinks.forward)
    , m_packets(sinks.store)
    , m_errors(sinks.errors)
    , m_logs(sinks.log, sinks.errors, ErrorNumber::RulePass)
    , m_notifications(sinks.notify, sinks.store, m_logs, notifications)
{
    m_continue.setSingleShot(true);
    m_continue.setInterval(0);
    connect(&m_continue, &QTimer::timeout, this, [this] {
        guarded(m_errors, ErrorNumber::RulePass, QString(), [this] {
            if (!m_pass.open)
                return;
            runSlice(true);
            if (m_pass.open)
                m_continue.start();
        });
    });
}

int RuleEngine::readNoPairSlots(ConfigDatabase &config)
{
    return config.getStartUpLong(
        QStringLiteral("NoPairSlots"), NoPairArray::DefaultSlots, NoPairArray::MinSlots, NoPairArray::MaxSlots);
}

void RuleEngine::initRules(ConfigDatabase &config)
{
    const int slotCount = readNoPairSlots(config);
    initRules(slotCount, config.getStartUpSeconds(QStringLiteral("NoPair2"), DefaultNoPair2));
}

void RuleEngine::initRules(int noPairSlots, qint32 noPair2Seconds)
{
    m_continue.stop();
    m_pass = {};
    m_nextDue = Never;
    m_lastPassFailed = false;
    m_array.resize(noPairSlots);
    m_noPairSlotsRead = m_array.slotCount();
    m_noPair2 = noPair2Seconds;
}

void RuleEngine::setNoPair2Seconds(qint32 seconds)
{
    // Reaches only packets taken in from now on; those waiting keep the deadline fixed at their
    // intake.
    m_noPair2 = secondsToPeriod(seconds);
}

void RuleEngine::reReadStartUp(ConfigDatabase &config, ReReadReport &report)
{
    reReadStep(report, [&] {
        const QString text = config.getStartUp(true, QStringLiteral("NoPair2"), QStringLiteral("20"));
        const std::optional<qint64> read = ReReadNumber::reported(
            report, ReReadNumber::wholeOf(QStringLiteral("NoPair2"), text, ReReadNumber::LongestPeriod));
        if (!read)
            return;
        const auto seconds = static_cast<int>(*read);
        if (seconds == noPair2Seconds())
            return;
        setNoPair2Seconds(seconds);
        report.report(QStringLiteral("System: NoPair2 has changed to ") + text + QStringLiteral(" seconds"));
    });
    reReadStep(report, [&] {
        const int count = readNoPairSlots(config);
        if (count == m_noPairSlotsRead)
            return;
        m_noPairSlotsRead = count;
        report.report(QStringLiteral("System: NoPairSlots has changed to ") + QString::number(count)
            + QStringLiteral(". It takes effect at the next start"));
    });
}

int RuleEngine::findFreeNoPairSlot()
{
    // The refresh comes first so that, with an empty array, continuePacketID has run before the
    // intake reads the packet counter.
    refreshPairingGrid();
    return m_array.firstFree();
}

void RuleEngine::refreshPairingGrid()
{
    // The views hear once per loop turn; whether the array is empty is known
    // exactly from its count.
    m_pairingStep.mark();
    if (m_array.waiting() == 0)
        m_packets.continuePacketID();
}

bool RuleEngine::acceptRecord(int link, const QString &record)
{
    const RecordFields fields(record);
    int slot = findFreeNoPairSlot();
    if (slot < 0 && m_pass.open) {
        // The rest of the pass may free slots, as it would have before this
        // record in a pass without a break. Its failure is the pass's.
        guarded(m_errors, ErrorNumber::RulePass, QString(), [this] { finishPass(); });
        slot = findFreeNoPairSlot();
    }
    if (slot < 0) {
        m_logs.logOutputs(fatalText());
        return false;
    }
    m_packets.showPacketCounter();

    const ServerLink &server = m_serverLinks.at(link);
    const qint64 now = m_clock.seconds();
    const QStringView flags = fields.view(RecordFields::SourceAndFlags);
    NoPairEntry &e = m_array[slot];
    e.OriginalRecord = record;
    e.JobRef = fields.text(RecordFields::JobRef);
    e.Site = server.Description;
    e.Store = server.Store;
    e.Source = letterAt<PacketSource>(flags, 0);
    e.Paired = letterAt<PacketFlag>(flags, 1);
    e.TEnable = letterAt<PacketFlag>(flags, 2);
    e.ArrivalSeconds = now;
    e.NoPair1Period = secondsToPeriod(server.NoPair1);
    e.NoPair2Period = m_noPair2;
    e.NoPair1Deadline = now + e.NoPair1Period;
    e.NoPair2Deadline = now + e.NoPair2Period;
    e.InUse = true;
    e.NoPair1Done = false;
    e.PacketID = m_packets.packetCounter();
    m_array.markFilled(slot);
    noteDeadlines(e);

    m_logs.showLinkStatus(LinkStatusSink::Servers, qint16(link),
        e.JobRef + QLatin1Char(' ') + flags.toString() + QLatin1Char(' ') + QString::number(e.PacketID),
        ColourCode::Green);
    // Numbers go round from the largest to 1, never to 0 or below.
    const qint32 id = m_packets.packetCounter();
    m_packets.setPacketCounter(id == std::numeric_limits<qint32>::max() ? 1 : id + 1);
    refreshPairingGrid();
    return true;
}

void RuleEngine::processRules()
{
    // An open pass is finished by its own time and intake bound first; the new one then takes the
    // current time.
    finishPass();
    if (beginPass())
        runSlice(false);
}

void RuleEngine::rulesTick()
{
    // A pass still open from an earlier tick is carried on, not replaced.
    if (!m_pass.open && !beginPass())
        return;
    runSlice(true);
    if (m_pass.open)
        m_continue.start();
}

void RuleEngine::finishPass()
{
    if (m_pass.open)
        runSlice(false);
    m_continue.stop();
}

// After a pass without failures, one whose time is not past any waiting
// packet's deadlines would only look at every slot and change nothing.
bool RuleEngine::beginPass()
{
    const qint64 now = m_clock.seconds();
    if (!m_lastPassFailed && now <= m_nextDue)
        return false;
    m_pass = { true, false, now, m_array.nextIntake(), 0 };
    // Made again from the slots the pass leaves waiting and from intakes.
    m_nextDue = Never;
    return true;
}

void RuleEngine::runSlice(bool bounded)
{
    bool passDone = false;
    try {
        // What the slice stores goes in one transaction, committed when the
        // scope ends.
        const StoreBatch batch(m_packets);
        passDone = visitSlots(bounded);
    } catch (...) {
        // Left by a failure outside the slots' guards: the next tick begins
        // afresh, and the slots the pass did not reach are due then.
        m_pass.open = false;
        m_lastPassFailed = true;
        m_nextDue = std::numeric_limits<qint64>::min();
        m_continue.stop();
        m_logs.release();
        throw;
    }
    // What waited for the commit is told now.
    m_logs.release();
    if (passDone)
        endPass();
}

// True when the pass has no slot left.
bool RuleEngine::visitSlots(bool bounded)
{
    if (bounded)
        m_sliceTimer.start();
    int judged = 0;
    int visited = 0;
    for (int slot = m_array.nextInUse(m_pass.cursor); slot >= 0; slot = m_array.nextInUse(m_pass.cursor)) {
        m_pass.cursor = slot + 1;
        ++visited;
        const bool ran = visit(slot);
        judged += ran ? 1 : 0;
        if (bounded && (ran || visited % VisitsPerLook == 0) && sliceSpent(judged, visited)
            && m_array.nextInUse(m_pass.cursor) >= 0)
            return false;
    }
    return true;
}

bool RuleEngine::sliceSpent(int judged, int visited)
{
    // A budget function, when set, replaces the timer altogether.
    if (m_sliceBudget)
        return m_sliceBudget(judged, visited);
    return m_sliceTimer.nsecsElapsed() >= SliceNanoseconds;
}

void RuleEngine::endPass()
{
    m_pass.open = false;
    m_lastPassFailed = m_pass.failed;
    m_continue.stop();
}

void RuleEngine::noteDeadlines(const NoPairEntry &e)
{
    m_nextDue = std::min(m_nextDue, e.NoPair2Deadline);
    // With deadlines 1005 and 1020 the packet is due after 1005 at first, and after 1020 once its
    // first stage is done.
    if (!e.NoPair1Done)
        m_nextDue = std::min(m_nextDue, e.NoPair1Deadline);
}

// One slot of the pass; true when its stages ran. A packet taken in after the
// pass began is not the pass's.
bool RuleEngine::visit(int slot)
{
    NoPairEntry &e = m_array[slot];
    if (e.Intake >= m_pass.seenBefore)
        return false;
    const bool noPair1Due = !e.NoPair1Done && m_pass.now > e.NoPair1Deadline;
    if (!noPair1Due && m_pass.now <= e.NoPair2Deadline) {
        if (e.FailedPasses)
            e.FailedPasses = 0;
        noteDeadlines(e);
        return false;
    }
    PacketErrors errors(m_logs, slot, e);
    if (guarded(errors, ErrorNumber::RulePass, QString(), [&] { runStages(slot); })) {
        e.FailedPasses = 0;
    } else {
        m_pass.failed = true;
        if (e.InUse && ++e.FailedPasses >= FailedPassLimit)
            freeFailedJob(slot);
    }
    if (e.InUse)
        noteDeadlines(e);
    return true;
}

void RuleEngine::runStages(int slot)
{
    NoPairEntry &e = m_array[slot];
    if (!e.NoPair1Done && m_pass.now > e.NoPair1Deadline) {
        // Set before the stage runs, so a failure in it does not make the next pass forward the
        // packet again.
        e.NoPair1Done = true;
        noPair1Stage(slot);
    }
    // When both deadlines have passed, the two stages run in one visit, unless the first has
    // already freed the slot.
    if (e.InUse && m_pass.now > e.NoPair2Deadline)
        noPair2Stage(slot);
}

void RuleEngine::noPair1Stage(int slot)
{
    NoPairEntry &e = m_array[slot];
    if (e.Source == PacketSource::T) {
        e.ProcessCode = ProcessCode::TNotForwarded;
    } else if (e.Source == PacketSource::C) {
        if (e.Paired != PacketFlag::Y) {
            e.ProcessCode = ProcessCode::CNotPaired;
        } else if (findPartner(slot, PacketSource::R)) {
            e.ProcessCode = ProcessCode::CPairedWithR;
        } else {
            e.ProcessCode = ProcessCode::CPairedForwarded;
            forwardPacket(slot);
        }
    } else if (e.Source == PacketSource::R) {
        e.ProcessCode = ProcessCode::RNotForwarded;
    } else {
        e.ProcessCode = ProcessCode::OtherSource;
        storeAndFree(slot);
    }
}

void RuleEngine::addNoPair2Code(NoPairEntry &e, int code)
{
    // A T packet with code 1 that gets 16 holds 17; a retry leaves it at 17 instead of making it
    // 33.
    if (e.NoPair2Added)
        return;
    e.NoPair2Added = true;
    e.ProcessCode = qint16(e.ProcessCode + code);
}

void RuleEngine::noPair2Stage(int slot)
{
    NoPairEntry &e = m_array[slot];
    const bool judged = e.Source == PacketSource::T || e.Source == PacketSource::C || e.Source == PacketSource::R;
    const char source = judged ? static_cast<char>(e.Source) : 0;
    if (!source) {
        addNoPair2Code(e, ProcessCode::OtherSourceAlone);
        storeAndFree(slot);
        return;
    }
    const NoPair2::Outcome *outcome
        = NoPair2::outcomeOf(source, e.TEnable == PacketFlag::Y, e.Paired == PacketFlag::Y, [this, slot](char letter) {
              return findPartner(slot, static_cast<PacketSource>(letter));
          });
    if (outcome->notification && outcome->notifyFirst)
        raiseNotification(slot, outcome->notification);
    addNoPair2Code(e, outcome->code);
    if (outcome->notification && !outcome->notifyFirst)
        raiseNotification(slot, outcome->notification);
    removeJob(slot);
}

// A stage tried again after a failure raises no second notification for the
// job; one that failed before its notification was recorded raises it then.
void RuleEngine::raiseNotification(int slot, int number)
{
    NoPairEntry &e = m_array[slot];
    if (e.NotificationRaised || jobNotified(e.JobRef))
        return;
    const QString message = m_notifications.notifyMessage(number);
    e.NotificationRaised = true;
    m_notifications.raise(e, number, message, m_clock.seconds(), PacketErrors::named(slot, e.PacketID, e.JobRef));
}

bool RuleEngine::jobNotified(const QString &job) const
{
    for (int s : m_array.jobSlots(job, m_pass.seenBefore))
        if (m_array[s].NotificationRaised)
            return true;
    return false;
}

void RuleEngine::storeAndFree(int slot)
{
    // Storing comes first because clearing wipes the fields it reads; if it fails, the packet
    // stays in the array.
    storePacket(slot);
    m_array.clearNoPairEntry(slot);
    refreshPairingGrid();
}

void RuleEngine::removeJob(int slot)
{
    // Copied, since clearing this slot empties its JobRef. The slot list is a copy too, so slots
    // can be freed while it is walked. Packets of the job taken in after the pass began stay
    // waiting.
    const QString job = m_array[slot].JobRef;
    for (int s : m_array.jobSlots(job, m_pass.seenBefore)) {
        const NoPairEntry &e = m_array[s];
        storePacket(s);
        logRemoval(e);
        m_array.clearNoPairEntry(s);
    }
    refreshPairingGrid();
}

// Each packet of the job is stored in its own guard and freed whatever its
// store did, so a packet that cannot be handled leaves the array at last.
void RuleEngine::freeFailedJob(int slot)
{
    const QString job = m_array[slot].JobRef;
    for (int s : m_array.jobSlots(job, m_pass.seenBefore)) {
        const NoPairEntry &e = m_array[s];
        PacketErrors errors(m_logs, s, e);
        guarded(errors, ErrorNumber::RulePass, QString(), [&] {
            storePacket(s);
            logRemoval(e);
        });
        m_array.clearNoPairEntry(s);
    }
    refreshPairingGrid();
}

void RuleEngine::storePacket(int slot)
{
    const NoPairEntry &e = m_array[slot];
    // Without "Y" in Store, or without a connected store, no row is written and no failure is
    // raised, so the caller goes on to free the packet.
    if (!is(e.Store, Y) || !m_packets.isStoreConnected())
        return;
    m_packets.insertDataRecord(e.PacketID, e.sentTime(), e.ProcessCode, e.OriginalRecord);
}

void RuleEngine::logRemoval(const NoPairEntry &e)
{
    m_logs.addFileLine(QStringLiteral("Rules"),
        QStringLiteral("System: Removing ") % QString::number(e.PacketID) % QLatin1String("  ")
            % QStringView(e.OriginalRecord).left(50));
}

void RuleEngine::forwardPacket(int slot)
{
    NoPairEntry &e = m_array[slot];
    ++m_releaseCount;
    // The same bytes go to every output.
    const QByteArray framed = Wire::frame(e.OriginalRecord.toLatin1());
    QString sending;
    const int outputs = m_outputLinks.servedCount();
    for (int i = 0; i < outputs; ++i) {
        OutputLink &output = m_outputLinks.at(i);
        if (!output.Active)
            continue;
        if (m_forward.sendDataOutputs(i, framed)) {
            // One text, made in one piece.
            m_logs.logOutputs(
                QStringLiteral("System: Send data to ") % output.Description % QStringLiteral("  ") % e.OriginalRecord);
            e.SentSeconds = m_clock.seconds();
            if (sending.isNull())
                sending = QStringLiteral("Sending ") + e.OriginalRecord;
            m_logs.showLinkStatus(LinkStatusSink::Outputs, qint16(i), sending, ColourCode::Green);
            output.LastHeard = m_clock.now();
        } else {
            m_logs.logOutputs(QStringLiteral("System: Failed to send packet to") + output.Description);
            m_logs.showLinkStatus(LinkStatusSink::Outputs, qint16(i), QStringLiteral("Failed "), ColourCode::Red);
        }
    }
}

