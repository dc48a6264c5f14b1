/*
 * Gives a child window the same behaviour whether it sits in a QMdiSubWindow or stands as a
 * top-level window. frame() is the subwindow when that is the parent, and the widget itself
 * otherwise; state, placement and caption are applied to that frame. followFrame() tracks
 * reparenting and hooks an event filter and a windowStateChanged connection onto the current
 * subwindow, so its moves, resizes and activation reach frameGeometryChanged() and
 * frameActivated(). Without a subwindow, the widget's own events do this instead.
 */
#include "childframe.h"

#include "globals.h"
#include "helpers.h"
#include "twips.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace qmx {

ChildFrame::ChildFrame(QWidget *parent)
    : QWidget(parent)
{
    // This covers a widget created inside a subwindow; later reparenting arrives as ParentChange.
    followFrame();
}

ChildFrame::~ChildFrame() = default;

QWidget *ChildFrame::frame() const
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        return sub;
    return const_cast<ChildFrame *>(this);
}

WindowState ChildFrame::frameState() const
{
    return windowStateOf(frame()->windowState());
}

bool ChildFrame::isActiveChild() const
{
    // Inside an MDI area, both the main window and this subwindow, as the area's active one, must
    // be active; a top-level child only needs to be active itself.
    if (!isActiveWindow())
        return false;
    if (!m_sub)
        return true;
    auto *sub = qobject_cast<QMdiSubWindow *>(m_sub.data());
    const QMdiArea *area = sub ? sub->mdiArea() : nullptr;
    return area && area->activeSubWindow() == sub;
}

void ChildFrame::applyWindowState(WindowState state)
{
    QWidget *f = frame();
    // A normal state touches only a minimised or maximised frame.
    if (state == WindowState::Minimised)
        f->showMinimized();
    else if (state == WindowState::Maximised)
        f->showMaximized();
    else if (f->isMinimized() || f->isMaximized())
        f->showNormal();
}

void ChildFrame::placeFrame(qint32 left, qint32 top, qint32 width, qint32 height)
{
    frame()->setGeometry(Twips::forWidget(this).toPx(left, top, width, height));
}

// A twips field is rewritten only when its pixels differ from what the stored twips convert to, so
// rounding does not drift unchanged values. For example, a stored width converting to 200 px keeps
// its twips while the frame is still 200 px.
void ChildFrame::storePlacement(qint32 &left, qint32 &top, qint32 &width, qint32 &height) const
{
    const Twips tw = Twips::forWidget(this);
    const QRect px = frame()->geometry();
    const QRect was = tw.toPx(left, top, width, height);
    if (px.x() != was.x())
        left = tw.fromPxX(px.x());
    if (px.y() != was.y())
        top = tw.fromPxY(px.y());
    if (px.width() != was.width())
        width = tw.fromPxX(px.width());
    if (px.height() != was.height())
        height = tw.fromPxY(px.height());
}

void ChildFrame::announceActive(ChildKind kind) const
{
    GlobalState &g = G();
    // The kind is recorded even when no main window is set.
    g.ActiveKind = kind;
    if (g.Main)
        g.Main->Child_Activated(kind);
}

void ChildFrame::setCaption(const QString &text)
{
    setWindowTitle(text);
    // The subwindow shows the caption in its own title bar, so it is set there too.
    if (frame() != this)
        frame()->setWindowTitle(text);
}

void ChildFrame::followFrame()
{
    auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget());
    // A previous subwindow's filter and connection are removed, so a frame that is no longer ours
    // is not followed.
    if (sub == m_sub)
        return;
    if (m_sub) {
        m_sub->removeEventFilter(this);
        disconnect(m_subConn);
    }
    m_sub = sub;
    if (sub) {
        sub->installEventFilter(this);
        m_subConn = connect(sub, &QMdiSubWindow::windowStateChanged, this,
                            [this](Qt::WindowStates oldState, Qt::WindowStates newState) {
                                // Only the change into the active state counts, and only once
                                // loaded() is true.
                                if (!(oldState & Qt::WindowActive) && (newState & Qt::WindowActive) && loaded())
                                    frameActivated();
                            });
    }
}

bool ChildFrame::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::ParentChange:
        followFrame();
        break;
    case QEvent::ActivationChange:
        // Inside an MDI area every child hears the main window's activation;
        // only a window of its own is activated this way.
        if (!m_sub && isWindow() && isActiveWindow() && loaded())
            frameActivated();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // Inside a subwindow, the event filter reports the subwindow's geometry instead.
        if (!m_sub)
            frameGeometryChanged();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

bool ChildFrame::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_sub && (e->type() == QEvent::Move || e->type() == QEvent::Resize))
        frameGeometryChanged();
    return QWidget::eventFilter(watched, e);
}

// A subwindow is also made the area's active one when an area is given.
void bringFrameToFront(QWidget *frame, QMdiArea *area)
{
    frame->show();
    frame->raise();
    frame->activateWindow();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(frame); sub && area)
        area->setActiveSubWindow(sub);
}

} // namespace qmx
