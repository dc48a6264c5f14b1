#pragma once

#include "records.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <array>

namespace qmx {

class Profile;

// One entry of the codes menu: its caption and the text it inserts.
struct FuncKeyCode {
    const char *caption;
    const char *text;
};
// Items 0..15 insert their text; item 16 inserts the checksum character.
constexpr int FuncKeyCodeCount = 17;
constexpr int FuncKeyChecksumItem = 16;
extern const std::array<FuncKeyCode, FuncKeyCodeCount> FuncKeyCodes;

// What the codes-menu item inserts into contents whose caret stands at
// `caret` (characters before it). The checksum covers the characters before
// the caret as written, so a caret code counts as its two visible characters.
QString strFunc_Key_Code(int item, QStringView contents, int caret);

// A node of the copy tree. Keys: terminal "W"w, group "W"w"G"g, function key
// "W"w"G"g"F"i (i = 1..10), caption and contents that key and "C" / "D".
struct FuncKeyNode {
    QString key;
    QString text;
    QList<FuncKeyNode> children;
};

// The parts of a node key; a part the node does not reach is empty.
struct FuncKeyNodePath {
    QString terminal;
    QString group;
    QString funcKey;
};
FuncKeyNodePath parseNodeKey(QStringView key);

// Terminals of this program and of browsed preference files with their
// groups, keys, captions and contents: the sources of the copy operations.
class FuncKeyTree {
public:
    bool filled() const { return m_filled; }
    // Numbering base of the terminals a Browse adds.
    int terminalEntries() const { return m_entries; }
    const QList<FuncKeyNode> &terminals() const { return m_terminals; }

    // CommDocs[1..CommCt], closed terminals included; record `activeIdx` gets
    // " (Active Window)" after its name.
    void fill(const QList<CommRec> &docs, int commCt, int activeIdx);
    // Adds the terminals of another preferences file, numbered after the
    // entries so far; a terminal with its keys disabled is left out but keeps
    // its number. Returns the nodes added.
    QList<FuncKeyNode> browse(const Profile &file);

    const FuncKeyNode *find(QStringView key) const;
    // Removes the terminal of any node key with everything below it.
    bool removeTerminal(QStringView key);

private:
    QList<FuncKeyNode> m_terminals;
    int m_entries = 0;
    bool m_filled = false;
};

// The working copy of one terminal's function keys while the setup dialog is
// open, with the ten fields of the shown group. Field changes follow the
// dialog's rules: a change of text marks the copy modified and goes into the
// copy at once; setting a field to the text it shows changes nothing.
class FuncKeyModel {
public:
    enum class Field { GroupName, Caption, Contents };

    // Opening: sizes the copy for the record's groups, starts at its FGroup,
    // loads and shows the group, then clears the modified flag. An FGroup
    // outside the groups starts at the first group.
    void open(const CommRec &rec);

    // Group names and keys of the record into the working copy.
    void Load_Func_Data(const CommRec &rec);
    // The shown group's name, captions and contents into the fields.
    void Fill_Fields();
    // The fields back into the working copy at the current base.
    void Save_Func_Data();
    // Saves, steps one group back or forward with wrap-around, shows it.
    void New_Group(bool previous);

    // A change of a field's text (typing, a copy, an inserted code).
    void setField(Field field, int index, const QString &text);
    // Leaving the group name stores it without marking the copy modified.
    void leaveGroupName(const QString &text);
    const QString &field(Field field, int index = 0) const;

    // Key (0..9) whose caption or contents was last focused or edited, or whose
    // code arrow was last clicked; -1 before any.
    int currentKey() const { return m_currentKey; }
    void setCurrentKey(int index);

    short base() const { return m_base; }
    int groupCount() const { return int(m_names.size()); }
    // "Group " and the one-based number of the shown group.
    QString groupButtonCaption() const;
    bool modified() const { return m_modified; }
    const QList<QString> &groupNames() const { return m_names; }
    const QList<FuncKeyRec> &keys() const { return m_keys; }

    // "Done": when modified, the base becomes the record's FGroup and the
    // whole copy replaces its groups. Returns whether the record changed.
    bool commit(CommRec &rec) const;

    // The copy operations of the tree's menu, in its order.
    enum class Copy { Group, FunctionKey, Caption, Content };
    // Copies from a tree node into the shown group, through the fields. The
    // group copy needs a group node or one below it, the others a function-key
    // node or one below it and a current key. Returns false, changing nothing,
    // when the node or key is missing.
    bool copyFromTree(Copy what, const FuncKeyTree &tree, QStringView nodeKey);

private:
    QString &working(Field field, int index);
    bool copyGroup(const FuncKeyTree &tree, const QString &groupKey);
    bool copyKeyParts(const FuncKeyTree &tree, const QString &funcKey, int target, bool caption, bool contents);

    QList<QString> m_names;
    QList<FuncKeyRec> m_keys;
    short m_base = 0;
    bool m_modified = false;
    int m_currentKey = -1;
    QString m_groupName;
    std::array<QString, 10> m_captions;
    std::array<QString, 10> m_contents;
};

} // namespace qmx
