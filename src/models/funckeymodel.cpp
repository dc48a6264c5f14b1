/*
 * Provides the codes-menu text for function-key contents, a tree of function keys to copy from,
 * and an editable working copy of one terminal's function keys. FuncKeyTree::fill builds terminal
 * nodes from the program's own records. browse appends terminals read from another preferences
 * file, numbered after the entries counted so far. Nodes are found by key prefix.
 * FuncKeyModel::open sizes and loads the copy, and Fill_Fields shows the ten keys of the group at
 * m_base. setField writes each text change into both the shown field and the copy. commit hands
 * the whole copy back to the record. Copies from the tree go through setField, so they mark the
 * copy modified just as typing does.
 */
#include "funckeymodel.h"

#include "checksum.h"
#include "preferences.h"
#include "profile.h"

#include <algorithm>
#include <functional>

namespace qmx {

// The table order is the menu order. The checksum entry's empty text is never inserted, because
// strFunc_Key_Code computes a character for that item instead.
const std::array<FuncKeyCode, FuncKeyCodeCount> FuncKeyCodes{{
    {"Control C", "^C"},
    {"Bell", "^G"},
    {"Tab", "^I"},
    {"Line Feed", "^J"},
    {"Carriage Return", "^M"},
    {"Cr/Lf", "^M^J"},
    {"Escape", "^["},
    {"Pause (1 Sec)", "^p"},
    {"Pause (50 mSec)", "^m"},
    {"Pause (Time mSec)", "^d"},
    {"Repeat (Count)", "^r"},
    {"Capture ON", "^c"},
    {"Capture OFF", "^o"},
    {"Function Key", "^f"},
    {"Timer On", "^t1"},
    {"Timer Off", "^t0"},
    {"Insert CheckSum", ""},
}};

QString strFunc_Key_Code(int item, QStringView contents, int caret)
{
    // An item outside the table yields an empty string, so nothing is inserted.
    if (item < 0 || item >= FuncKeyCodeCount)
        return {};
    // The caret is clamped to the contents, so only the prefix before it is summed. A caret of 10
    // on four characters sums all four, and a negative caret sums an empty prefix.
    if (item == FuncKeyChecksumItem) {
        // The sum is not held in 16 bits: only its value modulo 128 counts,
        // so contents of any length get the right character.
        const qsizetype n = std::clamp<qsizetype>(caret, 0, contents.size());
        return QString(FuncKeyChecksum(contents.left(n).toString()));
    }
    // Every other item inserts its fixed table text, read as Latin-1.
    return QString::fromLatin1(FuncKeyCodes[size_t(item)].text);
}

// ---- Tree ------------------------------------------------------------------

FuncKeyNodePath parseNodeKey(QStringView key)
{
    // Example: "W2G3F10C" splits at 'G' into terminal "W2", at the following 'F' into group
    // "W2G3", and after F's digits into funcKey "W2G3F10".
    FuncKeyNodePath path;
    const qsizetype g = key.indexOf(u'G');
    // With no 'G' the node is a terminal: the whole key is the terminal, and group and funcKey
    // stay empty.
    if (g < 0) {
        path.terminal = key.toString();
        return path;
    }
    path.terminal = key.left(g).toString();
    const qsizetype f = key.indexOf(u'F', g);
    // A group node such as "W2G3" has no 'F', so the whole key is its group and funcKey stays
    // empty.
    if (f < 0) {
        path.group = key.toString();
        return path;
    }
    path.group = key.left(f).toString();
    // Only the digits after 'F' belong to the key number, so the trailing 'C' or 'D' of a caption
    // or contents node is dropped.
    qsizetype end = f + 1;
    while (end < key.size() && key[end].isDigit())
        ++end;
    path.funcKey = key.left(end).toString();
    return path;
}

namespace {

using GroupNameAt = std::function<QString(int group)>;   // zero-based
using KeyAt = std::function<FuncKeyRec(int index)>;      // zero-based, 10 per group

// Builds one terminal's subtree: groups 1..groupCt, each with keys F1..F10, each with a caption
// child (suffix C) and a contents child (suffix D). Group g's key i reads record index
// 10*(g-1)+i-1, so G2F3 reads index 12. A groupCt of 0 gives a terminal with no children.
FuncKeyNode terminalNode(int number, const QString &text, int groupCt, const GroupNameAt &name,
                         const KeyAt &keyAt)
{
    FuncKeyNode terminal{QStringLiteral("W%1").arg(number), text, {}};
    for (int g = 1; g <= groupCt; ++g) {
        FuncKeyNode group{terminal.key + QStringLiteral("G%1").arg(g), name(g - 1), {}};
        for (int i = 1; i <= 10; ++i) {
            const FuncKeyRec rec = keyAt(10 * (g - 1) + i - 1);
            const QString key = group.key + QStringLiteral("F%1").arg(i);
            group.children.append(FuncKeyNode{key,
                                              QStringLiteral("F%1").arg(i),
                                              {{key + u'C', rec.Label, {}}, {key + u'D', rec.Command, {}}}});
        }
        terminal.children.append(std::move(group));
    }
    return terminal;
}

// Depth-first search that descends only into the branch whose key is a prefix of the wanted key.
// Returns null when no branch matches.
const FuncKeyNode *findIn(const QList<FuncKeyNode> &nodes, QStringView key)
{
    for (const FuncKeyNode &n : nodes) {
        if (n.key == key)
            return &n;
        // Keys extend their parent's, so only one branch can hold it ("W1"
        // is not the parent of "W12G1").
        if (key.startsWith(n.key) && !key[n.key.size()].isDigit())
            return findIn(n.children, key);
    }
    return nullptr;
}

} // namespace

// Rebuilds the tree from scratch from records 1..commCt. The list's size caps the last index, so
// an oversized commCt cannot read past the end.
void FuncKeyTree::fill(const QList<CommRec> &docs, int commCt, int activeIdx)
{
    m_terminals.clear();
    const int last = std::min<int>(commCt, int(docs.size()) - 1);
    for (int w = 1; w <= last; ++w) {
        const CommRec &rec = docs[w];
        const QString text = w == activeIdx ? rec.Name + QStringLiteral(" (Active Window)") : rec.Name;
        m_terminals.append(terminalNode(
            w, text, std::clamp<int>(rec.FGroupCt, 0, MaxFuncKeyGroups), [&rec](int g) { return rec.FGrpName.value(g); },
            [&rec](int k) { return rec.FuncKeys.value(k); }));
    }
    // The numbering base is commCt itself, so browsed terminals are numbered after it.
    m_entries = std::max(commCt, 0);
    m_filled = true;
}

QList<FuncKeyNode> FuncKeyTree::browse(const Profile &file)
{
    // Bounded like the program's own loading, so a damaged file cannot
    // flood the tree.
    const int count = int(std::clamp<qint64>(file.getNumber(u"Setup", u"CommCt", 1).value_or(0), 0, MaxCommWindows));
    QList<FuncKeyNode> added;
    for (int i = 1; i <= count; ++i) {
        const QString section = QStringLiteral("Comm_%1").arg(i);
        // Only an explicit FKeyEn of 0 skips a terminal. A missing value (-1) keeps it.
        if (file.getNumber(section, u"FKeyEn", -1).value_or(-1) == 0)
            continue;
        const int groupCt = int(std::clamp<qint64>(file.getNumber(section, u"FGroupCT", 1).value_or(1), 0,
                                                   MaxFuncKeyGroups));
        const QString name = file.getString(section, u"Name", QStringLiteral("Terminal%1").arg(i));
        added.append(terminalNode(
            m_entries + i, name, groupCt,
            [&](int g) { return file.getString(section, QStringLiteral("FGrpName%1").arg(g)); },
            [&](int k) { return Get_Func_Key_Entry(file, section, k + 1); }));
    }
    m_terminals.append(added);
    // The count includes skipped terminals, so a later browse numbers after all of them.
    m_entries += count;
    return added;
}

const FuncKeyNode *FuncKeyTree::find(QStringView key) const
{
    // An empty key finds nothing without searching.
    return key.isEmpty() ? nullptr : findIn(m_terminals, key);
}

bool FuncKeyTree::removeTerminal(QStringView key)
{
    // Any node key is reduced to its terminal, so "W5G2F3D" removes all of "W5". The numbering
    // base is left as it is.
    const QString terminal = parseNodeKey(key).terminal;
    return m_terminals.removeIf([&](const FuncKeyNode &n) { return n.key == terminal; }) > 0;
}

// ---- Working copy ------------------------------------------------------------

void FuncKeyModel::open(const CommRec &rec)
{
    // There is always at least one group, even for an FGroupCt of zero or below. FGroup 23 with
    // three groups gives base 20. With two groups (20 keys) it gives base 0.
    const int groups = std::max<int>(rec.FGroupCt, 1);
    m_names = QList<QString>(groups);
    m_keys = QList<FuncKeyRec>(qsizetype(groups) * 10);
    // A lowered group count can leave FGroup beyond the groups.
    m_base = rec.FGroup >= 0 && rec.FGroup < groups * 10 ? short(rec.FGroup - rec.FGroup % 10) : short(0);
    // Loading must come before showing. Fill_Fields goes through setField and may set the modified
    // flag, so the flag is cleared afterwards.
    Load_Func_Data(rec);
    Fill_Fields();
    m_modified = false;
}

// Copies only as many entries as open sized the lists for. Missing record entries become empty,
// and extra ones are ignored.
void FuncKeyModel::Load_Func_Data(const CommRec &rec)
{
    for (qsizetype g = 0; g < m_names.size(); ++g)
        m_names[g] = rec.FGrpName.value(g);
    for (qsizetype k = 0; k < m_keys.size(); ++k)
        m_keys[k] = rec.FuncKeys.value(k);
}

void FuncKeyModel::Fill_Fields()
{
    // Showing a group is not the operator choosing a key.
    const int current = m_currentKey;
    // setField changes nothing when a field already shows the text.
    setField(Field::GroupName, 0, m_names.value(m_base / 10));
    for (int i = 0; i < 10; ++i) {
        const FuncKeyRec key = m_keys.value(m_base + i);
        setField(Field::Caption, i, key.Label);
        setField(Field::Contents, i, key.Command);
    }
    // Contents writes through setField move the current key, so the saved value is put back.
    m_currentKey = current;
}

// Writes the shown fields into the copy at the current base. It must run before m_base changes,
// because working() addresses the copy by m_base.
void FuncKeyModel::Save_Func_Data()
{
    working(Field::GroupName, 0) = m_groupName;
    for (int i = 0; i < 10; ++i) {
        working(Field::Caption, i) = m_captions[size_t(i)];
        working(Field::Contents, i) = m_contents[size_t(i)];
    }
}

void FuncKeyModel::New_Group(bool previous)
{
    Save_Func_Data();
    // Example with three groups: last is 20. Forward from 20 wraps to 0, and back from 0 wraps to
    // 20.
    const int last = 10 * groupCount() - 10;
    if (previous)
        m_base = short(m_base < 10 ? last : m_base - 10);
    else
        m_base = short(m_base >= last ? 0 : m_base + 10);
    Fill_Fields();
}

// Returns a reference into the group names or the keys at the current base. Callers keep index
// within 0..9.
QString &FuncKeyModel::working(Field field, int index)
{
    if (field == Field::GroupName)
        return m_names[m_base / 10];
    FuncKeyRec &key = m_keys[m_base + index];
    return field == Field::Caption ? key.Label : key.Command;
}

void FuncKeyModel::setField(Field field, int index, const QString &text)
{
    // A caption or contents index outside 0..9 is ignored.
    if (field != Field::GroupName && (index < 0 || index > 9))
        return;
    QString &shown = field == Field::GroupName ? m_groupName
                     : field == Field::Caption ? m_captions[size_t(index)]
                                               : m_contents[size_t(index)];
    // Unchanged text neither marks the copy modified nor moves the current key.
    if (shown == text)
        return;
    shown = text;
    m_modified = true;
    working(field, index) = text;
    // Only contents edits choose the current key. Caption edits leave it as it is.
    if (field == Field::Contents)
        m_currentKey = index;
}

void FuncKeyModel::leaveGroupName(const QString &text)
{
    m_groupName = text;
    working(Field::GroupName, 0) = text;
}

const QString &FuncKeyModel::field(Field field, int index) const
{
    // A static empty string lets an out-of-range index still return a valid reference.
    static const QString none;
    if (field == Field::GroupName)
        return m_groupName;
    if (index < 0 || index > 9)
        return none;
    return field == Field::Caption ? m_captions[size_t(index)] : m_contents[size_t(index)];
}

void FuncKeyModel::setCurrentKey(int index)
{
    // Values outside 0..9 are ignored, so -1 can only be the initial value.
    if (index >= 0 && index <= 9)
        m_currentKey = index;
}

// Base 20 gives "Group 3".
QString FuncKeyModel::groupButtonCaption() const { return QStringLiteral("Group %1").arg(m_base / 10 + 1); }

bool FuncKeyModel::commit(CommRec &rec) const
{
    // An unmodified copy leaves the record untouched.
    if (!m_modified)
        return false;
    rec.FGroup = m_base;
    // Whole lists are assigned, so the record takes the copy's group count.
    rec.FGrpName = m_names;
    rec.FuncKeys = m_keys;
    return true;
}

bool FuncKeyModel::copyGroup(const FuncKeyTree &tree, const QString &groupKey)
{
    const FuncKeyNode *group = tree.find(groupKey);
    if (!group)
        return false;
    // Like showing a group, a whole-group copy leaves the chosen key as it is.
    const int current = m_currentKey;
    setField(Field::GroupName, 0, group->text);
    for (int i = 1; i <= 10; ++i)
        copyKeyParts(tree, groupKey + QStringLiteral("F%1").arg(i), i - 1, true, true);
    m_currentKey = current;
    return true;
}

bool FuncKeyModel::copyKeyParts(const FuncKeyTree &tree, const QString &funcKey, int target, bool caption,
                                bool contents)
{
    // A negative target, meaning no current key yet, or an unknown key changes nothing.
    if (target < 0 || !tree.find(funcKey))
        return false;
    const FuncKeyNode *c = tree.find(QString(funcKey + u'C'));
    const FuncKeyNode *d = tree.find(QString(funcKey + u'D'));
    // A missing caption or contents node clears the matching field.
    if (caption)
        setField(Field::Caption, target, c ? c->text : QString());
    if (contents)
        setField(Field::Contents, target, d ? d->text : QString());
    return true;
}

bool FuncKeyModel::copyFromTree(Copy what, const FuncKeyTree &tree, QStringView nodeKey)
{
    // A node at any depth works. From "W2G1F4C", Copy::Caption copies only the caption of "W2G1F4"
    // into the current key.
    const FuncKeyNodePath path = parseNodeKey(nodeKey);
    if (what == Copy::Group)
        return copyGroup(tree, path.group);
    return copyKeyParts(tree, path.funcKey, m_currentKey, what != Copy::Content, what != Copy::Caption);
}

} // namespace qmx
