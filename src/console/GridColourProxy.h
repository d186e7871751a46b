#pragma once

#include <QIdentityProxyModel>

// Shows a core grid model: its text colours (numbers with red in the low
// byte) become the view's colours; everything else passes through.
class GridColourProxy final : public QIdentityProxyModel
{
    Q_OBJECT

public:
    explicit GridColourProxy(QAbstractItemModel *source, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};
