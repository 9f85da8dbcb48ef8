/*
 * Pins the text of the prompts built for the two back ends, Ollama and Gemini, and the cleaning of
 * action summary replies. The helpers make one request that fills many inputs and one that leaves
 * most of them empty; both go through both services' static builders and are compared with golden
 * files. The other tests check in isolation what a whole-file comparison shows poorly: the choice
 * of example lines, the newsletter indicators, and the limits on how much body text is read.
 */
#include "TestMain.h"

#include "services/llm/ActionSummaryPromptBuilder.h"
#include "services/llm/CategorizationPromptBuilder.h"
#include "services/llm/GeminiService.h"
#include "services/llm/OllamaService.h"

#include <QFile>

namespace tst_categorizationprompt {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// A fixed UTC time, so that the learning examples have the same ages relative to each other on
// every run and in every time zone.
const QDateTime start(QDate(2025, 3, 1), QTime(8, 0), QTimeZone::utc());

// The id is random on each call, so the golden files can match only while ids stay out of the
// prompt.
EmailCategory category(const QString& name, std::optional<QString> description = std::nullopt)
{
    return {QUuid::createUuid(), name, std::move(description), u"#007AFF"_s};
}

Email message(const QString& subject, const QString& from, std::optional<QString> name, const QString& body)
{
    Email email;
    email.subject = subject;
    email.from = {std::move(name), from};
    email.body = body;
    return email;
}

// Plain filler text of exactly `length` characters.
QString filler(qsizetype length)
{
    static const QString sentence = u"The quarterly figures are attached for your review. "_s;
    QString text;
    while (text.size() < length)
        text += sentence;
    return text.left(length);
}

// 12,000 characters: a decomposed "é" and a skin-toned thumbs-up are
// characters 4,999 and 5,000 (the last two of the preview); "unsubscribe"
// ends at character 9,000 (inside the newsletter scan).
QString longBody()
{
    // Counted in QString units, the “é” takes two and the emoji four. A cut after 5,000 units
    // would end right behind the “é” and lose the emoji, so this body tells counting units from
    // counting characters.
    QString body = filler(4998) + u"e\u0301"_s + u"👍🏽"_s + u"X"_s;
    // The 5,001 characters so far and the 11 of the word are subtracted, leaving 3,988 of filler,
    // so that the word ends exactly at 9,000.
    body += filler(9000 - 5001 - 11) + u"unsubscribe"_s;
    return body + filler(12000 - 9000);
}

CategorizationRequest fullRequest()
{
    CategorizationRequest request;
    request.email =
        message(u"Your March statement is ready"_s, u"no-reply@mail.acmebank.example"_s, u"Acme Bank"_s, longBody());
    // Personal has an empty description and Financial has none at all, so both kinds of missing
    // text pass through the builders.
    request.categories = {category(u"Work"_s, u"Work-related emails"_s), category(u"Personal"_s, u""_s),
                          category(u"Newsletters"_s, u"Mass mailings and marketing"_s), category(u"Financial"_s),
                          category(u"Other"_s)};
    Email report = message(u"Q3 \"final\" numbers"_s, u"boss@corp.example"_s, u"Boss"_s, u"See attached"_s);
    report.secondaryLabels = {SecondaryLabel::report, SecondaryLabel::update};
    // Work gets its four examples at 0, +60, -60 and +120 seconds, so their order by time differs
    // from the order in which they are added. True marks a correction, false an automatic example.
    request.learning.addExample(u"Work"_s, report, true, 10, start);
    request.learning.addExample(u"Work"_s, message(u"Standup notes"_s, u"team@corp.example"_s, {}, {}), false, 10,
                                start.addSecs(60));
    request.learning.addExample(u"Work"_s, message(u"Old automatic"_s, u"team@corp.example"_s, {}, {}), false, 10,
                                start.addSecs(-60));
    request.learning.addExample(u"Work"_s, message(u"Budget sign-off"_s, u"cfo@corp.example"_s, {}, {}), true, 10,
                                start.addSecs(120));
    Email receipt = message(u"Your receipt"_s, u"orders@shop.example"_s, {}, {});
    receipt.secondaryLabels = {SecondaryLabel::receipts};
    request.learning.addExample(u"Financial"_s, receipt, false, 10, start);
    // Archived is not among the request's categories, so this example has no category to be listed
    // under.
    request.learning.addExample(u"Archived"_s, receipt, true, 10, start);
    ActionLearning actions;
    actions.addExample(message(u"Can you review the contract?"_s, u"legal@corp.example"_s, {}, {}), true, 10, start);
    actions.addExample(message(u"Weekly digest"_s, u"digest@news.example"_s, {}, {}), false, 10, start);
    request.actionLearning = actions;
    request.customInstructions = {u"Mail from my bank is always Financial"_s, QString()};
    request.accountInstructions = u"This is my work account; vendors send invoices here."_s;
    return request;
}

// The counterpart of fullRequest: no sender name, no learned examples, and empty action learning
// and account instructions. What remains shows the fixed parts of the prompt.
CategorizationRequest plainRequest()
{
    CategorizationRequest request;
    request.email = message(u"Lunch?"_s, u"sam@example.org"_s, std::nullopt, u"Are you free at noon?"_s);
    request.categories = {category(u"Work"_s, u"Work-related emails"_s), category(u"Personal"_s)};
    request.actionLearning = ActionLearning();
    request.accountInstructions = QString();
    return request;
}

QString golden(const QString& name)
{
    QFile file(QStringLiteral(QM_TEST_DATA_DIR "/llm/") + name);
    // Opened without text mode, so line endings are compared as stored, and a file saved with
    // different ones fails. A missing file ends the whole run instead of failing one row.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing golden file %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// Where two texts first differ, for a readable failure.
QString firstDifference(const QString& actual, const QString& expected)
{
    // If one text is the beginning of the other, the loop stops at the shorter length and the
    // excerpt of that side is empty.
    qsizetype i = 0;
    while (i < actual.size() && i < expected.size() && actual.at(i) == expected.at(i))
        ++i;
    // Both excerpts go in through a single arg() call, so a percent sign followed by a digit
    // inside the first is not taken for a place marker.
    return u"at %1: actual «%2» expected «%3»"_s.arg(i).arg(actual.mid(i, 60), expected.mid(i, 60));
}

QString section(const QList<EmailCategory>& categories, const CategoryLearning& learning, LLMProviderType backEnd)
{
    return CategorizationPromptBuilder::buildExamplesSection(categories, learning, backEnd);
}

} // namespace

class TestCategorizationPrompt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesTheGoldenFiles_data();
    void matchesTheGoldenFiles();
    void plainMessageUsesTheFixedExamples();
    void examplesSectionTopsUpToEightLines();
    void newsletterIndicators_data();
    void newsletterIndicators();
    void newsletterScanStopsAtTenThousandCharacters();
    void actionSummaryPrompt();
    void cleansActionSummaryReplies_data();
    void cleansActionSummaryReplies();
};

void TestCategorizationPrompt::matchesTheGoldenFiles_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("file");
    QTest::addRow("ollama") << OllamaService::buildCategorizationPrompt(fullRequest())
                            << u"categorization-prompt-ollama.txt"_s;
    QTest::addRow("gemini") << GeminiService::buildCategorizationPrompt(fullRequest())
                            << u"categorization-prompt-gemini.txt"_s;
    QTest::addRow("ollama, plain message")
        << OllamaService::buildCategorizationPrompt(plainRequest()) << u"categorization-prompt-ollama-plain.txt"_s;
    QTest::addRow("gemini, plain message")
        << GeminiService::buildCategorizationPrompt(plainRequest()) << u"categorization-prompt-gemini-plain.txt"_s;
}

void TestCategorizationPrompt::matchesTheGoldenFiles()
{
    QFETCH(QString, prompt);
    QFETCH(QString, file);
    const QString expected = golden(file);
    QVERIFY2(prompt == expected, qPrintable(firstDifference(prompt, expected)));
}

void TestCategorizationPrompt::plainMessageUsesTheFixedExamples()
{
    const QString prompt = GeminiService::buildCategorizationPrompt(plainRequest());
    // A category without a description is listed without a colon, and with nothing learned the
    // fixed examples follow the list directly.
    QVERIFY(prompt.contains(u"- Work: Work-related emails\n- Personal\n\nEXAMPLES:\nSubject: \"Q3 Sales Report\""_s));
    QVERIFY(prompt.contains(
        u"→ Newsletters\n\nEMAIL TO CATEGORIZE:\nSubject: Lunch?\nFrom: sam@example.org <sam@example.org>\n"_s));
    QVERIFY(!prompt.contains(u"EXAMPLES (from your actual emails)"_s));
    QVERIFY(prompt.endsWith(u"Newsletters | Labels: Marketing | ActionRequired: no\n\nYour response:"_s));
}

void TestCategorizationPrompt::examplesSectionTopsUpToEightLines()
{
    QList<EmailCategory> categories;
    CategoryLearning learning;
    for (const QString& name : {u"A"_s, u"B"_s, u"C"_s}) {
        categories.append(category(name));
        for (int i = 1; i <= 4; ++i)
            learning.addExample(name, message(name + QString::number(i), u"x@m.example"_s, {}, {}), true, 10,
                                start.addSecs(-i));
        learning.addExample(name, message(name + u"auto"_s, u"x@m.example"_s, {}, {}), false, 10, start);
    }
    categories.append(category(u"D"_s));
    learning.addExample(u"D"_s, message(u"Dauto"_s, u"x@m.example"_s, {}, {}), false, 10, start);
    // Three corrections per category: nine manual lines, then the break and no automatic line.
    QString manualOnly = u"EXAMPLES (from your actual emails):\n"_s;
    QStringList lines;
    for (const QString& name : {u"A"_s, u"B"_s, u"C"_s}) {
        for (int i = 1; i <= 3; ++i)
            lines.append(u"✓ Subject: \"%1%2\" | From: m.example → %1"_s.arg(name).arg(i));
    }
    // Three categories with three corrections each give nine lines, already past the eight that
    // automatic examples would fill up to. So neither the automatic examples nor D, which has
    // nothing else, may appear, and the fourth correction of each category is dropped too.
    QCOMPARE(section(categories, learning, LLMProviderType::ollama), manualOnly + lines.join(u'\n') + u"\n"_s);

    // Two corrections and three automatic examples in one category: first three only.
    CategoryLearning mixed;
    // The automatic examples are added first and still come last in the output, because
    // corrections lead.
    for (int i = 1; i <= 3; ++i)
        mixed.addExample(u"A"_s, message(u"auto%1"_s.arg(i), u"x@m.example"_s, {}, {}), false, 10, start.addSecs(-i));
    for (int i = 1; i <= 2; ++i)
        mixed.addExample(u"A"_s, message(u"fix%1"_s.arg(i), u"x@m.example"_s, {}, {}), true, 10, start.addSecs(-i));
    mixed.addExample(u"Unlisted"_s, message(u"gone"_s, u"x@m.example"_s, {}, {}), true, 10, start);
    // The limit of three per category ends the list after two corrections and auto1, although
    // eight lines would leave room for more. The correction for the unlisted category gives no
    // line.
    QCOMPARE(section({category(u"A"_s)}, mixed, LLMProviderType::gemini),
             u"EXAMPLES (from your actual emails):\n"
             u"✓ Subject: \"fix1\" | From: m.example → A\n✓ Subject: \"fix2\" | From: m.example → A\n"
             u"Subject: \"auto1\" | From: m.example → A"_s);
}

void TestCategorizationPrompt::newsletterIndicators_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    QTest::addRow("none") << u"ann@example.com"_s << u"Hello"_s << QString();
    // Mixed case in the address and the body must not matter. One address can raise several
    // indicators, and the unsubscribe link is listed between two that come from the sender.
    QTest::addRow("no-reply at mail subdomain with unsubscribe")
        << u"No-Reply@Mail.Shop.example"_s << u"Click to UNSUBSCRIBE"_s
        << u"\nNewsletter indicators: mail.* subdomain (newsletter platform), no-reply@mail.* pattern (mass "
           u"distribution), contains unsubscribe link, no-reply sender (mass distribution)"_s;
    // “news@” counts as the newsletter prefix, and the platform is recognized although the address
    // uses a subdomain of it.
    QTest::addRow("newsletter prefix on a platform") << u"news@brand.substack.com"_s << QString()
                                                     << u"\nNewsletter indicators: newsletter@ sender prefix, "
                                                        u"newsletter platform domain"_s;
    // “info@” is found inside “teaminfo@”, so the address does not have to start with the prefix.
    QTest::addRow("bulk prefix anywhere in the address")
        << u"teaminfo@corp.example"_s << QString() << u"\nNewsletter indicators: bulk email sender prefix"_s;
}

void TestCategorizationPrompt::newsletterIndicators()
{
    QFETCH(QString, from);
    QFETCH(QString, body);
    QFETCH(QString, expected);
    const Email email = message(u"s"_s, from, {}, body);
    const QString domain = CategorizationPromptBuilder::senderDomain(from);
    QCOMPARE(CategorizationPromptBuilder::detectNewsletterSignals(email, domain, body), expected);
}

void TestCategorizationPrompt::newsletterScanStopsAtTenThousandCharacters()
{
    CategorizationRequest request = plainRequest();
    const QString indicator = u"\nNewsletter indicators: contains unsubscribe link\n"_s;
    // The word takes characters 10,990 to 11,000, so it lies wholly past the limit.
    request.email.body = filler(11000 - 11) + u"unsubscribe"_s;
    QVERIFY(!OllamaService::buildCategorizationPrompt(request).contains(indicator));
    // Here the word ends exactly at 10,000 and must still be found; the 500 characters behind it
    // make the body longer than the scan.
    request.email.body = filler(10000 - 11) + u"unsubscribe"_s + filler(500);
    QVERIFY(OllamaService::buildCategorizationPrompt(request).contains(indicator));
}

void TestCategorizationPrompt::actionSummaryPrompt()
{
    Email email = message(u"Contract"_s, u"legal@corp.example"_s, u""_s, filler(5000));
    QCOMPARE(ActionSummaryPromptBuilder::buildPrompt(email, u"Due Friday"_s), golden(u"action-summary-prompt.txt"_s));

    const QString withoutNotes = ActionSummaryPromptBuilder::buildPrompt(email, u""_s);
    QCOMPARE(withoutNotes, ActionSummaryPromptBuilder::buildPrompt(email, std::nullopt));
    QVERIFY(withoutNotes.contains(u"\nFrom:  <legal@corp.example>\n"_s));
    // The body of 5,000 characters is cut to its first 3,000. This check proves that the cut is
    // not shorter, and the next one that it is not longer.
    QVERIFY(withoutNotes.contains(filler(3000) + u"\n\n\nTASK:\n"_s));
    QVERIFY(!withoutNotes.contains(filler(3001)));
}

void TestCategorizationPrompt::cleansActionSummaryReplies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("expected");
    QTest::addRow("blanks, quotes, line break")
        << u"  \"Send the signed contract\"\n"_s << u"Send the signed contract"_s;
    QTest::addRow("apostrophes") << u"'Send it'"_s << u"Send it"_s;
    // Quotes of both kinds are stripped from the ends, also when one pair sits inside the other.
    QTest::addRow("mixed quotes") << u"\"'Send it'\""_s << u"Send it"_s;
    // Cleaning touches only the ends: a label in front and a line break in the middle are kept.
    QTest::addRow("label and second line stay") << u"Summary: Send it\nThanks"_s << u"Summary: Send it\nThanks"_s;
    QTest::addRow("cut to 200") << QString(250, u'w') << QString(200, u'w');
}

void TestCategorizationPrompt::cleansActionSummaryReplies()
{
    QFETCH(QString, reply);
    QFETCH(QString, expected);
    QCOMPARE(ActionSummaryPromptBuilder::cleanResponse(reply), expected);
}

QM_TEST_MAIN(TestCategorizationPrompt)

} // namespace tst_categorizationprompt
#include "tst_categorizationprompt.moc"
