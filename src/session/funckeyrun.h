#pragma once

#include "sendpath.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

namespace qmx {

// Shared by every terminal (held in its TerminalShared): keys executing
// anywhere, and the request to stop them all.
struct FuncKeyShared {
    qint32 iFKeys_Running = 0;
    bool bFKey_Stop = false;
};

// What the function-key bar shows for the terminal's current group.
struct FuncKeyBarTexts {
    QString groupPanel;               // "group" status panel
    QString groupTip;                 // its tool tip: the group's name or a default
    QString caption;                  // window caption
    std::array<QString, 10> keyCaptions;
    std::array<QString, 10> keyTips;  // "(F1) " and the contents
};
FuncKeyBarTexts FuncKeyBarTextsFor(const CommRec &rec);
// Items of the group menu, one per group; the current one is FGroup / 10.
QStringList GroupMenuItems(const CommRec &rec);

// What the engine needs of its terminal window.
class FuncKeyHost {
public:
    virtual ~FuncKeyHost() = default;
    // Status panel "msg" and its tool tip.
    virtual void setFKeyMessage(const QString &text) = 0;
    // Restarts the 5-second message clear timer (Timer3).
    virtual void restartMessageTimer() {}
    virtual void setKeyBold(int index, bool bold) {}
    virtual void focusScreen() {}
    // Opens the setup dialog at this key (right click on an idle terminal).
    virtual void openKeySetup(int index) {}
    // "^c": capture on unless it is on already; with no file chosen the default
    // Capture.txt beside the program; a file that cannot be opened leaves it off.
    virtual void captureOnFromKey() {}
    // "^o".
    virtual void captureOff() {}
    // Stopwatch.
    virtual bool stopwatchRunning() const { return false; }
    virtual void startStopwatch() {}
    // Stops it and shows the elapsed time.
    virtual void stopStopwatch() {}
};

// Per-terminal run state of the function keys: saved and restored as a whole
// around a nested key.
struct FKeyRunState {
    short level = 0;                  // repeat level met in this pass, 0..5
    bool busy = false;
    std::array<qint32, 6> passes{};   // pass counter per repeat level 1..5
};

// Executes function-key contents on a terminal's send path.
class FuncKeyRunner : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Done, Stopped, Aborted, Closing };
    // At most this many keys on the stack (the first and its nested ones); a deeper
    // "^f" ends the key instead of overflowing the stack.
    static constexpr int kMaxNesting = 8;

    FuncKeyRunner(SendPath *send, FuncKeyHost *host, FuncKeyShared *shared, QObject *parent = nullptr);

    void setHost(FuncKeyHost *host) { m_host = host; }
    FuncKeyShared &shared() const { return *m_shared; }

    // A click on button index (0..9); F1..F10 act as a left click.
    void cmdFunc_MouseUp(int index, Qt::MouseButton button);
    bool busy() const { return m_state.busy; }
    // Clears the busy flag: the executing key ends at its next character.
    void StopKey() { m_state.busy = false; }
    const FKeyRunState &runState() const { return m_state; }
    // A key of this terminal has started a repeat since it was clicked; it
    // stays so during every pass and inside the keys it nests.
    bool repeating() const { return m_depth > 0 && m_repeated; }

    // The key at index (0..9) of the current group, as by a left click on an idle
    // terminal (used by the left click and by nested keys).
    Outcome Run_Key(int index);

private:
    Outcome execute(const QString &contents, int index);
    void endKey(int index, bool windowGone);
    bool mustStop() const;
    bool sendChar(QChar ch);
    QString keyContents(int index) const;

    SendPath *m_send;
    FuncKeyHost *m_host;
    FuncKeyShared *m_shared;
    FKeyRunState m_state;
    int m_depth = 0;
    bool m_repeated = false;
};

} // namespace qmx
