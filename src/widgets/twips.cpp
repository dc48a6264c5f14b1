/*
 * Converts between twips and pixels with a screen's logical DPI, rounding to the nearest whole
 * number and holding results to the int range.
 */
#include "twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <limits>

namespace qmx {

namespace {
int roundToInt(qreal v)
{
    // Clamps first, since a value beyond the int range cannot be cast back to int.
    if (v >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v <= std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(std::lround(v));
}
} // namespace

Twips Twips::forWidget(const QWidget *w)
{
    Twips t;
    const QScreen *screen = w ? w->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        t.dpiX = screen->logicalDotsPerInchX();
        t.dpiY = screen->logicalDotsPerInchY();
    }
    // A screen that reports no DPI, or no screen at all, falls back to 96.
    if (t.dpiX <= 0)
        t.dpiX = 96;
    if (t.dpiY <= 0)
        t.dpiY = 96;
    return t;
}

// At 96 DPI, 1440 twips give 1440 * 96 / 1440 = 96 px, and 15 twips give one pixel.
int Twips::toPxX(qint64 tw) const { return roundToInt(qreal(tw) * dpiX / PerInch); }
int Twips::toPxY(qint64 tw) const { return roundToInt(qreal(tw) * dpiY / PerInch); }
qint32 Twips::fromPxX(int px) const { return roundToInt(qreal(px) * PerInch / dpiX); }
qint32 Twips::fromPxY(int px) const { return roundToInt(qreal(px) * PerInch / dpiY); }

QRect Twips::toPx(qint32 left, qint32 top, qint32 width, qint32 height) const
{
    return {toPxX(left), toPxY(top), toPxX(width), toPxY(height)};
}

Twips::Rect Twips::fromPx(const QRect &px) const
{
    return {fromPxX(px.x()), fromPxY(px.y()), fromPxX(px.width()), fromPxY(px.height())};
}

} // namespace qmx
