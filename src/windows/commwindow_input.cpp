// The terminal window's keys, mouse, clipboard, drag and drop and status-bar
// clicks.
#include "commwindow.h"

#include "cp1252.h"
#include "funckeyrun.h"
#include "helpers.h"
#include "msgbox.h"
#include "pdqcomm.h"
#include "sourceview.h"
#include "terminalsession.h"
#include "termscreen.h"

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>

namespace qmx {

namespace {

// Reads the clipboard when called. The queued paste in Form_KeyDown calls it when the queued call
// runs, not when the key is pressed.
QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

} // namespace

QString frmCommWindow::selectedText() const
{
    return m_screen->SelText();
}

bool frmCommWindow::hasSelection() const
{
    return m_screen->SelLength() != 0;
}

void frmCommWindow::selectAllText()
{
    m_screen->SetSelStart(0);
    // The length counts the scroll-back text and the screen text together, starting at offset 0.
    // For example, 120 scroll-back characters plus 80 on screen give a selection of 200.
    m_screen->SetSelLength(int(m_screen->ScrollBackText().size() + m_screen->ScreenText().size()));
}

void frmCommWindow::clearSelection()
{
    m_screen->SetSelLength(0);
}

void frmCommWindow::copySelection()
{
    QString text = m_screen->SelText();
    // The clipboard is cleared before the trimmed text is set. The selection is then dropped, so a
    // later Ctrl+C with nothing selected goes to the device as character 3 instead of copying
    // again.
    const QString trimmed = strTrim_Line_Ends(text);
    QClipboard *clip = QGuiApplication::clipboard();
    clip->clear();
    clip->setText(trimmed);
    clearSelection();
}

bool frmCommWindow::hasContents() const
{
    // Any scroll-back line counts, even a blank one. The screen counts only when it holds more
    // than whitespace, so a screen of blanks asks nothing on close.
    return m_screen->scrollBackCount() > 0 || !m_screen->ScreenText().trimmed().isEmpty();
}

bool frmCommWindow::bSave_Contents()
{
    // With nothing to save the answer is true, and the caller goes on closing.
    if (!hasContents())
        return true;
    const int answer = MsgBox(QStringLiteral("Save Terminal Contents to a File?"), mb::YesNoCancel | mb::Question,
                              QStringLiteral("Save Comm Screen"), this);
    if (answer == mb::Cancel)
        return false;
    if (answer != mb::Yes)
        return true;
    // What was not saved is not thrown away.
    G().CurCommIdx = m_idx;
    // CurCommIdx points at this window before the main window is asked to save. Without a main
    // window the answer is false.
    return G().Main && G().Main->File_Save_As_Comm();
}

void frmCommWindow::Set_Comm_Edits()
{
    // Only the current terminal refreshes the main window's edit commands; clicks in other
    // terminals change nothing.
    if (G().Main && G().CurCommIdx == m_idx)
        G().Main->Set_Comm_Edits();
}

void frmCommWindow::writeAtOnce(const QString &text)
{
    // Nothing is written while disconnected or when the text is empty. A failed write shows the
    // port's own ErrorDescription.
    if (!m_session->connected() || text.isEmpty())
        return;
    BytePort *port = m_session->port();
    if (!port->Output(TextToPortBytes(text)))
        MsgBox(port->ErrorDescription(), mb::Information, QString(), this);
}

void frmCommWindow::Form_KeyDown(int &keyCode, Qt::KeyboardModifiers shift)
{
    const bool ctrl = shift & Qt::ControlModifier;
    const bool shiftKey = shift & Qt::ShiftModifier;
    const bool selection = m_screen->SelLength() != 0;
    const int key = keyCode;
    // F11 and F12 are zeroed with no action, so they never reach the screen or the port.
    if (key == Qt::Key_F11 || key == Qt::Key_F12) {
        keyCode = 0;
    } else if (ctrl && key == Qt::Key_C) {
        // Without a selection Ctrl+C is the break character for the device.
        if (selection) {
            copySelection();
            keyCode = 0;
        }
    } else if ((ctrl && key == Qt::Key_Insert) || (shiftKey && key == Qt::Key_Delete)) {
        if (selection)
            copySelection();
        keyCode = 0;
    } else if (key == Qt::Key_Delete && selection) {
        clearSelection();
        keyCode = 0;
    } else if (ctrl && key == Qt::Key_V) {
        keyCode = 0;
        // Pacing waits run after the key event, not inside it.
        QMetaObject::invokeMethod(this, [this] { pasteToPort(clipboardText()); }, Qt::QueuedConnection);
    } else if (shiftKey && key == Qt::Key_Insert) {
        // Shift+Insert writes inside the key event, with no line delays, unlike the queued Ctrl+V.
        keyCode = 0;
        writeAtOnce(clipboardText());
    }
}

bool frmCommWindow::screenScrollKey(int keyCode, Qt::KeyboardModifiers shift)
{
    const bool ctrl = shift & Qt::ControlModifier;
    switch (keyCode) {
    // Each scroll key that returns true is kept from the port.
    case Qt::Key_Up: m_screen->scrollLineUp(); return true;
    case Qt::Key_Down: m_screen->scrollLineDown(); return true;
    case Qt::Key_PageUp: m_screen->scrollPageUp(); return true;
    case Qt::Key_PageDown: m_screen->scrollPageDown(); return true;
    // Home without Ctrl returns false and is left to the caller. Ctrl+Home pages up, then goes to
    // the top.
    case Qt::Key_Home:
        if (!ctrl)
            return false;
        m_screen->scrollPageUp();
        m_screen->scrollToTop();
        return true;
    // End is always consumed, but only Ctrl+End moves the view to the bottom.
    case Qt::Key_End:
        if (ctrl)
            m_screen->scrollToBottom();
        return true;
    // Left and Right are swallowed without scrolling.
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true;
    default:
        return false;
    }
}

void frmCommWindow::screen_MouseDown(Qt::MouseButton button)
{
    // A right press only takes focus; the menu opens on release in screen_MouseUp.
    if (button == Qt::RightButton)
        m_screen->setFocus(Qt::MouseFocusReason);
}

void frmCommWindow::screen_MouseMove(Qt::MouseButtons buttons)
{
    // Dragging with the right button held drops the selection.
    if (buttons & Qt::RightButton)
        clearSelection();
}

void frmCommWindow::screen_MouseUp(Qt::MouseButton button, int x, int y)
{
    if (button == Qt::LeftButton) {
        Set_Comm_Edits();
        return;
    }
    // A right release on an unloaded window does nothing. Otherwise this terminal becomes current,
    // and the menu opens at the release point mapped from viewport to global coordinates, told
    // whether text is selected.
    if (button != Qt::RightButton || unloaded())
        return;
    G().CurCommIdx = m_idx;
    if (G().Main)
        G().Main->showCommContextMenu(m_screen->viewport()->mapToGlobal(QPoint(x, y)), m_screen->SelLength() != 0);
}

bool frmCommWindow::sbrTerminal_Event(QLabel *panel, QEvent *event)
{
    const QString key = panel->objectName();
    // The "group" panel acts on a left-button release; the other panels act only on a double
    // click.
    if (event->type() == QEvent::MouseButtonRelease && key == QLatin1String("group")) {
        const auto *me = static_cast<QMouseEvent *>(event);
        const CommRec *rec = record();
        if (!rec || !G().Main || me->button() != Qt::LeftButton)
            return false;
        G().CurCommIdx = m_idx;
        G().Main->showGroupMenu(me->globalPosition().toPoint(), GroupMenuItems(*rec), rec->FGroup / 10);
        return true;
    }
    if (event->type() != QEvent::MouseButtonDblClick)
        return false;
    if (key == QLatin1String("connect")) {
        // Waiting for a lost device counts as connected: the click stops the waiting.
        Connect_Comm(!(portOpen() || waitingForDevice()));
        return true;
    }
    // A double click on the "comm", "device" or "can" panel opens the Options comm settings page
    // with this terminal current.
    if (key == QLatin1String("comm") || key == QLatin1String("device") || key == QLatin1String("can")) {
        G().CurCommIdx = m_idx;
        if (G().Main)
            G().Main->Get_Options(OptionsPage::CommSettings);
        return true;
    }
    return false;
}

void frmCommWindow::dragEnterEvent(QDragEnterEvent *e)
{
    // Drags are accepted only while the port is open, so a disconnected terminal refuses drops.
    if (portOpen())
        e->acceptProposedAction();
    else
        e->ignore();
}

void frmCommWindow::dragMoveEvent(QDragMoveEvent *e)
{
    if (portOpen())
        e->acceptProposedAction();
    else
        e->ignore();
}

void frmCommWindow::dropEvent(QDropEvent *e)
{
    if (!portOpen()) {
        e->ignore();
        return;
    }
    // What is dropped is the editor's selection; a drag from elsewhere
    // brings its own text.
    QString text;
    if (EditWindowApi *w = G().editWindow(G().CurEditIdx); w && w->editor())
        text = w->editor()->selectedText();
    if (text.isEmpty() && e->mimeData())
        text = e->mimeData()->text();
    // The drop is accepted even when no text came with it; nothing is sent then.
    e->acceptProposedAction();
    if (text.isEmpty())
        return;
    // Sending is queued until after the drop event returns. The text is captured by value, and
    // sendLine is given '\n'.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            m_session->sendLine(text, QChar(u'\n'));
        },
        Qt::QueuedConnection);
}

} // namespace qmx
