/*
 * Converts twip measures to whole pixels and applies them to widgets. Sizes are clamped at zero,
 * while positions may go negative.
 */
#include "console/Twips.h"

#include <QWidget>

#include <algorithm>
#include <cstdlib>

// With 15 twips to a pixel, 22 gives (22 + 7) / 15 = 1, 23 gives 2 and -23 gives -2.
int Twips::toPixels(int twips)
{
    // Rounded to the nearest pixel, halves away from zero, for negative values too.
    const int magnitude = (std::abs(twips) + PerPixel / 2) / PerPixel;
    return twips < 0 ? -magnitude : magnitude;
}

QRect Twips::toPixels(const TwipRect &rect)
{
    // Width and height are rounded on their own, not taken from the rounded right and bottom
    // edges.
    return QRect(toPixels(rect.left), toPixels(rect.top), std::max(0, toPixels(rect.width)),
                 std::max(0, toPixels(rect.height)));
}

void Twips::place(QWidget *widget, const TwipRect &rect)
{
    widget->setGeometry(toPixels(rect));
}

void Twips::setTop(QWidget *widget, int twips)
{
    widget->move(widget->x(), toPixels(twips));
}

void Twips::setWidth(QWidget *widget, int twips)
{
    widget->resize(std::max(0, toPixels(twips)), widget->height());
}

void Twips::setHeight(QWidget *widget, int twips)
{
    widget->resize(widget->width(), std::max(0, toPixels(twips)));
}

void Twips::setSize(QWidget *widget, int width, int height)
{
    widget->resize(std::max(0, toPixels(width)), std::max(0, toPixels(height)));
}
