#pragma once

#include <QString>

#include <optional>

// Whether this process may write a file or directory, in the words the hub
// and --check-config both use for one it may not.
namespace FileAccess {

// The name of the user this process runs as (its number when it has none).
QString userName();
// "cannot be written by user U; it belongs to O", or nothing when the path
// (which must exist) may be read and written.
std::optional<QString> writeProblem(const QString &path);

}
