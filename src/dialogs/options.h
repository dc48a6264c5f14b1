#pragma once

#include "globals.h"
#include "optionsmodel.h"

#include <QDialog>
#include <QList>
#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QFont;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace qmx {

// The up and down arrows beside a numeric box; each click steps the box's
// value within its range.
class UpDown : public QWidget {
    Q_OBJECT
public:
    UpDown(QLineEdit *buddy, NumField field, QWidget *parent = nullptr);
    QToolButton *up = nullptr;
    QToolButton *down = nullptr;

signals:
    void stepped(int value);

private:
    void step(int delta);

    QLineEdit *m_buddy;
    NumField m_field;
};

// "Preferences": five pages over the working copy of OptionsModel. The
// controls only show the model and pass edits on; the model applies. They
// are private; tests find them by object name, the control's name (arrays
// as name_index: "optIndexer_4").
//
// Numeric boxes take the digits "0" to "9" only (Backspace is dropped too;
// Tab, Enter and Esc keep their dialog meaning), select their text when they
// get the focus, and take a typed value outside their range as the nearest
// limit: the working copy gets the limited value at once, the box shows it
// when it loses the focus.
class frmOptions : public QDialog {
    Q_OBJECT
public:
    // Opens at the page asked for (which also says whether a terminal asked).
    explicit frmOptions(OptionsPage page, QWidget *parent = nullptr);

    OptionsModel &model() { return m_model; }

    // Refills the port list with the present devices after the 36 numbers.
    void fillPortList(const QList<PresentPort> &present);
    // Chooses a font for "Font..."; the default asks with the font dialog.
    std::function<bool(QFont &font, QWidget *parent)> fontChooser;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    QTabBar *tbsOptions = nullptr;
    QStackedWidget *stkPages = nullptr;

    // Format frame (tabs 1 to 3)
    QGroupBox *fraFormat = nullptr;
    QGroupBox *fraColors = nullptr;
    QListWidget *List1 = nullptr;
    std::array<QPushButton *, 16> FColor{};
    QLineEdit *txtFontName = nullptr;
    QPushButton *cmdFont = nullptr;
    QComboBox *cboSize = nullptr;
    QCheckBox *chkBold = nullptr;
    QCheckBox *chkItalic = nullptr;
    QLineEdit *txtSample = nullptr;
    QGroupBox *fraEditFeatures = nullptr;
    QCheckBox *ckPgm_Tab_En = nullptr;
    QCheckBox *ckPgm_Auto_Indent = nullptr;
    QGroupBox *fraSet = nullptr;
    QLineEdit *txtTabs = nullptr;
    UpDown *udTabs = nullptr;
    QLineEdit *txtMargin = nullptr;
    UpDown *udMargin = nullptr;
    QGroupBox *fraTermName = nullptr;
    QLineEdit *txtTermName = nullptr;
    QCheckBox *chkAutoName = nullptr;

    // Comm frame (tab 4)
    QWidget *fraComm = nullptr;
    QComboBox *cmbPort = nullptr;
    QComboBox *cmbBaud = nullptr;
    QLineEdit *txtCharDelay = nullptr;
    UpDown *udCharDelay = nullptr;
    QLineEdit *txtLineDelay = nullptr;
    UpDown *udLineDelay = nullptr;
    std::array<QComboBox *, 3> cmbTerm{};     // rows, columns, scroll-back
    std::array<QRadioButton *, 2> optCursor{};
    QPushButton *cmdTranslate = nullptr;
    QPushButton *cmdControlLines = nullptr;
    QCheckBox *chkFuncKeysEn = nullptr;
    QLineEdit *txtFuncGrpCt = nullptr;
    UpDown *udcFuncGrpCt = nullptr;
    std::array<QRadioButton *, 7> optIndexer{}; // 1..6 by device code
    QCheckBox *chkCAN = nullptr;

    // General frame (tab 5)
    QGroupBox *fraGeneral = nullptr;
    std::array<QRadioButton *, 2> optGeneral{};
    QCheckBox *chkGeneral = nullptr;
    QLineEdit *txtLastLdMax = nullptr;
    UpDown *udcLastLdMax = nullptr;
    QCheckBox *chkAutoReconnect = nullptr;

    QLabel *lblNotActive = nullptr;
    QGroupBox *fraApplyTo = nullptr;
    std::array<QCheckBox *, 3> chkApplyTo{};   // Default, Active, All

    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdApply = nullptr;

    // Gives every control its name as object name (arrays as name_index).
    void nameControls();
    QWidget *buildFormat();
    QWidget *buildComm();
    QWidget *buildGeneral();
    QLineEdit *numBox(NumField field, UpDown **ud, const std::function<void(int)> &set);
    // Runs an edit of the working copy, then shows its effects.
    void edit(const std::function<void()> &change);
    void tbsOptions_Click();
    void showPage();
    void fillFormat();
    void fillComm();
    void fillPortTexts();
    void fillGeneral();
    void showItemStyle();
    void showSample();
    void showApplyTo();
    void cmbPort_Click(int index);
    void cmdFont_Click();
    void cmdApply_Click();
    void cmdOK_Click();

    // The windows of the global state, refreshed as pages apply.
    struct OpenWindows final : OptionsTargets {
        void Set_Editor(int editIdx) override;
        void Form_Resize(int editIdx) override;
        void Set_Terminal(int commIdx, TerminalChanges changes) override;
        void Size_Comm_Window(int commIdx) override;
        void Fill_Func_Keys(int commIdx) override;
    };
    OpenWindows m_windows;   // before m_model, which refreshes through it
    OptionsModel m_model;
    bool m_filling = false;
    QList<QLineEdit *> m_numBoxes;
    QList<PresentPort> m_present;
};

// The preferences dialog, modal, at the page asked for; afterwards the
// preferences are saved, whichever button closed it.
void Show_Options(QWidget *parent, OptionsPage page);

} // namespace qmx
