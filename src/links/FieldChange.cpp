/*
 * Brings a stored text field up to a new value and reports the change through the caller's log
 * function, staying silent when nothing differs.
 */
#include "links/FieldChange.h"

namespace FieldChange {

QString updatedLine(int index, const QString &description, const QString &fieldName, const QString &value)
{
    return QStringLiteral("System: Updated socket [") + QString::number(index) + QStringLiteral("]  ") + description
           + QStringLiteral(" Field  [") + fieldName + QStringLiteral("]  To ") + value;
}

bool updateFieldAddress(int index, QString &field, const QString &value, const QString &fieldName,
                        const QString &description, const Log &log)
{
    if (field == value)
        return false;
    // Stored before logging, so a log function that reads the field sees the new value.
    field = value;
    log(updatedLine(index, description, fieldName, value));
    return true;
}

}
