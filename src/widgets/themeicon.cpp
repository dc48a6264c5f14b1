/*
 * Looks an icon up in the desktop theme and, failing that, paints one with the caller's drawing
 * function.
 */
#include "themeicon.h"

#include <QPainter>
#include <QPixmap>

namespace qmx {

QIcon themeIcon(const QString &name, const IconPainter &fallback)
{
    QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull() || !fallback)
        return icon;
    // One transparent pixmap for each of these sizes, so QIcon has a rendering near each size it
    // is asked for.
    for (const int size : {16, 24, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        fallback(p, QRectF(0, 0, size, size));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace qmx
