/*
 * Starts the Qt application, names it and its organisation, plugs the Help menu's about, tutorials
 * and browser-unload routines into the main window hooks, then runs Sub_Main.
 */
#include "about.h"
#include "browser.h"
#include "mainwindow.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QMXTerm"));
    QApplication::setOrganizationName(QStringLiteral("QMX"));
    // The Help menu's windows live above the core library.
    qmx::MainWindowHooks &hooks = qmx::mainWindowHooks();
    hooks.showAbout = qmx::Show_About;
    // Show_Tutorials is wrapped in a lambda that takes only the MDI area.
    hooks.showTutorials = [](QMdiArea *area) { qmx::Show_Tutorials(area); };
    hooks.unloadBrowser = qmx::Unload_Browser_With_Main;
    return qmx::Sub_Main();
}
