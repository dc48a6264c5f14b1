#include "mainwindow.h"

#include <QMdiArea>

namespace qmx {

mdiTavo_Term::mdiTavo_Term(QWidget *parent)
    : QMainWindow(parent)
    , m_mdi(new QMdiArea(this))
{
    setObjectName(QStringLiteral("mdiTavo_Term"));
    setWindowTitle(QStringLiteral("QMXTerm"));
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(m_mdi);
    MDIForm_Load();
}

mdiTavo_Term::~mdiTavo_Term()
{
    if (G().Main == this)
        G().Main = nullptr;
}

void mdiTavo_Term::MDIForm_Load()
{
    G().Main = this;
    resize(800, 560);
}

void mdiTavo_Term::File_Save_As()
{
    // The File menu and its dialogs arrive with the application shell.
}

} // namespace qmx
