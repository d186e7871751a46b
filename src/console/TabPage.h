#pragma once

#include <QWidget>

// A page of the main tab set. ResizeForm lays out the selected page only,
// from the tab set's new width and height and its top, all in twips; a page
// without a rule keeps its designed places.
class TabPage : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void resizeForm(int width, int height, int top);
};
