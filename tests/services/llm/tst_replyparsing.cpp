/*
 * Pins down what is read from a model's free-text reply: a category, up to three secondary labels,
 * an action flag and an action summary. Category and label inference run through both
 * OllamaService and GeminiService on the same rows, with one expected column for each, because the
 * two differ in a few cases. The single fields are read through LLMResponseParser directly.
 * Everything works on plain strings, so no server is needed, and several rows fix surprising
 * results that a change to the parsing would otherwise alter unnoticed.
 */
#include "TestMain.h"

#include "services/llm/GeminiService.h"
#include "services/llm/LLMResponseParser.h"
#include "services/llm/OllamaService.h"

namespace tst_replyparsing {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// A reply in the regular format, with bars between the fields. Four of the tables use it as their
// normal case, so a change here touches them all.
const QString exampleReply =
    u"Work | Labels: Report, Update | ActionRequired: yes | ActionSummary: Review Q3 report and provide feedback by EOD"_s;

// The ids are new on every call, so results can be compared by name only.
QList<EmailCategory> categories(const QStringList& names)
{
    QList<EmailCategory> list;
    for (const QString& name : names)
        list.append({QUuid::createUuid(), name, std::nullopt, u"#007AFF"_s});
    return list;
}

// The body is empty unless given, so such rows test subject and sender alone.
Email message(const QString& subject, const QString& from, const QString& body = {})
{
    Email email;
    email.subject = subject;
    email.from = {std::nullopt, from};
    email.body = body;
    return email;
}

using Labels = QList<SecondaryLabel>;

} // namespace

class TestReplyParsing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheCategory_data();
    void readsTheCategory();
    void readsTheLabels_data();
    void readsTheLabels();
    void readsTheActionFlag_data();
    void readsTheActionFlag();
    void readsTheActionSummary_data();
    void readsTheActionSummary();
    void infersLabelsWhenTheReplyNamesNone_data();
    void infersLabelsWhenTheReplyNamesNone();
};

void TestReplyParsing::readsTheCategory_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("ollama");
    QTest::addColumn<QString>("gemini");

    // The order matters: where a reply names several categories, the earlier entry in this list
    // wins.
    const QStringList usual{u"Work"_s, u"Personal"_s, u"Other"_s};
    QTest::addRow("the format's example") << exampleReply << usual << u"Work"_s << u"Work"_s;
    QTest::addRow("markup and a lead-in") << u"**Category:** Work"_s << usual << u"Work"_s << u"Work"_s;
    QTest::addRow("stored spelling wins") << u"WORK"_s << usual << u"Work"_s << u"Work"_s;
    // Removing "Category:" still leaves an arrow in front of the name, so one lead-in is not the
    // end of the clean-up.
    QTest::addRow("two lead-ins on one line") << u"Category: → Work"_s << usual << u"Work"_s << u"Work"_s;
    QTest::addRow("quoted in backticks") << u"`\"Personal\"`"_s << usual << u"Personal"_s << u"Personal"_s;
    QTest::addRow("after analyzing") << u"After analyzing Work"_s << usual << u"Work"_s << u"Work"_s;
    // The one category row where the services differ. Ollama passes over the lead-in and finds
    // Work; Gemini lets the word "analyzing" count as the category of that name.
    QTest::addRow("after analyzing, lead-in word is a category")
        << u"After analyzing Work"_s << QStringList{u"Analyzing"_s, u"Work"_s} << u"Work"_s << u"Analyzing"_s;
    // The text before the colon names no category, so the name has to come from the whole reply;
    // the full stop after it does no harm.
    QTest::addRow("cut at the colon, found in the whole reply")
        << u"The category is: Personal."_s << usual << u"Personal"_s << u"Personal"_s;
    // Work wins because it is listed before Personal. The negation in the sentence is not
    // understood.
    QTest::addRow("list order, not line position") << u"Not Work but Personal"_s << usual << u"Work"_s << u"Work"_s;
    QTest::addRow("hyphen is a word boundary") << u"Work-related"_s << usual << u"Work"_s << u"Work"_s;
    QTest::addRow("metacharacters escaped")
        << u"see Q1.Reports now"_s << QStringList{u"Q1.Reports"_s} << u"Q1.Reports"_s << u"Q1.Reports"_s;
    // Names go into a pattern with their dot taken literally. As a wildcard it would match the x
    // and return Q1.Reports.
    QTest::addRow("escaped dot is no wildcard")
        << u"see Q1xReports now"_s << QStringList{u"Q1.Reports"_s} << u"Other"_s << u"Other"_s;
    // The first line names no category, so the search has to go on to the next one.
    QTest::addRow("explanation first, answer on a later line")
        << u"Let me think.\nPersonal | Labels: Family"_s << usual << u"Personal"_s << u"Personal"_s;
    // The reply spells the last letter as e followed by a combining accent. The stored spelling
    // comes back, not the reply's.
    QTest::addRow("decomposed accent matches the stored name")
        << u"Cafe\u0301 | Labels: Food"_s << QStringList{u"Work"_s, u"Café"_s} << u"Café"_s << u"Café"_s;
    // Other is the result even though the list does not contain it, so callers can receive a name
    // that is not among their categories.
    QTest::addRow("no category named") << u"I cannot decide"_s << QStringList{u"Work"_s} << u"Other"_s << u"Other"_s;
    QTest::addRow("empty reply") << QString() << usual << u"Other"_s << u"Other"_s;
    QTest::addRow("no categories") << u"Work"_s << QStringList() << u"Other"_s << u"Other"_s;
}

void TestReplyParsing::readsTheCategory()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, names);
    QFETCH(QString, ollama);
    QFETCH(QString, gemini);
    QCOMPARE(OllamaService::extractCategory(reply, categories(names)), ollama);
    QCOMPARE(GeminiService::extractCategory(reply, categories(names)), gemini);
}

void TestReplyParsing::readsTheLabels_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<Labels>("expected");
    QTest::addRow("the format's example") << exampleReply << Labels{SecondaryLabel::report, SecondaryLabel::update};
    QTest::addRow("none") << u"Work | Labels: none | ActionRequired: no"_s << Labels{};
    // Duplicates count towards the three: finance fills two places, banking the third, and Travel
    // is lost.
    QTest::addRow("duplicates kept, cut to three")
        << u"Labels: Finance, finance, Banking, Travel"_s
        << Labels{SecondaryLabel::finance, SecondaryLabel::finance, SecondaryLabel::banking};
    QTest::addRow("partial names, unknown skipped") << u"Labels: Food, Bills"_s << Labels{SecondaryLabel::food};
    // A piece matches if it contains a label's name or lies within one. "Marketing emails" gives
    // marketing, and the stray letter "a" is enough to give finance.
    QTest::addRow("containment both ways")
        << u"labels: Social, Marketing emails, a"_s
        << Labels{SecondaryLabel::social, SecondaryLabel::marketing, SecondaryLabel::finance};
    // The closing asterisks stand between the colon and Finance, yet the first label is still
    // read.
    QTest::addRow("markup around the key")
        << u"**Labels:** Finance, Travel"_s << Labels{SecondaryLabel::finance, SecondaryLabel::travel};
    // Reading ends at the line break, so Finance and Banking are ignored.
    QTest::addRow("first line only") << u"Labels: Travel\nFinance, Banking"_s << Labels{SecondaryLabel::travel};
    QTest::addRow("no labels field") << u"Work | ActionRequired: no"_s << Labels{};
    // Blank pieces must go before matching: an empty string lies within every name and would
    // produce a label.
    QTest::addRow("empty pieces") << u"Labels: , ,Travel,"_s << Labels{SecondaryLabel::travel};
}

void TestReplyParsing::readsTheLabels()
{
    QFETCH(QString, reply);
    QFETCH(Labels, expected);
    QCOMPARE(LLMResponseParser::extractSecondaryLabels(reply, u"Gemini"_s), expected);
}

void TestReplyParsing::readsTheActionFlag_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("expected");
    QTest::addRow("the format's example") << exampleReply << true;
    // The value only has to begin with yes; the words after it are ignored.
    QTest::addRow("yes with more words") << u"ActionRequired: Yes, reply needed"_s << true;
    QTest::addRow("no") << u"ActionRequired: no"_s << false;
    QTest::addRow("nope") << u"ActionRequired: nope"_s << false;
    QTest::addRow("with a blank, through the fallback") << u"Action Required: yes"_s << true;
    QTest::addRow("maybe") << u"ActionRequired: maybe"_s << false;
    // A value that is neither yes nor no does not settle the matter, so the spaced phrase on the
    // second line decides.
    QTest::addRow("unclear value, fallback phrase later") << u"ActionRequired: maybe\naction required: yes"_s << true;
    // The closing asterisks come before the yes, and the flag stays false, although the same
    // markup does not stop labels from being read.
    QTest::addRow("markup keeps it from being read") << u"**ActionRequired:** yes"_s << false;
    QTest::addRow("absent") << u"Work | Labels: Update"_s << false;
}

void TestReplyParsing::readsTheActionFlag()
{
    QFETCH(QString, reply);
    QFETCH(bool, expected);
    QCOMPARE(LLMResponseParser::extractActionRequired(reply, u"Ollama"_s), expected);
}

void TestReplyParsing::readsTheActionSummary_data()
{
    QTest::addColumn<QString>("reply");
    // The optional tells a missing summary from a text: "none", "N/A" and nothing after the key
    // all give no value, not an empty string.
    QTest::addColumn<std::optional<QString>>("expected");
    using Summary = std::optional<QString>;
    QTest::addRow("the format's example") << exampleReply << Summary(u"Review Q3 report and provide feedback by EOD"_s);
    QTest::addRow("none") << u"ActionSummary: none"_s << Summary();
    QTest::addRow("N/A") << u"ActionSummary: N/A"_s << Summary();
    QTest::addRow("nothing after the key") << u"ActionRequired: yes | ActionSummary:"_s << Summary();
    QTest::addRow("quotes removed") << u"ActionSummary: \"Call the bank\""_s << Summary(u"Call the bank"_s);
    // An empty first field does not end the search; the next ActionSummary key supplies the text.
    QTest::addRow("later key after an empty first")
        << u"ActionSummary: none\nWork | ActionRequired: yes | ActionSummary: Call the bank"_s
        << Summary(u"Call the bank"_s);
    QTest::addRow("spelled with a blank, cut at the bar")
        << u"Action Summary: Sign the form | done"_s << Summary(u"Sign the form"_s);
    // Only the asterisks before the key disappear. Those after the colon become part of the
    // summary.
    QTest::addRow("markup kept") << u"**ActionSummary:** Call the bank"_s << Summary(u"** Call the bank"_s);
}

void TestReplyParsing::readsTheActionSummary()
{
    QFETCH(QString, reply);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(LLMResponseParser::extractActionSummary(reply, std::nullopt), expected);
}

void TestReplyParsing::infersLabelsWhenTheReplyNamesNone_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<Email>("email");
    QTest::addColumn<Labels>("ollama");
    QTest::addColumn<Labels>("gemini");

    // Names no labels, so the result has to come from the mail itself.
    const QString noLabels = u"Other | Labels: none | ActionRequired: no"_s;
    // The invoice mail would give labels of its own, as the next row shows, but Travel from the
    // reply keeps it from being examined.
    QTest::addRow("labels from the reply win")
        << u"Work | Labels: Travel"_s << message(u"Invoice 42"_s, u"a@shop.example"_s) << Labels{SecondaryLabel::travel}
        << Labels{SecondaryLabel::travel};
    QTest::addRow("invoice from a shop") << noLabels << message(u"Invoice 42"_s, u"a@shop.example"_s)
                                         << Labels{SecondaryLabel::invoices, SecondaryLabel::shopping}
                                         << Labels{SecondaryLabel::invoices, SecondaryLabel::shopping};
    // Ollama also draws notification and confirmation from this mail, where Gemini infers shopping
    // alone.
    QTest::addRow("order confirmed from a no-reply domain")
        << noLabels << message(u"Order confirmed"_s, u"x@noreply.store.example"_s)
        << Labels{SecondaryLabel::notification, SecondaryLabel::confirmation, SecondaryLabel::shopping}
        << Labels{SecondaryLabel::shopping};
    // Newsletter and sale each point to marketing. Ollama keeps both hits, Gemini only one.
    QTest::addRow("newsletter sale gives Marketing twice")
        << noLabels << message(u"Newsletter: summer sale"_s, u"x@brand.example"_s)
        << Labels{SecondaryLabel::marketing, SecondaryLabel::marketing} << Labels{SecondaryLabel::marketing};
    // Subject, sender and body together give more than three labels. Marketing, which "newsletter
    // sale" would add, falls to the cut, so the order of the checks matters.
    QTest::addRow("cut to three")
        << noLabels << message(u"Insurance newsletter sale"_s, u"x@bank.example"_s, u"payment due"_s)
        << Labels{SecondaryLabel::receipts, SecondaryLabel::insurance, SecondaryLabel::banking}
        << Labels{SecondaryLabel::receipts, SecondaryLabel::insurance, SecondaryLabel::banking};
    // The same mail gives two labels with the plain reply above; here the word "Newsletters" in
    // the reply itself stops the inference.
    QTest::addRow("a reply speaking of newsletters infers nothing")
        << u"Newsletters | Labels: none"_s << message(u"Invoice 42"_s, u"a@shop.example"_s) << Labels{} << Labels{};
    // The sender has no @ and no domain, which must simply give no label.
    QTest::addRow("nothing to infer") << noLabels << message(u"Hello"_s, u"ann"_s) << Labels{} << Labels{};
}

void TestReplyParsing::infersLabelsWhenTheReplyNamesNone()
{
    QFETCH(QString, reply);
    QFETCH(Email, email);
    QFETCH(Labels, ollama);
    QFETCH(Labels, gemini);
    QCOMPARE(OllamaService::extractSecondaryLabels(reply, email), ollama);
    QCOMPARE(GeminiService::extractSecondaryLabels(reply, email), gemini);
}

QM_TEST_MAIN(TestReplyParsing)

} // namespace tst_replyparsing
#include "tst_replyparsing.moc"
