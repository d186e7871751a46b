#pragma once

#include "config/dblayer/Recordset.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>

class Clock;
class ConfigRecordsets;
class GridEditing;
class GridLayouts;
class LogChannels;
class RecordsetTableModel;
class SettingsPages;

// The edit and commit of the servers grid (dgServers) or the outputs grid
// (dgOutputs): its Edit/Commit button, its edit-mode notice, its field help
// frame, the check of each changed cell, the grid's own data errors, and the
// edit period that each cell move restarts.
class TableGridEdit : public QObject
{
    Q_OBJECT
    // cmdOpenServers / cmdEditOuputs: "Edit" while read-only, "Commit" in edit mode.
    Q_PROPERTY(QString caption READ caption NOTIFY captionChanged)
    // lbServerWarning / lbOpenOutputs.
    Q_PROPERTY(bool noticeVisible READ noticeVisible NOTIFY noticeVisibleChanged)
    // frmZENTServerInfo / frmOutputError with its caption, and txbZENTServerInfo / txbOutputError.
    Q_PROPERTY(bool helpVisible READ helpVisible NOTIFY helpVisibleChanged)
    Q_PROPERTY(QString helpCaption READ helpCaption NOTIFY helpCaptionChanged)
    Q_PROPERTY(QString helpText READ helpText NOTIFY helpTextChanged)

public:
    enum class Kind { Servers, Outputs };

    static QString numericFieldText(const QString &typed);
    static QString textFieldText(int definedSize);
    static QString requiredFieldText();
    static QString unexpectedErrorText(int number);
    static QString windowsReports(const QString &description);

    // linkUpdate: what brings the links in line once the edit is written and
    // the recordset reopened; its failure fails the commit. A callable, not a
    // signal: the failure must come back here, and exceptions do not cross
    // signal emission.
    TableGridEdit(Kind kind, GridEditing &editing, ConfigRecordsets &recordsets, GridLayouts &layouts,
        SettingsPages &settings, LogChannels &logs, const Clock &clock, std::function<void()> linkUpdate,
        QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    // The button's click, also run by the system tick when the edit period ran out.
    void clickEdit();
    bool isEditMode() const;
    // System tick: commits an edit left without a cell move for EditPeriod.
    void checkEditPeriod();

    // The grid's events: the check before a changed cell is written (true
    // cancels), its own data error, and the move to another cell (grid column,
    // -1 when none).
    bool beforeCellUpdate(int field, const QVariant &oldValue, const QString &text);
    void dataError(int number);
    void moveToCell(int column);

    QString caption() const { return m_caption; }
    bool noticeVisible() const { return m_noticeVisible; }
    bool helpVisible() const { return m_helpVisible; }
    QString helpCaption() const { return m_helpCaption; }
    QString helpText() const { return m_helpText; }
    // ServersEditStart / OutputsEditStart.
    QDateTime editStart() const { return m_editStart; }
    void setEditStart(const QDateTime &at) { m_editStart = at; }

    // Whether the SQL store is connected; the servers grid explains its fields only then.
    void setStoreConnected(bool connected) { m_storeConnected = connected; }
    // The table as the file now holds it, applied as a commit applies an edit:
    // the rows read again and the links brought in line (a reload). False,
    // with nothing done, while the grid is open for editing: its commit will.
    bool applyFile();

signals:
    void captionChanged(const QString &caption);
    void noticeVisibleChanged(bool visible);
    void helpVisibleChanged(bool visible);
    void helpCaptionChanged(const QString &caption);
    void helpTextChanged(const QString &text);

private:
    void openForEdit();
    void commit();
    void reopen(LockMode lockMode);
    Recordset &recordset();
    Recordset &descriptions();
    RecordsetTableModel &grid();
    void log(const QString &message);
    QString name() const;
    bool showsFieldHelp();
    QString descriptionOf(int field);

    void setCaption(const QString &caption);
    void setNoticeVisible(bool visible);
    void setHelpVisible(bool visible);
    void setHelpCaption(const QString &caption);
    void setHelpText(const QString &text);

    const Kind m_kind;
    GridEditing &m_editing;
    ConfigRecordsets &m_recordsets;
    GridLayouts &m_layouts;
    SettingsPages &m_settings;
    LogChannels &m_logs;
    const Clock &m_clock;
    bool m_storeConnected = false;

    QString m_caption = QStringLiteral("Edit");
    bool m_noticeVisible = false;
    bool m_helpVisible = false;
    QString m_helpCaption;
    QString m_helpText;
    // Long in the past until the grid is first opened.
    QDateTime m_editStart = QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    std::function<void()> m_linkUpdate;
};
