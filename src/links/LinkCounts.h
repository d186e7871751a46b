#pragma once

class ConfigRecordsets;
class OutputLinkTable;
class ServerLinkTable;

// The link tables count the rows of every opening of their recordsets; the
// loaded count keeps the count of the opening before.
void countLinksFrom(ConfigRecordsets &recordsets, ServerLinkTable &servers, OutputLinkTable &outputs);
