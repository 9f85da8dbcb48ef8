#include "core/DateTexts.h"

#include <QList>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// One piece of a date format: a run of one field letter ("dddd", "MMMM"), a
// quoted literal, or the text between them.
struct FormatPiece
{
    enum class Kind { field, quoted, text };
    Kind kind;
    QString text;
};

bool isFieldLetter(QChar c)
{
    return c.unicode() < 128 && c.isLetter();
}

// What joins the weekday to the rest of a long date: spaces and commas, Latin,
// Arabic or East Asian. Full stops stay: in "d. MMMM" or "10., hétfő" they
// belong to the number before them.
bool isWeekdaySeparator(QChar c)
{
    return c.isSpace() || c == u',' || c == u'\u060C' || c == u'\u3001' || c == u'\uFF0C';
}

QList<FormatPiece> split(const QString& format)
{
    QList<FormatPiece> pieces;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        qsizetype end = i + 1;
        FormatPiece::Kind kind = FormatPiece::Kind::text;
        if (c == u'\'') {
            kind = FormatPiece::Kind::quoted;
            while (end < format.size()) {
                const bool quote = format.at(end) == u'\'';
                // '' inside quotes is a quote character, not the end.
                if (quote && end + 1 < format.size() && format.at(end + 1) == u'\'') {
                    end += 2;
                    continue;
                }
                ++end;
                if (quote)
                    break;
            }
        } else if (isFieldLetter(c)) {
            kind = FormatPiece::Kind::field;
            while (end < format.size() && format.at(end) == c)
                ++end;
        } else {
            while (end < format.size() && format.at(end) != u'\'' && !isFieldLetter(format.at(end)))
                ++end;
        }
        pieces.append({kind, format.mid(i, end - i)});
        i = end;
    }
    return pieces;
}

bool isWeekday(const FormatPiece& piece)
{
    return piece.kind == FormatPiece::Kind::field && piece.text.startsWith(u'd') && piece.text.size() >= 3;
}

QString trimSeparators(QString text, bool fromStart)
{
    if (fromStart) {
        qsizetype n = 0;
        while (n < text.size() && isWeekdaySeparator(text.at(n)))
            ++n;
        return text.mid(n);
    }
    qsizetype n = text.size();
    while (n > 0 && isWeekdaySeparator(text.at(n - 1)))
        --n;
    return text.left(n);
}

// The long format without its weekday and the separator that joined it.
QString mediumFormat(const QString& longFormat)
{
    QList<FormatPiece> pieces = split(longFormat);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (!isWeekday(pieces[i]))
            continue;
        if (i + 1 < pieces.size() && pieces[i + 1].kind == FormatPiece::Kind::text)
            pieces[i + 1].text = trimSeparators(pieces[i + 1].text, true);
        else if (i > 0 && pieces[i - 1].kind == FormatPiece::Kind::text)
            pieces[i - 1].text = trimSeparators(pieces[i - 1].text, false);
        pieces.removeAt(i--);
    }
    QString format;
    for (const FormatPiece& piece : std::as_const(pieces)) {
        const bool fullMonth = piece.kind == FormatPiece::Kind::field && piece.text == u"MMMM";
        format += fullMonth ? u"MMM"_s : piece.text;
    }
    return format.trimmed();
}

// The short time format without its seconds (and fractions) and the
// separator that led to them.
QString minutesFormat(const QString& shortFormat)
{
    QList<FormatPiece> pieces = split(shortFormat);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const bool seconds = pieces[i].kind == FormatPiece::Kind::field
                             && (pieces[i].text.startsWith(u's') || pieces[i].text.startsWith(u'z'));
        if (!seconds)
            continue;
        pieces.removeAt(i);
        if (i > 0 && pieces[i - 1].kind == FormatPiece::Kind::text && !pieces[i - 1].text.contains(u' '))
            pieces.removeAt(--i);
        --i;
    }
    QString format;
    for (const FormatPiece& piece : std::as_const(pieces))
        format += piece.text;
    return format.trimmed();
}

// The date and time `shown` reads, on the clock it is given in; nothing for
// no date.
QString wallClockText(const QDateTime& shown, const QLocale& locale)
{
    if (!shown.isValid())
        return {};
    return shownDate(shown.date(), locale) + u' ' + shownTime(shown.time(), locale);
}

} // namespace

QDateTime endOfDay(const QDateTime& date, const QTimeZone& zone)
{
    const QDate day = date.toTimeZone(zone).date();
    const QDateTime nextStart = day.addDays(1).startOfDay(zone);
    if (!nextStart.isValid())
        return date;
    return nextStart.addSecs(-1);
}

QString shownDate(const QDate& date, const QLocale& locale)
{
    return locale.toString(date, mediumFormat(locale.dateFormat(QLocale::LongFormat)));
}

QString shownDate(const QDateTime& at, const QLocale& locale)
{
    return shownDate(at.toLocalTime().date(), locale);
}

QString shownTime(const QTime& time, const QLocale& locale)
{
    return locale.toString(time, minutesFormat(locale.timeFormat(QLocale::ShortFormat)));
}

QString shownDateTime(const QDateTime& at, const QLocale& locale)
{
    return wallClockText(at.toLocalTime(), locale);
}

QString shownDateTime(const QDateTime& at, const QTimeZone& zone, const QLocale& locale)
{
    return wallClockText(at.toTimeZone(zone), locale);
}

} // namespace qm
