/*
 * Checks how an unsubscribe search result is written to and read from its stored values, how that
 * result takes part in comparing senders, and how a preferred sender is shown and coded as JSON.
 * The slots whose names end in _data fill a table, and Qt Test then runs the slot of the same base
 * name once for each row. Reading is tested first from hand-made stored values, including
 * incomplete ones, and then by writing a result and reading it back. The slots share no state, so
 * they can run in any order.
 */
#include "TestMain.h"

#include "core/JsonCoding.h"
#include "models/NewsletterSender.h"
#include "models/PreferredSender.h"

#include <QJsonDocument>

namespace tst_newslettersender {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

using Result = UnsubscribeLinkResult;
using Stored = std::optional<QString>;

// Typed as Stored because a test row accepts a value only if its type matches the column's; a bare
// std::nullopt would not.
const Stored absent;

} // namespace

// Q_OBJECT in a .cpp file needs the .moc include at the end, or the class will not link.
class TestNewsletterSender : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsStoredResults_data();
    void readsStoredResults();
    void storedFormRoundTrips_data();
    void storedFormRoundTrips();
    void sendersDifferByTheirResult();
    void preferredSenderDisplayName_data();
    void preferredSenderDisplayName();
    void preferredSenderJson();
};

// Two outcomes must stay apart here: a known status with unusable details gives notSearched, while
// a missing or unknown status gives no result at all.
void TestNewsletterSender::readsStoredResults_data()
{
    QTest::addColumn<Stored>("status");
    QTest::addColumn<Stored>("link");
    QTest::addColumn<double>("confidence");
    QTest::addColumn<Stored>("source");
    QTest::addColumn<std::optional<Result>>("expected");

    const Stored link = u"https://example.com/unsub"_s;
    const Stored source = u"msg-1"_s;
    const std::optional<Result> notSearched = Result::notSearched();
    QTest::addRow("found") << Stored(u"found"_s) << link << 0.9 << source
                           << std::optional(Result::found(*link, 0.9, *source));
    // A found result needs a link that is not empty and a source. If either is missing, the row
    // reads as notSearched, even at confidence 1.0.
    QTest::addRow("found without source") << Stored(u"found"_s) << link << 0.9 << absent << notSearched;
    QTest::addRow("found without link") << Stored(u"found"_s) << absent << 1.0 << source << notSearched;
    // This optional holds a value, unlike absent, yet an empty link counts as no link.
    QTest::addRow("found with empty link") << Stored(u"found"_s) << Stored(QString()) << 1.0 << source << notSearched;
    // A stored search in progress reads back as not searched.
    QTest::addRow("searching") << Stored(u"searching"_s) << absent << 0.0 << absent << notSearched;
    // Status text is matched by exact case, so the capital letter makes this an unknown status,
    // not a search in progress.
    QTest::addRow("Searching") << Stored(u"Searching"_s) << absent << 0.0 << absent << std::optional<Result>();
    QTest::addRow("other text") << Stored(u"done"_s) << link << 0.0 << absent << std::optional<Result>();
    QTest::addRow("no status") << absent << link << 1.0 << source << std::optional<Result>();
    // The link column does double duty: for notFound it carries the reason, not a link.
    QTest::addRow("notFound with reason") << Stored(u"notFound"_s) << Stored(u"No link"_s) << 0.0 << absent
                                          << std::optional(Result::notFound(u"No link"_s));
    // With no stored reason, a fixed text takes its place, so the result still has something to
    // show.
    QTest::addRow("notFound without reason") << Stored(u"notFound"_s) << absent << 0.0 << absent
                                             << std::optional(Result::notFound(u"Previously searched"_s));
    QTest::addRow("error without message")
        << Stored(u"error"_s) << absent << 0.0 << absent << std::optional(Result::error(u"Unknown error"_s));
    // Missing links give an empty list, and the kind is still multipleFound.
    QTest::addRow("multipleFound without links")
        << Stored(u"multipleFound"_s) << absent << 0.0 << absent << std::optional(Result::multipleFound({}));
    // Several links share one column, joined by three bars. The text a|||b|||c therefore always
    // splits into three links, and a single link that contained the bars would not come back
    // whole.
    QTest::addRow("link holding the separator") << Stored(u"multipleFound"_s) << Stored(u"a|||b|||c"_s) << 0.0 << absent
                                                << std::optional(Result::multipleFound({u"a"_s, u"b"_s, u"c"_s}));
    // A link left in the row is ignored once the status is unsubscribed.
    QTest::addRow("unsubscribed") << Stored(u"unsubscribed"_s) << link << 0.0 << absent
                                  << std::optional(Result::unsubscribed());
}

void TestNewsletterSender::readsStoredResults()
{
    QFETCH(Stored, status);
    QFETCH(Stored, link);
    QFETCH(double, confidence);
    QFETCH(Stored, source);
    QFETCH(std::optional<Result>, expected);
    QCOMPARE(Result::fromPersistence(status, link, confidence, source), expected);
}

// Expected values sit beside the input because reading back need not give the same result. The
// confidence column shows that every kind here except found stores 0.0.
void TestNewsletterSender::storedFormRoundTrips_data()
{
    QTest::addColumn<Result>("result");
    QTest::addColumn<Result>("readBack");
    QTest::addColumn<double>("storedConfidence");
    const Result found = Result::found(u"https://example.com/u"_s, 0.9, u"msg-2"_s);
    const Result two = Result::multipleFound({u"https://a.example/u"_s, u"mailto:u@b.example"_s});
    QTest::addRow("found keeps 0.9 exactly") << found << found << 0.9;
    QTest::addRow("two links") << two << two << 0.0;
    QTest::addRow("not found") << Result::notFound(u"No link"_s) << Result::notFound(u"No link"_s) << 0.0;
    QTest::addRow("error") << Result::error(u"Timed out"_s) << Result::error(u"Timed out"_s) << 0.0;
    // The one row where the two differ: searching is written as such but comes back as
    // notSearched.
    QTest::addRow("searching") << Result::searching() << Result::notSearched() << 0.0;
    QTest::addRow("unsubscribed") << Result::unsubscribed() << Result::unsubscribed() << 0.0;
}

void TestNewsletterSender::storedFormRoundTrips()
{
    QFETCH(Result, result);
    QFETCH(Result, readBack);
    QFETCH(double, storedConfidence);
    const Result::Persisted stored = result.persisted();
    QCOMPARE(stored.confidence, storedConfidence);
    // Checks both directions: found must store its source, and every other kind must leave it
    // empty.
    QCOMPARE(stored.sourceEmailId.has_value(), result.kind() == Result::Kind::found);
    QCOMPARE(Result::fromPersistence(stored.status, stored.link, stored.confidence, stored.sourceEmailId), readBack);
    // An unsubscribed or searching sender keeps no link in its row.
    if (result.kind() == Result::Kind::unsubscribed || result.kind() == Result::Kind::searching)
        QVERIFY(!stored.link);
}

void TestNewsletterSender::sendersDifferByTheirResult()
{
    // The base has confidence 1.0, and each copy below changes nothing but the unsubscribe result,
    // so any difference comes from that field alone.
    const NewsletterSender base{QUuid::createUuid(),
                                u"news@example.com"_s,
                                u"Example News"_s,
                                12,
                                QDateTime(QDate(2025, 1, 2), QTime(7, 0), QTimeZone::utc()),
                                {u"Issue 12"_s, u"Issue 11"_s},
                                Result::found(u"https://example.com/u"_s, 1.0, u"m"_s)};
    NewsletterSender lessSure = base;
    lessSure.unsubscribeResult = Result::found(u"https://example.com/u"_s, 0.9, u"m"_s);
    NewsletterSender unknown = base;
    // No result at all is a separate state from notSearched; the check after the loop compares the
    // two directly.
    unknown.unsubscribeResult.reset();
    NewsletterSender notSearched = base;
    notSearched.unsubscribeResult = Result::notSearched();
    const QList<NewsletterSender> others{lessSure, unknown, notSearched};
    for (const NewsletterSender& other : others) {
        QVERIFY(other != base);
        // Unequal values may share a hash in general. Here it is demanded, to show that the
        // result, including its confidence, feeds the sender's hash.
        QVERIFY(qHash(other) != qHash(base));
    }
    QVERIFY(unknown != notSearched);
    // Three entries shrink to two: the repeated notFound merges, while error with the same text
    // stays apart because the kind counts too.
    QCOMPARE(QSet<Result>({Result::notFound(u"x"_s), Result::error(u"x"_s), Result::notFound(u"x"_s)}).size(), 2);
}

void TestNewsletterSender::preferredSenderDisplayName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::addRow("empty name") << QString() << u"news@example.com"_s;
    QTest::addRow("name is the address") << u"news@example.com"_s << u"news@example.com"_s;
    QTest::addRow("differs in case only") << u"News@Example.com"_s << u"News@Example.com <news@example.com>"_s;
    QTest::addRow("a name") << u"Example News"_s << u"Example News <news@example.com>"_s;
}

void TestNewsletterSender::preferredSenderDisplayName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const PreferredSender sender{QUuid::createUuid(), u"news@example.com"_s, name, std::nullopt, QDateTime()};
    QCOMPARE(sender.displayName(), expected);
}

void TestNewsletterSender::preferredSenderJson()
{
    // The 5 milliseconds give both date codings a fraction of a second to carry.
    const PreferredSender sender{QUuid::createUuid(), u"news@example.com"_s, u"News"_s, std::nullopt,
                                 QDateTime(QDate(2025, 1, 2), QTime(7, 0, 0, 5), QTimeZone::utc())};
    for (const DateCoding dates : {DateCoding::referenceSeconds, DateCoding::iso8601}) {
        const QJsonObject object = sender.toJson(dates);
        // A missing note is left out of the object altogether, not written as null.
        QVERIFY(!object.contains(u"note"));
        // Going through bytes, not handing the object straight over, also tests the numbers and
        // dates as JSON text.
        const QByteArray bytes = QJsonDocument(object).toJson();
        QCOMPARE(PreferredSender::fromJson(JsonReader::parseObject(bytes), dates), sender);
    }
    PreferredSender noted = sender;
    noted.note = u"Keep"_s;
    QCOMPARE(PreferredSender::fromJson(noted.toJson()), noted);
    QVERIFY(qHash(noted) != qHash(sender));
    // Unlike note, these keys are required. The object is built anew on each pass, so exactly one
    // key is missing each time and each must cause the error by itself.
    for (const QString& key : {u"senderName"_s, u"dateAdded"_s}) {
        QJsonObject object = sender.toJson();
        object.remove(key);
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, (void)PreferredSender::fromJson(object));
    }
}

QM_TEST_MAIN(TestNewsletterSender)

} // namespace tst_newslettersender
#include "tst_newslettersender.moc"
