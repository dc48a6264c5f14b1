#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace qmx {

// The program's title as the operator sees it in the About box and the Help menu.
QString programTitle();

// Our notice shown in the About box.
QString aboutNotice();

// Modal About box over the main window.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget *parent = nullptr);

private:
    void Form_Load();
    void cmdOK_Click();

    QLabel *picIcon = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblDescription = nullptr;
    QLabel *lblDisclaimer = nullptr;
    QPushButton *cmdOK = nullptr;
};

// The Help menu's About command: shows the box modally and returns when it is closed.
void Show_About(QWidget *parent);

} // namespace qmx
