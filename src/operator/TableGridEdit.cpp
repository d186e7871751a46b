/*
 * Takes one grid through read-only, open for editing and written back; the kind picks the
 * recordset, description table, grid model and log channel, so servers and outputs share one flow.
 * A click either reopens the rows with optimistic locking or writes the batch, reopens them
 * read-only and runs the link update. In between, the model calls back to have changed cells
 * checked, and cell moves fill the help and restart the period whose expiry acts as a click. The
 * button's caption is itself the mode, so a failed commit leaves it alone and the edit stays open.
 */
#include "operator/TableGridEdit.h"

#include "base/Clock.h"
#include "base/GridColour.h"
#include "base/WholeNumber.h"
#include "config/ConfigRecordsets.h"
#include "config/GridLayouts.h"
#include "config/RecordsetTableModel.h"
#include "log/LogChannels.h"
#include "operator/GridEditing.h"
#include "operator/SettingsPages.h"

#include <exception>

namespace {

const QString Edit = QStringLiteral("Edit");
const QString Commit = QStringLiteral("Commit");

}

QString TableGridEdit::numericFieldText(const QString &typed)
{
    return QStringLiteral("This is a numeric field. [") + typed
        + QStringLiteral("] is not a numeric value. Reverting back to the old value");
}

QString TableGridEdit::textFieldText(int definedSize)
{
    return QStringLiteral("This is a text field of length [") + QString::number(definedSize)
        + QStringLiteral("]. You have typed in two many characters for this field. Reverting back to the old value");
}

QString TableGridEdit::requiredFieldText()
{
    return QStringLiteral("The database can not be updated. Please re-enter the data taking note of the type of "
                          "field it is. This field cannot be NULL or empty");
}

QString TableGridEdit::unexpectedErrorText(int number)
{
    return QStringLiteral("Unexpected Datagrid Error:   ") + QString::number(number)
        + QStringLiteral("    Try re-entering the data. Make sure the data matches the field type.");
}

QString TableGridEdit::windowsReports(const QString &description)
{
    return QStringLiteral("Windows reports:  ") + description;
}

TableGridEdit::TableGridEdit(Kind kind, GridEditing &editing, ConfigRecordsets &recordsets, GridLayouts &layouts,
    SettingsPages &settings, LogChannels &logs, const Clock &clock, std::function<void()> linkUpdate, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
    , m_editing(editing)
    , m_recordsets(recordsets)
    , m_layouts(layouts)
    , m_settings(settings)
    , m_logs(logs)
    , m_clock(clock)
    , m_linkUpdate(std::move(linkUpdate))
{
    RecordsetTableModel &model = grid();
    model.setCellCheck([this](int field, const QVariant &oldValue, const QString &text) {
        return beforeCellUpdate(field, oldValue, text);
    });
    connect(&model, &RecordsetTableModel::dataError, this, &TableGridEdit::dataError);
}

Recordset &TableGridEdit::recordset()
{
    return m_kind == Kind::Servers ? m_recordsets.servers() : m_recordsets.outputs();
}

Recordset &TableGridEdit::descriptions()
{
    return m_kind == Kind::Servers ? m_recordsets.serverDesc() : m_recordsets.outputDesc();
}

RecordsetTableModel &TableGridEdit::grid()
{
    return m_kind == Kind::Servers ? m_recordsets.serversGrid() : m_recordsets.outputsGrid();
}

void TableGridEdit::log(const QString &message)
{
    if (m_kind == Kind::Servers)
        m_logs.logServers(message);
    else
        m_logs.logOutputs(message);
}

QString TableGridEdit::name() const
{
    return m_kind == Kind::Servers ? QStringLiteral("Servers") : QStringLiteral("Outputs");
}

bool TableGridEdit::isEditMode() const
{
    return m_caption == Commit;
}

void TableGridEdit::clickEdit()
{
    if (!isEditMode()) {
        openForEdit();
        return;
    }
    // The check that refused a cell ran as this click took the focus from it.
    if (m_editing.cellRejected()) {
        // One click uses up the refusal: the edit stays open, and the next click commits unless
        // another cell was refused in between.
        m_editing.setCellRejected(false);
        return;
    }
    commit();
}

// Close, unbind, reopen in the lock mode and bind again with the column layout.
void TableGridEdit::reopen(LockMode lockMode)
{
    recordset().close();
    grid().unbind();
    if (m_kind == Kind::Servers)
        m_recordsets.openServersRecordset(lockMode);
    else
        m_recordsets.openOutputsRecordset(lockMode);
    // The column layout goes only to a grid that was bound. Callers get no result from a failed
    // bind, so commit() asks isOpen() before it writes.
    if (m_recordsets.bindGrid(grid(), recordset()))
        m_layouts.applyGridColumns(m_kind == Kind::Servers ? GridLayouts::Grid::Servers : GridLayouts::Grid::Outputs);
}

void TableGridEdit::openForEdit()
{
    if (m_kind == Kind::Servers) {
        setHelpText(QString());
        setHelpCaption(QString());
        setHelpVisible(true);
        // The mode changes before the reopening, so even an open that fails leaves the button at
        // Commit, and the next click leads back to read-only.
        setCaption(Commit);
        reopen(LockMode::Optimistic);
        m_settings.loadSettingsPages();
        setNoticeVisible(true);
        log(QStringLiteral("Event: Servers opened for EDIT"));
    } else {
        setCaption(Commit);
        reopen(LockMode::Optimistic);
        setNoticeVisible(true);
        // A refusal left over from an earlier edit would otherwise swallow this edit's first
        // commit click.
        m_editing.setCellRejected(false);
        log(QStringLiteral("Event: Outputs opened for EDIT"));
        setHelpVisible(true);
    }
    m_editStart = m_clock.now();
}

void TableGridEdit::commit()
{
    grid().refresh();
    try {
        // The recordset is already read-only when an earlier commit got through its reopen but the
        // link update then threw; the retry skips the batch and repeats only the link update.
        if (!recordset().isReadOnly()) {
            // A recordset that did not open for the edit has nothing to write.
            if (recordset().isOpen())
                recordset().updateBatch();
            reopen(LockMode::ReadOnly);
        }
        m_linkUpdate();
    } catch (const std::exception &failure) {
        // Caption, notice and m_editStart stay as they are, so the grid is still in edit mode and
        // the next click, or the next tick after the period has run out, tries again.
        setHelpVisible(true);
        setHelpText(windowsReports(QString::fromStdString(failure.what())));
        return;
    }
    setCaption(Edit);
    setNoticeVisible(false);
    setHelpVisible(false);
    setHelpText(QString());
    grid().refresh();
    log(m_kind == Kind::Servers ? QStringLiteral("Event: Servers database commited")
                                : QStringLiteral("Event: HubOutputs database commited"));
}

bool TableGridEdit::applyFile()
{
    if (isEditMode())
        return false;
    reopen(LockMode::ReadOnly);
    // Unlike commit(), this catches nothing: a failing link update reaches the caller, with the
    // rows already reopened.
    m_linkUpdate();
    return true;
}

void TableGridEdit::checkEditPeriod()
{
    if (!isEditMode())
        return;
    // The comparison is strict: with a period of 300 seconds and a start at 10:00:00, a tick at
    // exactly 10:05:00 does nothing and the first later one goes on.
    if (!(m_editStart.addSecs(m_settings.editPeriod()) < m_clock.now()))
        return;
    m_logs.logSystem(QStringLiteral("System: Edit period for Edit ") + name()
        + QStringLiteral(" has expired. Returning database to read only"));
    // A pending cell refusal makes this click only clear the flag; m_editStart has not moved, so
    // the following tick reaches the commit.
    clickEdit();
}

bool TableGridEdit::beforeCellUpdate(int field, const QVariant &, const QString &text)
{
    m_editing.setCellRejected(false);
    const QList<FieldInfo> fields = recordset().fields();
    if (field < 0 || field >= fields.size())
        return false;
    const FieldInfo &column = fields.at(field);
    bool cancel = false;
    // Every integer column is judged by the range of its type, not by its size in bytes.
    if (const auto range = FieldType::wholeRange(column.type)) {
        if (!WholeNumber::read(text, range->first, range->second)) {
            cancel = true;
            setHelpText(numericFieldText(text));
        }
    } else if (text.size() > column.definedSize) {
        // With a defined size of 50, a text of 50 passes and one of 51 is refused, counted in
        // UTF-16 units.
        cancel = true;
        setHelpText(textFieldText(column.definedSize));
    }
    // Only the outputs grid holds back the next commit click after a refusal. The servers grid
    // just changes its help text, in a frame that openForEdit() has already shown.
    if (cancel && m_kind == Kind::Outputs) {
        setHelpVisible(true);
        m_editing.setCellRejected(true);
    }
    return cancel;
}

void TableGridEdit::dataError(int number)
{
    setHelpVisible(true);
    setHelpText(number == RecordsetTableModel::RequiredEmptyError ? requiredFieldText() : unexpectedErrorText(number));
}

bool TableGridEdit::showsFieldHelp()
{
    if (m_kind == Kind::Outputs)
        return true;
    return descriptions().isOpen() && m_storeConnected;
}

// The help text of a column: the first row of the description table, column for column.
QString TableGridEdit::descriptionOf(int field)
{
    Recordset &help = descriptions();
    // A negative field is not tested because moveToCell() has ruled it out; a description table
    // with fewer columns than the grid gives an empty text.
    if (!help.isOpen() || help.eof() || field >= help.fields().size())
        return {};
    const QVariant text = help.valueAt(help.position(), field);
    return text.isNull() ? QString() : text.toString();
}

void TableGridEdit::moveToCell(int column)
{
    const int field = grid().fieldIndex(column);
    if (column != -1 && field >= 0 && showsFieldHelp()) {
        const QList<FieldInfo> fields = recordset().fields();
        const QList<FieldInfo> helpFields = descriptions().fields();
        // Outputs take name and size from their own recordset. Servers take the name from the
        // description table and the size from the servers table, so the field must exist in both;
        // otherwise the previous help stays.
        if (m_kind == Kind::Outputs && field < fields.size()) {
            setHelpCaption(QStringLiteral("Field: ") + fields.at(field).name + QStringLiteral("     Size: ")
                + QString::number(fields.at(field).definedSize));
            setHelpText(descriptionOf(field));
        } else if (m_kind == Kind::Servers && field < fields.size() && field < helpFields.size()) {
            setHelpCaption(QStringLiteral("Field: ") + helpFields.at(field).name + QStringLiteral("   Size: ")
                + QString::number(fields.at(field).definedSize));
            setHelpText(descriptionOf(field));
        }
    }
    // Reached even when no cell is current or no help is shown, because the move itself restarts
    // the period.
    m_editStart = m_clock.now();
}

void TableGridEdit::setCaption(const QString &caption)
{
    // As in the setters below, an unchanged value raises no signal, and a new one is stored before
    // the signal so that a receiver reading the property gets it.
    if (caption == m_caption)
        return;
    m_caption = caption;
    emit captionChanged(m_caption);
}

void TableGridEdit::setNoticeVisible(bool visible)
{
    if (visible == m_noticeVisible)
        return;
    m_noticeVisible = visible;
    emit noticeVisibleChanged(m_noticeVisible);
}

void TableGridEdit::setHelpVisible(bool visible)
{
    if (visible == m_helpVisible)
        return;
    m_helpVisible = visible;
    emit helpVisibleChanged(m_helpVisible);
}

void TableGridEdit::setHelpCaption(const QString &caption)
{
    if (caption == m_helpCaption)
        return;
    m_helpCaption = caption;
    emit helpCaptionChanged(m_helpCaption);
}

void TableGridEdit::setHelpText(const QString &text)
{
    if (text == m_helpText)
        return;
    m_helpText = text;
    emit helpTextChanged(m_helpText);
}
