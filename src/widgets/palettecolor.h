#pragma once

#include "termpalette.h"

#include <QColor>

namespace qmx {

// A terminal palette entry as a colour to paint with.
inline QColor PaletteColor(int index)
{
    return QColor(QRgb(PaletteRgb(index)));
}

} // namespace qmx
