#pragma once

#include <QByteArray>

// GET /: the status page, one self-contained HTML file (its style and script
// inline, nothing fetched from elsewhere) that reads /status every two
// seconds and shows links, outputs, array, store, e-mail, the recent System
// lines and the last hour's records per second and arrival handling p99.
class StatusPage
{
public:
    static const QByteArray &html();
    // The Content-Security-Policy that lets exactly the page's own script run.
    static const QByteArray &contentSecurityPolicy();
};
