/*
 * Finds the one table a SELECT reads by scanning its text, without a full SQL parser. parse()
 * turns away set operations, finds the top-level FROM, reads a name with an optional schema and
 * lets restIsOneTable() judge what follows. The helpers pass a position along, each starting where
 * the one before stopped. A form that is not recognised gives an empty SelectTable, which
 * Recordset refuses to write back.
 */
#include "config/dblayer/SelectTable.h"

#include <QStringList>

namespace {

// Also decides where a keyword ends: FROM is not found inside FROM_DATE or VALID_FROM.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Index just past a quoted part that starts at i (quote, bracket or string).
qsizetype skipQuoted(const QString &sql, qsizetype i)
{
    const QChar open = sql.at(i);
    // A bracket closes with a different character; the other quotes close with themselves.
    const QChar close = open == QLatin1Char('[') ? QLatin1Char(']') : open;
    for (qsizetype j = i + 1; j < sql.size(); ++j) {
        if (sql.at(j) != close)
            continue;
        if (close != QLatin1Char(']') && j + 1 < sql.size() && sql.at(j + 1) == close) {
            ++j; // a doubled quote stands for itself
            continue;
        }
        return j + 1;
    }
    // The closing quote is missing. The caller gets the end of the text and has to check the last
    // character itself.
    return sql.size();
}

// Includes the single quote, so keywords inside string values are skipped; readIdentifier() does
// not take it for a name.
bool isQuote(QChar c)
{
    return c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[');
}

// Position of keyword outside quotes and parentheses, -1 when absent.
qsizetype findTopLevel(const QString &sql, QLatin1String keyword, qsizetype from = 0)
{
    int depth = 0;
    for (qsizetype i = from; i < sql.size();) {
        const QChar c = sql.at(i);
        if (isQuote(c)) {
            i = skipQuoted(sql, i);
            continue;
        }
        // Words inside parentheses are passed over: in SELECT (SELECT MAX(A) FROM X) FROM T the
        // first FROM is at depth 1, so the second one is found.
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (depth == 0 && (i == 0 || !isWordChar(sql.at(i - 1)))
                 && sql.mid(i, keyword.size()).compare(keyword, Qt::CaseInsensitive) == 0
                 && (i + keyword.size() >= sql.size() || !isWordChar(sql.at(i + keyword.size()))))
            return i;
        ++i;
    }
    return -1;
}

void skipSpace(const QString &sql, qsizetype &pos)
{
    while (pos < sql.size() && sql.at(pos).isSpace())
        ++pos;
}

// One identifier at pos, quoted in any of the usual ways or bare.
bool readIdentifier(const QString &sql, qsizetype &pos, QString &name, bool &quoted)
{
    skipSpace(sql, pos);
    if (pos >= sql.size())
        return false;
    const QChar c = sql.at(pos);
    if (c == QLatin1Char('`') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
        const qsizetype end = skipQuoted(sql, pos);
        // Refuses a missing closing quote and an empty name. For `T` at position 0, end is 3,
        // which just passes, and the name is the 1 character between the quotes.
        if (end > sql.size() || sql.at(end - 1) != (c == QLatin1Char('[') ? QLatin1Char(']') : c) || end - pos < 3)
            return false;
        name = sql.mid(pos + 1, end - pos - 2);
        // Undoes the doubling that skipQuoted() stepped over: `a``b` names a`b. Brackets have no
        // such doubling there.
        if (c != QLatin1Char('['))
            name.replace(QString(2, c), QString(c));
        quoted = true;
        pos = end;
        return true;
    }
    if (!c.isLetter() && c != QLatin1Char('_'))
        return false;
    const qsizetype start = pos;
    while (pos < sql.size() && isWordChar(sql.at(pos)))
        ++pos;
    name = sql.mid(start, pos - start);
    quoted = false;
    return true;
}

bool isOneOf(const QString &word, const QStringList &words)
{
    return words.contains(word, Qt::CaseInsensitive);
}

const QStringList &clauseWords()
{
    static const QStringList words = {QStringLiteral("WHERE"), QStringLiteral("ORDER"), QStringLiteral("GROUP"),
                                      QStringLiteral("HAVING"), QStringLiteral("LIMIT"), QStringLiteral("OFFSET"),
                                      QStringLiteral("FOR"), QStringLiteral("WINDOW")};
    return words;
}

// Checked only right after the table name, where such a word could pass for an alias. After an
// alias no list is needed, since only a clause word is accepted there.
const QStringList &joinWords()
{
    static const QStringList words = {QStringLiteral("JOIN"), QStringLiteral("INNER"), QStringLiteral("LEFT"),
                                      QStringLiteral("RIGHT"), QStringLiteral("FULL"), QStringLiteral("CROSS"),
                                      QStringLiteral("NATURAL"), QStringLiteral("OUTER")};
    return words;
}

// What follows the table: nothing, an alias, then a clause keyword.
bool restIsOneTable(const QString &sql, qsizetype pos)
{
    skipSpace(sql, pos);
    if (pos >= sql.size() || sql.at(pos) == QLatin1Char(';'))
        return true;
    QString word;
    bool quoted = false;
    // A comma is no identifier, so a list such as FROM A, B is refused here.
    if (!readIdentifier(sql, pos, word, quoted))
        return false;
    if (!quoted && isOneOf(word, joinWords()))
        return false;
    if (!quoted && isOneOf(word, clauseWords()))
        return true;
    // After AS the next identifier replaces word and is the alias. A quoted "AS" is an alias
    // itself.
    if (!quoted && word.compare(QLatin1String("AS"), Qt::CaseInsensitive) == 0 && !readIdentifier(sql, pos, word, quoted))
        return false;
    // word was an alias; a clause or the end must follow
    skipSpace(sql, pos);
    if (pos >= sql.size() || sql.at(pos) == QLatin1Char(';'))
        return true;
    // A quoted word cannot be a keyword, so it is refused even if it spells one.
    if (!readIdentifier(sql, pos, word, quoted) || quoted)
        return false;
    return isOneOf(word, clauseWords());
}

} // namespace

SelectTable SelectTable::parse(const QString &sql)
{
    // Each side of a set operation has its own FROM, and the first one alone would name just one
    // of the tables.
    for (const char *setWord : {"UNION", "INTERSECT", "EXCEPT"})
        if (findTopLevel(sql, QLatin1String(setWord)) >= 0)
            return {};
    const qsizetype from = findTopLevel(sql, QLatin1String("FROM"));
    if (from < 0)
        return {};
    // Steps over the 4 letters of FROM.
    qsizetype pos = from + 4;
    SelectTable table;
    QString part;
    bool quoted = false;
    // A subquery starts with a parenthesis, which is no identifier, so it ends here.
    if (!readIdentifier(sql, pos, part, quoted))
        return {};
    // Looks ahead on a copy, so spaces before the dot are allowed. For S.T the first part becomes
    // the schema and T the name; a third part is refused by restIsOneTable(), which meets the
    // second dot.
    qsizetype afterName = pos;
    skipSpace(sql, afterName);
    if (afterName < sql.size() && sql.at(afterName) == QLatin1Char('.')) {
        table.schema = part;
        pos = afterName + 1;
        if (!readIdentifier(sql, pos, part, quoted))
            return {};
    }
    table.name = part;
    // Tells only about the table's own name: reading it has overwritten the flag of the schema.
    table.quoted = quoted;
    if (!restIsOneTable(sql, pos))
        return {};
    return table;
}
