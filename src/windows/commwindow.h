#pragma once

#include "childframe.h"
#include "funckeyrun.h"
#include "globals.h"
#include "terminalsession.h"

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
class TermScreen;
class TerminalTransfer;

// The view of one terminal session: the terminal screen in its frame, the
// function-key bar and the status bar. The session (port, receive and send
// paths, function keys, reconnecting) does the work; the window shows what it
// signals and hands it the operator's keys, clicks, pastes and drops. The
// window keeps the index of its CommDocs record, given at construction.
//
// Creation: construct with the record index, place it, then Form_Load() — or
// just show it, which loads it once. The port connects at load when the record
// says Connected (a failure shows the port's own description and leaves the
// terminal disconnected). Activation sets ActiveKind 2 and, unless minimised,
// CurCommIdx, then calls G().Main->Child_Activated(ChildKind::Terminal). Closing frees the
// slot (State -1) unless setClosingForExit(true) came first; the port closes.
//
// A port that vanishes ends any running key, paste or wait and is reported
// once with its cause; Connected stays as the operator left it. With
// AutoReconnect the session then waits for the device ("Waiting for
// <device>" in the "connect" panel) and carries on when it returns; a
// disconnect by hand ends the waiting. While a comm finder or an upgrade has
// the port, the panel reads "Port in use ".
//
// Keys reach the window before the screen: Ctrl+C / Ctrl+Insert copy (Ctrl+C
// without a selection goes out as character 3), Ctrl+V pastes with the line
// delays, Shift+Insert writes the clipboard at once; the scroll keys move the
// view and are never sent. The right button opens the main window's terminal
// menu. A terminal holding text asks before it closes whether to save it.
class frmCommWindow : public ChildFrame, public CommWindowApi, public FuncKeyHost {
    Q_OBJECT
public:
    // session: the terminal's session, taken over by the window; nullptr makes
    // one on a serial port with the shared state of all terminals.
    explicit frmCommWindow(short recordIndex, QWidget *parent = nullptr, TerminalSession *session = nullptr);
    ~frmCommWindow() override;

    TermScreen *termScreen() const { return m_screen; }
    // Uploads and downloads through this terminal's session.
    TerminalTransfer *transfer() const { return m_transfer; }
    short recordIndex() const { return m_idx; }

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
    void setStatusPanel(const QString &key, const QString &text);

    // CommWindowApi
    TerminalSession *session() const override { return m_session; }
    bool isNormalState() const override { return isNormalFrame(); }
    CommWindowMetrics commMetrics() const override;
    void applyCommLayout(const CommWindowLayout &layout) override;
    void Clear_Comm_Window() override;
    void Form_Resize() override;
    void setClosingForExit(bool exiting) override { setExiting(exiting); }
    bool hasSelection() const override;
    // Copies the selection to the clipboard, trailing blanks of each line
    // removed, and clears the selection.
    void copySelection() override;
    void selectAllText() override;

    // Connect_Comm: connects or disconnects (the session does it).
    void Connect_Comm(bool connect);
    bool portOpen() const;
    bool waitingForDevice() const;
    // Clipboard text out through Send_To_Comm with the line delays, when connected.
    void pasteToPort(const QString &text);
    QString selectedText() const;
    // Selection length 0; the caret stays.
    void clearSelection();
    // The screen or the scroll-back holds text.
    bool hasContents() const;
    // "Save Terminal Contents to a File?" when there is text: Yes saves,
    // No goes on. False when the operator cancelled or nothing was saved.
    bool bSave_Contents();
    // Pacing clock of the sessions the windows make from now on; null: the system clock.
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
    void connectSession();
    void screen_KeyDown(int &keyCode, Qt::KeyboardModifiers shift);
    // Clipboard keys, before the screen sees them; a handled key becomes 0.
    void Form_KeyDown(int &keyCode, Qt::KeyboardModifiers shift);
    // Scroll keys move the view; true when the key is not for the port.
    bool screenScrollKey(int keyCode, Qt::KeyboardModifiers shift);
    void screen_MouseDown(Qt::MouseButton button);
    void screen_MouseMove(Qt::MouseButtons buttons);
    void screen_MouseUp(Qt::MouseButton button, int x, int y);
    // Clicks on the status panels; true when the event was used.
    bool sbrTerminal_Event(QLabel *panel, QEvent *event);
    void Set_Comm_Edits();
    // Clipboard text straight to the port, no pacing.
    void writeAtOnce(const QString &text);
    void showLinkState(LinkState state);
    void portLost(const QString &description, bool waiting);
    void portBack(const QString &path);
    void showCommPanel();
    // Screen and scroll-back; the history stays.
    void clearScreen();
    void showCaptureState();
    void Unload();

    TerminalSession *m_session = nullptr;
    TerminalTransfer *m_transfer = nullptr;
    TermScreen *m_screen = nullptr;
    QFrame *m_screenFrame = nullptr;    // picComm, behind the screen
    QFrame *m_keyBar = nullptr;         // sspTerminal
    QList<QPushButton *> m_keyButtons;  // cmdFunc F1..F10
    QStatusBar *m_statusBar = nullptr;  // sbrTerminal
    QTimer *m_msgTimer = nullptr;       // Timer3: clears the "msg" panel
    QMap<QString, QLabel *> m_panels;
    bool m_lossShown = false;   // a lost-device message is open
    QElapsedTimer m_stopwatch;
    bool m_stopwatchRun = false;
    short m_idx = 0;
};

} // namespace qmx
