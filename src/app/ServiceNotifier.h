#pragma once

#include <QObject>

// Tells the service manager how the hub is doing, when it runs under one
// (NOTIFY_SOCKET set): ready after the last start-up stage, alive at every
// system tick, stopping when the shut-down begins. Without a manager every
// call does nothing.
class ServiceNotifier : public QObject
{
    Q_OBJECT

public:
    explicit ServiceNotifier(QObject *parent = nullptr);

    bool underServiceManager() const { return m_enabled; }

    void ready();
    void alive();
    void stopping();

private:
    void notify(const char *state);

    bool m_enabled = false;
};
