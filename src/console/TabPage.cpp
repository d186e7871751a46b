/*
 * Gives resizeForm an empty default, so a page overrides it only when needed.
 */
#include "console/TabPage.h"

void TabPage::resizeForm(int, int, int) {}
