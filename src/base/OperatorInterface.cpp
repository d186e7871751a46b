/*
 * Answers for the operator when nobody is there: messages are recorded and, unless quiet, printed,
 * and a question is recorded the same way and accepted at once.
 */
#include "base/OperatorInterface.h"
#include "base/ProgramName.h"

#include <QCoreApplication>

#include <cstdio>

void HeadlessOperator::message(const QString &text)
{
    m_lastMessage = text;
    m_messages << text;
    if (!m_quiet)
        std::fprintf(stderr, "%s: %s\n", programName().toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

bool HeadlessOperator::confirm(const QString &text)
{
    message(text);
    return true;
}

void HeadlessOperator::showLoadInfo(const QString &text, bool visible)
{
    // Hiding clears the current text but leaves the history as it is.
    m_loadInfo = visible ? text : QString();
    if (visible)
        m_loadInfoHistory << text;
}

void HeadlessOperator::processEvents()
{
    QCoreApplication::processEvents();
}
