#pragma once

#include "config/dblayer/Recordset.h"

#include <QObject>
#include <QString>

class ConfigRecordsets;
class ErrorSink;
class GridLayouts;
class InfoBox;
class SettingsPages;

// The edit and commit of the StartUp grid (dgStartup) with its Edit/Commit
// button, its edit-mode notice and the warning box in front of it, and the
// refresh after a parameter was stored from a settings page. The StartUp grid
// has no edit period: it stays in edit mode until committed.
class StartUpGridEdit : public QObject
{
    Q_OBJECT
    // cmdGeneralEdit.
    Q_PROPERTY(QString caption READ caption NOTIFY captionChanged)
    // lbGeneralTab.
    Q_PROPERTY(bool noticeVisible READ noticeVisible NOTIFY noticeVisibleChanged)
    // frmStartUpWarning; its OK button hides it.
    Q_PROPERTY(bool warningVisible READ warningVisible WRITE setWarningVisible NOTIFY warningVisibleChanged)

public:
    StartUpGridEdit(ConfigRecordsets &recordsets, GridLayouts &layouts, SettingsPages &settings, InfoBox &infoBox,
        ErrorSink &errors, QObject *parent = nullptr);

    // The click of cmdGeneralEdit.
    void clickEdit();
    bool isEditMode() const;
    // After a back-up: an open edit is committed (which re-reads the parameters).
    void commitIfOpen();
    // The grid detached, the table opened again read-only and, when it opened,
    // bound (blue) with its column layout; the settings pages are left alone.
    // An edit still open is left as it is.
    void reopenReadOnly();
    // RefreshStartUpGrid; an edit still open keeps its rows.
    void refreshStartUpGrid();

    QString caption() const { return m_caption; }
    bool noticeVisible() const { return m_noticeVisible; }
    bool warningVisible() const { return m_warningVisible; }
    void setWarningVisible(bool visible);

signals:
    // After a commit of an edit: the parameters are read again (ReReadStartUp),
    // which reports its own problems and lets no failure out.
    void committed();
    void captionChanged(const QString &caption);
    void noticeVisibleChanged(bool visible);
    void warningVisibleChanged(bool visible);

private:
    void openForEdit();
    bool editUnsaved() const;
    void commit();
    void reopen(LockMode lockMode);
    void setCaption(const QString &caption);
    void setNoticeVisible(bool visible);

    ConfigRecordsets &m_recordsets;
    GridLayouts &m_layouts;
    SettingsPages &m_settings;
    InfoBox &m_infoBox;
    ErrorSink &m_errors;

    QString m_caption = QStringLiteral("Edit");
    bool m_noticeVisible = false;
    bool m_warningVisible = false;
};
