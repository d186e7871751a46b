#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a Qt signal on the event loop, so a headless
// hub shuts down in order under Ctrl-C or a service stop, and SIGHUP into a
// request to apply the configuration file (systemctl reload).
class SignalHandler : public QObject
{
    Q_OBJECT

public:
    explicit SignalHandler(QObject *parent = nullptr);
    ~SignalHandler() override;

signals:
    void terminationRequested();
    void reloadRequested();

private:
    static void onSignal(int number);
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};
