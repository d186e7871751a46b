#pragma once

#include <QString>
#include <QStringView>

#include <array>

// Fields 0 to 8 of a record: the texts before its first nine "|" separators.
// A separator in the record's last position closes its field like any other;
// text after the last separator is no field, and nothing after the ninth is
// cut. A field the cutting does not reach is empty.
class RecordFields final
{
public:
    static constexpr int Count = 9;
    static constexpr int SourceAndFlags = 5;
    static constexpr int JobRef = 8;

    explicit RecordFields(const QString &record);

    // How many fields the separators closed (0 to 9).
    int cut() const { return m_cut; }
    QStringView view(int k) const;
    QString text(int k) const { return view(k).toString(); }

private:
    QStringView m_record;
    std::array<qsizetype, Count> m_start {};
    std::array<qsizetype, Count> m_length {};
    int m_cut = 0;
};
