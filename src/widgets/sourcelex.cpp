/*
 * Turns a keyword file into a map from upper-case word to token class, then classifies each byte
 * of a run of lines with that map and the comment and string delimiters. LoadKeywordFile checks
 * the file, parseKeywordText splits it into sections and words, and the result replaces m_words
 * only when the whole file parses. Lex walks the text once using the compile-time kKind table; it
 * hands words to classify and lookup, and numbers to scanNumber and numberClass. Every setter that
 * really changes a value emits changed, so the editors following this object restyle.
 */
#include "sourcelex.h"

#include "cp1252.h"
#include "tokeninfo.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cstring>
#include <vector>

namespace qmx {

namespace {

// Longer words in a keyword file cannot be matched and are skipped.
constexpr qsizetype kMaxWordLen = 64;
// A keyword file is a few kilobytes; anything this big is the wrong file.
constexpr qint64 kMaxFileSize = 1 << 20;

// Byte categories used by Lex; the category alone decides which scanning branch handles a byte.
enum CharKind : unsigned char { KOther, KBlank, KEol, KDigit, KAlpha, KOper, KBad };

// Built at compile time. Control bytes other than blanks and line ends are KBad, and so are 0x7F
// and every byte of 0x80 or more, which includes each byte of a multi-byte UTF-8 character.
constexpr std::array<unsigned char, 256> makeKinds()
{
    std::array<unsigned char, 256> k{};
    for (int c = 0; c < 256; ++c) {
        unsigned char v = KOther;
        if (c == ' ' || c == '\t' || c == '\v' || c == '\f')
            v = KBlank;
        else if (c == '\r' || c == '\n')
            v = KEol;
        else if (c >= '0' && c <= '9')
            v = KDigit;
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
            v = KAlpha;
        else if (c < 0x20 || c >= 0x7F)
            v = KBad;
        else if (std::string_view("+-*/=<>&|!^~%\\").find(char(c)) != std::string_view::npos)
            v = KOper;
        k[size_t(c)] = v;
    }
    return k;
}
constexpr std::array<unsigned char, 256> kKind = makeKinds();

// The cast to unsigned char makes bytes above 0x7F, which are negative as plain char, index 128 to
// 255 rather than before the table.
inline unsigned char kindOf(char c) { return kKind[static_cast<unsigned char>(c)]; }
inline bool isWordChar(char c) { const auto k = kindOf(c); return k == KAlpha || k == KDigit; }
inline bool isDigit(char c) { return kindOf(c) == KDigit; }
inline bool isHexDigit(char c)
{
    // OR-ing with 0x20 folds ASCII upper case to lower case, so 'F' (0x46) becomes 'f' (0x66).
    // Bytes that fold outside 'a' to 'f' are rejected.
    return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
// Changes only ASCII letters; other bytes, including UTF-8 bytes, pass through unchanged.
inline char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

bool isLexerWord(std::string_view w)
{
    // A word the lexer could produce as one token: 1 to 64 bytes, starting with a letter or
    // underscore. "_X1" passes, while "1X" and "A-B" do not.
    if (w.empty() || qsizetype(w.size()) > kMaxWordLen || kindOf(w[0]) != KAlpha)
        return false;
    for (char c : w)
        if (!isWordChar(c))
            return false;
    return true;
}

// digits with at most one '.', at least one digit
bool isMantissa(const char *p, qsizetype n)
{
    // For example, "1.5" and "12." pass, while "." (no digit) and "1.2.3" (a second dot) fail.
    bool digit = false, dot = false;
    for (qsizetype i = 0; i < n; ++i) {
        if (isDigit(p[i]))
            digit = true;
        else if (p[i] == '.' && !dot)
            dot = true;
        else
            return false;
    }
    return digit;
}

// Recognises three forms: "0x1F" (a prefix with hex digits after it), "0FFh" (a leading digit and
// a trailing h), and a decimal mantissa with an optional exponent. For "1.5E-3", m stops at 3, the
// mantissa "1.5" is valid, the sign is skipped, and "3" is all digits, so the result is TokNumber.
// "1E" and "1E+" end straight after the exponent marker and give TokDefault.
int numberClass(const char *p, qsizetype n)
{
    // n > 2 requires at least one digit after "0x"; a bare "0x" fails the decimal test below and
    // is TokDefault.
    if (n > 2 && p[0] == '0' && (p[1] | 0x20) == 'x') {
        for (qsizetype i = 2; i < n; ++i)
            if (!isHexDigit(p[i]))
                return TokDefault;
        return TokHexNumber;
    }
    if (n >= 2 && (p[n - 1] | 0x20) == 'h' && isDigit(p[0])) {
        for (qsizetype i = 1; i < n - 1; ++i)
            if (!isHexDigit(p[i]))
                return TokDefault;
        return TokHexNumber;
    }
    qsizetype m = 0;
    while (m < n && (p[m] | 0x20) != 'e')
        ++m;
    if (!isMantissa(p, m))
        return TokDefault;
    if (m == n)
        return TokNumber;
    qsizetype e = m + 1;
    if (e < n && (p[e] == '+' || p[e] == '-'))
        ++e;
    if (e == n)
        return TokDefault;
    for (; e < n; ++e)
        if (!isDigit(p[e]))
            return TokDefault;
    return TokNumber;
}

// A number token: word characters and dots, plus the sign of an exponent (1.5E-3).
qsizetype scanNumber(const char *text, qsizetype i, qsizetype len)
{
    // A sign joins the token only when it follows an 'e' or 'E', a digit comes after it, and the
    // text before the 'e' is a valid mantissa. "1.5E-3" is one token. In "0xE-1" the mantissa "0x"
    // fails, so scanning stops before '-', which Lex then treats as an operator. The first byte is
    // a digit or a dot, so text[i - 1] never lies before start.
    const qsizetype start = i;
    while (i < len) {
        const char c = text[i];
        if (isWordChar(c) || c == '.') {
            ++i;
        } else if ((c == '+' || c == '-') && (text[i - 1] | 0x20) == 'e' && i + 1 < len
                   && isDigit(text[i + 1]) && isMantissa(text + start, i - 1 - start)) {
            ++i;
        } else {
            break;
        }
    }
    return i;
}

using WordList = std::vector<std::pair<std::string, unsigned char>>;

// Always returns false so that callers can write return fail(...).
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Rejects data with a NUL byte and decodes the rest as Windows-1252. Lines end at CR, LF or CRLF,
// and '#' starts a comment. Lines in brackets switch the section; other lines add words,
// upper-cased, under the current section's token class.
bool parseKeywordText(const QByteArray &data, const QString &path, WordList &out, QString *error)
{
    const QString name = QFileInfo(path).fileName();
    if (data.contains('\0'))
        return fail(error, QStringLiteral("%1 is not a keyword file (binary content).").arg(name));

    unsigned char section = TokKeyword;   // words before any header are keywords
    const QString text = cp1252::decode(data);
    qsizetype pos = 0;
    int lineNo = 0;
    // Using <= lets a last line without a line break be read. For "A\n", the second pass sees an
    // empty line at pos 2 and then moves pos to 3, which ends the loop.
    while (pos <= text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        ++lineNo;
        QStringView line = QStringView(text).mid(pos, end - pos).trimmed();
        // A CRLF pair counts as one break and a lone CR or LF as one, so lineNo in error messages
        // matches the lines an editor shows.
        pos = end + ((end + 1 < text.size() && text[end] == QLatin1Char('\r') && text[end + 1] == QLatin1Char('\n')) ? 2 : 1);

        // A '#' anywhere cuts the rest of the line, so no word can contain '#'.
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line = line.left(hash).trimmed();
        if (line.isEmpty())
            continue;
        if (line.front() == QLatin1Char('[')) {
            if (line.back() != QLatin1Char(']'))
                return fail(error, QStringLiteral("%1, line %2: malformed section header.").arg(name).arg(lineNo));
            // The section name ignores case and surrounding blanks, so "[ labels ]" selects
            // TokName. "[Keywords" without the closing bracket is an error.
            const QStringView sec = line.mid(1, line.size() - 2).trimmed();
            if (sec.compare(QLatin1String("Keywords"), Qt::CaseInsensitive) == 0)
                section = TokKeyword;
            else if (sec.compare(QLatin1String("Labels"), Qt::CaseInsensitive) == 0)
                section = TokName;
            else if (sec.compare(QLatin1String("Operators"), Qt::CaseInsensitive) == 0)
                section = TokOperator;
            else
                return fail(error, QStringLiteral("%1, line %2: unknown section [%3].")
                                       .arg(name).arg(lineNo).arg(sec.toString()));
            continue;
        }
        // Words are separated by blanks, tabs or commas.
        qsizetype w = 0;
        while (w < line.size()) {
            auto isSep = [](QChar ch) { return ch.isSpace() || ch == QLatin1Char(','); };
            while (w < line.size() && isSep(line[w]))
                ++w;
            qsizetype e = w;
            while (e < line.size() && !isSep(line[e]))
                ++e;
            if (e > w) {
                // Only ASCII letters are upper-cased. Any non-ASCII byte left in a word is KBad,
                // so isLexerWord drops that word.
                std::string word = line.mid(w, e - w).toUtf8().toStdString();
                for (char &c : word)
                    c = upper(c);
                // Words the lexer can never see as one token (symbols, digits
                // first) would not colour anything; they are skipped.
                if (isLexerWord(word))
                    out.emplace_back(std::move(word), section);
            }
            w = e;
        }
    }
    return true;
}

} // namespace

SourceLex::SourceLex(QObject *parent) : QObject(parent) {}
SourceLex::~SourceLex() = default;

// The checks run in order: mode, existence, regular file and open, size, read error, then parsing.
// Only Missing and Loaded touch m_words and emit changed. Every Corrupt return leaves the current
// lists as they were, because the new map is built separately.
SourceLex::LoadResult SourceLex::LoadKeywordFile(int mode, const QString &path, QString *error)
{
    if (error)
        error->clear();
    // Any mode other than 0 is refused as Corrupt; fail is used here only to fill *error.
    if (mode != 0) {
        fail(error, QStringLiteral("Unknown keyword file mode %1.").arg(mode));
        return LoadResult::Corrupt;
    }
    const QFileInfo info(path);
    // A missing file is not an error: the lists are emptied and editors are told to restyle.
    if (!info.exists()) {
        m_words.clear();
        m_maxWordLen = 0;
        emit changed();
        return LoadResult::Missing;
    }
    QFile file(path);
    // Only a regular file is opened: a named pipe would wait for a writer for ever.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        const QString why = info.isDir()     ? QStringLiteral("it is a folder")
                            : !info.isFile() ? QStringLiteral("it is not a regular file")
                                             : file.errorString();
        fail(error, QStringLiteral("Cannot read the keyword file %1: %2").arg(path, why));
        return LoadResult::Corrupt;
    }
    // The size is checked before any read, so a file over 1 MiB (1 << 20 bytes) is never read into
    // memory.
    if (file.size() > kMaxFileSize) {
        fail(error, QStringLiteral("%1 is not a keyword file (too large).").arg(info.fileName()));
        return LoadResult::Corrupt;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        fail(error, QStringLiteral("Cannot read the keyword file %1: %2").arg(path, file.errorString()));
        return LoadResult::Corrupt;
    }
    WordList words;
    if (!parseKeywordText(data, path, words, error))
        return LoadResult::Corrupt;

    WordMap map;
    qsizetype maxLen = 0;
    // maxLen lets lookup reject longer text at once. It never exceeds kMaxWordLen, because
    // parseKeywordText keeps only isLexerWord words.
    for (auto &[w, cls] : words) {
        maxLen = std::max(maxLen, qsizetype(w.size()));
        map[std::move(w)] = cls;   // a word listed twice takes its last section
    }
    // The new map replaces the old only here, after the whole file has parsed.
    m_words = std::move(map);
    m_maxWordLen = maxLen;
    emit changed();
    return LoadResult::Loaded;
}

// Emits changed even when nothing was set, so every following editor restyles.
void SourceLex::Reset()
{
    m_words.clear();
    m_maxWordLen = 0;
    m_comment.clear();
    m_string.clear();
    m_options = 0;
    emit changed();
}

void SourceLex::SetCommentDelimiter(const QString &delimiter)
{
    // Compares the UTF-8 bytes; setting the same delimiter again emits nothing and causes no
    // restyle.
    if (m_comment != delimiter.toUtf8()) {
        m_comment = delimiter.toUtf8();
        emit changed();
    }
}

void SourceLex::SetStringDelimiter(const QString &delimiter)
{
    if (m_string != delimiter.toUtf8()) {
        m_string = delimiter.toUtf8();
        emit changed();
    }
}

void SourceLex::SetOptions(int flags)
{
    if (m_options != flags) {
        m_options = flags;
        emit changed();
    }
}

QString SourceLex::CommentDelimiter() const { return QString::fromUtf8(m_comment); }
QString SourceLex::StringDelimiter() const { return QString::fromUtf8(m_string); }

// Goes through the same lookup as Lex, so case is ignored for ASCII letters only. A word with
// non-ASCII characters never matches, because every stored word is ASCII.
int SourceLex::ClassOfWord(const QString &word) const
{
    const QByteArray w = word.toUtf8();
    return lookup(w.constData(), w.size());
}

int SourceLex::lookup(const char *word, qsizetype len) const
{
    // Text longer than every stored word cannot match. Because m_maxWordLen is at most
    // kMaxWordLen, this check also keeps the copy within up.
    if (len > m_maxWordLen)
        return TokDefault;
    char up[kMaxWordLen];
    for (qsizetype i = 0; i < len; ++i)
        up[i] = upper(word[i]);
    // The transparent Hash and std::equal_to<> let a string_view search the map without building a
    // std::string for each token.
    const auto it = m_words.find(std::string_view(up, size_t(len)));
    return it == m_words.end() ? int(TokDefault) : int(it->second);
}

// An exact hit that is TokName also marks the next token as a name. Otherwise the trailing digits
// are stripped and the rest is tried as a label: "LBL12" gives m = 3, and "LBL" is TokName, so the
// whole word is a name that introduces nothing. m < len requires at least one stripped digit.
SourceLex::WordHit SourceLex::classify(const char *word, qsizetype len) const
{
    const int cls = lookup(word, len);
    if (cls != TokDefault)
        return {cls, cls == TokName};
    // A label word with its number run together: LBL12, FLG3.
    qsizetype m = len;
    while (m > 0 && isDigit(word[m - 1]))
        --m;
    if (m > 0 && m < len && lookup(word, m) == TokName)
        return {TokName, false};
    return {};
}

// An empty delimiter never matches, which is how an empty setting turns comments or strings off.
// For the word-like delimiter "REM", "REM x" matches but "REMARK" does not. A delimiter ending in
// a symbol, such as "//", has no such check.
bool SourceLex::atDelimiter(const QByteArray &delim, const char *text, qsizetype pos, qsizetype len) const
{
    const qsizetype n = delim.size();
    if (n == 0 || text[pos] != delim[0] || pos + n > len)
        return false;
    if (n > 1 && std::memcmp(text + pos + 1, delim.constData() + 1, size_t(n - 1)) != 0)
        return false;
    // A word-like delimiter (REM) must not be the start of a longer word.
    return !(isWordChar(delim[n - 1]) && pos + n < len && isWordChar(text[pos + n]));
}

// Each branch advances i by at least one byte and fills styles[start, i) with one class, so every
// byte gets exactly one class. A class whose option bit is clear stays TokDefault, apart from
// whitespace, which always gets TokWhitespace.
void SourceLex::Lex(const char *text, qsizetype len, char *styles) const
{
    const bool language = m_options & OptLanguage;
    const bool comments = m_options & OptComments;
    const bool strings = m_options & OptStrings;
    const bool numbers = m_options & OptNumbers;
    // With "LBL" listed as a label, "LBL 12" styles both tokens as TokName: the blank keeps
    // expectName set, and the number then takes TokName.
    bool expectName = false;   // after a label word: its name or number follows

    qsizetype i = 0;
    while (i < len) {
        const qsizetype start = i;
        const char c = text[i];
        const unsigned char kind = kindOf(c);
        int cls = TokDefault;

        if (kind == KBlank || kind == KEol) {
            // A line end clears expectName, so a label word at the end of a line does not turn the
            // first token of the next line into a name.
            while (i < len && (kindOf(text[i]) == KBlank || kindOf(text[i]) == KEol)) {
                if (kindOf(text[i]) == KEol)
                    expectName = false;
                ++i;
            }
            std::memset(styles + start, TokWhitespace, size_t(i - start));
            continue;
        }

        bool nameFollows = false;
        // Comments are tested before strings, numbers and words, so a comment delimiter wins
        // wherever both delimiters could start.
        if (comments && atDelimiter(m_comment, text, i, len)) {
            while (i < len && kindOf(text[i]) != KEol)
                ++i;
            cls = TokComment;
        } else if (strings && atDelimiter(m_string, text, i, len)) {
            // The opening delimiter is skipped first so that it cannot also close the string. The
            // string includes its closing delimiter, or runs to the end of the line when it is
            // left open.
            i += m_string.size();
            while (i < len && kindOf(text[i]) != KEol) {
                if (atDelimiter(m_string, text, i, len)) {
                    i += m_string.size();
                    break;
                }
                ++i;
            }
            cls = TokString;
        } else if (kind == KDigit || (c == '.' && i + 1 < len && isDigit(text[i + 1]))) {
            i = scanNumber(text, i, len);
            // A number right after a label word is that label's name. With numbers off and no
            // label before it, the number stays TokDefault.
            if (expectName)
                cls = TokName;
            else if (numbers)
                cls = numberClass(text + start, i - start);
        } else if (kind == KAlpha) {
            while (i < len && isWordChar(text[i]))
                ++i;
            if (expectName) {
                cls = TokName;
            } else if (language) {
                const WordHit hit = classify(text + start, i - start);
                cls = hit.tokenClass;
                nameFollows = hit.introducesName;
            }
        } else if (kind == KOper || kind == KBad) {
            // A run of the same kind makes one token, so "<=" is one operator, and all the bytes
            // of a UTF-8 character form one bad-character run.
            while (i < len && kindOf(text[i]) == kind)
                ++i;
            if (language)
                cls = kind == KOper ? TokOperator : TokBadChar;
        } else {
            // Any other printable ASCII byte, such as '(', ',' or '"', is one TokDefault byte.
            ++i;   // punctuation
        }
        // Every token except a label word clears expectName, so only the token right after the
        // label word is forced to TokName.
        expectName = nameFollows;
        std::memset(styles + start, cls, size_t(i - start));
    }
}

} // namespace qmx
