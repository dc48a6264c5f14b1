/*
 * Edits one terminal's ten function keys: a group name and, per key, a caption and contents. Each
 * box's textChanged writes into FuncKeyModel, which is opened from the current CommRec and
 * committed back to it only on Done; showFields pushes the model's values into the boxes whenever
 * the model changes them itself. The event filter keeps track of which key last had focus so the
 * codes menu inserts into the right contents box, and turns Enter into Done. An expandable tree
 * panel lists the terminals' groups and browsed preference files, from which a group, key, caption
 * or contents is copied into the model.
 */
#include "funckeysdialog.h"

#include "filedialogs.h"
#include "funckeyrun.h"
#include "globals.h"
#include "profile.h"
#include "twips.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace qmx {

namespace {

// Item data role holding a node's key, such as "W3" for terminal 3's top-level item.
constexpr int NodeKeyRole = Qt::UserRole;

template <class W>
W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// Array object names as name_index: indexed("txtFunc_Lbl", 2) gives txtFunc_Lbl_2.
QString indexed(const char *name, int i) { return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i); }

QToolButton *viewSwitch(const QString &name, Qt::ArrowType arrow, QWidget *parent)
{
    auto *b = named(new QToolButton(parent), name);
    b->setArrowType(arrow);
    b->setAutoRaise(true);
    b->setToolTip(QStringLiteral("Click for More Function Key Editing Features"));
    return b;
}

QPushButton *plainButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = named(new QPushButton(text, parent), name);
    // Enter in the text boxes is handled by the dialog itself.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// key is a zero-based key index; anything outside 0-9 falls back to the first key, so a request
// for 12 focuses F1.
frmFunc_Keys::frmFunc_Keys(int key, QWidget *parent)
    : QDialog(parent)
    , m_focusKey(key >= 0 && key <= 9 ? key : 0)
{
    setObjectName(QStringLiteral("frmFunc_Keys"));
    setWindowTitle(QStringLiteral("QMX Terminal Function Key Setup"));
    setModal(true);

    using Field = FuncKeyModel::Field;

    txtGroupName = named(new QLineEdit(this), QStringLiteral("txtGroupName"));
    txtGroupName->setToolTip(QStringLiteral("Group Name"));
    txtGroupName->installEventFilter(this);
    connect(txtGroupName, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_model.setField(Field::GroupName, 0, text); });
    cmdSet = plainButton(QStringLiteral("cmdSet"), QString(), this);
    // With no context menu, a right click on cmdSet reaches the event filter as a release and
    // becomes the step-back action.
    cmdSet->setContextMenuPolicy(Qt::PreventContextMenu);
    cmdSet->installEventFilter(this);
    // A left click creates the next group with New_Group(false); New_Group(true) for the right
    // button comes through eventFilter.
    connect(cmdSet, &QPushButton::clicked, this, [this] { cmdSet_MouseUp(Qt::LeftButton); });
    picMore = viewSwitch(QStringLiteral("picMore"), Qt::RightArrow, this);
    picLess = viewSwitch(QStringLiteral("picLess"), Qt::LeftArrow, this);
    connect(picMore, &QToolButton::clicked, this, [this] { setExpanded(true); });
    connect(picLess, &QToolButton::clicked, this, [this] { setExpanded(false); });

    Frame1 = named(new QGroupBox(QStringLiteral("Captions"), this), QStringLiteral("Frame1"));
    Frame2 = named(new QGroupBox(QStringLiteral("Contents"), this), QStringLiteral("Frame2"));
    auto *captions = new QGridLayout(Frame1);
    auto *contents = new QGridLayout(Frame2);
    mCodes = named(new QMenu(QStringLiteral("&Codes"), this), QStringLiteral("mCodes"));
    for (int i = 0; i < 10; ++i) {
        lblFKey[i] = named(new QLabel(QStringLiteral("F%1").arg(i + 1), Frame1), indexed("lblFKey", i));
        txtFunc_Lbl[i] = named(new QLineEdit(Frame1), indexed("txtFunc_Lbl", i));
        txtFunc_Contents[i] = named(new QLineEdit(Frame2), indexed("txtFunc_Contents", i));
        Label1[i] = named(new QToolButton(Frame2), indexed("Label1", i));
        Label1[i]->setArrowType(Qt::DownArrow);
        Label1[i]->setAutoRaise(true);
        Label1[i]->setToolTip(QStringLiteral("Press to Show Function Control Codes"));
        txtFunc_Lbl[i]->installEventFilter(this);
        txtFunc_Contents[i]->installEventFilter(this);
        connect(txtFunc_Lbl[i], &QLineEdit::textChanged, this,
                [this, i](const QString &text) { m_model.setField(Field::Caption, i, text); });
        connect(txtFunc_Contents[i], &QLineEdit::textChanged, this,
                [this, i](const QString &text) { m_model.setField(Field::Contents, i, text); });
        connect(Label1[i], &QToolButton::clicked, this, [this, i] { Label1_Click(i); });
        captions->addWidget(lblFKey[i], i, 0);
        captions->addWidget(txtFunc_Lbl[i], i, 1);
        contents->addWidget(txtFunc_Contents[i], i, 0);
        contents->addWidget(Label1[i], i, 1);
    }
    // The code arrows make content rows taller: keep each caption beside its contents.
    const int rowHeight = std::max(txtFunc_Lbl[0]->sizeHint().height(), Label1[0]->sizeHint().height());
    for (int i = 0; i < 10; ++i) {
        captions->setRowMinimumHeight(i, rowHeight);
        contents->setRowMinimumHeight(i, rowHeight);
    }
    // One action per entry of the FuncKeyCodes table, in table order; the action's index is what
    // mnuCodes_Click hands to strFunc_Key_Code.
    for (int i = 0; i < FuncKeyCodeCount; ++i) {
        mnuCodes[i] = mCodes->addAction(QString::fromLatin1(FuncKeyCodes[size_t(i)].caption));
        mnuCodes[i]->setObjectName(indexed("mnuCodes", i));
        connect(mnuCodes[i], &QAction::triggered, this, [this, i] { mnuCodes_Click(i); });
    }

    cmdCmd[0] = plainButton(indexed("cmdCmd", 0), QStringLiteral("Done"), this);
    cmdCmd[1] = plainButton(indexed("cmdCmd", 1), QStringLiteral("Cancel"), this);
    // Command values double as cmdCmd indexes: Done is button 0, Cancel button 1.
    for (const Command command : {Command::Done, Command::Cancel})
        connect(cmdCmd[size_t(command)], &QPushButton::clicked, this, [this, command] { cmdCmd_Click(command); });

    m_treePanel = new QWidget(this);
    tvwFunctionGroups = named(new QTreeWidget(m_treePanel), QStringLiteral("tvwFunctionGroups"));
    tvwFunctionGroups->setHeaderHidden(true);
    tvwFunctionGroups->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tvwFunctionGroups, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { tvwFunctionGroups_NodeClick(item); });
    connect(tvwFunctionGroups, &QWidget::customContextMenuRequested, this,
            &frmFunc_Keys::tvwFunctionGroups_MouseUp);
    cmdBrowse = plainButton(QStringLiteral("cmdBrowse"), QStringLiteral("Browse..."), m_treePanel);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmFunc_Keys::cmdBrowse_Click);
    mTreeCopy = named(new QMenu(QStringLiteral("&Copy"), this), QStringLiteral("mTreeCopy"));
    // The null entry becomes a separator at index 4 with no handler; the other indexes are cast
    // straight to TreeCopyCmd, so Remove is 5.
    const char *copyItems[] = {"Copy Group", "Copy Function Key", "Copy Caption", "Copy Content", nullptr, "Remove"};
    for (int i = 0; i < 6; ++i) {
        mnuTreeCopy[i] = copyItems[i] ? mTreeCopy->addAction(QString::fromLatin1(copyItems[i]))
                                      : mTreeCopy->addSeparator();
        mnuTreeCopy[i]->setObjectName(indexed("mnuTreeCopy", i));
        if (copyItems[i]) {
            const auto cmd = TreeCopyCmd(i);
            connect(mnuTreeCopy[i], &QAction::triggered, this, [this, cmd] { mnuTreeCopy_Click(cmd); });
        }
    }

    auto *top = new QHBoxLayout;
    top->addWidget(txtGroupName, 1);
    top->addWidget(cmdSet);
    top->addStretch();
    top->addWidget(picMore);
    top->addWidget(picLess);
    auto *fields = new QHBoxLayout;
    fields->addWidget(Frame1, 2);
    fields->addWidget(Frame2, 5);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdCmd[size_t(Command::Done)]);
    buttons->addWidget(cmdCmd[size_t(Command::Cancel)]);
    auto *editor = new QVBoxLayout;
    editor->addLayout(top);
    editor->addLayout(fields);
    editor->addLayout(buttons);
    auto *treeColumn = new QVBoxLayout(m_treePanel);
    treeColumn->setContentsMargins(0, 0, 0, 0);
    treeColumn->addWidget(tvwFunctionGroups, 1);
    treeColumn->addWidget(cmdBrowse);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(editor, 1);
    layout->addWidget(m_treePanel);

    // The record being edited; a stale index edits an empty copy that is never written.
    const GlobalState &g = G();
    m_commIdx = g.CurCommIdx;
    const bool valid = m_commIdx >= 0 && m_commIdx < g.CommDocs.size();
    m_model.open(valid ? g.CommDocs[m_commIdx] : CommRec{});
    // The current key starts at the requested key, so a code chosen before any focus change goes
    // into its contents.
    m_model.setCurrentKey(m_focusKey);
    showFields();
    // Starts compact; the tree is filled only on the first expansion.
    setExpanded(false);
}

bool frmFunc_Keys::expanded() const { return !m_treePanel->isHidden(); }

void frmFunc_Keys::showFields()
{
    using Field = FuncKeyModel::Field;
    // Only boxes whose text differs are set, so a matching box keeps its caret and selection and
    // sends no textChanged back to the model.
    const auto put = [](QLineEdit *box, const QString &text) {
        if (box->text() != text)
            box->setText(text);
    };
    put(txtGroupName, m_model.field(Field::GroupName));
    for (int i = 0; i < 10; ++i) {
        put(txtFunc_Lbl[i], m_model.field(Field::Caption, i));
        put(txtFunc_Contents[i], m_model.field(Field::Contents, i));
    }
    cmdSet->setText(m_model.groupButtonCaption());
}

void frmFunc_Keys::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show focuses and selects the requested caption; later shows keep the focus
    // the operator left.
    if (m_focusedOnce)
        return;
    m_focusedOnce = true;
    txtFunc_Lbl[m_focusKey]->setFocus(Qt::OtherFocusReason);
    txtFunc_Lbl[m_focusKey]->selectAll();
}

int frmFunc_Keys::lineEditIndex(QObject *watched, bool *contents) const
{
    // Gives -1 for anything that is not a caption or contents box, such as the group name, and
    // then leaves contents as the caller set it.
    for (int i = 0; i < 10; ++i) {
        if (watched == txtFunc_Lbl[i] || watched == txtFunc_Contents[i]) {
            *contents = watched == txtFunc_Contents[i];
            return i;
        }
    }
    return -1;
}

bool frmFunc_Keys::eventFilter(QObject *watched, QEvent *event)
{
    // cmdSet is handled apart: a right-button release inside its rect is consumed here so no click
    // follows; a release outside passes on and does nothing.
    if (watched == cmdSet) {
        // The right button steps back; the left one is the button's click.
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::RightButton && cmdSet->rect().contains(mouse->position().toPoint())) {
                cmdSet_MouseUp(Qt::RightButton);
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }
    bool contents = false;
    const int index = lineEditIndex(watched, &contents);
    switch (event->type()) {
    case QEvent::FocusIn: {
        // Tabbing into a field selects it all (QLineEdit's own rule); a click
        // places the caret. Focus coming back from the codes menu or from
        // another window is no new choice of field: caret, selection and the
        // key the codes go to stay as they were.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Focus on the group name passes -1, and mnuCodes_Click does nothing while the current key
        // is negative.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            m_model.setCurrentKey(index);
        break;
    }
    case QEvent::FocusOut:
        // Leaving the group name hands its final text to the model, apart from the per-keystroke
        // setField calls.
        if (watched == txtGroupName)
            m_model.leaveGroupName(txtGroupName->text());
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Enter in a contents box or the group name acts as Done; in a caption box it goes on to
        // the dialog's own handling.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (contents || watched == txtGroupName)) {
            cmdCmd_Click(Command::Done);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void frmFunc_Keys::cmdSet_MouseUp(Qt::MouseButton button)
{
    // Every field is refreshed afterwards because New_Group changes the model's group as a whole.
    m_model.New_Group(button == Qt::RightButton);
    showFields();
}

void frmFunc_Keys::cmdCmd_Click(Command command)
{
    if (command == Command::Cancel) {
        reject();
        return;
    }
    GlobalState &g = G();
    // The index is checked again at commit time, so a record list that shrank while the dialog was
    // open is not written; an existing terminal window refreshes its keys either way.
    if (m_commIdx >= 0 && m_commIdx < g.CommDocs.size())
        m_model.commit(g.CommDocs[m_commIdx]);
    if (CommWindowApi *window = g.commWindow(m_commIdx))
        window->Fill_Func_Keys();
    accept();
}

void frmFunc_Keys::Label1_Click(int index)
{
    // The arrow's key becomes current before the menu opens, so the chosen code goes into that
    // row's contents.
    m_model.setCurrentKey(index);
    mCodes->popup(Label1[index]->mapToGlobal(QPoint(0, Label1[index]->height())));
}

void frmFunc_Keys::mnuCodes_Click(int index)
{
    const int key = m_model.currentKey();
    if (key < 0)
        return;
    QLineEdit *box = txtFunc_Contents[key];
    // The code goes in at the caret, in place of a selection the operator
    // made; the checksum covers the text before that point. The change event
    // stores the result, and the caret stays after the code for what follows.
    const int caret = box->hasSelectedText() ? box->selectionStart() : box->cursorPosition();
    box->insert(strFunc_Key_Code(index, box->text(), caret));
    // Focus goes back to the box so typing continues after the inserted code.
    box->setFocus(Qt::OtherFocusReason);
}

void frmFunc_Keys::setExpanded(bool expanded)
{
    if (expanded && !m_tree.filled())
        fillTree();
    picMore->setVisible(!expanded);
    picLess->setVisible(expanded);
    m_treePanel->setVisible(expanded);
    const Twips tw = Twips::forWidget(this);
    // Only the width changes, converted from twips to pixels for this screen; the height is kept.
    resize(tw.toPxX(expanded ? ExpandedWidth : CompactWidth), height());
}

QTreeWidgetItem *frmFunc_Keys::terminalItem(const QString &key) const
{
    // Linear search of top-level items by their stored key; nullptr when none matches, as after a
    // Remove.
    for (int i = 0; i < tvwFunctionGroups->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tvwFunctionGroups->topLevelItem(i);
        if (item->data(0, NodeKeyRole).toString() == key)
            return item;
    }
    return nullptr;
}

void frmFunc_Keys::fillTree()
{
    const GlobalState &g = G();
    // The model tree is rebuilt from all CommCt terminals with the current one passed in, before
    // the widget is cleared and refilled from it.
    m_tree.fill(g.CommDocs, g.CommCt, m_commIdx);
    tvwFunctionGroups->clear();
    addTreeNodes(m_tree.terminals());
    if (QTreeWidgetItem *active = terminalItem(QStringLiteral("W%1").arg(m_commIdx)))
        tvwFunctionGroups->setCurrentItem(active);
}

void frmFunc_Keys::addTreeNodes(const QList<FuncKeyNode> &terminals)
{
    // The std::function refers to itself by reference so the lambda can recurse into each node's
    // children; each returned item is owned by its parent item or the tree.
    const std::function<QTreeWidgetItem *(const FuncKeyNode &)> item = [&item](const FuncKeyNode &node) {
        auto *it = new QTreeWidgetItem(QStringList{node.text});
        it->setData(0, NodeKeyRole, node.key);
        for (const FuncKeyNode &child : node.children)
            it->addChild(item(child));
        return it;
    };
    for (const FuncKeyNode &terminal : terminals)
        tvwFunctionGroups->addTopLevelItem(item(terminal));
}

void frmFunc_Keys::storeTreeKey(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // The stored key decides what the copy commands take from; its terminal part names the Remove
    // entry after that node's text, or empty quotes when no terminal node matches.
    m_treeKey = item->data(0, NodeKeyRole).toString();
    const FuncKeyNode *terminal = m_tree.find(parseNodeKey(m_treeKey).terminal);
    mnuTreeCopy[size_t(TreeCopyCmd::Remove)]->setText(
        QStringLiteral("Remove \"%1\"").arg(terminal ? terminal->text : QString()));
}

void frmFunc_Keys::tvwFunctionGroups_NodeClick(QTreeWidgetItem *item) { storeTreeKey(item); }

void frmFunc_Keys::tvwFunctionGroups_MouseUp(const QPoint &pos)
{
    // Acts on the tree's current item, not the item under the click; with no current item no menu
    // appears.
    QTreeWidgetItem *item = tvwFunctionGroups->currentItem();
    if (!item)
        return;
    storeTreeKey(item);
    mTreeCopy->popup(tvwFunctionGroups->viewport()->mapToGlobal(pos));
}

void frmFunc_Keys::mnuTreeCopy_Click(TreeCopyCmd cmd)
{
    // Every copy ends with showFields, since the model changed without the boxes being typed in.
    const auto copy = [this](FuncKeyModel::Copy what) {
        m_model.copyFromTree(what, m_tree, m_treeKey);
        showFields();
    };
    switch (cmd) {
    case TreeCopyCmd::Group: copy(FuncKeyModel::Copy::Group); return;
    case TreeCopyCmd::FunctionKey: copy(FuncKeyModel::Copy::FunctionKey); return;
    case TreeCopyCmd::Caption: copy(FuncKeyModel::Copy::Caption); return;
    case TreeCopyCmd::Content: copy(FuncKeyModel::Copy::Content); return;
    case TreeCopyCmd::Remove: break;
    }
    const QString terminal = parseNodeKey(m_treeKey).terminal;
    // When the model tree refuses the removal, the widget and the stored key stay as they were.
    if (!m_tree.removeTerminal(terminal))
        return;
    if (QTreeWidgetItem *item = terminalItem(terminal))
        delete item;
    // With the key cleared, copy commands have no node to take from until another is chosen.
    m_treeKey.clear();
    mnuTreeCopy[size_t(TreeCopyCmd::Remove)]->setText(QStringLiteral("Remove"));
}

void frmFunc_Keys::cmdBrowse_Click()
{
    // The preferences dialog's holder is the program's own file name: the
    // browsed file is only read and must not become the file saved to.
    GlobalState &g = G();
    const QString own = g.PrefsFileName;
    const bool picked = bGet_File(FilePurpose::Preferences, FileDialogMode::Open, this);
    const QString path = strSelected_File(FilePurpose::Preferences);
    g.PrefsFileName = own;
    if (!picked)
        return;
    // Browsing while compact fills the terminal nodes first, so the browsed file's nodes come
    // after them.
    if (!m_tree.filled())
        fillTree();
    // Terminal nodes W1 to WCommCt are collapsed so the appended browsed nodes are in view.
    for (int w = 1; w <= g.CommCt; ++w)
        if (QTreeWidgetItem *item = terminalItem(QStringLiteral("W%1").arg(w)))
            item->setExpanded(false);
    addTreeNodes(m_tree.browse(Profile::load(path)));
}

void Show_Func_Key_Setup(QWidget *parent, int key)
{
    const GlobalState &g = G();
    // Without a valid current terminal no dialog opens.
    if (g.CurCommIdx < 0 || g.CurCommIdx >= g.CommDocs.size())
        return;
    // Modal and on the stack: edits reach the record only through Done.
    frmFunc_Keys dlg(key, parent);
    dlg.exec();
}

} // namespace qmx
