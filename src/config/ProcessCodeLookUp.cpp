/*
 * Splits a process code into two groups of bits and turns each group into a description text. A
 * caller sets the code and then calls lookUp(), which parses it, asks the configuration database
 * about each part and hands both results to setTexts(). Setting the code looks nothing up by
 * itself, so the two texts stay those of the last lookUp().
 */
#include "config/ProcessCodeLookUp.h"

#include "base/WholeNumber.h"
#include "config/ConfigDatabase.h"

#include <limits>

namespace {

constexpr int NoPair1Bits = 15;
constexpr int NoPair2Bits = 496;
const QString Bad = QStringLiteral("BAD");

}

QString ProcessCodeLookUp::illegalNoPair1()
{
    return QStringLiteral("The process code is illegal value for the NoPair 1 timer.");
}

QString ProcessCodeLookUp::illegalNoPair2()
{
    return QStringLiteral("The process code is illegal value for the NoPair 2 timer.");
}

QString ProcessCodeLookUp::notProcessedNoPair2()
{
    return QStringLiteral("The record was not processed by the rule set from the NoPair2 timer. It was probably "
                          "removed from the NoPair array by deletion from a paired record with the same job number.");
}

ProcessCodeLookUp::ProcessCodeLookUp(ConfigDatabase &config, QObject *parent)
    : QObject(parent)
    , m_config(config)
{
}

void ProcessCodeLookUp::lookUp()
{
    const std::optional<qint64> code =
        WholeNumber::read(m_processCode, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
    if (!code) {
        setTexts(illegalNoPair1(), illegalNoPair2());
        return;
    }
    // A code of 35 is 32 + 3, so the first look-up gets 3 and the second gets 32. Bits above 511
    // lie in neither mask and have no effect.
    const int p = static_cast<int>(*code);
    const QString d1 = m_config.getProcessCodeDescription(p & NoPair1Bits);
    const QString noPair1 = d1 == Bad ? illegalNoPair1() : d1;
    // Stays in place when no NoPair2 bit is set; the database is not asked for 0.
    QString noPair2 = notProcessedNoPair2();
    if ((p & NoPair2Bits) != 0) {
        // The NoPair2 part keeps its place value: 16, 32, 48 ...
        const QString d2 = m_config.getProcessCodeDescription(p & NoPair2Bits);
        noPair2 = d2 == Bad ? illegalNoPair2() : d2;
    }
    setTexts(noPair1, noPair2);
}

void ProcessCodeLookUp::setProcessCode(const QString &text)
{
    if (text == m_processCode)
        return;
    m_processCode = text;
    emit processCodeChanged(m_processCode);
}

void ProcessCodeLookUp::setTexts(const QString &noPair1, const QString &noPair2)
{
    if (noPair1 != m_noPair1Text) {
        m_noPair1Text = noPair1;
        emit noPair1TextChanged(m_noPair1Text);
    }
    if (noPair2 != m_noPair2Text) {
        m_noPair2Text = noPair2;
        emit noPair2TextChanged(m_noPair2Text);
    }
}
