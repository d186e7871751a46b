/*
 * Gives the grid tests a SQLite connection of their own to the fixture's configuration file, and a
 * window fixture whose tables are filled before the hub starts. The constructor inserts the rows,
 * so a test can still change the file between construction and start(), and can later read it to
 * see what the grids really stored. The grid helpers work on the view's own model and editor, so a
 * test names a column by its header text and types as a user would.
 */
#pragma once

#include "WindowFixture.h"

#include "console/ConfigGridBinder.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>

// The configuration file of a window fixture, read and written beside the hub.
class ConfigFile
{
public:
    explicit ConfigFile(QString path)
        : m_path(std::move(path))
    {
    }

    bool exec(const QString &sql, const QVariantList &values = {}) { return run(sql, values, nullptr); }
    // First column of the first row. The result is an invalid QVariant when the statement fails or
    // finds no row, so key() tells a missing key from an empty one.
    QVariant scalar(const QString &sql, const QVariantList &values = {})
    {
        QVariant result;
        run(sql, values, &result);
        return result;
    }
    QVariant key(const QString &key)
    {
        return scalar(QStringLiteral("SELECT Key_Data FROM StartUp WHERE Key_Description = ?"), {key});
    }
    QString lastError() const { return m_lastError; }

private:
    bool run(const QString &sql, const QVariantList &values, QVariant *result)
    {
        // addDatabase() replaces a connection that has the same name, so each call takes a new
        // one: grid-test-1, grid-test-2 and so on.
        static int serial = 0;
        const QString name = QStringLiteral("grid-test-%1").arg(++serial);
        bool ok = false;
        {
            // The inner block destroys the query and the handle before removeDatabase(), which
            // must not run while either still uses the connection.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_path);
            if (db.open()) {
                QSqlQuery query(db);
                ok = query.prepare(sql);
                for (const QVariant &value : values)
                    query.addBindValue(value);
                ok = ok && query.exec();
                if (!ok)
                    m_lastError = query.lastError().text();
                if (ok && result && query.next())
                    *result = query.value(0);
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

    QString m_path;
    QString m_lastError;
};

// The main window with its configuration grids bound, over a file that holds
// one server and one output.
class GridFixture : public WindowFixture
{
public:
    GridFixture()
        : file(dir.filePath(ConfigDatabase::fileName()))
    {
        // The && stops at the first failed insert, so lastError() tells about that one.
        rowsAdded = file.exec(QStringLiteral(
                        "INSERT INTO ZENTServer (Description, Active, Address, Port, Store, NoPair1, NoEvents, "
                        "EmailPeriod, ShellPeriod, EmailEnabled, ShellEnabled) "
                        "VALUES ('Site A', 'N', '127.0.0.1', '1', 'N', 30, 5, 60, 60, 'N', 'N')"))
                    && file.exec(QStringLiteral(
                        "INSERT INTO HubOutput (Description, Active, Port) VALUES ('Output A', 'N', '5000')"));
    }

    QTableView *grid(const QString &name) const { return control<QTableView>(name); }
    QPushButton *button(const QString &name) const { return control<QPushButton>(name); }

    // The grid column headed by a recordset column's name; -1 when none.
    static int column(const QTableView *grid, const QString &name)
    {
        const QAbstractItemModel *model = grid->model();
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == name)
                return c;
        return -1;
    }

    // Opens the cell's editor and types the text into it; the editor stays
    // open until the focus leaves it.
    static QLineEdit *typeIntoCell(QTableView *grid, int row, int column, const QString &text)
    {
        const QModelIndex index = grid->model()->index(row, column);
        grid->setCurrentIndex(index);
        grid->edit(index);
        // The view creates the editor as a child of its viewport. A cell that is not editable gets
        // none, and the caller receives null.
        auto *editor = grid->viewport()->findChild<QLineEdit *>();
        if (!editor)
            return nullptr;
        editor->setFocus(Qt::OtherFocusReason);
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, text);
        return editor;
    }

    ConfigFile file;
    bool rowsAdded = false;
};
