#pragma once

#include "kinds.h"

#include <QPointer>
#include <QWidget>

class QMdiArea;
class QMdiSubWindow;

namespace qmx {

// Common ground of the edit and terminal windows. The main window puts them
// into a QMdiSubWindow; without one (tests, a detached window) the widget is
// its own frame. Placement, window state and caption always go to the frame.
class ChildFrame : public QWidget {
    Q_OBJECT
public:
    explicit ChildFrame(QWidget *parent = nullptr);
    ~ChildFrame() override;

    // The QMdiSubWindow around this widget, else the widget itself.
    QWidget *frame() const;
    WindowState frameState() const;
    void applyWindowState(WindowState state);
    bool isNormalFrame() const { return frameState() == WindowState::Normal; }
    // The frame is the active child of an active window.
    bool isActiveChild() const;

    // Frame placement from a record's twips.
    void placeFrame(qint32 left, qint32 top, qint32 width, qint32 height);
    // The frame's normal placement into the fields (twips). A field changes
    // only when the pixels differ from what the fields already give, so
    // stored values don't creep through rounding.
    void storePlacement(qint32 &left, qint32 &top, qint32 &width, qint32 &height) const;

    void setCaption(const QString &text);
    QString caption() const { return windowTitle(); }

    // True while the application closes its windows at exit.
    bool closingForExit() const { return m_exiting; }
    // Between the end of the load step and the unload.
    bool loaded() const { return m_loaded && !m_unloaded; }

protected:
    void setExiting(bool exiting) { m_exiting = exiting; }
    void setLoaded() { m_loaded = true; }
    void setUnloaded() { m_unloaded = true; }
    bool unloaded() const { return m_unloaded; }

    // The normal placement into a record with Left, Top, Width, Height,
    // once loaded and while not minimised or maximised.
    template <typename Rec>
    void keepPlacement(Rec *rec) const
    {
        if (rec && loaded() && isNormalFrame())
            storePlacement(rec->Left, rec->Top, rec->Width, rec->Height);
    }
    // Places the frame from a record, takes a free State as normal and shows it.
    template <typename Rec>
    void openFrame(Rec &rec)
    {
        placeFrame(rec.Left, rec.Top, rec.Width, rec.Height);
        if (isFreeSlot(rec.State))
            rec.State = stateCode(WindowState::Normal);
        if (!frame()->isVisible())
            frame()->show();
    }
    // ActiveKind := kind and the main window switches its menus.
    void announceActive(ChildKind kind) const;
    // The loaded window's frame became the active child.
    virtual void frameActivated() = 0;
    // The frame moved or changed size (any state).
    virtual void frameGeometryChanged() = 0;

    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void followFrame();

    // A QWidget pointer: the sub-window may be half destroyed when its
    // last events arrive.
    QPointer<QWidget> m_sub;
    QMetaObject::Connection m_subConn;
    bool m_exiting = false;
    bool m_loaded = false;
    bool m_unloaded = false;
};

// Shows a window that is already open in front of the others: its frame
// raised and, inside the area, made the active child.
void bringFrameToFront(QWidget *frame, QMdiArea *area);

} // namespace qmx
