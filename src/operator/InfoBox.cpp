/*
 * Gathers reports into one growing text while the StartUp grid is open for editing, and shows the
 * box again with each report.
 */
#include "operator/InfoBox.h"

#include "base/LogSink.h"

InfoBox::InfoBox(LogSink *log, QObject *parent)
    : QObject(parent)
    , m_log(log)
{
}

void InfoBox::showInfoBox(const QString &text)
{
    // Outside an edit the report is dropped altogether, log line included.
    if (!m_startUpEditOpen)
        return;
    // Reports "A" and "B" leave "A\r\nB\r\n" here, while the log gets each one alone.
    setText(m_text + text + QStringLiteral("\r\n"));
    if (m_log)
        m_log->logSystem(text);
    setVisible(true);
}

void InfoBox::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged(m_text);
}

void InfoBox::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    emit visibleChanged(m_visible);
}

void InfoBox::setStartUpEditOpen(bool open)
{
    if (open == m_startUpEditOpen)
        return;
    m_startUpEditOpen = open;
    emit startUpEditOpenChanged(m_startUpEditOpen);
}
