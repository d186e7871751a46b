#pragma once

#include <QObject>

class Hub;

// SIGHUP on a headless hub: the configuration file applied as the window
// applies an edit, without a restart that would drop the waiting packets.
// The StartUp parameters are read again as the SQL frame's Update reads them
// (the report lines go to the System log), then the servers and outputs rows
// as a commit of their grids reads them, and the links brought in line: a
// link whose row did not change stays connected. A request while the hub
// starts, or while one is applied, is applied once afterwards; one while the
// hub shuts down has nothing left to apply to (the next start reads the file).
class ConfigReload final : public QObject
{
    Q_OBJECT

public:
    explicit ConfigReload(Hub &hub, QObject *parent = nullptr);

    // One SIGHUP.
    void request();
    bool pending() const { return m_pending; }
    // Reloads applied since the start.
    int applied() const { return m_applied; }

signals:
    // A reload has been applied.
    void reloaded();

private:
    void applyPending();
    void apply();
    template <typename Step>
    void step(const char *what, Step body);

    Hub &m_hub;
    bool m_pending = false;
    bool m_applying = false;
    int m_applied = 0;
};
