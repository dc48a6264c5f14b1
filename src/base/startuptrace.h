#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <memory>

namespace qmx {

// The start-up phases with their times since the program began, one line
// each ("<ms> <phase> <detail>"), for the start-up benchmark and the package
// check. Written only when QMX_STARTUP_TRACE names a file ("-" is standard
// error); every line is flushed so a reader sees it while the program runs.
class StartupTrace {
public:
    StartupTrace();
    // Opens the target of QMX_STARTUP_TRACE, if set; false when it can't be written.
    bool openFromEnvironment();
    bool open(const QString &target);
    bool enabled() const { return m_file != nullptr; }
    void mark(const QString &phase, const QString &detail = {});

private:
    QElapsedTimer m_clock;
    std::unique_ptr<QFile> m_file;
};

} // namespace qmx
