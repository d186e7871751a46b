#pragma once

#include <QRect>

class QWidget;

// A place in twips, as the window's controls are designed: left, top, width, height.
struct TwipRect
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Twips (1/1440 inch) against pixels at 96 dots per inch. The window keeps
// twips as its unit of design and storage and converts at the widget.
class Twips final
{
public:
    static constexpr int PerPixel = 15;

    static int toPixels(int twips);
    static int fromPixels(int pixels) { return pixels * PerPixel; }
    static QRect toPixels(const TwipRect &rect);

    // A size below zero is the toolkit's zero.
    static void place(QWidget *widget, const TwipRect &rect);
    static void setTop(QWidget *widget, int twips);
    static void setWidth(QWidget *widget, int twips);
    static void setHeight(QWidget *widget, int twips);
    static void setSize(QWidget *widget, int width, int height);
};
