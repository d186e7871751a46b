#pragma once

#include <QString>

namespace Version {

constexpr int Major = ZENTHUB_VERSION_MAJOR;
constexpr int Minor = ZENTHUB_VERSION_MINOR;
constexpr int Revision = ZENTHUB_VERSION_REVISION;

// "V1.0 (64)", as the caption and the log start line write it.
inline QString text()
{
    return QStringLiteral("V%1.%2 (%3)").arg(Major).arg(Minor).arg(Revision);
}

}
