/*
 * Joins the widgets of a finished window to the objects in ConfigGridParts, finding widgets by
 * object name and passing over absent ones. The constructor does the binding once, grids first,
 * because bindTableEdit() connects to the selection model that a view gets with its model. After
 * that, signals carry clicks and cell moves to the edit objects and bring captions, texts and
 * visibility back. Column widths go both ways: applyWidths() sets stored twips and remembers them
 * in m_applied, and widthsOf() returns them for saving unless the column was resized since.
 */
#include "console/ConfigGridBinder.h"

#include "config/ConfigRecordsets.h"
#include "config/ProcessCodeLookUp.h"
#include "console/GridColourProxy.h"
#include "console/Twips.h"
#include "operator/GridEditing.h"
#include "operator/LinkStatusDisplay.h"
#include "operator/PairingGridModel.h"
#include "operator/SettingsPages.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include <cmath>

namespace {

// Name of the dynamic property that marks a window as already bound.
const char BoundProperty[] = "zenthubConfigGridsBound";

// A text box that follows a core text, without moving the cursor when the text is the same.
void showText(QPlainTextEdit *box, const QString &text)
{
    if (box && box->toPlainText() != text)
        box->setPlainText(text);
}

}

// A second call for the same window returns nullptr, not the first binder. Binding twice would
// connect every signal twice, so one click on an edit button would call clickEdit() two times. The
// window is the binder's parent and deletes it.
ConfigGridBinder *bindConfigGrids(QWidget &window, const ConfigGridParts &parts)
{
    if (window.property(BoundProperty).toBool())
        return nullptr;
    window.setProperty(BoundProperty, true);
    return new ConfigGridBinder(window, parts);
}

ConfigGridBinder::ConfigGridBinder(QWidget &window, const ConfigGridParts &parts)
    : QObject(&window)
    , m_window(window)
    , m_parts(parts)
{
    setObjectName(QStringLiteral("configGridBinder"));
    bindTableGrids();
    bindCellGrids();
    GridEditing &editing = m_parts.editing;
    bindTableEdit(editing.servers(), QStringLiteral("cmdOpenServers"), QStringLiteral("lbServerWarning"),
        QStringLiteral("frmZENTServerInfo"), QStringLiteral("txbZENTServerInfo"), view(GridLayouts::Grid::Servers));
    bindTableEdit(editing.outputs(), QStringLiteral("cmdEditOuputs"), QStringLiteral("lbOpenOutputs"),
        QStringLiteral("frmOutputError"), QStringLiteral("txbOutputError"), view(GridLayouts::Grid::Outputs));
    bindStartUpEdit();
    bindProcessCodes();
    bindSettingsPages();

    // Connected last, when the views have their models; applyWidths() ignores a view without one.
    connect(&m_parts.layouts, &GridLayouts::columnWidthsApplied, this, &ConfigGridBinder::applyWidths);
}

// Hands over a callback that measures the columns of whichever grid it is asked for.
void ConfigGridBinder::saveGridColumns()
{
    m_parts.layouts.saveGridColumns([this](GridLayouts::Grid grid) { return widthsOf(grid); });
}

// Searches all levels below the window. The result is null when no child has the name, and also
// when the child with that name is of another widget type, so callers test it before use.
template <typename T> T *ConfigGridBinder::find(const QString &name) const
{
    return m_window.findChild<T *>(name);
}

QTableView *ConfigGridBinder::bindGrid(const QString &name, QAbstractItemModel &model)
{
    auto *grid = find<QTableView>(name);
    // setModel() takes no ownership, so the grid is passed to the proxy as its parent. The view
    // then works on the proxy, not on the model itself.
    if (grid)
        grid->setModel(new GridColourProxy(&model, grid));
    return grid;
}

// A grid missing from the window is stored as a null view, so code that gets a view from its key
// has to test it.
void ConfigGridBinder::bindTableGrids()
{
    ConfigRecordsets &recordsets = m_parts.recordsets;
    m_views.insert(GridLayouts::Grid::StartUp, bindGrid(QStringLiteral("dgStartup"), recordsets.startUpGrid()));
    m_views.insert(GridLayouts::Grid::Servers, bindGrid(QStringLiteral("dgServers"), recordsets.serversGrid()));
    m_views.insert(GridLayouts::Grid::Outputs, bindGrid(QStringLiteral("dgOutputs"), recordsets.outputsGrid()));
    // These two are shown but not entered in m_views, so they take no part in the handling of
    // column widths.
    bindGrid(QStringLiteral("dgErrorCodes"), recordsets.errorCodesGrid());
    bindGrid(QStringLiteral("dgNotify"), recordsets.notifyGrid());
}

void ConfigGridBinder::bindCellGrids()
{
    const QList<std::pair<GridLayouts::Grid, QTableView *>> grids = {
        { GridLayouts::Grid::Pairing, bindGrid(QStringLiteral("fgdPairing"), m_parts.pairing) },
        { GridLayouts::Grid::ServerStatus, bindGrid(QStringLiteral("fgdServers"), m_parts.linkStatus.serverStatus()) },
        { GridLayouts::Grid::OutputStatus, bindGrid(QStringLiteral("fgdOutputs"), m_parts.linkStatus.outputStatus()) },
    };
    for (const auto &[grid, view] : grids) {
        m_views.insert(grid, view);
        // A cell grid's heading row is the header; its rows carry no numbers.
        if (view)
            view->verticalHeader()->hide();
    }
    auto *arraySize = find<QLineEdit>(QStringLiteral("txbArraySize"));
    if (arraySize) {
        // The signal reports only later changes, so the present text is set by hand first.
        arraySize->setText(m_parts.pairing.txbArraySize());
        connect(&m_parts.pairing, &PairingGridModel::txbArraySizeChanged, arraySize, &QLineEdit::setText);
    }
}

// Serves both the servers and the outputs grid, which differ only in widget names. Each part is
// optional and bound on its own. The current state is copied to a widget before its signals are
// connected, since the signals tell only of later changes.
void ConfigGridBinder::bindTableEdit(TableGridEdit &edit, const QString &button, const QString &notice,
    const QString &frame, const QString &text, QTableView *grid)
{
    if (auto *control = find<QPushButton>(button)) {
        control->setText(edit.caption());
        connect(&edit, &TableGridEdit::captionChanged, control, &QPushButton::setText);
        // The edit object is the context of the connection, so the connection ends with it and the
        // captured reference is not used afterwards.
        connect(control, &QPushButton::clicked, &edit, [&edit] { edit.clickEdit(); });
    }
    if (auto *label = find<QLabel>(notice)) {
        label->setVisible(edit.noticeVisible());
        connect(&edit, &TableGridEdit::noticeVisibleChanged, label, &QWidget::setVisible);
    }
    if (auto *help = find<QGroupBox>(frame)) {
        help->setTitle(edit.helpCaption());
        help->setVisible(edit.helpVisible());
        connect(&edit, &TableGridEdit::helpCaptionChanged, help, &QGroupBox::setTitle);
        connect(&edit, &TableGridEdit::helpVisibleChanged, help, [help](bool visible) {
            help->setVisible(visible);
            // Brings the box in front of sibling widgets that overlap it.
            if (visible)
                help->raise();
        });
    }
    if (auto *box = find<QPlainTextEdit>(text)) {
        box->setReadOnly(true);
        showText(box, edit.helpText());
        connect(&edit, &TableGridEdit::helpTextChanged, box, [box](const QString &t) { showText(box, t); });
    }
    if (grid) {
        // Reports the column of the current cell, counted from 0, or -1 when there is none. The
        // connection belongs to the present selection model: giving the view another model later
        // would replace that and lose this link.
        connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, &edit,
            [&edit](const QModelIndex &current) { edit.moveToCell(current.isValid() ? current.column() : -1); });
    }
}

void ConfigGridBinder::bindStartUpEdit()
{
    StartUpGridEdit &edit = m_parts.editing.startUp();
    if (auto *button = find<QPushButton>(QStringLiteral("cmdGeneralEdit"))) {
        button->setText(edit.caption());
        connect(&edit, &StartUpGridEdit::captionChanged, button, &QPushButton::setText);
        connect(button, &QPushButton::clicked, &edit, [&edit] { edit.clickEdit(); });
    }
    if (auto *label = find<QLabel>(QStringLiteral("lbGeneralTab"))) {
        label->setVisible(edit.noticeVisible());
        connect(&edit, &StartUpGridEdit::noticeVisibleChanged, label, &QWidget::setVisible);
    }
    if (auto *warning = find<QWidget>(QStringLiteral("frmStartUpWarning"))) {
        connect(&edit, &StartUpGridEdit::warningVisibleChanged, warning, [warning](bool visible) {
            warning->setVisible(visible);
            if (visible)
                warning->raise();
        });
    }
    // The button only changes the state of the edit object; the box itself is hidden by the
    // warningVisibleChanged connection above.
    if (auto *ok = find<QPushButton>(QStringLiteral("cmdOKGeneral")))
        connect(ok, &QPushButton::clicked, &edit, [&edit] { edit.setWarningVisible(false); });
    // Selecting "General" shows the warning box: the core keeps that state too.
    if (auto *settings = find<QTabWidget>(QStringLiteral("SSTab2"))) {
        // The tab is known by its caption, not its index, so tabs can be reordered, but a changed
        // caption must be changed here too. currentChanged is not sent when the tab already shown
        // is clicked again.
        connect(settings, &QTabWidget::currentChanged, &edit, [settings, &edit](int index) {
            if (settings->tabText(index) == QStringLiteral("General"))
                edit.setWarningVisible(true);
        });
    }
}

void ConfigGridBinder::bindProcessCodes()
{
    ProcessCodeLookUp &lookUp = m_parts.processCodes;
    if (auto *code = find<QLineEdit>(QStringLiteral("txbProcessCode"))) {
        // Here the widget gives the first value: the text already in the box goes to the look-up.
        lookUp.setProcessCode(code->text());
        connect(code, &QLineEdit::textChanged, &lookUp, &ProcessCodeLookUp::setProcessCode);
        // Typing comes back through this signal. The comparison ends the round trip and keeps the
        // cursor in place while the user types.
        connect(&lookUp, &ProcessCodeLookUp::processCodeChanged, code, [code](const QString &text) {
            if (code->text() != text)
                code->setText(text);
        });
    }
    if (auto *noPair1 = find<QPlainTextEdit>(QStringLiteral("txbNoPair1")))
        connect(&lookUp, &ProcessCodeLookUp::noPair1TextChanged, noPair1,
            [noPair1](const QString &t) { showText(noPair1, t); });
    if (auto *noPair2 = find<QPlainTextEdit>(QStringLiteral("txbNoPair2")))
        connect(&lookUp, &ProcessCodeLookUp::noPair2TextChanged, noPair2,
            [noPair2](const QString &t) { showText(noPair2, t); });
    // The click only starts the look-up; its results reach the two boxes through the text signals
    // connected above.
    if (auto *button = find<QPushButton>(QStringLiteral("cmdLookUpProcessCode")))
        connect(button, &QPushButton::clicked, &lookUp, [&lookUp] { lookUp.lookUp(); });
}

void ConfigGridBinder::bindSettingsPages()
{
    // The control's name comes with the signal, so the widget is searched for each time, and a
    // name the window does not have is ignored.
    connect(&m_parts.settingsPages, &SettingsPages::toolTipChanged, this,
        [this](const QString &control, const QString &text) {
            if (auto *widget = find<QWidget>(control))
                widget->setToolTip(text);
        });
}

void ConfigGridBinder::applyWidths(GridLayouts::Grid grid, const QList<ColumnWidth> &widths)
{
    QTableView *view = this->view(grid);
    if (!view || !view->model())
        return;
    const int columns = view->model()->columnCount();
    QHeaderView *header = view->horizontalHeader();
    for (const ColumnWidth &width : widths) {
        // Stored widths may name columns the model does not have; those are passed over.
        if (width.column >= columns)
            continue;
        // Rounded to whole twips first, then limited to a million either way before the cast, so
        // that a huge stored value cannot overflow int. A negative result becomes a width of 0.
        const long twips = std::lround(width.twips);
        const int pixels = qMax(0, Twips::toPixels(int(qBound(-1000000L, twips, 1000000L))));
        // A stored width below the header's minimum is still the width asked for.
        if (pixels < header->minimumSectionSize())
            header->setMinimumSectionSize(pixels);
        view->setColumnWidth(width.column, pixels);
        // Keeps the width the view reports after the call, not the one asked for, because
        // widthsOf() later compares against what the view reports.
        m_applied[grid][width.column] = AppliedWidth { view->columnWidth(width.column), width.twips };
    }
}

// Converting to pixels and back loses precision, so an untouched column returns its stored twips.
// If 1000 twips were shown as 67 pixels, the answer stays 1000 while the column measures 67; after
// the user drags it to 80, the answer is worked out from 80. Without this, widths could drift with
// each save and load. With no view or model the list is empty.
QList<double> ConfigGridBinder::widthsOf(GridLayouts::Grid grid) const
{
    QList<double> widths;
    QTableView *view = this->view(grid);
    if (!view || !view->model())
        return widths;
    // The model and the layout may differ in their number of columns; only those both have are
    // measured.
    const int columns = qMin(view->model()->columnCount(), GridLayouts::columnCount(grid));
    // Empty for a grid that had no widths applied, so all its columns are converted from pixels.
    const QMap<int, AppliedWidth> applied = m_applied.value(grid);
    for (int column = 0; column < columns; ++column) {
        const int pixels = view->columnWidth(column);
        const auto stored = applied.constFind(column);
        widths.append(stored != applied.cend() && stored->pixels == pixels ? stored->twips : Twips::fromPixels(pixels));
    }
    return widths;
}
