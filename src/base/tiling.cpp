/*
 * Computes MDI child rectangles without widgets. tileWindows shares the width, or the height above
 * the icons, evenly among the non-minimised windows, or it cascades them. arrangeIcons stacks
 * minimised icons in rows upward from the bottom edge.
 */
#include "tiling.h"

#include <algorithm>
#include <cmath>

namespace qmx {

namespace {
// A twips value from a division, rounded half to even like the old integer assignment.
qint32 roundTwips(double value)
{
    return static_cast<qint32>(std::nearbyint(value));
}
} // namespace

qint32 usableHeight(qint32 innerHeight, const QList<TileRect> &windows)
{
    qint32 height = innerHeight;
    for (const TileRect &w : windows) {
        if (w.minimised)
            height = std::min(height, w.top);
    }
    // Clamped at 0 when an icon sits above the top of the area.
    return std::max<qint32>(height, 0);
}

QList<TileRect> tileWindows(TileMode mode, qint32 innerWidth, qint32 innerHeight,
                            const QList<TileRect> &windows)
{
    QList<TileRect> out = windows;
    const auto count = std::count_if(windows.cbegin(), windows.cend(),
                                     [](const TileRect &w) { return !w.minimised; });
    // Nothing is shared when every window is minimised, and the divisions below never see a zero.
    if (count == 0)
        return out;
    const qint32 usable = usableHeight(innerHeight, windows);
    // 1000 twips over 3 windows gives 333 each, so the last tile ends at 999 rather than at the
    // edge.
    const qint32 width = roundTwips(double(innerWidth) / double(count));
    const qint32 height = roundTwips(double(usable) / double(count));
    qint32 k = 0;
    for (TileRect &w : out) {
        if (w.minimised)
            continue;
        switch (mode) {
        case TileMode::Horizontal:
            w = {k * width, 0, width, usable, false};
            break;
        case TileMode::Vertical:
            w = {0, k * height, innerWidth, height, false};
            break;
        case TileMode::Cascade: {
            // Cascade moves windows but keeps their sizes. k counts only non-minimised windows:
            // the 81st sits at 32000, and the 82nd returns to 0.
            const qint32 offset = (k % CascadeWrap) * CascadeStep;
            w.left = offset;
            w.top = offset;
            break;
        }
        }
        ++k;
    }
    return out;
}

QList<TileRect> arrangeIcons(qint32 innerWidth, qint32 innerHeight, const QList<TileRect> &windows)
{
    QList<TileRect> out = windows;
    qint32 x = 0;
    qint32 rowBottom = innerHeight;
    qint32 rowHeight = 0;
    for (TileRect &w : out) {
        if (!w.minimised)
            continue;
        // The x > 0 test gives an icon wider than the area a row of its own at x 0, instead of
        // first opening an empty row.
        if (x > 0 && x + w.width > innerWidth) {
            x = 0;
            // The next row rests on top of the tallest icon in the row just filled.
            rowBottom -= rowHeight;
            rowHeight = 0;
        }
        w.left = x;
        w.top = rowBottom - w.height;
        x += w.width;
        rowHeight = std::max(rowHeight, w.height);
    }
    return out;
}

} // namespace qmx
