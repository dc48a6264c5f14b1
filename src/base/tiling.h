#pragma once

#include <QList>
#include <QtGlobal>

namespace qmx {

// Tiling of the MDI children as plain arithmetic on twips rectangles, so the
// rules can be checked without windows.
struct TileRect {
    qint32 left = 0, top = 0, width = 0, height = 0;
    bool minimised = false;

    friend bool operator==(const TileRect &, const TileRect &) = default;
};

enum class TileMode { Horizontal, Vertical, Cascade };

// Cascade offsets stay within the old 16-bit range: from the 82nd window on
// the steps start again at the top left.
constexpr qint32 CascadeStep = 400;
constexpr int CascadeWrap = 82;

// Inner height reduced to the top of the highest minimised child, so icons
// stay visible.
qint32 usableHeight(qint32 innerHeight, const QList<TileRect> &windows);

// New rectangles for the windows in the given order; minimised ones are
// returned unchanged and do not count.
QList<TileRect> tileWindows(TileMode mode, qint32 innerWidth, qint32 innerHeight,
                            const QList<TileRect> &windows);

// Minimised icons of the given size in rows along the bottom edge, left to
// right, a new row above when a row is full; other windows unchanged.
QList<TileRect> arrangeIcons(qint32 innerWidth, qint32 innerHeight, const QList<TileRect> &windows);

} // namespace qmx
