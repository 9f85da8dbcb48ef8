#include "services/mail/EmailAddressParser.h"

#include <span>

namespace qm::EmailAddressParser {

namespace {

enum class TokenKind { word, space, quoted, comment, angle, comma, colon, semicolon };

struct Token
{
    TokenKind kind;
    qsizetype begin;
    qsizetype end;
    // Unescaped content of a quoted string or comment, the raw content of
    // an angle address; empty for the other kinds.
    QString content;

    // The token as written in `text`.
    [[nodiscard]] QStringView in(QStringView text) const { return text.sliced(begin, end - begin); }
};

// Splits header text into the lexical pieces of RFC 5322. Every scan moves
// forward or looks ahead over text no other scan looks at, so the whole text
// is read in linear time, hostile input included.
class Tokenizer
{
public:
    explicit Tokenizer(QStringView text)
        : m_text(text)
    {
    }

    [[nodiscard]] QList<Token> tokens()
    {
        QList<Token> tokens;
        while (m_pos < m_text.size())
            tokens.append(next());
        return tokens;
    }

private:
    static bool isSpecial(QChar c)
    {
        return c == u'"' || c == u'(' || c == u'<' || c == u',' || c == u':' || c == u';';
    }

    Token next()
    {
        const QChar c = m_text[m_pos];
        if (c.isSpace())
            return run(TokenKind::space, m_pos, [](QChar x) { return x.isSpace(); });
        if (c == u'"' && m_quotesClose)
            return quoted();
        if (c == u'(' && m_commentsClose)
            return comment();
        if (c == u'<')
            return angle();
        if (c == u',')
            return single(TokenKind::comma);
        if (c == u':')
            return single(TokenKind::colon);
        if (c == u';')
            return single(TokenKind::semicolon);
        // A quote or comment that never closes starts a plain word.
        const qsizetype begin = m_pos++;
        return run(TokenKind::word, begin, [](QChar x) { return !x.isSpace() && !isSpecial(x); });
    }

    template <typename Predicate>
    Token run(TokenKind kind, qsizetype begin, Predicate belongs)
    {
        while (m_pos < m_text.size() && belongs(m_text[m_pos]))
            ++m_pos;
        return {kind, begin, m_pos, {}};
    }

    Token single(TokenKind kind)
    {
        ++m_pos;
        return {kind, m_pos - 1, m_pos, {}};
    }

    // Once a quote is found unclosed, no later one can close either (the
    // text after it holds no unescaped quote), so later quotes are plain
    // characters at once instead of being scanned to the end again.
    Token quoted()
    {
        QString content;
        for (qsizetype i = m_pos + 1; i < m_text.size(); ++i) {
            const QChar c = m_text[i];
            if (c == u'\\' && i + 1 < m_text.size()) {
                content += m_text[++i];
            } else if (c == u'"') {
                const qsizetype begin = m_pos;
                m_pos = i + 1;
                return {TokenKind::quoted, begin, m_pos, std::move(content)};
            } else {
                content += c;
            }
        }
        m_quotesClose = false;
        return next();
    }

    // Comments nest. An unclosed one makes every later "(" plain as well:
    // a second scan to the end per "(" would be quadratic.
    Token comment()
    {
        QString content;
        int depth = 1;
        for (qsizetype i = m_pos + 1; i < m_text.size(); ++i) {
            const QChar c = m_text[i];
            if (c == u'\\' && i + 1 < m_text.size()) {
                content += m_text[++i];
                continue;
            }
            depth += c == u'(' ? 1 : c == u')' ? -1 : 0;
            if (depth == 0) {
                const qsizetype begin = m_pos;
                m_pos = i + 1;
                return {TokenKind::comment, begin, m_pos, std::move(content)};
            }
            content += c;
        }
        m_commentsClose = false;
        return next();
    }

    // Commas inside brackets belong to the address. A bracket not closed
    // before the next "<" or the end holds only up to the next comma.
    Token angle()
    {
        const qsizetype begin = m_pos;
        qsizetype stop = begin + 1;
        while (stop < m_text.size() && m_text[stop] != u'>' && m_text[stop] != u'<')
            ++stop;
        if (stop < m_text.size() && m_text[stop] == u'>') {
            m_pos = stop + 1;
            return {TokenKind::angle, begin, m_pos, m_text.sliced(begin + 1, stop - begin - 1).toString()};
        }
        const qsizetype comma = m_text.first(stop).indexOf(u',', begin + 1);
        m_pos = comma < 0 ? stop : comma;
        return {TokenKind::angle, begin, m_pos, m_text.sliced(begin + 1, m_pos - begin - 1).toString()};
    }

    QStringView m_text;
    qsizetype m_pos = 0;
    bool m_quotesClose = true;
    bool m_commentsClose = true;
};

bool isContent(TokenKind kind)
{
    return kind != TokenKind::space && kind != TokenKind::comment;
}

// The display name before the angle address `angleAt`. A plain name is kept
// as written, less the white-space character that ends it; a structured one
// is its words with quotes undone and comments left out.
std::optional<QString> displayName(QStringView text, const QList<Token>& tokens, qsizetype angleAt)
{
    if (angleAt == 0)
        return std::nullopt;
    const std::span<const Token> prefix(tokens.constData(), angleAt);
    const TokenKind last = prefix.back().kind;
    const bool structured = std::any_of(prefix.begin(), prefix.end(), [](const Token& token) {
        return token.kind == TokenKind::quoted || token.kind == TokenKind::comment;
    });
    if (!structured) {
        const QStringView name = text.first(prefix.back().end - 1);
        if (last != TokenKind::space || name.isEmpty())
            return std::nullopt;
        return name.toString();
    }
    if (last != TokenKind::space && last != TokenKind::quoted && last != TokenKind::comment)
        return std::nullopt;
    QString name;
    bool blank = false;
    for (const Token& token : prefix) {
        if (!isContent(token.kind)) {
            blank = true;
            continue;
        }
        if (blank && !name.isEmpty())
            name += u' ';
        blank = false;
        name += token.kind == TokenKind::quoted ? QStringView(token.content) : token.in(text);
    }
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

// `address (Name)`: the text outside comments is the address, the comments
// the name. Without a comment, or with nothing outside it, the text stays whole.
EmailAddress commentedAddress(const QString& value, const QList<Token>& tokens)
{
    const bool commented =
        std::any_of(tokens.begin(), tokens.end(), [](const Token& token) { return token.kind == TokenKind::comment; });
    if (!commented)
        return {std::nullopt, value};
    QString address;
    QStringList comments;
    for (const Token& token : tokens) {
        if (token.kind != TokenKind::comment)
            address += token.in(value);
        else if (const QString comment = token.content.trimmed(); !comment.isEmpty())
            comments.append(comment);
    }
    address = address.trimmed();
    if (address.isEmpty())
        return {std::nullopt, value};
    return {comments.isEmpty() ? std::nullopt : std::optional(comments.join(u' ')), address};
}

QStringView trimmedOfSpacesAndTabs(QStringView text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (!text.isEmpty() && blank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    return text;
}

struct Piece
{
    qsizetype begin;
    qsizetype end;
    bool groupMember;
};

// Pieces of a list between commas. A colon opens a group only when a
// semicolon follows to close it; otherwise it is part of a name.
QList<Piece> listPieces(qsizetype size, const QList<Token>& tokens)
{
    qsizetype lastSemicolon = -1;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == TokenKind::semicolon)
            lastSemicolon = i;
    }
    QList<Piece> pieces;
    qsizetype begin = 0;
    bool inGroup = false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (token.kind == TokenKind::comma || (token.kind == TokenKind::semicolon && inGroup))
            pieces.append({begin, token.begin, inGroup});
        else if (token.kind == TokenKind::colon && !inGroup && i < lastSemicolon)
            inGroup = true;
        else
            continue;
        if (token.kind == TokenKind::semicolon)
            inGroup = false;
        begin = token.end;
    }
    pieces.append({begin, size, inGroup});
    return pieces;
}

} // namespace

EmailAddress parseAddress(const QString& value)
{
    const QList<Token> tokens = Tokenizer(value).tokens();
    const auto angle =
        std::find_if(tokens.begin(), tokens.end(), [](const Token& token) { return token.kind == TokenKind::angle; });
    if (angle == tokens.end())
        return commentedAddress(value, tokens);
    return {displayName(value, tokens, angle - tokens.begin()), angle->content};
}

QList<EmailAddress> parseAddressList(const QString& value)
{
    QList<EmailAddress> addresses;
    for (const Piece& piece : listPieces(value.size(), Tokenizer(value).tokens())) {
        if (piece.end == piece.begin)
            continue;
        const QStringView text = trimmedOfSpacesAndTabs(QStringView(value).first(piece.end).sliced(piece.begin));
        if (piece.groupMember && text.trimmed().isEmpty())
            continue;
        addresses.append(parseAddress(text.toString()));
    }
    return addresses;
}

} // namespace qm::EmailAddressParser
