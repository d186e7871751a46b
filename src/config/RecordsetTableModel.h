#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

class Recordset;

// A table grid over a recordset of the configuration file: the recordset's
// columns except ID, its rows in its order. Cells are editable while the
// recordset is not read-only; a changed cell passes the cell check before it
// is written into the recordset (the commit writes the recordset back).
class RecordsetTableModel : public QAbstractTableModel
{
    Q_OBJECT
    Q_PROPERTY(unsigned textColour READ textColour NOTIFY textColourChanged)

public:
    // The grid's own data errors: a required column left empty, and any other
    // value the recordset refuses (ours).
    static constexpr int RequiredEmptyError = 6153;
    static constexpr int WriteRefusedError = 6160;

    explicit RecordsetTableModel(QObject *parent = nullptr);

    // Shows the recordset with its text colour (GridColour). required holds the
    // fields of the recordset that must not be empty, by field index.
    void bind(Recordset &recordset, unsigned textColour, const QList<bool> &required = {});
    void unbind();
    bool isBound() const { return m_recordset != nullptr; }
    Recordset *recordset() const { return m_recordset; }
    // Rows and values again from the recordset (the grid's refresh).
    void refresh();

    unsigned textColour() const { return m_textColour; }
    bool isEditable() const;
    // The recordset's field index of a grid column; -1 when there is none.
    int fieldIndex(int column) const;

    // Before a changed cell is written: the field index, the old value and the
    // text typed. True cancels the write; the cell keeps its old value.
    using CellCheck = std::function<bool(int field, const QVariant &oldValue, const QString &text)>;
    void setCellCheck(CellCheck check) { m_cellCheck = std::move(check); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void textColourChanged(unsigned colour);
    // The grid refused a value itself; it shows no message of its own.
    void dataError(int number);

private:
    bool hasCell(const QModelIndex &index) const;
    static QList<int> columnsOf(const Recordset *recordset);
    void readColumns();
    bool write(int row, int field, const QString &text);

    Recordset *m_recordset = nullptr;
    unsigned m_textColour = 0;
    QList<int> m_fields; // field index of each grid column
    int m_rows = 0;      // rows as last told to the views
    QList<bool> m_required;
    CellCheck m_cellCheck;
};
