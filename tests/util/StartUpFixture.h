#pragma once

#include "ConfigFixture.h"
#include "config/ConfigDatabase.h"

#include <QString>
#include <QVariant>

#include <memory>

// A temporary working directory holding a real zenthubsys.mdb with an empty
// StartUp table (and the lookup tables), and a ConfigDatabase opened on it.
// Rows are written and read beside the hub's connection.
class StartUpFixture
{
public:
    StartUpFixture();
    ~StartUpFixture();
    StartUpFixture(const StartUpFixture &) = delete;
    StartUpFixture &operator=(const StartUpFixture &) = delete;

    // The directory was made, the file created and the configuration opened.
    bool isValid() const { return m_valid; }
    QString directory() const { return m_file.directory(); }
    ConfigDatabase &config() { return *m_config; }
    ConfigFixture &file() { return m_file; }

    // Replaces the row of key; a null QVariant stores a null Key_Data.
    bool setKey(const QString &key, const QVariant &value, const QVariant &description = {});
    bool removeKey(const QString &key);
    // Key_Data of the row; an invalid QVariant when there is no row.
    QVariant keyData(const QString &key);

private:
    ConfigFixture m_file;
    std::unique_ptr<ConfigDatabase> m_config;
    bool m_valid = false;
};
