#include "fakes/GeneratedMailbox.h"

#include "fakes/FakeGmailServer.h"
#include "fakes/FakeGraphServer.h"

#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace qm::test {

namespace {

// One kind of mail. Subjects and bodies take a word for "%1" and a number
// for "%2"; a sender is "Name <address>".
struct Topic
{
    QStringView category;
    std::array<QStringView, 2> senders;
    std::array<QStringView, 3> subjects;
    QStringView body;
    // "List-Unsubscribe" of a newsletter; none when empty.
    QStringView unsubscribe = {};
};

constexpr std::array topics{
    Topic{u"Work",
          {u"Priya Natarajan <priya@northwind.example>", u"Tom Becker <tom.becker@fabrikam.example>"},
          {u"Quarterly figures for %1", u"Meeting notes: %1 planning", u"Draft proposal for the %1 account"},
          u"<p>Hi,</p><p>Could you look at the %1 numbers before Thursday's meeting? Version %2 is in the shared "
          u"folder.</p><p>Thanks</p>"},
    Topic{u"Personal",
          {u"Sam Carter <sam.carter@example.net>", u"Mia Lovelace <mia.lovelace@example.org>"},
          {u"Dinner at %1 on Friday?", u"Photos from %1", u"Birthday plans for %1"},
          u"<p>Hey! Are you free this weekend? I found a nice place called %1, table for %2.</p>"},
    Topic{u"Financial",
          {u"Northwind Shop <billing@northwind-shop.example>", u"Fabrikam Bank <statements@fabrikambank.example>"},
          {u"Invoice %2 from Northwind", u"Your receipt for order %2", u"Payment confirmation %2"},
          u"<p>Thank you for your payment. Invoice %2 for the %1 plan: 49.90 EUR, paid by card.</p>"},
    Topic{u"Development",
          {u"GitHub <notifications@github.example>", u"Build Bot <ci@builds.example>"},
          {u"[quillmarsh] Pull request #%2: fix %1", u"CI failed on main for %1", u"Review requested on #%2"},
          u"<p>The pipeline for %1 finished. See <a href=\"https://github.example/quillmarsh/pull/%2\">pull "
          u"request %2</a>.</p>"},
    Topic{u"Newsletters",
          {u"The Morning Brief <news@mail.morningbrief.example>", u"Gadget Weekly <newsletter@gadgetweekly.example>"},
          {u"The Morning Brief: %1 edition", u"Gadget Weekly issue %2", u"This week in %1"},
          u"<p>Top stories this week: %1 and more.</p><p><a href=\"https://gadgetweekly.example/read/%2\">Read "
          u"online</a> | <a href=\"https://gadgetweekly.example/unsubscribe?u=%2\">Unsubscribe</a></p>",
          u"<https://gadgetweekly.example/unsubscribe?u=%2>, <mailto:unsubscribe@gadgetweekly.example>"},
    Topic{u"Notifications",
          {u"Parcel Post <tracking@parcelpost.example>", u"Contoso Cloud <no-reply@cloud.contoso.example>"},
          {u"Your parcel %2 is on its way", u"Sign-in from a new device (%1)", u"Your %1 subscription renews soon"},
          u"<p>This is an automatic message about your %1 account, reference %2.</p>"},
    Topic{u"Spam",
          {u"PayPaI Security <security@paypa1-support.example>", u"Prize Desk <winner@lucky-prizes.example>"},
          {u"Verify your account within 24 hours (%2)", u"You have won a %1!",
           u"Unusual activity: confirm your password"},
          u"<p>Dear customer, your account is suspended. <a href=\"http://login.paypa1-support.example/verify?id=%2\">"
          u"https://www.paypal.com/verify</a></p><p>Claim your %1 prize now.</p>"},
    Topic{u"Urgent",
          {u"Ops Alerts <alerts@contoso.example>", u"Lena Ortiz <lena@contoso.example>"},
          {u"URGENT: %1 server down", u"URGENT: outage in %1", u"URGENT: sign the %1 contract today"},
          u"<p>%1 has been unreachable for %2 minutes. Please call me.</p>"},
    Topic{u"Tasks",
          {u"Lena Ortiz <lena@contoso.example>", u"Tom Becker <tom.becker@fabrikam.example>"},
          {u"TODO: review the %1 draft by Friday", u"Action needed: approve the %1 budget", u"Please send %2 slides"},
          u"<p>Could you take care of %1 this week? We need it for item %2.</p>"},
    Topic{u"Education",
          {u"Maple School <office@maple-school.example>", u"City Library <events@citylibrary.example>"},
          {u"School trip to %1", u"Parent evening on %1", u"Course %2 starts next week"},
          u"<p>Dear parents, the %1 trip costs %2 EUR; please reply by Monday.</p>"},
};

constexpr std::array<QStringView, 12> words{u"Atlas",   u"Borealis", u"Cedar",   u"Delta", u"Ember", u"Fjord",
                                            u"Granite", u"Harbor",   u"Juniper", u"Lumen", u"Maple", u"Nimbus"};

QString filled(QStringView text, const QString& word, quint64 number)
{
    QString result = text.toString();
    result.replace(u"%1"_s, word);
    result.replace(u"%2"_s, QString::number(number));
    return result;
}

QString nameOf(const QString& sender)
{
    return sender.section(u" <"_s, 0, 0);
}

QString addressOf(const QString& sender)
{
    return sender.section(u'<', 1).chopped(1);
}

QString plainText(const QString& html)
{
    static const QRegularExpression tags(u"<[^>]*>"_s);
    return QString(html).replace(tags, u" "_s).simplified();
}

QJsonObject graphAddress(const QString& name, const QString& address)
{
    return {{u"emailAddress"_s, QJsonObject{{u"name"_s, name}, {u"address"_s, address}}}};
}

QJsonObject header(const QString& name, const QString& value)
{
    return {{u"name"_s, name}, {u"value"_s, value}};
}

// Each subject format as an anchored pattern, with the topic's category.
QList<std::pair<QRegularExpression, QString>> subjectPatterns()
{
    QList<std::pair<QRegularExpression, QString>> patterns;
    for (const Topic& topic : topics) {
        for (QStringView subject : topic.subjects) {
            // Escaping puts a backslash before the "%" of each placeholder.
            QString pattern = QRegularExpression::escape(subject.toString());
            pattern.replace(u"\\%1"_s, u".+"_s);
            pattern.replace(u"\\%2"_s, u"[0-9]+"_s);
            patterns.append(
                {QRegularExpression(QRegularExpression::anchoredPattern(pattern)), topic.category.toString()});
        }
    }
    return patterns;
}

} // namespace

// What one message says, before it takes a provider's form.
struct GeneratedMailbox::Content
{
    Folder folder = Folder::inbox;
    QString sender;
    QString subject;
    QString html;
    QString unsubscribe;
    bool isRead = false;
};

QString rfc2822(const QDateTime& date)
{
    return QLocale::c().toString(date.toUTC(), u"ddd, dd MMM yyyy HH:mm:ss"_s) + u" +0000"_s;
}

GeneratedMailbox::GeneratedMailbox(quint64 seed, QString office365Address, QString gmailAddress)
    : m_seed(seed)
    , m_office365Address(std::move(office365Address))
    , m_gmailAddress(std::move(gmailAddress))
    , m_random(seed)
{
}

quint64 GeneratedMailbox::below(quint64 bound)
{
    return bound == 0 ? 0 : m_random() % bound;
}

QList<GeneratedMailbox::Message> GeneratedMailbox::initial(int count, int days, const QDateTime& now)
{
    const quint64 span = quint64(std::max(days, 1)) * 86400 - 3600;
    QList<qint64> ages;
    for (int i = 0; i < count; ++i)
        ages.append(qint64(3600 + below(span)));
    std::sort(ages.begin(), ages.end(), std::greater<>());
    QList<Message> messages;
    for (const qint64 age : std::as_const(ages)) {
        const EmailProvider provider = below(2) == 0 ? EmailProvider::office365 : EmailProvider::gmail;
        messages.append(next(provider, Folder::inbox, now.addSecs(-age)));
    }
    return messages;
}

GeneratedMailbox::Message GeneratedMailbox::next(EmailProvider provider, Folder folder, const QDateTime& at)
{
    ++m_serial;
    const Content made = content(folder);
    QJsonObject json = provider == EmailProvider::gmail ? gmailMessage(made, at) : graphMessage(made, at);
    return {provider, folder, std::move(json)};
}

GeneratedMailbox::Content GeneratedMailbox::content(Folder folder)
{
    const Topic& topic = topics.at(below(topics.size()));
    const QString word = words.at(below(words.size())).toString();
    const quint64 number = 100 + below(9900);
    Content made;
    made.folder = folder;
    made.sender = topic.senders.at(below(topic.senders.size())).toString();
    made.subject = filled(topic.subjects.at(below(topic.subjects.size())), word, number);
    made.html = u"<html><body>"_s + filled(topic.body, word, number) + u"</body></html>"_s;
    made.unsubscribe = filled(topic.unsubscribe, word, number);
    made.isRead = below(10) < 3;
    if (folder == Folder::sent) {
        made.subject = u"Re: "_s + made.subject;
        made.isRead = true;
    }
    return made;
}

QJsonObject GeneratedMailbox::graphMessage(const Content& made, const QDateTime& at)
{
    const QString id = u"AAMkAGen%1-%2"_s.arg(m_seed, 0, 16).arg(m_serial, 6, 10, QLatin1Char('0'));
    const QString received = at.toUTC().toString(Qt::ISODate);
    QJsonObject message = FakeGraphServer::message(id, received, made.subject, addressOf(made.sender));
    const bool sent = made.folder == Folder::sent;
    const QString from = sent ? m_office365Address : addressOf(made.sender);
    const QString to = sent ? addressOf(made.sender) : m_office365Address;
    message.insert(u"from"_s, graphAddress(sent ? u"Ada Lovelace"_s : nameOf(made.sender), from));
    message.insert(u"toRecipients"_s, QJsonArray{graphAddress(sent ? nameOf(made.sender) : u"Ada Lovelace"_s, to)});
    message.insert(u"bodyPreview"_s, plainText(made.html).left(255));
    message.insert(u"body"_s, QJsonObject{{u"contentType"_s, u"html"_s}, {u"content"_s, made.html}});
    message.insert(u"sentDateTime"_s, at.toUTC().addSecs(-60).toString(Qt::ISODate));
    message.insert(u"isRead"_s, made.isRead);
    QJsonArray headers{header(u"Message-ID"_s, u"<"_s + id + u"@generated.example>"_s)};
    if (!made.unsubscribe.isEmpty())
        headers.append(header(u"List-Unsubscribe"_s, made.unsubscribe));
    message.insert(u"internetMessageHeaders"_s, headers);
    message.insert(u"singleValueExtendedProperties"_s, QJsonArray{});
    return message;
}

QJsonObject GeneratedMailbox::gmailMessage(const Content& made, const QDateTime& at)
{
    const QString id =
        u"19%1%2"_s.arg(m_seed & 0xffff, 4, 16, QLatin1Char('0')).arg(m_serial, 10, 16, QLatin1Char('0'));
    const bool sent = made.folder == Folder::sent;
    QStringList labels = sent ? QStringList{u"SENT"_s} : QStringList{u"INBOX"_s};
    if (!made.isRead)
        labels.append(u"UNREAD"_s);
    QJsonArray headers{
        header(u"From"_s, sent ? u"Ada Lovelace <"_s + m_gmailAddress + u'>' : made.sender),
        header(u"To"_s, sent ? made.sender : u"Ada Lovelace <"_s + m_gmailAddress + u'>'),
        header(u"Subject"_s, made.subject),
        header(u"Date"_s, rfc2822(at)),
        header(u"Message-ID"_s, u"<"_s + id + u"@generated.example>"_s),
    };
    if (!made.unsubscribe.isEmpty())
        headers.append(header(u"List-Unsubscribe"_s, made.unsubscribe));
    const QByteArray html = made.html.toUtf8();
    return {
        {u"id"_s, id},
        {u"threadId"_s, id},
        {u"labelIds"_s, QJsonArray::fromStringList(labels)},
        {u"snippet"_s, plainText(made.html).left(200)},
        {u"internalDate"_s, QString::number(at.toMSecsSinceEpoch())},
        {u"payload"_s,
         QJsonObject{{u"mimeType"_s, u"text/html"_s},
                     {u"headers"_s, headers},
                     {u"body"_s, QJsonObject{{u"size"_s, html.size()}, {u"data"_s, FakeGmailServer::bodyData(html)}}}}},
    };
}

QString GeneratedMailbox::categoryForSubject(const QString& subject)
{
    static const QList<std::pair<QRegularExpression, QString>> patterns = subjectPatterns();
    const QString topicSubject = subject.startsWith(u"Re: ") ? subject.mid(4) : subject;
    for (const auto& [pattern, category] : patterns) {
        if (pattern.match(topicSubject).hasMatch())
            return category;
    }
    return u"Other"_s;
}

} // namespace qm::test
