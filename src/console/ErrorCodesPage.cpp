/*
 * Stacks two view-only tables on a settings page.
 */
#include "console/ErrorCodesPage.h"

#include "console/Controls.h"

#include <QTableView>

ErrorCodesPage::ErrorCodesPage(QWidget *parent)
    : QWidget(parent)
{
    // NoEditTriggers keeps clicks and keys from opening a cell editor. The first grid ends at 432
    // + 3744 = 4176, 96 twips above the second.
    for (QTableView *grid : {Controls::grid(this, QStringLiteral("dgErrorCodes"), {192, 432, 9492, 3744}),
                             Controls::grid(this, QStringLiteral("dgNotify"), {192, 4272, 9492, 2352})})
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
}
