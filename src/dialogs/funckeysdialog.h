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
// CommDocs[CurCommIdx] in a working copy that only "Done" hands back.
class frmFunc_Keys : public QDialog {
    Q_OBJECT
public:
    static constexpr int CompactWidth = 7125;    // twips
    static constexpr int ExpandedWidth = 10320;

    explicit frmFunc_Keys(QWidget *parent = nullptr);

    const FuncKeyModel &model() const { return m_model; }
    const FuncKeyTree &tree() const { return m_tree; }
    bool expanded() const;
    // Key of the tree node last clicked.
    const QString &treeKey() const { return m_treeKey; }

    std::array<QLabel *, 10> lblFKey{};
    std::array<QLineEdit *, 10> txtFunc_Lbl{};
    std::array<QLineEdit *, 10> txtFunc_Contents{};
    std::array<QToolButton *, 10> Label1{};
    QGroupBox *Frame1 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QLineEdit *txtGroupName = nullptr;
    QPushButton *cmdSet = nullptr;
    std::array<QPushButton *, 2> cmdCmd{};   // 0 "Done", 1 "Cancel"
    QToolButton *picMore = nullptr;
    QToolButton *picLess = nullptr;
    QTreeWidget *tvwFunctionGroups = nullptr;
    QPushButton *cmdBrowse = nullptr;
    QMenu *mCodes = nullptr;
    std::array<QAction *, FuncKeyCodeCount> mnuCodes{};
    QMenu *mTreeCopy = nullptr;
    std::array<QAction *, 6> mnuTreeCopy{};  // 4 is the separator

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cmdSet_MouseUp(Qt::MouseButton button);
    void cmdCmd_Click(int index);
    void Label1_Click(int index);
    void mnuCodes_Click(int index);
    void mnuTreeCopy_Click(int index);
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

    FuncKeyModel m_model;
    FuncKeyTree m_tree;
    QString m_treeKey;
    int m_commIdx = 0;
    bool m_focusedOnce = false;
    QWidget *m_treePanel = nullptr;
};

// Shows the setup modally for CommDocs[CurCommIdx], the caption of key
// iFKey_Index focused.
void Show_Func_Key_Setup(QWidget *parent);

} // namespace qmx
