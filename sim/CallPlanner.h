#pragma once

#include "sim/SimOptions.h"

#include <QChar>
#include <QList>
#include <QRandomGenerator>

struct PlannedRecord final
{
    QChar source;
    int server = 0;
    int delayMs = 0; // from the start of the call
    bool dropped = false;
    bool duplicate = false;
    bool lateR = false;
};

struct CallPlan final
{
    int call = 0;
    bool paired = true;
    bool tEnable = true;
    QList<PlannedRecord> records; // T, C, R
};

// Decides, call by call, which links carry a call's records, when, and what
// goes wrong with them. Servers form groups of three (T, C, R); call k uses
// group k modulo the number of groups. With fewer than three servers the
// sources share links. With only C records, call k uses server k modulo the
// number of servers.
class CallPlanner final
{
public:
    // How long after its C an R that is late on purpose is written.
    static constexpr int LateRExtraMs = 3000;

    CallPlanner(const SimOptions &options, quint32 seed);
    CallPlan plan(int call);
    int serverOf(int call, int role) const;
    int longestDelayMs() const;

private:
    bool chance(double share);

    const SimOptions &m_options;
    QRandomGenerator m_random;
};
