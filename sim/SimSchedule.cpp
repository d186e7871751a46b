/*
 * Turns schedule text into drop and burst events sorted by time. Reading a file loads it whole,
 * hands the text to the parser and puts the path in front of the parser's reason. Events collect
 * in a local list that replaces the caller's once the whole text is accepted, so one bad line
 * leaves the caller's list as it was.
 */
#include "sim/SimSchedule.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

bool SimSchedule::parse(const QString &text, int servers, int clients, QList<ScheduledEvent> *events, QString *error)
{
    QList<ScheduledEvent> result;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        // Cutting at the first # and then trimming makes comment-only lines empty; inner runs of
        // blanks shrink to one, which the split on single spaces relies on.
        const QString line = lines.at(n).section(QLatin1Char('#'), 0, 0).simplified();
        if (line.isEmpty())
            continue;
        const auto fail = [&](const QString &why) {
            *error = QStringLiteral("line %1: %2: %3").arg(n + 1).arg(why, line);
            return false;
        };
        const QStringList words = line.split(QLatin1Char(' '));
        bool ok = false;
        const double seconds = words.at(0).toDouble(&ok);
        if (!ok || !(seconds >= 0 && seconds <= 86400))
            return fail(QStringLiteral("no time in seconds"));
        if (words.size() < 2)
            return fail(QStringLiteral("no action"));
        const QString action = words.at(1);
        ScheduledEvent event;
        event.atMs = std::llround(seconds * 1000);
        int limit = 0;
        if (action == QLatin1String("drop-server")) {
            event.action = ScheduledEvent::Action::DropServer;
            limit = servers;
        } else if (action == QLatin1String("drop-client")) {
            event.action = ScheduledEvent::Action::DropClient;
            limit = clients;
        } else if (action == QLatin1String("burst")) {
            event.action = ScheduledEvent::Action::Burst;
            limit = 100000;
        } else {
            // Its time was still checked; its target is not.
            continue; // not the simulator's to do
        }
        event.target = words.size() == 3 ? words.at(2).toInt(&ok) : 0;
        if (words.size() != 3 || !ok || event.target < 1 || event.target > limit)
            return fail(QStringLiteral("the target must be a number from 1 to %1").arg(limit));
        result.append(event);
    }
    // Stable, so events at the same millisecond keep their order in the text.
    std::stable_sort(
        result.begin(), result.end(), [](const ScheduledEvent &a, const ScheduledEvent &b) { return a.atMs < b.atMs; });
    *events = result;
    return true;
}

bool SimSchedule::read(const QString &path, int servers, int clients, QList<ScheduledEvent> *events, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QString why;
    if (!parse(QString::fromUtf8(file.readAll()), servers, clients, events, &why)) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    return true;
}
