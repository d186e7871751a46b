#include "StartUpFixture.h"

StartUpFixture::StartUpFixture()
{
    if (!m_file.isValid() || !m_file.createLookupTables())
        return;
    m_config = std::make_unique<ConfigDatabase>(m_file.directory());
    m_valid = m_config->openConfigDatabase() == ConfigState::Open;
}

StartUpFixture::~StartUpFixture()
{
    // Runs even when the open did not return 1.
    if (m_config)
        m_config->closeConfigDatabase();
}

bool StartUpFixture::setKey(const QString &key, const QVariant &value, const QVariant &description)
{
    // Deleting first avoids a second row for key; if that fails, nothing is inserted.
    return removeKey(key) && m_file.addStartUp(key, value, description);
}

bool StartUpFixture::removeKey(const QString &key)
{
    return m_file.exec(QStringLiteral("DELETE FROM StartUp WHERE Key_Description = ?"), {key});
}

QVariant StartUpFixture::keyData(const QString &key)
{
    return m_file.scalar(QStringLiteral("SELECT Key_Data FROM StartUp WHERE Key_Description = ?"), {key});
}
