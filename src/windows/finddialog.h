#pragma once

#include "findreplace.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qmx {

// The Find and Replace dialog over one editor. Thin: it hands the boxes and
// options to lastFind() and FindReplace and shows the outcome in lblStatus.
// Modeless; Cancel or Escape hides it for the next use. Its controls are
// private; tests find them by object name.
class frmFind : public QDialog {
    Q_OBJECT
public:
    explicit frmFind(QsciScintilla *editor, QWidget *parent = nullptr);

    // Shows the dialog for finding (replace false) or replacing. The search
    // box takes the editor's one-line selection, else the last search.
    void Open(bool replace);
    bool replaceMode() const { return m_replace; }

    void cmdFindNext_Click();
    void cmdReplace_Click();
    void cmdReplaceAll_Click();

private:
    FindRequest request() const;
    void showResult(FindResult r, const QString &what);
    void txtFind_Change();

    QLineEdit *txtFind = nullptr;
    QLineEdit *txtReplace = nullptr;
    QCheckBox *chkMatchCase = nullptr;
    QCheckBox *chkWholeWord = nullptr;
    QCheckBox *chkWrap = nullptr;
    QRadioButton *optUp = nullptr;
    QRadioButton *optDown = nullptr;
    QPushButton *cmdFindNext = nullptr;
    QPushButton *cmdReplace = nullptr;
    QPushButton *cmdReplaceAll = nullptr;
    QPushButton *cmdCancel = nullptr;
    QLabel *lblStatus = nullptr;
    QPointer<QsciScintilla> m_ed;
    bool m_replace = false;
    QWidget *m_replaceRow = nullptr;
};

} // namespace qmx
