#pragma once

#include "globals.h"

#include <QMainWindow>

class QMdiArea;

namespace qmx {

// The MDI main window that hosts edit and terminal windows.
class mdiTavo_Term : public QMainWindow, public MainWindowApi {
    Q_OBJECT
public:
    explicit mdiTavo_Term(QWidget *parent = nullptr);
    ~mdiTavo_Term() override;

    QMdiArea *mdiArea() const { return m_mdi; }

    void File_Save_As() override;

private:
    void MDIForm_Load();

    QMdiArea *m_mdi = nullptr;
};

} // namespace qmx
