#pragma once

#include <QList>
#include <QString>

// The working directory a replay runs its hub in: made from a copy of a
// site's configuration file, and read back for the links the replay plays.
struct ReplayLink
{
    QString name;
    QString address;
    quint16 port = 0;
    int noPair1 = 0; // servers only
};

struct ReplaySite
{
    QList<ReplayLink> servers; // in the hub's order
    QList<ReplayLink> outputs;
    QString outputAddress;
    int noPair2 = 20;

    // The link of that name: the same text, else the same without regard to letter case.
    const ReplayLink *server(const QString &name) const;
    const ReplayLink *output(const QString &name) const;
};

namespace ReplayWorkdir {

enum class Made { Done, Exists, Failed };

// Makes dir/zenthubsys.mdb from a copy of `config`: every server on 127.0.0.1
// at serverPort + i, every output at outputPort + j (both in Description
// order), the outputs on 127.0.0.1, the store, e-mail, the shell command and
// the status endpoint off, the log under dir; every other row as the site has
// it. `report` says what was made, or why not.
Made make(const QString &dir, const QString &config, quint16 serverPort, quint16 outputPort, QString *report);

// Reads the links, the output address and NoPair2 of dir/zenthubsys.mdb.
bool read(const QString &dir, ReplaySite *site, QString *error);

}
