#pragma once

#include <QString>

namespace qmx {

// A control with its object name and, for assistive tools, its caption.
template <class W>
W *named(W *w, const QString &objectName, const QString &caption)
{
    w->setObjectName(objectName);
    w->setAccessibleName(caption);
    return w;
}

} // namespace qmx
