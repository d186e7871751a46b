/*
 * Turns two start-up settings into a running HTTP server whose callbacks work out each reply from
 * the hub's facts when asked. start() closes the old server first, then checks the port and
 * address, and keeps the new server only once it listens. A setting that cannot be used ends in a
 * log line and an early return, so callers learn the outcome from server().
 */
#include "status/StatusEndpoint.h"

#include "base/Clock.h"
#include "base/LogSink.h"
#include "base/StartUpParameters.h"
#include "status/MetricsRegistry.h"
#include "status/StatusDocument.h"
#include "status/StatusPage.h"
#include "status/StatusServer.h"

#include <QHostAddress>

#include <optional>
#include <utility>

namespace {

// The body ends with a newline in both cases: "ok" with 200, or one reason per line with 503.
StatusServer::Reply health(const StatusFacts::Health &h)
{
    return StatusServer::Reply { h.ok ? 200 : 503, QByteArrayLiteral("text/plain; charset=utf-8"),
        (h.ok ? QByteArrayLiteral("ok") : h.reasons.join(QStringLiteral("\n")).toUtf8()) + '\n', {} };
}

// The callbacks hold a reference to the facts, not a copy, so the facts must outlive the server
// that is given this content.
StatusServer::Content contentOf(const StatusFacts &facts)
{
    StatusServer::Content content;
    content.page = [] {
        return StatusServer::Reply { 200, QByteArrayLiteral("text/html; charset=utf-8"), StatusPage::html(),
            StatusPage::contentSecurityPolicy() };
    };
    content.metrics = [&facts] {
        return StatusServer::Reply { 200, MetricsRegistry::contentType(), facts.metrics(), {} };
    };
    content.health = [&facts] { return health(facts.health()); };
    content.readiness = [&facts] { return health(facts.readiness()); };
    content.status = [&facts] {
        return StatusServer::Reply { 200, QByteArrayLiteral("application/json"), StatusDocument::json(facts), {} };
    };
    return content;
}

} // namespace

StatusEndpoint::StatusEndpoint(const StatusSources &sources)
    : m_sources(sources)
{
}

// Defined here, where StatusServer is a complete type, as unique_ptr needs to delete it. Members
// go in reverse order, so the server is gone before the facts its callbacks refer to.
StatusEndpoint::~StatusEndpoint() = default;

void StatusEndpoint::stop()
{
    m_server.reset();
}

void StatusEndpoint::start(StartUpParameters &config, LogSink &log)
{
    // Closing first frees the port, so a restart on the same one can bind it.
    m_server.reset();
    const QString address = config.getStartUp(false, QStringLiteral("StatusAddress"), QStringLiteral("127.0.0.1"));
    const QString portText = config.getStartUp(false, QStringLiteral("StatusPort"), QStringLiteral("8470"));
    const std::optional<quint16> statusPort = StatusServer::portOf(portText);
    if (!statusPort) {
        log.logSystem(QStringLiteral("System: StatusPort [") + portText
            + QStringLiteral("] is not a port number (0 to 65535). The status endpoint is off"));
        return;
    }
    const quint16 port = *statusPort;
    if (port == 0)
        return;
    // Kept across stop and start, so the start time does not move on a restart.
    if (!m_facts)
        m_facts = std::make_unique<StatusFacts>(m_sources, m_sources.clock.now());
    auto server = std::make_unique<StatusServer>(contentOf(*m_facts), m_sources.clock);
    QString failure;
    const QHostAddress host(address.trimmed());
    if (!host.isNull() && !host.isLoopback())
        log.logSystem(QStringLiteral("System: StatusAddress ") + host.toString()
            + QStringLiteral(" is not a loopback address: the status endpoint has no authentication, so every "
                             "machine that reaches it can read the hub's status"));
    if (host.isNull() || !server->start(host, port, &failure)) {
        log.logSystem(QStringLiteral("System: The status endpoint cannot listen on address ") + address
            + QStringLiteral(" port ") + QString::number(port) + QStringLiteral(": ")
            + (host.isNull() ? QStringLiteral("not an IP address") : failure)
            + QStringLiteral(". The hub runs without it"));
        return;
    }
    m_server = std::move(server);
    // An IPv6 address needs brackets in a URL to part it from the port: ::1 is shown as [::1].
    const QString shown = host.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
        : host.toString();
    log.logSystem(QStringLiteral("System: Status endpoint on http://") + shown + QLatin1Char(':')
        + QString::number(m_server->port()) + QLatin1Char('/'));

}
