#pragma once

#include "status/StatusFacts.h"

#include <memory>

class LogSink;
class StartUpParameters;
class StatusServer;

// The HTTP status endpoint where StatusAddress and StatusPort put it: its
// pages served from the hub's facts, gathered when asked. Port 0 leaves it
// off; a port or address it cannot use is a System line and the hub runs
// without it.
class StatusEndpoint
{
public:
    explicit StatusEndpoint(const StatusSources &sources);
    ~StatusEndpoint();
    StatusEndpoint(const StatusEndpoint &) = delete;
    StatusEndpoint &operator=(const StatusEndpoint &) = delete;

    // Reads the two keys and listens there, after closing what listened before.
    void start(StartUpParameters &config, LogSink &log);
    void stop();
    // Null while it is off or could not listen.
    const std::unique_ptr<StatusServer> &server() const { return m_server; }

private:
    StatusSources m_sources;
    // Made when it first starts: the facts count the hub's time from then.
    std::unique_ptr<StatusFacts> m_facts;
    std::unique_ptr<StatusServer> m_server;
};
