#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QSqlDatabase;
class QThread;

// Checkpoints of an SQLite store's write-ahead log, off the hub's thread. The
// hub's connection runs with automatic checkpoints off, since the commit that
// ran one waited there for the log's and the file's sync while every link
// waited with it. A worker thread with a connection of its own copies the log
// back into the file, passively (it never waits for the hub's writes, nor they
// for it): every period while the log has grown, and as soon as it has grown
// by the page limit. The hub's thread only counts the pages its commits add.
class WalCheckpointer : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultPageLimit = 1000; // SQLite's own automatic limit
    static constexpr int DefaultPeriodMs = 5000;

    explicit WalCheckpointer(QObject *parent = nullptr);
    // Waits for the worker: only at shut-down.
    ~WalCheckpointer() override;
    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

    // Watches the hub's open connection to an SQLite file (its automatic
    // checkpoints already off) and has the worker open its own to the same file.
    void start(const QSqlDatabase &hubConnection, const QString &databaseName, const QString &connectOptions);
    // Before the hub's connection closes: the worker closes its own in its own time.
    void stop();

    // Pages and milliseconds; the tests make checkpoints come often.
    void setLimits(int pageLimit, int periodMs);

    // Checkpoints run so far, and the log frames they copied.
    quint64 checkpoints() const;
    quint64 framesCopied() const;

    struct Shared
    {
        std::atomic<qint64> pendingPages { 0 };
        std::atomic<quint64> checkpoints { 0 };
        std::atomic<quint64> framesCopied { 0 };
        std::atomic<int> pageLimit { DefaultPageLimit };
        std::atomic<int> periodMs { DefaultPeriodMs };
        int lastLogPages = 0; // the hub's thread only
    };

private:
    std::shared_ptr<Shared> m_shared;
    QThread *m_thread = nullptr;
    QObject *m_worker = nullptr;
    void *m_watched = nullptr;
};
