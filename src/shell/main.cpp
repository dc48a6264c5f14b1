/*
 * Opens the startup trace from the environment before QApplication exists, names the application,
 * marks the trace, then runs Sub_Main with it.
 */
#include "mainwindow.h"
#include "startuptrace.h"

#include <QApplication>

#include <memory>

int main(int argc, char **argv)
{
    auto trace = std::make_shared<qmx::StartupTrace>();
    trace->openFromEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QMXTerm"));
    QApplication::setOrganizationName(QStringLiteral("QMX"));
    trace->mark(QStringLiteral("application"));
    return qmx::Sub_Main(trace);
}
