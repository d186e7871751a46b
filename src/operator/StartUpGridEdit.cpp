#include "operator/StartUpGridEdit.h"

#include "base/ErrorNumbers.h"
#include "base/ErrorSink.h"
#include "base/Guard.h"
#include "config/ConfigRecordsets.h"
#include "config/GridLayouts.h"
#include "operator/InfoBox.h"
#include "operator/SettingsPages.h"

#include <exception>

namespace {

const QString Edit = QStringLiteral("Edit");
const QString Commit = QStringLiteral("Commit");

}

StartUpGridEdit::StartUpGridEdit(ConfigRecordsets &recordsets, GridLayouts &layouts, SettingsPages &settings,
    InfoBox &infoBox, ErrorSink &errors, QObject *parent)
    : QObject(parent)
    , m_recordsets(recordsets)
    , m_layouts(layouts)
    , m_settings(settings)
    , m_infoBox(infoBox)
    , m_errors(errors)
{
}

bool StartUpGridEdit::isEditMode() const
{
    return m_caption == Commit;
}

void StartUpGridEdit::clickEdit()
{
    if (isEditMode())
        commit();
    else
        openForEdit();
}

void StartUpGridEdit::commitIfOpen()
{
    if (isEditMode())
        commit();
}

void StartUpGridEdit::reopen(LockMode lockMode)
{
    m_recordsets.startUp().close();
    m_recordsets.startUpGrid().unbind();
    m_recordsets.openStartUpRecordset(lockMode);
    if (m_recordsets.bindGrid(m_recordsets.startUpGrid(), m_recordsets.startUp()))
        m_layouts.applyGridColumns(GridLayouts::Grid::StartUp);
}

void StartUpGridEdit::openForEdit()
{
    setNoticeVisible(true);
    setCaption(Commit);
    setWarningVisible(true);
    reopen(LockMode::Optimistic);
    m_infoBox.setVisible(false);
    m_infoBox.setStartUpEditOpen(true);
}

// The grid returns to read-only with the stored rows whatever fails here. A
// refused write is reported, as error event 302, rather than passed over in
// silence: the operator's changes are not in the file.
void StartUpGridEdit::commit()
{
    setNoticeVisible(false);
    setWarningVisible(false);
    m_recordsets.startUpGrid().refresh();
    Recordset &startUp = m_recordsets.startUp();
    if (!startUp.isReadOnly()) {
        guarded(m_errors, ErrorNumber::StartUpOpen, QString(), [&] {
            if (startUp.isOpen())
                startUp.updateBatch();
        });
        reopen(LockMode::ReadOnly);
        emit committed();
    }
    setCaption(Edit);
    m_infoBox.setStartUpEditOpen(false);
}

// An edit that is open and not being committed (a settings page's Update
// during it) keeps its unsaved cells and its edit state; its commit writes the
// rows it changed only.
bool StartUpGridEdit::editUnsaved() const
{
    return isEditMode() && !m_recordsets.startUp().isReadOnly();
}

void StartUpGridEdit::reopenReadOnly()
{
    if (!editUnsaved())
        reopen(LockMode::ReadOnly);
}

void StartUpGridEdit::refreshStartUpGrid()
{
    try {
        if (!editUnsaved())
            reopen(LockMode::ReadOnly);
        m_settings.loadSettingsPages();
    } catch (const std::exception &) {
        // passed over: the grid shows what it could read
    }
}

void StartUpGridEdit::setWarningVisible(bool visible)
{
    if (visible == m_warningVisible)
        return;
    m_warningVisible = visible;
    emit warningVisibleChanged(m_warningVisible);
}

void StartUpGridEdit::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    emit captionChanged(m_caption);
}

void StartUpGridEdit::setNoticeVisible(bool visible)
{
    if (visible == m_noticeVisible)
        return;
    m_noticeVisible = visible;
    emit noticeVisibleChanged(m_noticeVisible);
}
