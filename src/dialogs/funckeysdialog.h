#pragma once

#include "funckeymodel.h"

#include <QDialog>
#include <array>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qmx {

// "QMX Terminal Function Key Setup": edits the function-key groups of
// CommDocs[CurCommIdx] in a working copy that only "Done" hands back. Its
// controls are private; tests find them by object name (arrays as
// name_index: "txtFunc_Lbl_3").
class frmFunc_Keys : public QDialog {
    Q_OBJECT
public:
    static constexpr int CompactWidth = 7125;    // twips
    static constexpr int ExpandedWidth = 10320;

    // Opens on CommDocs[CurCommIdx] with the caption of key (0..9) focused.
    explicit frmFunc_Keys(int key = 0, QWidget *parent = nullptr);

    const FuncKeyModel &model() const { return m_model; }
    const FuncKeyTree &tree() const { return m_tree; }
    bool expanded() const;
    // Key of the tree node last clicked.
    const QString &treeKey() const { return m_treeKey; }

    // The buttons below the fields and the items of the tree's copy menu;
    // a value is the control's index ("cmdCmd_1", "mnuTreeCopy_5").
    enum class Command { Done = 0, Cancel = 1 };
    enum class TreeCopyCmd { Group = 0, FunctionKey = 1, Caption = 2, Content = 3, Remove = 5 };

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cmdSet_MouseUp(Qt::MouseButton button);
    void cmdCmd_Click(Command command);
    void Label1_Click(int index);
    void mnuCodes_Click(int index);
    void mnuTreeCopy_Click(TreeCopyCmd cmd);
    void tvwFunctionGroups_NodeClick(QTreeWidgetItem *item);
    void tvwFunctionGroups_MouseUp(const QPoint &pos);
    void cmdBrowse_Click();
    void setExpanded(bool expanded);
    void fillTree();
    void addTreeNodes(const QList<FuncKeyNode> &terminals);
    void storeTreeKey(QTreeWidgetItem *item);
    QTreeWidgetItem *terminalItem(const QString &key) const;
    // Puts the model's fields into the text boxes (their change events then
    // find nothing new).
    void showFields();
    int lineEditIndex(QObject *watched, bool *contents) const;

    std::array<QLabel *, 10> lblFKey{};
    std::array<QLineEdit *, 10> txtFunc_Lbl{};
    std::array<QLineEdit *, 10> txtFunc_Contents{};
    std::array<QToolButton *, 10> Label1{};
    QGroupBox *Frame1 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QLineEdit *txtGroupName = nullptr;
    QPushButton *cmdSet = nullptr;
    std::array<QPushButton *, 2> cmdCmd{};   // by Command
    QToolButton *picMore = nullptr;
    QToolButton *picLess = nullptr;
    QTreeWidget *tvwFunctionGroups = nullptr;
    QPushButton *cmdBrowse = nullptr;
    QMenu *mCodes = nullptr;
    std::array<QAction *, FuncKeyCodeCount> mnuCodes{};
    QMenu *mTreeCopy = nullptr;
    std::array<QAction *, 6> mnuTreeCopy{};  // by TreeCopyCmd; 4 is the separator
    FuncKeyModel m_model;
    FuncKeyTree m_tree;
    QString m_treeKey;
    int m_commIdx = 0;
    int m_focusKey = 0;
    bool m_focusedOnce = false;
    QWidget *m_treePanel = nullptr;
};

// Shows the setup modally for CommDocs[CurCommIdx], the caption of key
// (0..9) focused.
void Show_Func_Key_Setup(QWidget *parent, int key);

} // namespace qmx
