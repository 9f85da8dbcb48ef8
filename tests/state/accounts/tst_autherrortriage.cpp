/*
 * Checks how error texts from a background sync pass are judged and how the results of a pass turn
 * into a sign-in prompt. One test feeds texts straight to the classifier. In the others, result()
 * expands shorthand strings into per-account results for the triage, which writes its decision
 * into a ProcessingState made anew for that row. The tests then compare the waiting account with
 * the log lines and marked accounts, or with the reason for the prompt.
 */
#include "TestMain.h"
#include "log/LogCapture.h"
#include "state/MailSamples.h"

#include "core/JsonCoding.h"
#include "models/EmailAccount.h"
#include "state/accounts/AuthErrorTriage.h"
#include "state/ProcessingState.h"

namespace tst_autherrortriage {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

using Verdict = AuthErrorTriage::Verdict;

const QString unknownId = u"0F0F0F0F-0000-4000-8000-000000000000"_s;

// "<letter>: <error>", a bare "<letter>" for a success or "<letter>-" for a
// skipped account. "?" names an id no account has; a lower-case letter
// writes the account's id in lower case.
AuthErrorTriage::AccountError result(const QString& sample)
{
    // For "A-" this gives letter A, no error and false in the last field; for a bare "A" the last
    // field is true. The hyphen is looked for at the end of the whole sample, so an error text
    // must not end in one.
    const bool skipped = sample.endsWith(u'-');
    const QString letter = sample.section(u':', 0, 0).remove(u'-');
    QString id = letter == u"?" ? unknownId : json::uuidText(sampleAccountId(letter.toUpper()));
    if (letter != letter.toUpper())
        id = id.toLower();
    // The first colon splits, and two characters are skipped, the colon and the blank: in "B: HTTP
    // 401" the colon is at 1 and the text starts at 3. Further colons stay in the text.
    const qsizetype colon = sample.indexOf(u':');
    const std::optional<QString> error = colon < 0 ? std::nullopt : std::optional(sample.mid(colon + 2));
    return {id, error, !error && !skipped};
}

QSet<QUuid> accountIds(const QString& letters)
{
    QSet<QUuid> ids;
    for (const QChar letter : letters)
        ids.insert(sampleAccountId(letter));
    return ids;
}

} // namespace

class TestAuthErrorTriage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void classifiesErrorTexts_data();
    void classifiesErrorTexts();
    void promptsForTheFirstAccountThatLostItsSignIn_data();
    void promptsForTheFirstAccountThatLostItsSignIn();
    void thePromptSaysWhyItAsks_data();
    void thePromptSaysWhyItAsks();
};

void TestAuthErrorTriage::classifiesErrorTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Verdict>("verdict");

    QTest::addRow("no text") << QString() << Verdict::none;
    QTest::addRow("other failure") << u"The request timed out."_s << Verdict::none;
    QTest::addRow("offline, two network phrases")
        << u"No network connection. Will retry when online."_s << Verdict::network;
    // The text holds a network phrase and a status code; the network verdict has to win, or a user
    // who is merely offline would be asked to sign in.
    QTest::addRow("network wins over authentication")
        << u"Network unavailable (401 Unauthorized)"_s << Verdict::network;
    QTest::addRow("expired sign-in") << u"Authentication expired. Re-authentication required."_s
                                     << Verdict::authentication;
    QTest::addRow("capitals") << u"AUTHENTICATION EXPIRED. RE-AUTHENTICATION REQUIRED."_s << Verdict::authentication;
    // Phrases are matched as substrings and without regard to case, unlike the status codes
    // further down, which have to stand alone.
    QTest::addRow("phrase inside a longer word") << u"Reauthentication needed"_s << Verdict::authentication;
    QTest::addRow("revoked") << u"Access has been revoked. Please re-authenticate to restore access."_s
                             << Verdict::authentication;
    QTest::addRow("invalid grant") << u"Invalid grant"_s << Verdict::authentication;
    QTest::addRow("401 after a word") << u"Server answered 401"_s << Verdict::authentication;
    // A full stop after the number does no harm, as no digit follows it; in "1.401" or "2,403" the
    // point or comma belongs to a larger number and the code does not count.
    QTest::addRow("403 at a sentence end") << u"Graph refused the call: 403."_s << Verdict::authentication;
    QTest::addRow("403 in a status line") << u"HTTP/1.1 403 Forbidden"_s << Verdict::authentication;
    QTest::addRow("401 after an equals sign") << u"status=401"_s << Verdict::authentication;
    QTest::addRow("401 in parentheses") << u"Request failed (401)"_s << Verdict::authentication;
    // From here on the digits of a status code are part of something else: the middle, start or
    // end of a longer number, a decimal, a grouped number or a word.
    QTest::addRow("401 inside a longer number") << u"Request 14010 failed"_s << Verdict::none;
    QTest::addRow("403 at a number's start") << u"4031 messages left"_s << Verdict::none;
    QTest::addRow("401 at a number's end") << u"Batch 2401 failed"_s << Verdict::none;
    QTest::addRow("401 in a decimal") << u"Took 1.401 s"_s << Verdict::none;
    QTest::addRow("403 in a grouped number") << u"Fetched 2,403 messages, then timed out"_s << Verdict::none;
    QTest::addRow("401 glued to a word") << u"error401"_s << Verdict::none;
}

void TestAuthErrorTriage::classifiesErrorTexts()
{
    QFETCH(QString, text);
    QFETCH(Verdict, verdict);
    QCOMPARE(AuthErrorTriage::classify(text), verdict);
}

void TestAuthErrorTriage::promptsForTheFirstAccountThatLostItsSignIn_data()
{
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QString>("waiting");
    QTest::addColumn<QString>("prompted");
    QTest::addColumn<QStringList>("log");
    // The accounts marked as needing sign-in before and after.
    QTest::addColumn<QString>("marked");
    QTest::addColumn<QString>("markedAfter");

    // The prompt line names the account's address, the two others an id, which is why the expected
    // texts are filled differently.
    const QString detected = u"Background sync detected auth error for %1, triggering re-auth prompt"_s;
    const QString offline = u"Background sync: network unavailable for account %1, skipping re-auth prompt"_s;
    const QString unknown = u"Background sync reported auth error for unknown accountId %1. This may indicate a "
                            u"configuration mismatch between sync results and known accounts."_s;
    const QString idOfA = json::uuidText(sampleAccountId(u"A"_s));

    QTest::addRow("nothing to look at") << QStringList() << QString() << QString() << QStringList() << QString()
                                        << QString();
    QTest::addRow("no errors") << QStringList{u"A"_s, u"B"_s} << QString() << QString() << QStringList() << QString()
                               << QString();
    QTest::addRow("other failures are ignored silently") << QStringList{u"A: The request timed out."_s} << QString()
                                                         << QString() << QStringList() << QString() << QString();
    // A network failure is logged but neither prompts nor marks the account, so a later sign-in
    // failure can still ask.
    QTest::addRow("offline never prompts")
        << QStringList{u"A: No network connection. Will retry when online."_s} << QString() << QString()
        << QStringList{offline.arg(idOfA)} << QString() << QString();
    // A's timeout is passed over, B prompts, and the pass ends there: the later failures of A and
    // of the unknown id leave no mark and no log line.
    QTest::addRow("first failing account only")
        << QStringList{u"A: The request timed out."_s, u"B: HTTP 401"_s, u"A: Unauthorized"_s, u"?: Unauthorized"_s}
        << QString() << u"B"_s << QStringList{detected.arg(u"b@example.com"_s)} << QString() << u"B"_s;
    // An unknown id is logged and skipped; it does not use up the one prompt of the pass.
    QTest::addRow("unknown id, then a known one")
        << QStringList{u"?: token expired"_s, u"A: token expired"_s} << QString() << u"A"_s
        << QStringList{unknown.arg(unknownId), detected.arg(u"a@example.com"_s)} << QString() << u"A"_s;
    // The lower-case form of A's id counts as unknown, although it is the same uuid: the text
    // decides, not the value.
    QTest::addRow("ids compare with their case") << QStringList{u"a: token expired"_s} << QString() << QString()
                                                 << QStringList{unknown.arg(idOfA.toLower())} << QString() << QString();
    QTest::addRow("replaces the waiting account")
        << QStringList{u"A: 403"_s} << u"B"_s << u"A"_s << QStringList{detected.arg(u"a@example.com"_s)} << QString()
        << u"A"_s;
    QTest::addRow("never clears the waiting account")
        << QStringList{u"A"_s} << u"B"_s << u"B"_s << QStringList() << QString() << QString();
    // Once per account: a pass that fails again does not ask again.
    QTest::addRow("an account asked for is not asked for again")
        << QStringList{u"A: token expired"_s} << QString() << QString() << QStringList() << u"A"_s << u"A"_s;
    // A is marked already and is passed over, so B becomes the first that can be asked for. Both
    // are marked afterwards.
    QTest::addRow("the next account is") << QStringList{u"A: token expired"_s, u"B: 401"_s} << QString() << u"B"_s
                                         << QStringList{detected.arg(u"b@example.com"_s)} << u"A"_s << u"AB"_s;
    // Success takes the mark off A, so its next failure can prompt again. B is still marked, and
    // its failure stays silent.
    QTest::addRow("an account that works again is asked for when it fails anew")
        << QStringList{u"A"_s, u"B: token expired"_s} << QString() << QString() << QStringList() << u"AB"_s << u"B"_s;
    // A skipped account has no error, yet it is no success either, so the mark stays; in the row
    // above a success removes it.
    QTest::addRow("a skipped account stays marked")
        << QStringList{u"A-"_s} << QString() << QString() << QStringList() << u"A"_s << u"A"_s;
}

void TestAuthErrorTriage::promptsForTheFirstAccountThatLostItsSignIn()
{
    QFETCH(QStringList, results);
    QFETCH(QString, waiting);
    QFETCH(QString, prompted);
    QFETCH(QStringList, log);
    QFETCH(QString, marked);
    QFETCH(QString, markedAfter);

    ProcessingState processing;
    if (!waiting.isEmpty())
        processing.setPendingReauthAccount(sampleAccount(waiting));
    for (const QUuid& id : accountIds(marked))
        processing.markNeedsSignIn(id);
    QList<AuthErrorTriage::AccountError> pairs;
    for (const QString& sample : results)
        pairs.append(result(sample));
    // Created after the setup, so the log compared below comes from the check itself.
    const LogCapture capture;

    AuthErrorTriage(processing).checkSyncResultsForAuthErrors(pairs, sampleAccounts({u"A"_s, u"B"_s}));

    const std::optional<EmailAccount> expected = prompted.isEmpty() ? std::nullopt
                                                                    : std::optional(sampleAccount(prompted));
    QCOMPARE(processing.pendingReauthAccount(), expected);
    QCOMPARE(capture.messagesStartingWith(u"Background sync"_s, u"general"_s), log);
    QCOMPARE(processing.accountsNeedingSignIn(), accountIds(markedAfter));
}

void TestAuthErrorTriage::thePromptSaysWhyItAsks_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<ReauthReason>("reason");
    QTest::addRow("revoked") << u"Access has been revoked. Please re-authenticate to restore access."_s
                             << ReauthReason::signInEnded;
    QTest::addRow("refused token") << u"HTTP 401"_s << ReauthReason::signInEnded;
    QTest::addRow("missing permission") << u"Missing required permissions. Re-authentication required."_s
                                        << ReauthReason::missingPermissions;
    // The phrase is found inside a longer text and in capitals.
    QTest::addRow("missing permission, quoted in another text")
        << u"Sync failed: MISSING REQUIRED PERMISSIONS. Re-authentication required."_s
        << ReauthReason::missingPermissions;
}

// A background pass asks for a permission only when one is missing; an
// account asked for before for another reason is asked anew for this one.
void TestAuthErrorTriage::thePromptSaysWhyItAsks()
{
    QFETCH(QString, error);
    QFETCH(ReauthReason, reason);
    ProcessingState processing;
    // Another account with another reason is waiting beforehand, so the check has to replace both;
    // a stale reason beside the new account would show.
    processing.setPendingReauth(sampleAccount(u"B"_s), ReauthReason::signInNotSaved);

    AuthErrorTriage(processing)
        .checkSyncResultsForAuthErrors({result(u"A: "_s + error)}, sampleAccounts({u"A"_s, u"B"_s}));

    QCOMPARE(processing.pendingReauthAccount(), std::optional(sampleAccount(u"A"_s)));
    QCOMPARE(processing.pendingReauthReason(), reason);
    // Asked directly, the text gives the same reason as the one stored with the prompt.
    QCOMPARE(AuthErrorTriage::reasonFor(error), reason);
}

QM_TEST_MAIN(TestAuthErrorTriage)

} // namespace tst_autherrortriage
#include "tst_autherrortriage.moc"
