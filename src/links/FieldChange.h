#pragma once

#include <QString>

#include <functional>

// The field-change reporters of the link loaders: a field of a link record
// takes the row's value when the two differ, and one line tells which.
namespace FieldChange {

using Log = std::function<void(const QString &message)>;

// "System: Updated socket [i]  Description Field  [name]  To value".
QString updatedLine(int index, const QString &description, const QString &fieldName, const QString &value);

// A text field that says where a link goes (address or port): compared
// exactly, letter case counting. description is the link's Description as it
// is after the update. True when the field changed.
bool updateFieldAddress(int index, QString &field, const QString &value, const QString &fieldName,
                        const QString &description, const Log &log);

}
