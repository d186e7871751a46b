/*
 * Builds metrics in the Prometheus text format by appending to one buffer. declare() opens a
 * family with its HELP and TYPE lines, and samples must follow under that same name before the
 * next family is declared; check() enforces this. Values and labels are turned into text and
 * escaped here, then written as UTF-8.
 */
#include "status/MetricsRegistry.h"

#include "status/StatusCounters.h"

#include <QLocale>

#include <cmath>
#include <stdexcept>

void MetricsRegistry::declare(const QString &name, Type type, const QString &help)
{
    const char *typeName = type == Type::Counter ? "counter" : type == Type::Gauge ? "gauge" : "histogram";
    m_text += "# HELP " + name.toUtf8() + ' ' + escapedHelp(help).toUtf8() + '\n';
    m_text += "# TYPE " + name.toUtf8() + ' ' + typeName + '\n';
    m_family = name;
}

void MetricsRegistry::add(const QString &name, double value, const Labels &labels)
{
    check(name);
    sampleLine(name, labels, number(value));
}

// Whole counts skip the conversion to double, which would round above 2^53: 9007199254740993 would
// come out as 9007199254740992.
void MetricsRegistry::add(const QString &name, quint64 value, const Labels &labels)
{
    check(name);
    sampleLine(name, labels, QString::number(value));
}

void MetricsRegistry::addHistogram(const QString &name, const ArrivalHistogram &histogram, const Labels &labels)
{
    // Checks the base name, since the _bucket, _sum and _count names written below never equal the
    // declared family.
    check(name);
    // Runs one step past the last bound for the +Inf bucket, so three bounds give four lines.
    // Buckets are cumulative: each counts the values of the ones before it too.
    for (std::size_t i = 0; i <= ArrivalHistogram::Bounds.size(); ++i) {
        Labels withBound = labels;
        withBound.append({ QStringLiteral("le"),
            i < ArrivalHistogram::Bounds.size() ? number(ArrivalHistogram::Bounds[i]) : QStringLiteral("+Inf") });
        sampleLine(name + QStringLiteral("_bucket"), withBound, QString::number(histogram.cumulative(i)));
    }
    sampleLine(name + QStringLiteral("_sum"), labels, number(histogram.sumSeconds()));
    sampleLine(name + QStringLiteral("_count"), labels, QString::number(histogram.count()));
}

void MetricsRegistry::check(const QString &family) const
{
    // Throws before the sample is appended, so the text holds no part of it.
    if (family != m_family)
        throw std::logic_error("metric sample outside its family: " + family.toStdString());
}

void MetricsRegistry::sampleLine(const QString &name, const Labels &labels, const QString &value)
{
    // A label link with value 1 and a sample value of 5 give name{link="1"} 5; without labels the
    // braces are left out.
    QString line = name;
    if (!labels.isEmpty()) {
        line += QLatin1Char('{');
        for (qsizetype i = 0; i < labels.size(); ++i) {
            if (i > 0)
                line += QLatin1Char(',');
            line += labels[i].first + QStringLiteral("=\"") + escapedLabelValue(labels[i].second) + QLatin1Char('"');
        }
        line += QLatin1Char('}');
    }
    m_text += line.toUtf8() + ' ' + value.toUtf8() + '\n';
}

QString MetricsRegistry::escapedLabelValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    // One pass over the input, so the backslashes added here are not escaped again.
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('"'))
            out += QStringLiteral("\\\"");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out;
}

QString MetricsRegistry::escapedHelp(const QString &help)
{
    QString out = help;
    // Backslashes go first; the other way round, the one in a newline's \n would be doubled.
    // Quotes stay as they are, since help text is not quoted.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return out;
}

QString MetricsRegistry::number(double value)
{
    // NaN and the infinities need the format's own spellings, which QString::number does not give.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("+Inf") : QStringLiteral("-Inf");
    // The shortest digits that read back as the same double, so 0.1 stays 0.1.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}
