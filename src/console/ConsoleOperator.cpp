/*
 * Carries out the operator interface's requests with Qt: message boxes parented on the window, the
 * wait cursor, a signal for the loading text and a turn of the event loop.
 */
#include "console/ConsoleOperator.h"

#include <QApplication>
#include <QMessageBox>

ConsoleOperator::ConsoleOperator(QWidget *window)
    : m_window(window)
{
}

void ConsoleOperator::message(const QString &text)
{
    QMessageBox::information(m_window, QStringLiteral("ZENTHub"), text);
}

bool ConsoleOperator::confirm(const QString &text)
{
    // Escape counts as Cancel, so it gives false.
    return QMessageBox::question(m_window, QStringLiteral("ZENTHub"), text, QMessageBox::Ok | QMessageBox::Cancel)
           == QMessageBox::Ok;
}

void ConsoleOperator::setHourglass(bool busy)
{
    // Qt stacks override cursors, and each one set needs its own restore. Skipping repeats lets a
    // single false undo several trues.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void ConsoleOperator::showLoadInfo(const QString &text, bool visible)
{
    emit loadInfoShown(text, visible);
}

void ConsoleOperator::processEvents()
{
    QApplication::processEvents();
}
