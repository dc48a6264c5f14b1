#pragma once

#include <QIcon>
#include <QString>

#include <functional>

class QPainter;
class QRectF;

namespace qmx {

// A freedesktop theme icon, or our own drawing when the theme has none.
// The drawing gets a square of the requested size.
using IconPainter = std::function<void(QPainter &, const QRectF &)>;
QIcon themeIcon(const QString &name, const IconPainter &fallback);

} // namespace qmx
