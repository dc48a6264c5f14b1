#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace qmx {

// The one place where stored geometry (twips, 1440 per logical inch) meets pixels.
struct Twips {
    static constexpr int PerInch = 1440;

    qreal dpiX = 96;
    qreal dpiY = 96;

    // Logical DPI of the screen the widget is on (the primary screen without one).
    static Twips forWidget(const QWidget *w = nullptr);

    int toPxX(qint64 tw) const;
    int toPxY(qint64 tw) const;
    qint32 fromPxX(int px) const;
    qint32 fromPxY(int px) const;

    QRect toPx(qint32 left, qint32 top, qint32 width, qint32 height) const;
    QSize toPx(QSize tw) const { return {toPxX(tw.width()), toPxY(tw.height())}; }
    QPoint toPx(QPoint tw) const { return {toPxX(tw.x()), toPxY(tw.y())}; }
    // left, top, width, height in twips
    struct Rect {
        qint32 left, top, width, height;
    };
    Rect fromPx(const QRect &px) const;
};

} // namespace qmx
