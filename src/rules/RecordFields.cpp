/*
 * Cuts a record once, at construction, into start and length pairs; the views handed out hold only
 * while the caller's string lives unchanged.
 */
#include "rules/RecordFields.h"

RecordFields::RecordFields(const QString &record)
    : m_record(record)
{
    qsizetype start = 0;
    while (m_cut < Count) {
        const qsizetype bar = record.indexOf(QLatin1Char('|'), start);
        if (bar < 0)
            break;
        m_start[m_cut] = start;
        m_length[m_cut] = bar - start;
        ++m_cut;
        start = bar + 1;
    }
}

QStringView RecordFields::view(int k) const
{
    if (k < 0 || k >= m_cut)
        return {};
    return m_record.mid(m_start[k], m_length[k]);
}
