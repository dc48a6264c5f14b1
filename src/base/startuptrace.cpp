/*
 * Writes timestamped start-up phase lines to a file or to standard error, timing from the
 * construction of the StartupTrace object; mark does nothing until open succeeds.
 */
#include "startuptrace.h"

#include <QtGlobal>

#include <cstdio>

namespace qmx {

StartupTrace::StartupTrace()
{
    m_clock.start();
}

bool StartupTrace::openFromEnvironment()
{
    const QString target = qEnvironmentVariable("QMX_STARTUP_TRACE");
    // An unset or empty variable counts as success, with tracing left off.
    return target.isEmpty() || open(target);
}

bool StartupTrace::open(const QString &target)
{
    auto file = std::make_unique<QFile>();
    const bool ok = target == QLatin1String("-")
                        ? file->open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered)
                        : (file->setFileName(target), file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text));
    // A failed open keeps whatever file was opened before.
    if (ok)
        m_file = std::move(file);
    return ok;
}

void StartupTrace::mark(const QString &phase, const QString &detail)
{
    if (!m_file)
        return;
    // Milliseconds with one decimal: 12345678 ns gives "12.3".
    QByteArray line = QByteArray::number(double(m_clock.nsecsElapsed()) / 1e6, 'f', 1) + ' ' + phase.toUtf8();
    if (!detail.isEmpty())
        line += ' ' + detail.toUtf8();
    m_file->write(line + '\n');
    m_file->flush();
}

} // namespace qmx
