#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class ArrivalHistogram;

// The metrics of one scrape in the Prometheus text exposition format 0.0.4:
// families in the order they are declared, each with its HELP and TYPE lines
// and its samples. Label values are escaped; a sample of a family that was
// not declared last is refused, so a family's samples stay together.
class MetricsRegistry
{
public:
    enum class Type { Counter, Gauge, Histogram };
    using Labels = QList<QPair<QString, QString>>;

    static QByteArray contentType() { return QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"); }

    void declare(const QString &name, Type type, const QString &help);
    // A counter's name ends in _total; one value per label set.
    void add(const QString &name, double value, const Labels &labels = {});
    void add(const QString &name, quint64 value, const Labels &labels = {});
    void addHistogram(const QString &name, const ArrivalHistogram &histogram, const Labels &labels = {});

    QByteArray text() const { return m_text; }

    static QString escapedLabelValue(const QString &value);
    static QString escapedHelp(const QString &help);
    static QString number(double value);

private:
    void sampleLine(const QString &name, const Labels &labels, const QString &value);
    void check(const QString &family) const;

    QByteArray m_text;
    QString m_family;
};
