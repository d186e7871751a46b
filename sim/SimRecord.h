#pragma once

#include <QChar>
#include <QString>

// One record of a simulated call, in the layout the hub's rules read: fields
// separated by "|", field 5 the source letter with the Paired and TEnable
// flags, field 8 the job reference. Field 0 is an id unique within the run, so
// a forwarded packet can be matched to the record it came from.
struct SimRecord final
{
    QString id;
    QString runId;
    int call = 0;
    QChar source;
    bool paired = true;
    bool tEnable = true;
    int server = 0;
    QString stamp; // yyyy-MM-dd HH:mm:ss at planning

    static QString recordId(const QString &runId, int call, QChar source);
    static QString jobRef(const QString &runId, int call);
    QString flags() const;
    QString text() const;

    // Reads a record back from a packet; false when the text is not one of ours.
    static bool parse(const QString &text, SimRecord *record);
};
