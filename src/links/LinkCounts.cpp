/*
 * Keeps the row counts of both link tables up to date from the recordsets' count signals.
 */
#include "links/LinkCounts.h"

#include "config/ConfigRecordsets.h"
#include "links/OutputLinkTable.h"
#include "links/ServerLinkTable.h"

void countLinksFrom(ConfigRecordsets &recordsets, ServerLinkTable &servers, OutputLinkTable &outputs)
{
    QObject::connect(&recordsets, &ConfigRecordsets::serversCounted, &recordsets, [&servers](int rows) {
        // Must come before the new count is set, or the previous count would be lost. The table is
        // held by reference and must outlive the recordsets.
        servers.keepLoadedCount();
        servers.setServerCount(rows);
    });
    QObject::connect(&recordsets, &ConfigRecordsets::outputsCounted, &recordsets, [&outputs](int rows) {
        outputs.keepLoadedCount();
        outputs.setOutputCount(rows);
    });
}
