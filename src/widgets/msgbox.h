#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace qmx {

// Message boxes with the classic button/icon flags and results, so fixed
// texts and answers stay as the operators know them. Tests replace the
// dialog with a responder.
namespace mb {
// Buttons
constexpr int OKOnly = 0, OKCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5;
// Icons
constexpr int NoIcon = 0, Critical = 16, Question = 32, Exclamation = 48, Information = 64;
// Results
constexpr int OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7;
} // namespace mb

struct MsgBoxRequest {
    QString text;
    int style = 0;             // buttons | icon
    QString title;
};

using MsgBoxResponder = std::function<int(const MsgBoxRequest &)>;

// Shows a modal box (or asks the responder) and returns an mb::Result.
int MsgBox(const QString &text, int style = mb::OKOnly, const QString &title = QString(),
           QWidget *parent = nullptr);

// Installs a responder in place of the dialog; an empty one restores the dialog.
// Returns the previous responder.
MsgBoxResponder setMsgBoxResponder(MsgBoxResponder responder);

} // namespace qmx
