/*
 * Shows a modal message box built from classic style flags, or hands the request to an installed
 * responder instead. The low three bits of style choose the button set and the 0x70 bits choose
 * the icon. Each Qt button is paired with the classic result number that MsgBox returns for it.
 */
#include "msgbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace qmx {

namespace {
// A function-local static, created on first use and shared by MsgBox and setMsgBoxResponder; while
// it is empty the real dialog is shown.
MsgBoxResponder &responder()
{
    static MsgBoxResponder r;
    return r;
}

QMessageBox::Icon qtIcon(int style)
{
    // Only the icon bits count here: style 36 (YesNo | Question) gives 36 & 0x70 = 32, which is
    // Question, and 36 & 0x7 = 4, which is YesNo in buttonsFor.
    switch (style & 0x70) {
    case mb::Critical: return QMessageBox::Critical;
    case mb::Question: return QMessageBox::Question;
    case mb::Exclamation: return QMessageBox::Warning;
    case mb::Information: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

struct ButtonDef {
    QMessageBox::StandardButton button;
    int result;
};

QList<ButtonDef> buttonsFor(int style)
{
    switch (style & 0x7) {
    case mb::OKCancel: return {{QMessageBox::Ok, mb::OK}, {QMessageBox::Cancel, mb::Cancel}};
    case mb::AbortRetryIgnore:
        return {{QMessageBox::Abort, mb::Abort}, {QMessageBox::Retry, mb::Retry}, {QMessageBox::Ignore, mb::Ignore}};
    case mb::YesNoCancel:
        return {{QMessageBox::Yes, mb::Yes}, {QMessageBox::No, mb::No}, {QMessageBox::Cancel, mb::Cancel}};
    case mb::YesNo: return {{QMessageBox::Yes, mb::Yes}, {QMessageBox::No, mb::No}};
    case mb::RetryCancel: return {{QMessageBox::Retry, mb::Retry}, {QMessageBox::Cancel, mb::Cancel}};
    default: return {{QMessageBox::Ok, mb::OK}};
    }
}
} // namespace

MsgBoxResponder setMsgBoxResponder(MsgBoxResponder r)
{
    // Moves the current responder out before the new one goes in, so the caller gets back exactly
    // what was installed, including an empty one.
    MsgBoxResponder old = std::move(responder());
    responder() = std::move(r);
    return old;
}

int MsgBox(const QString &text, int style, const QString &title, QWidget *parent)
{
    const MsgBoxRequest req{text, style, title.isEmpty() ? QApplication::applicationName() : title};
    if (responder())
        return responder()(req);

    QMessageBox box(qtIcon(style), req.title, text, QMessageBox::NoButton,
                    parent ? parent : QApplication::activeWindow());
    const auto defs = buttonsFor(style);
    for (const auto &d : defs)
        box.addButton(d.button);
    box.exec();
    const auto clicked = box.standardButton(box.clickedButton());
    for (const auto &d : defs)
        if (d.button == clicked)
            return d.result;
    // Closed with Escape or the title bar: the cancelling choice.
    for (int wanted : {mb::Cancel, mb::No})
        for (const auto &d : defs)
            if (d.result == wanted)
                return wanted;
    // With no Cancel and no No in the set, the first button's result answers: AbortRetryIgnore
    // gives Abort, and OKOnly gives OK.
    return defs.first().result;
}

} // namespace qmx
