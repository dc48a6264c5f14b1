#pragma once

#include "findcomm.h"
#include "records.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;

namespace qmx {

class frmCommWindow;

// "Find Comm. Settings": takes the port of the current terminal (CurCommIdx
// when it opens, disconnecting the terminal), searches for the baud rate its
// device answers at, and on "Accept" gives the terminal that rate and
// reconnects it. "Done" leaves the terminal disconnected.
class frmFindCommSetting : public QDialog {
    Q_OBJECT
public:
    // port: the finder's own port; nullptr makes a serial port on the terminal's Port.
    explicit frmFindCommSetting(QWidget *parent = nullptr, BytePort *port = nullptr, PaceClock *clock = nullptr);
    ~frmFindCommSetting() override;

    QLabel *lblCtlC_Delay = nullptr;
    QComboBox *cboCtlC_Delay = nullptr;
    QPushButton *cmdFind = nullptr;
    QPushButton *cmdAccept = nullptr;
    QPushButton *cmdDone = nullptr;
    QTextEdit *rtfFindCommSetting = nullptr;

    BytePort *pdqFindComm() const { return m_port; }
    FindCommSearch &search() { return *m_search; }
    short commIndex() const { return m_commIdx; }

    void cmdFind_Click();
    void cmdAccept_Click();
    void cmdDone_Click();

    // Any way of closing: a pending wait ends, the port closes.
    void done(int result) override;

private:
    void Form_Load();
    CommRec *record() const;
    frmCommWindow *terminal() const;

    std::unique_ptr<BytePort> m_ownPort;
    BytePort *m_port = nullptr;
    std::unique_ptr<FindCommLog> m_log;
    std::unique_ptr<FindCommSearch> m_search;
    short m_commIdx = 0;
};

// Opens the dialog modally for the current terminal; the parent's
// "&Find Comm. Settings" menu item (mnuView_7) is checked while it is open.
void Show_Find_Comm_Settings(QWidget *parent);

} // namespace qmx
