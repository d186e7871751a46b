#pragma once

#include <QByteArray>

class StatusFacts;

// GET /status: one JSON document with the hub's facts grouped for people:
// version and times, each link and output with its status as the status grids
// show it, the array, store, e-mail and shell, the recent System lines and
// the history of records per second and arrival handling p99.
class StatusDocument
{
public:
    static QByteArray json(const StatusFacts &facts);
};
