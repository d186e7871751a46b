/*
 * Mirrors a channel's lines in a list widget. Binding draws the lines the channel already has and
 * then follows its signals: a new line goes in at row 0 and becomes current, a removed one leaves
 * from the bottom. A left double click sends the line's full text out as a signal.
 */
#include "console/LogListView.h"

#include "log/LogChannel.h"

#include <QMouseEvent>

LogListView::LogListView(QWidget *parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
}

void LogListView::bindChannel(LogChannel &channel)
{
    m_channel = &channel;
    connect(&channel, &LogChannel::lineInserted, this, &LogListView::insertLine);
    connect(&channel, &LogChannel::lastLineRemoved, this, &LogListView::removeLastLine);
    // The incremental signals carry every ordinary change; a list that still
    // differs from the channel's (a change without them) is drawn afresh.
    connect(&channel, &LogChannel::linesChanged, this, [this] {
        if (count() != m_channel->lines().size())
            reload();
    });
    reload();
}

void LogListView::insertLine(const QString &line)
{
    insertItem(0, line);
    setCurrentRow(0);
}

void LogListView::removeLastLine()
{
    // takeItem hands the item over, so it must be deleted here; on an empty list it returns null,
    // and deleting null does nothing.
    delete takeItem(count() - 1);
}

void LogListView::reload()
{
    clear();
    addItems(m_channel->lines());
    if (count() > 0)
        setCurrentRow(0);
}

QString LogListView::lineAt(const QPoint &position) const
{
    if (const QListWidgetItem *item = itemAt(position))
        return item->text();
    // Below the last row there is no item, so the current line stands in.
    if (const QListWidgetItem *item = currentItem())
        return item->text();
    return QString();
}

void LogListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit lineDoubleClicked(lineAt(event->position().toPoint()));
}
