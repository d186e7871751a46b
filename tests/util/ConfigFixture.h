#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>

// A temporary directory for real SQLite files, and a way to build and inspect
// them through a connection of the fixture's own (opened and removed for each
// call, so nothing of it is left over beside the connection under test).
class ConfigFixture
{
public:
    ConfigFixture();

    bool isValid() const { return m_dir.isValid(); }
    QString directory() const { return m_dir.path(); }
    // A file in the directory; the configuration file by default.
    QString path(const QString &name = {}) const;

    // Runs one statement on the file (created when missing); false on failure,
    // with the driver's text in lastError().
    bool exec(const QString &sql, const QVariantList &values = {}, const QString &file = {});
    // First column of the first row; an invalid QVariant when there is no row.
    QVariant scalar(const QString &sql, const QVariantList &values = {}, const QString &file = {});
    QString lastError() const { return m_lastError; }

    // StartUp, ErrorCodes, Notifications and ProcessCodes laid out as in the
    // configuration file, without rows.
    bool createLookupTables(const QString &file = {});
    bool addStartUp(const QString &key, const QVariant &data, const QVariant &description = {});
    // Rebuilds a table, rows and all, with its columns' collations left out: as
    // files made before text compared without regard to letter case.
    bool dropCollations(const QString &table, const QString &file = {});

    QByteArray bytes(const QString &file = {}) const;
    bool writeBytes(const QByteArray &data, const QString &file = {});

private:
    template <typename Work>
    bool withDatabase(const QString &file, Work work);

    QTemporaryDir m_dir;
    QString m_lastError;
};
