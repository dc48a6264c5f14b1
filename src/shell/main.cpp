#include "mainwindow.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QMXTerm"));
    QApplication::setOrganizationName(QStringLiteral("QMX"));
    return qmx::Sub_Main();
}
