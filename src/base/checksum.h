#pragma once

#include <QChar>
#include <QString>

namespace qmx {

// Checksum character for text that precedes it, as function keys and the
// comm-settings finder append it: the sum of the codes plus this code is a
// multiple of 128 (always 128..255).
QChar FuncKeyChecksum(const QString &preceding);

} // namespace qmx
