/*
 * Copies an SQLite write-ahead log back into its database file from a low-priority worker thread.
 * A commit hook on the hub's connection adds up new pages in the Shared block, and the worker's
 * timer compares that sum and the elapsed time with the limits before it runs a checkpoint. The
 * atomics are relaxed because they carry plain counts and order no other data. start() and stop()
 * queue open() and close() to the worker, so its connection is made, used and removed on its own
 * thread.
 */
#include "store/WalCheckpointer.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <sqlite3.h>

namespace {

constexpr int PollMs = 50;
const QString ConnectionName = QStringLiteral("ZENTHubStoreCheckpoint");

// Runs inside each commit on the hub's thread: it only adds up the log's growth.
// pages is the log's length after the commit; shorter than before when the
// commit began the log anew.
int logGrew(void *context, sqlite3 *, const char *, int pages)
{
    auto *shared = static_cast<WalCheckpointer::Shared *>(context);
    // From 40 pages to 45 adds 5; from 40 to 3 the log began anew, so all 3 are new.
    const int added = pages >= shared->lastLogPages ? pages - shared->lastLogPages : pages;
    shared->lastLogPages = pages;
    shared->pendingPages.fetch_add(added, std::memory_order_relaxed);
    // Any other code would make the statement that committed report an error.
    return SQLITE_OK;
}

sqlite3 *handleOf(const QSqlDatabase &database)
{
    const QVariant handle = database.driver() ? database.driver()->handle() : QVariant();
    // Another driver's handle holds a different pointer type, which the cast below would misread.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// Lives on the worker thread, with the connection of its own.
class CheckpointWorker final : public QObject
{
public:
    explicit CheckpointWorker(std::shared_ptr<WalCheckpointer::Shared> shared)
        : m_shared(std::move(shared))
        , m_timer(new QTimer(this)) // a child, so it moves to the worker's thread too
    {
        m_timer->setInterval(PollMs);
        connect(m_timer, &QTimer::timeout, this, &CheckpointWorker::tick);
    }
    ~CheckpointWorker() override { close(); }

    // Only notes the settings; the connection is opened by the first tick that has work.
    void open(const QString &databaseName, const QString &connectOptions)
    {
        close();
        m_databaseName = databaseName;
        m_connectOptions = connectOptions;
        m_sinceLast.start();
        m_timer->start();
    }

    void close()
    {
        m_timer->stop();
        if (!m_open)
            return;
        // The temporary handle is gone by the end of this statement, so the removal below finds no
        // copy in use.
        QSqlDatabase::database(ConnectionName, false).close();
        QSqlDatabase::removeDatabase(ConnectionName);
        m_open = false;
    }

private:
    bool ensureOpen()
    {
        if (m_open)
            return true;
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), ConnectionName);
        database.setDatabaseName(m_databaseName);
        database.setConnectOptions(m_connectOptions);
        m_open = database.open();
        if (!m_open) {
            // The local copy must let go before the name is removed. The pending count is
            // untouched, so the next poll tries again.
            database = QSqlDatabase();
            QSqlDatabase::removeDatabase(ConnectionName);
        }
        return m_open;
    }

    void tick()
    {
        const qint64 pending = m_shared->pendingPages.load(std::memory_order_relaxed);
        const bool grownEnough = pending >= m_shared->pageLimit.load(std::memory_order_relaxed);
        const bool periodOver = m_sinceLast.elapsed() >= m_shared->periodMs.load(std::memory_order_relaxed);
        // With limits of 1000 pages and 5000 ms, 1000 pending pages go at the next poll, 12 wait
        // for the period to end, and none cause no work unless the last run was unfinished.
        if (!grownEnough && !(periodOver && (pending > 0 || m_unfinished)))
            return;
        if (!ensureOpen())
            return;
        // Subtracts what was read instead of storing zero: with 1200 read and 30 added since, 30
        // stay counted.
        m_shared->pendingPages.fetch_sub(pending, std::memory_order_relaxed);
        m_sinceLast.restart();
        QSqlQuery query(QSqlDatabase::database(ConnectionName, false));
        // Busy, the log's frames, the frames now in the file.
        if (!query.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) || !query.next()) {
            m_unfinished = true;
            return;
        }
        const qint64 logFrames = query.value(1).toLongLong();
        const qint64 copied = query.value(2).toLongLong();
        // A reader still on old frames: what is left is copied at the next period.
        m_unfinished = query.value(0).toInt() != 0 || copied < logFrames;
        m_shared->checkpoints.fetch_add(1, std::memory_order_relaxed);
        // SQLite reports -1 when there is no log to copy, which would wrap to a huge unsigned
        // number.
        m_shared->framesCopied.fetch_add(quint64(std::max<qint64>(copied, 0)), std::memory_order_relaxed);
    }

    std::shared_ptr<WalCheckpointer::Shared> m_shared;
    QTimer *m_timer;
    QElapsedTimer m_sinceLast;
    QString m_databaseName;
    QString m_connectOptions;
    bool m_open = false;
    bool m_unfinished = false;
};

}

WalCheckpointer::WalCheckpointer(QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
}

WalCheckpointer::~WalCheckpointer()
{
    // Detaches the hook first, since it holds a bare pointer into m_shared.
    stop();
    if (!m_thread)
        return;
    // Deleted on its own thread as that thread finishes: an event queued
    // before the quit may never run.
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void WalCheckpointer::start(const QSqlDatabase &hubConnection, const QString &databaseName,
    const QString &connectOptions)
{
    // Queues the old connection's close ahead of the open queued below.
    stop();
    sqlite3 *handle = handleOf(hubConnection);
    if (!handle)
        return;
    if (!m_thread) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("ZENTHub WAL checkpoints"));
        m_worker = new CheckpointWorker(m_shared);
        m_worker->moveToThread(m_thread);
        m_thread->start(QThread::LowPriority);
    }
    // Set before the hook is attached; from 0, the first commit counts the log's whole length,
    // earlier pages included.
    m_shared->lastLogPages = 0;
    m_shared->pendingPages.store(0, std::memory_order_relaxed);
    sqlite3_wal_hook(handle, &logGrew, m_shared.get());
    m_watched = handle;
    auto *worker = static_cast<CheckpointWorker *>(m_worker);
    QMetaObject::invokeMethod(
        m_worker, [worker, databaseName, connectOptions] { worker->open(databaseName, connectOptions); },
        Qt::QueuedConnection);
}

void WalCheckpointer::stop()
{
    if (m_watched) {
        sqlite3_wal_hook(static_cast<sqlite3 *>(m_watched), nullptr, nullptr);
        m_watched = nullptr;
    }
    if (!m_worker)
        return;
    auto *worker = static_cast<CheckpointWorker *>(m_worker);
    QMetaObject::invokeMethod(m_worker, [worker] { worker->close(); }, Qt::QueuedConnection);
}

void WalCheckpointer::setLimits(int pageLimit, int periodMs)
{
    // Read afresh at each poll, so a change needs no restart.
    m_shared->pageLimit.store(pageLimit, std::memory_order_relaxed);
    m_shared->periodMs.store(periodMs, std::memory_order_relaxed);
}

quint64 WalCheckpointer::checkpoints() const
{
    return m_shared->checkpoints.load(std::memory_order_relaxed);
}

quint64 WalCheckpointer::framesCopied() const
{
    return m_shared->framesCopied.load(std::memory_order_relaxed);
}
