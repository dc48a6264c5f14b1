#pragma once

#include "childframe.h"
#include "globals.h"

#include <QMap>

class QFrame;
class QLabel;
class QPushButton;
class QStatusBar;

namespace qmx {

class PDQComm;
class TermScreen;

// One serial session: the terminal screen in its frame, the function-key
// bar, the status bar and the port. The window keeps the index of its
// CommDocs record (LoadingIdx at creation).
//
// Creation: set LoadingIdx, construct, place it, then Form_Load() — or just
// show it, which loads it once. The port connects at load when the record
// says Connected (a failure shows the port's own description and leaves the
// terminal disconnected). Activation sets ActiveKind 2 and, unless minimised,
// CurCommIdx, then calls G().Main->Child_Activated(2). Closing frees the
// slot (State -1) unless setClosingForExit(true) came first; the port closes.
class frmCommWindow : public ChildFrame, public CommWindowApi {
    Q_OBJECT
public:
    explicit frmCommWindow(QWidget *parent = nullptr);
    ~frmCommWindow() override;

    TermScreen *pdqComm = nullptr;  // the screen
    QFrame *picComm = nullptr;      // frame behind the screen
    QFrame *sspTerminal = nullptr;  // function-key bar
    QList<QPushButton *> cmdFunc;   // F1..F10
    QStatusBar *sbrTerminal = nullptr;

    PDQComm *port() const { return m_port; }
    short recordIndex() const { return m_idx; }
    // 3 terminal display; other values belong to transfers and replies.
    short receiveMode() const { return m_receiveMode; }

    void Form_Load();
    // Applies the record: bit 0 display settings, bit 1 connection settings;
    // caption, frame colour, status panels and screen size every time.
    // Nothing happens while the window is minimised.
    void Set_Terminal(int flags);

    // Status bar panel by key: "connect", "comm", "device", "can", "group",
    // "capture", "msg".
    QLabel *panel(const QString &key) const { return m_panels.value(key); }
    QString panelText(const QString &key) const;

    // CommWindowApi
    bool isNormalState() const override { return isNormalFrame(); }
    CommWindowMetrics commMetrics() const override;
    void applyCommLayout(const CommWindowLayout &layout) override;
    bool portOpen() const override;
    void Connect_Comm(bool connect) override;
    void Clear_Comm_Window() override;
    void setStatusPanel(const QString &key, const QString &text) override;
    void Form_Resize() override;
    void setClosingForExit(bool exiting) override { setExiting(exiting); }

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void frameActivated() override;
    void frameGeometryChanged() override;

private:
    CommRec *record() const;
    QString captionText() const;
    bool openPort();
    void pdqComm_CommEvent();
    void Unload();

    PDQComm *m_port = nullptr;
    QMap<QString, QLabel *> m_panels;
    short m_idx = 0;
    short m_receiveMode = 3;
};

} // namespace qmx
