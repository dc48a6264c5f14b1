#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <string>
#include <string_view>
#include <unordered_map>

namespace qmx {

// The language rules of one device family: comment and string delimiters, the
// words of its keyword file and which token kinds are coloured. One object
// serves every editor of the family; each editor's lexer reads it and follows
// changed(). The keyword file format is described in docs/KEYWORD-FILES.md.
class SourceLex : public QObject {
    Q_OBJECT
public:
    enum class LoadResult {
        Loaded,   // the file's words replace the lists
        Missing,  // no such file: the lists are now empty; not an error
        Corrupt,  // unreadable or not a keyword file: the lists are unchanged
    };

    // SetOptions bits. The program passes 113 for device programs (all of
    // them) and 112 for plain text (no keywords, names or operators).
    enum OptionFlag : int {
        OptLanguage = 0x01,  // keywords, label/variable/flag names, operators, bad characters
        OptComments = 0x10,
        OptStrings = 0x20,
        OptNumbers = 0x40,
    };

    explicit SourceLex(QObject *parent = nullptr);
    ~SourceLex() override;

    // mode 0 replaces the word lists with the file's; no other mode exists.
    // On Corrupt, *error (when given) says why, naming the file and line.
    LoadResult LoadKeywordFile(int mode, const QString &path, QString *error = nullptr);
    // Back to the initial state: no words, no delimiters, no options.
    void Reset();
    // Empty text switches comments / strings off. A comment runs to the end of
    // the line; a string to the next delimiter or the end of the line.
    void SetCommentDelimiter(const QString &delimiter);
    void SetStringDelimiter(const QString &delimiter);
    void SetOptions(int flags);

    QString CommentDelimiter() const;
    QString StringDelimiter() const;
    int Options() const { return m_options; }
    int WordCount() const { return int(m_words.size()); }

    // Token class the word lists give a word (TokKeyword, TokName or
    // TokOperator), ignoring ASCII case; TokDefault when it is listed nowhere.
    int ClassOfWord(const QString &word) const;

    // Classifies UTF-8 text that starts at a line start: one token class per
    // byte into styles[0..len). Lines are independent of each other.
    void Lex(const char *text, qsizetype len, char *styles) const;

Q_SIGNALS:
    void changed();

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using WordMap = std::unordered_map<std::string, unsigned char, Hash, std::equal_to<>>;

    struct WordHit {
        int tokenClass = 0;
        bool introducesName = false;
    };
    WordHit classify(const char *word, qsizetype len) const;
    int lookup(const char *word, qsizetype len) const;
    bool atDelimiter(const QByteArray &delim, const char *text, qsizetype pos, qsizetype len) const;

    WordMap m_words;
    qsizetype m_maxWordLen = 0;
    QByteArray m_comment;   // UTF-8
    QByteArray m_string;
    int m_options = 0;
};

} // namespace qmx
