/*
 * Turns a simulated call's record into the pipe-separated line sent to the hub, and back again
 * when that line returns in a packet. Writing and reading share the builders of the id and the job
 * reference, so parse can rebuild both from the pieces it cut out and compare them. A text that
 * fails a check leaves the caller's record untouched.
 */
#include "sim/SimRecord.h"

#include <QStringList>

namespace {

constexpr int FieldCount = 10;
const QLatin1String Tag("SIM");

QLatin1Char yesNo(bool on)
{
    return QLatin1Char(on ? 'Y' : 'N');
}

}

QString SimRecord::recordId(const QString &runId, int call, QChar source)
{
    return QStringLiteral("%1-%2-%3").arg(runId).arg(call, 6, 10, QLatin1Char('0')).arg(source);
}

QString SimRecord::jobRef(const QString &runId, int call)
{
    return QStringLiteral("J%1-%2").arg(runId).arg(call, 6, 10, QLatin1Char('0'));
}

QString SimRecord::flags() const
{
    return QString(source) + yesNo(paired) + yesNo(tEnable);
}

// Call 7 gives field 6 as 0100000007: the modulo keeps the number at nine digits, so the field
// stays ten long.
QString SimRecord::text() const
{
    // A tenth field after the job reference: the hub cuts field 8 only when a
    // separator closes it.
    const QStringList fields{id,
                             Tag,
                             QString::number(call),
                             stamp,
                             QStringLiteral("SIM%1").arg(server + 1, 2, 10, QLatin1Char('0')),
                             flags(),
                             QStringLiteral("0%1").arg(100000000 + call % 900000000),
                             QStringLiteral("CALLER %1").arg(call),
                             jobRef(runId, call),
                             QStringLiteral("END")};
    return fields.join(QLatin1Char('|'));
}

bool SimRecord::parse(const QString &text, SimRecord *record)
{
    const QStringList fields = text.split(QLatin1Char('|'));
    if (fields.size() != FieldCount || fields.at(1) != Tag || fields.at(5).size() != 3)
        return false;
    const QString &flags = fields.at(5);
    const QString &id = fields.at(0);
    const qsizetype firstDash = id.indexOf(QLatin1Char('-'));
    bool callOk = false;
    const int call = fields.at(2).toInt(&callOk);
    if (firstDash <= 0 || !callOk)
        return false;
    SimRecord result;
    result.id = id;
    // The run id ends at the first dash, so it must hold none itself: r000ff-000007-T gives
    // r000ff.
    result.runId = id.left(firstDash);
    result.call = call;
    result.source = flags.at(0);
    result.paired = flags.at(1) == QLatin1Char('Y');
    result.tEnable = flags.at(2) == QLatin1Char('Y');
    // The text counts servers from 1: SIM03 becomes index 2.
    result.server = fields.at(4).mid(3).toInt() - 1;
    result.stamp = fields.at(3);
    if (result.id != recordId(result.runId, call, result.source) || fields.at(8) != jobRef(result.runId, call))
        return false;
    *record = result;
    return true;
}
