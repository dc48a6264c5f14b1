#pragma once

#include "childframe.h"
#include "funckeyrun.h"
#include "globals.h"
#include "receivepath.h"

#include <QElapsedTimer>
#include <QMap>
#include <QTimer>

class QFrame;
class QLabel;
class QPoint;
class QPushButton;
class QStatusBar;

namespace qmx {

class PaceClock;
class PDQComm;
class ReconnectWatch;
class SendPath;
class TermScreen;

// One serial session: the terminal screen in its frame, the function-key
// bar, the status bar and the port. The window keeps the index of its
// CommDocs record (LoadingIdx at creation).
//
// Creation: set LoadingIdx, construct, place it, then Form_Load() — or just
// show it, which loads it once. The port connects at load when the record
// says Connected (a failure shows the port's own description and leaves the
// terminal disconnected). Activation sets ActiveKind 2 and, unless minimised,
// CurCommIdx, then calls G().Main->Child_Activated(ChildKind::Terminal). Closing frees the
// slot (State -1) unless setClosingForExit(true) came first; the port closes.
//
// Received data goes through the window's ReceivePath (screen, history,
// capture); typed, pasted and function-key text goes out through its
// SendPath. A port that vanishes ends any running key, paste or wait and is
// reported once with its cause; Connected stays as the operator left it.
// With AutoReconnect the window then waits for the device ("Waiting for
// <device>" in the "connect" panel) and carries on when it returns; a
// disconnect by hand ends the waiting.
//
// Keys reach the window before the screen: Ctrl+C / Ctrl+Insert copy (Ctrl+C
// without a selection goes out as character 3), Ctrl+V pastes with the line
// delays, Shift+Insert writes the clipboard at once; the scroll keys move the
// view and are never sent. The right button opens the main window's terminal
// menu. A terminal holding text asks before it closes whether to save it.
class frmCommWindow : public ChildFrame, public CommWindowApi, public FuncKeyHost {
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
    ReconnectWatch *reconnectWatch() const { return m_reconnect; }
    short recordIndex() const { return m_idx; }
    // Terminal display; the other modes belong to transfers and replies.
    ReceiveMode receiveMode() const { return m_rx.mode(); }
    ReceivePath &receivePath() { return m_rx; }
    SendPath *sendPath() const { return m_send; }
    FuncKeyRunner *funcKeys() const { return m_keys; }
    QTimer *Timer3 = nullptr;   // clears the "msg" panel

    void Form_Load();
    // Applies the record: the display settings, the connection settings or both;
    // caption, frame colour, status panels and screen size every time.
    // Nothing happens while the window is minimised.
    void Set_Terminal(TerminalChanges changes) override;
    // Captions and tips of the keys, the "group" panel and the caption.
    void Fill_Func_Keys() override;
    // A click on key index (0..9); F1..F10 act as a left click.
    void cmdFunc_MouseUp(int index, Qt::MouseButton button);
    // True while a key of this terminal is repeating: closing is refused.
    bool repeatingKey() const;

    // Status bar panel by key: "connect", "comm", "device", "can", "group",
    // "capture", "msg".
    QLabel *panel(const QString &key) const { return m_panels.value(key); }
    QString panelText(const QString &key) const;

    // CommWindowApi
    bool isNormalState() const override { return isNormalFrame(); }
    CommWindowMetrics commMetrics() const override;
    void applyCommLayout(const CommWindowLayout &layout) override;
    bool portOpen() const override;
    bool waitingForDevice() const override;
    void Connect_Comm(bool connect) override;
    void Clear_Comm_Window() override;
    void setStatusPanel(const QString &key, const QString &text) override;
    void Form_Resize() override;
    void setClosingForExit(bool exiting) override { setExiting(exiting); }
    void Set_Capture_Mode(bool on) override;
    void pasteToPort(const QString &text) override;
    QString selectedText() const override;
    void selectAllText() override;
    void clearSelection() override;

    // Copies the selection to the clipboard, trailing blanks of each line
    // removed, and clears the selection.
    void copySelection();
    // The screen or the scroll-back holds text.
    bool hasContents() const;
    // "Save Terminal Contents to a File?" when there is text: Yes saves,
    // No goes on. False when the operator cancelled or nothing was saved.
    bool bSave_Contents();
    // Pacing clock of the windows made from now on; null: the system clock.
    static void setPaceClock(PaceClock *clock);

    // FuncKeyHost
    void setFKeyMessage(const QString &text) override;
    void restartMessageTimer() override;
    void setKeyBold(int index, bool bold) override;
    void focusScreen() override;
    void captureOnFromKey() override;
    void captureOff() override;
    bool stopwatchRunning() const override { return m_stopwatchRun; }
    void startStopwatch() override;
    void stopStopwatch() override;
    void openKeySetup(int index) override;

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void frameActivated() override;
    void frameGeometryChanged() override;

private:
    CommRec *record() const;
    QString captionText() const;
    bool openPort();
    void pdqComm_CommEvent();
    void pdqComm_KeyDown(int &keyCode, Qt::KeyboardModifiers shift);
    // Clipboard keys, before the screen sees them; a handled key becomes 0.
    void Form_KeyDown(int &keyCode, Qt::KeyboardModifiers shift);
    // Scroll keys move the view; true when the key is not for the port.
    bool screenScrollKey(int keyCode, Qt::KeyboardModifiers shift);
    void pdqComm_MouseDown(Qt::MouseButton button);
    void pdqComm_MouseMove(Qt::MouseButtons buttons);
    void pdqComm_MouseUp(Qt::MouseButton button, int x, int y);
    // Clicks on the status panels; true when the event was used.
    bool sbrTerminal_Event(QLabel *panel, QEvent *event);
    void Set_Comm_Edits();
    // Clipboard text straight to the port, no pacing.
    void writeAtOnce(const QString &text);
    void portLost(bool waiting);
    void portBack();
    void showWaiting();
    // Screen and scroll-back; the history stays.
    void clearScreen();
    void showCaptureState();
    void Unload();

    PDQComm *m_port = nullptr;
    ReconnectWatch *m_reconnect = nullptr;
    bool m_lossShown = false;   // a lost-device message is open
    SendPath *m_send = nullptr;
    FuncKeyRunner *m_keys = nullptr;
    ReceivePath m_rx;
    QMap<QString, QLabel *> m_panels;
    QElapsedTimer m_stopwatch;
    bool m_stopwatchRun = false;
    short m_idx = 0;
};

} // namespace qmx
