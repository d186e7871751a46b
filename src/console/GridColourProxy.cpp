/*
 * Turns numeric text colours from the source model into QColor values on their way to a view.
 */
#include "console/GridColourProxy.h"

#include "base/GridColour.h"

#include <QColor>

GridColourProxy::GridColourProxy(QAbstractItemModel *source, QObject *parent)
    : QIdentityProxyModel(parent)
{
    setSourceModel(source);
}

QVariant GridColourProxy::data(const QModelIndex &index, int role) const
{
    const QVariant value = QIdentityProxyModel::data(index, role);
    if (role != Qt::ForegroundRole || !value.isValid())
        return value;
    bool ok = false;
    const unsigned colour = value.toUInt(&ok);
    // A value that is no number, such as a ready QColor, goes on as it came. With red in the low
    // byte, 255 becomes pure red.
    if (!ok)
        return value;
    return QColor(int(GridColour::red(colour)), int(GridColour::green(colour)), int(GridColour::blue(colour)));
}
