#pragma once

#include "findcomm.h"
#include "records.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;

namespace qmx {

class TerminalSession;

// "Find Comm. Settings": takes the port of a terminal's session (the terminal
// is disconnected meanwhile), searches for the baud rate its device answers
// at, and gives the port back: "Accept" with that rate, so the terminal
// reconnects at it; "Done" leaves the terminal disconnected.
class frmFindCommSetting : public QDialog {
    Q_OBJECT
public:
    // session: the terminal whose port is searched (CurCommIdx's record when
    // there is none; the finder then opens a serial port of its own).
    explicit frmFindCommSetting(QWidget *parent = nullptr, TerminalSession *session = nullptr,
                                PaceClock *clock = nullptr);
    ~frmFindCommSetting() override;

    BytePort *pdqFindComm() const { return m_port; }
    FindCommSearch &search() { return *m_search; }
    short commIndex() const { return m_commIdx; }

    void cmdFind_Click();
    void cmdAccept_Click();
    void cmdDone_Click();

    // Any way of closing: a pending wait ends, the port closes.
    void done(int result) override;

private:
    QLabel *lblCtlC_Delay = nullptr;
    QComboBox *cboCtlC_Delay = nullptr;
    QPushButton *cmdFind = nullptr;
    QPushButton *cmdAccept = nullptr;
    QPushButton *cmdDone = nullptr;
    QTextEdit *rtfFindCommSetting = nullptr;

    void Form_Load();
    CommRec *record() const;
    // The port back to the session, once; settings: the rate found, or none.
    void givePortBack(const QString &settings = QString());

    QPointer<TerminalSession> m_session;
    std::unique_ptr<BytePort> m_ownPort;
    QPointer<BytePort> m_port;
    std::unique_ptr<FindCommLog> m_log;
    std::unique_ptr<FindCommSearch> m_search;
    short m_commIdx = 0;
};

// Opens the dialog modally for the current terminal; the parent's
// "&Find Comm. Settings" menu item (mnuView_7) is checked while it is open.
void Show_Find_Comm_Settings(QWidget *parent);

} // namespace qmx
