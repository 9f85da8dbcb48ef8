/*
 * Checks how a category and labels are written to an Office 365 message, against a fake Graph
 * server that records requests. A write looks its names up in the master categories, creates the
 * missing ones, then updates the message on condition of its version. Each test builds its own
 * MailServiceRig, puts messages, categories and scripted refusals into the server, and only then
 * runs the task through outcomeOf or waitForTask. What is compared afterwards is the outcome text,
 * the recorded requests and the state the server holds.
 */
#include "TaskOutcome.h"
#include "TestMain.h"

#include "fakes/MailServiceRig.h"
#include "helpers/TestHelpers.h"

#include "services/auth/AuthenticationError.h"
#include "services/mail/graph/CategoryColorPresets.h"
#include "services/mail/graph/Office365CategoryWriteBack.h"

#include <QJsonArray>

namespace tst_office365categorywriteback {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

using Code = AuthenticationError::Code;

// The signed-in user's list. The tests expect it even when the message lies in a shared mailbox.
const QString masterCategories = u"/v1.0/me/outlook/masterCategories"_s;

// A message without the field gives an empty list, since an undefined JSON value converts to an
// empty string list.
QStringList categoriesOf(const QJsonObject& object)
{
    return object.value(u"categories").toVariant().toStringList();
}

// Matches the exact name, letter case included, and returns a copy, so the result does not follow
// later changes on the server.
std::optional<QJsonObject> categoryNamed(const FakeGraphServer& graph, const QString& name)
{
    for (const QJsonObject& category : graph.masterCategories(u"me"_s)) {
        if (category.value(u"displayName").toString() == name)
            return category;
    }
    return std::nullopt;
}

// Leaves labels and labelsVersion unset. The write then has no version to make its update
// conditional on and must read the message first, which is why most tests here see a GET before
// the PATCH.
Email message(const QString& id, const QList<SecondaryLabel>& labels = {})
{
    Email email;
    email.id = id;
    email.subject = u"Quarterly figures"_s;
    email.secondaryLabels = labels;
    return email;
}

// Only the status matters to the expected outcomes: their texts are built from it and never quote
// the "Scripted answer." given here.
FakeResponse answer(int status)
{
    return FakeGraphServer::error(status, u"Refused"_s, u"Scripted answer."_s);
}

} // namespace

// Qt Test finds the tests through the private slots, so a new one must be declared here to run. As
// the class is defined in a source file, its moc output has to be included at the end of that
// file.
class TestOffice365CategoryWriteBack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void getOrCreateFindsOrCreatesByName_data();
    void getOrCreateFindsOrCreatesByName();
    void creationConflictNeverFailsTheCreation_data();
    void creationConflictNeverFailsTheCreation();
    void refusedCreationAndRecolouringCarryTheStatus();
    void writesProgramNamesAndKeepsTheUsersOwn();
    void messagesOfASharedMailboxKeepCategoriesUnderMe_data();
    void messagesOfASharedMailboxKeepCategoriesUnderMe();
    void updateAnswers_data();
    void updateAnswers();
    void refusalsRenewOnceAndRepeatEverything_data();
    void refusalsRenewOnceAndRepeatEverything();
    void withoutAccessTokenNothingIsSent();
    void categoriesListedOnceServeTheRunAndAreListedAgainForANameTheyLack();
    void writesOnConditionOfTheVersionItsNamesCameWith_data();
    void writesOnConditionOfTheVersionItsNamesCameWith();
    void aMessageThatKeepsChangingFailsTheWrite();
};

// Each row gives the one category the mailbox starts with, the name asked for, the exact request
// sequence, and the colour that name must end up with.
void TestOffice365CategoryWriteBack::getOrCreateFindsOrCreatesByName_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QString>("colorAfter");

    const QString get = u"GET "_s + masterCategories;
    const QString post = u"POST "_s + masterCategories;
    // An exact match costs one listing and keeps its preset9; the preset1 that a new Work category
    // gets is not forced on it.
    QTest::addRow("exists") << u"Quillmarsh-Work"_s << u"Quillmarsh-Work"_s << QStringList{get} << u"preset9"_s;
    // The same visible name, stored with the single character U+00E9 and asked for as e plus the
    // combining accent U+0301. A plain string comparison would miss it and send a needless POST.
    QTest::addRow("canonically equivalent")
        << u"Quillmarsh-Caf\u00e9"_s << u"Quillmarsh-Cafe\u0301"_s << QStringList{get} << u"preset9"_s;
    QTest::addRow("missing") << u"Quillmarsh-Home"_s << u"Quillmarsh-Work"_s << QStringList{get, post} << u"preset1"_s;
    // Outlook refuses a twin in another letter case; the existing one is
    // recoloured, addressed by its id.
    QTest::addRow("other letter case") << u"quillmarsh-work"_s << u"Quillmarsh-Work"_s
                                       << QStringList{get, post, get, u"PATCH "_s + masterCategories + u"/cat-1"_s}
                                       << u"preset1"_s;
}

void TestOffice365CategoryWriteBack::getOrCreateFindsOrCreatesByName()
{
    QFETCH(QString, existing);
    QFETCH(QString, name);
    QFETCH(QStringList, requests);
    QFETCH(QString, colorAfter);
    MailServiceRig rig;
    // Starts with preset9, which differs from the preset1 expected for new or recoloured ones, so
    // the final colour tells whether the category was touched.
    rig.graph.setMasterCategories(u"me"_s, {FakeGraphServer::masterCategory(u"cat-1"_s, existing, u"preset9"_s)});

    const auto& writer = rig.service.categoryWriteBack().masterCategories();
    QCOMPARE(outcomeOf(writer.getOrCreate({name}, QUuid(), u"me"_s, u"access-1"_s)), u"ok"_s);

    QCOMPARE(requestLines(rig.graph), requests);
    const auto sent = rig.graph.http().requests();
    for (const RecordedRequest& request : sent)
        QCOMPARE(request.header("authorization"), "Bearer access-1");
    // In the rows with more than one request, the second is the POST. It must already carry the
    // colour, so that a created category needs no PATCH afterwards.
    if (sent.size() > 1)
        QCOMPARE(bodyOf(sent.at(1)), (QJsonObject{{u"displayName"_s, name}, {u"color"_s, colorAfter}}));
    const QList<QJsonObject> after = rig.graph.masterCategories(u"me"_s);
    // Accepts a twin in other letter case or in another Unicode form, because the existing
    // category keeps its own spelling: quillmarsh-work is only recoloured, not renamed.
    const auto named = std::ranges::find_if(after, [&](const QJsonObject& category) {
        return category.value(u"displayName").toString().compare(name, Qt::CaseInsensitive) == 0
               || category.value(u"displayName").toString().normalized(QString::NormalizationForm_C)
                      == name.normalized(QString::NormalizationForm_C);
    });
    QVERIFY(named != after.end());
    QCOMPARE(named->value(u"color").toString(), colorAfter);
}

void TestOffice365CategoryWriteBack::creationConflictNeverFailsTheCreation_data()
{
    QTest::addColumn<bool>("listedAfterConflict");
    QTest::addColumn<int>("recolourStatus");
    QTest::addColumn<int>("patches");

    // The id found by the listing after the conflict is still returned when the recolouring fails
    // with 500. The colour is secondary to having a category to use.
    QTest::addRow("recolouring refused") << true << 500 << 1;
    // The conflict claims a twin, but the listing shows none. The task ends with an empty id
    // instead of an error, and with no id there is nothing to PATCH.
    QTest::addRow("gone from the list") << false << 200 << 0;
}

void TestOffice365CategoryWriteBack::creationConflictNeverFailsTheCreation()
{
    QFETCH(bool, listedAfterConflict);
    QFETCH(int, recolourStatus);
    QFETCH(int, patches);
    MailServiceRig rig;
    if (listedAfterConflict)
        rig.graph.setMasterCategories(u"me"_s, {FakeGraphServer::masterCategory(u"cat-1"_s, u"QM-Travel"_s)});
    // The scripted 409 makes the creation fail whatever the list holds, so both rows take the
    // conflict path.
    rig.graph.failRequest(masterCategories, 1, answer(409), "POST");
    // Scripted by pattern because the path ends in the category's id. In the row without a listed
    // category this answer is never used.
    rig.graph.failRequest(FakeGraphServer::masterCategoryPathPattern.toString(), 1, answer(recolourStatus), "PATCH");

    const auto& writer = rig.service.categoryWriteBack().masterCategories();
    const auto id = waitForTask(writer.create(u"QM-Travel"_s, u"me"_s, u"access-1"_s));

    // A category that was found yields its id, one that was not yields none; waitForTask returns
    // normally in both cases.
    QCOMPARE(id.has_value(), listedAfterConflict);
    QCOMPARE(rig.graph.http().requests("PATCH", masterCategories + u"/cat-1"_s).size(), patches);
}

// The counterpart to the conflict case: a 400 on creation is not absorbed but reaches the caller
// with its status. The two steps have different texts, so a user can tell creating from
// recolouring.
void TestOffice365CategoryWriteBack::refusedCreationAndRecolouringCarryTheStatus()
{
    MailServiceRig rig;
    rig.graph.failRequest(masterCategories, 1, answer(400), "POST");
    const auto& writer = rig.service.categoryWriteBack().masterCategories();
    QCOMPARE(
        outcomeOf(writer.create(u"Quillmarsh-Work"_s, u"me"_s, u"access-1"_s)),
        u"EmailFetchError 400: Could not create the Office 365 category. Office 365 refused the request. Try again later; if it keeps happening, export the logs in Settings → Diagnostics and report the problem."_s);
    // An id the mailbox does not have.
    QCOMPARE(
        outcomeOf(writer.patchColor(u"cat-9"_s, u"Quillmarsh-Work"_s, u"preset1"_s, u"me"_s, u"access-1"_s)),
        u"EmailFetchError 404: Could not change the color of the Office 365 category. Office 365 could not find it: it may have been moved or deleted. Refresh, then try again."_s);
}

// Traces one full write. Names with a program prefix are replaced as a group, while the user's own
// names survive in their order.
void TestOffice365CategoryWriteBack::writesProgramNamesAndKeepsTheUsersOwn()
{
    MailServiceRig rig;
    QJsonObject stored = FakeGraphServer::message(u"m1"_s, u"2025-03-10T09:00:00Z"_s);
    // Quillmarsh-Old and QM-Bills carry program prefixes and are not among the new names, so they
    // must go. Red category and Blue are the user's.
    stored.insert(u"categories"_s, QJsonArray{u"Red category"_s, u"Quillmarsh-Old"_s, u"QM-Bills"_s, u"Blue"_s});
    rig.graph.addInboxMessage(u"me"_s, stored);
    // Finance already exists, with a colour of its own, so that the test can show it is neither
    // created again nor recoloured.
    rig.graph.setMasterCategories(u"me"_s,
                                  {FakeGraphServer::masterCategory(u"cat-1"_s, u"QM-Finance"_s, u"preset9"_s)});
    // Finance is repeated on purpose: the repeat must reach the message but must not lead to a
    // second creation.
    const Email email = message(u"m1"_s, {SecondaryLabel::finance, SecondaryLabel::travel, SecondaryLabel::finance});
    QList<EmailAccount> updates;

    QCOMPARE(outcomeOf(rig.service.applyCategory(email, u"Work"_s, rig.office365Account(),
                                                 [&](const EmailAccount& account) { updates.append(account); })),
             u"ok"_s);

    // The order is fixed: the category, then the labels as given with their repeat, then the names
    // kept from the message.
    const QStringList expected{u"Quillmarsh-Work"_s, u"QM-Finance"_s,   u"QM-Travel"_s,
                               u"QM-Finance"_s,      u"Red category"_s, u"Blue"_s};
    const auto patches = rig.graph.http().requests("PATCH", u"/v1.0/me/messages/m1"_s);
    QCOMPARE(patches.size(), 1);
    QCOMPARE(patches.first().header("content-type"), "application/json");
    QCOMPARE(categoriesOf(bodyOf(patches.first())), expected);
    QCOMPARE(categoriesOf(*rig.graph.inboxMessage(u"me"_s, u"m1"_s)), expected);
    // One listing serves every name; each new one is created once with its colour.
    QCOMPARE(rig.graph.http().requests("GET", masterCategories).size(), 1);
    // Work and Travel are missing and posted once each. Finance is in the listing, so neither of
    // its two mentions sends a POST.
    QCOMPARE(rig.graph.http().requests("POST", masterCategories).size(), 2);
    QCOMPARE(categoryNamed(rig.graph, u"Quillmarsh-Work"_s)->value(u"color").toString(), u"preset1"_s);
    QCOMPARE(categoryNamed(rig.graph, u"QM-Travel"_s)->value(u"color").toString(), u"preset3"_s);
    QCOMPARE(categoryNamed(rig.graph, u"QM-Finance"_s)->value(u"color").toString(), u"preset9"_s);
    // The callback reports an account whose token was renewed. No request was refused here, so it
    // must stay silent.
    QVERIFY(updates.isEmpty());
}

// The message path depends on who signs in: without a login address, or with one equal to the
// mailbox's, it is "me"; with another it is "users/" plus the mailbox address.
void TestOffice365CategoryWriteBack::messagesOfASharedMailboxKeepCategoriesUnderMe_data()
{
    QTest::addColumn<std::optional<QString>>("loginEmail");
    QTest::addColumn<QString>("mailbox");

    QTest::addRow("own mailbox") << std::optional<QString>() << u"me"_s;
    QTest::addRow("login equals mailbox") << std::optional<QString>(u"ada@contoso.example"_s) << u"me"_s;
    QTest::addRow("shared mailbox") << std::optional<QString>(u"bob@contoso.example"_s)
                                    << u"users/ada@contoso.example"_s;
}

void TestOffice365CategoryWriteBack::messagesOfASharedMailboxKeepCategoriesUnderMe()
{
    QFETCH(std::optional<QString>, loginEmail);
    QFETCH(QString, mailbox);
    MailServiceRig rig;
    // Stored under the expected mailbox only, so a write that addressed the wrong one would not
    // find the message.
    rig.graph.addInboxMessage(mailbox, FakeGraphServer::message(u"m1"_s, u"2025-03-10T09:00:00Z"_s));
    EmailAccount account = rig.office365Account();
    account.loginEmail = loginEmail;

    QCOMPARE(outcomeOf(rig.service.applyCategory(message(u"m1"_s), u"Work"_s, account, {})), u"ok"_s);

    const QString messagePath = u"/v1.0/"_s + mailbox + u"/messages/m1"_s;
    // The first two requests stay under "me" in all rows, and only the last two follow the
    // mailbox. The order matters too: the category must exist before the message names it.
    QCOMPARE(requestLines(rig.graph), (QStringList{u"GET "_s + masterCategories, u"POST "_s + masterCategories,
                                                   u"GET "_s + messagePath, u"PATCH "_s + messagePath}));
    QCOMPARE(categoriesOf(*rig.graph.inboxMessage(mailbox, u"m1"_s)), QStringList{u"Quillmarsh-Work"_s});
}

void TestOffice365CategoryWriteBack::updateAnswers_data()
{
    QTest::addColumn<bool>("messageExists");
    QTest::addColumn<int>("updateStatus");
    QTest::addColumn<QString>("outcome");

    // Graph may answer an update without a body, and that has to count as success.
    QTest::addRow("204") << true << 204 << u"ok"_s;
    QTest::addRow("404")
        << true << 404
        << u"EmailFetchError 404: Could not apply the category in Office 365. Office 365 could not find it: it may have been moved or deleted. Refresh, then try again."_s;
    QTest::addRow("500")
        << true << 500
        << u"EmailFetchError 500: Could not apply the category in Office 365. Office 365 is having problems at the moment. Try again in a few minutes."_s;
    // Fails already at the read, so the text speaks of reading the categories rather than applying
    // them. The 200 in this row is never used, as no update is sent.
    QTest::addRow("message gone")
        << false << 200
        << u"EmailFetchError 404: Could not read the email's categories in Office 365. Office 365 could not find it: it may have been moved or deleted. Refresh, then try again."_s;
}

void TestOffice365CategoryWriteBack::updateAnswers()
{
    QFETCH(bool, messageExists);
    QFETCH(int, updateStatus);
    QFETCH(QString, outcome);
    MailServiceRig rig;
    if (messageExists)
        rig.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(u"m1"_s, u"2025-03-10T09:00:00Z"_s));
    FakeResponse update = answer(updateStatus);
    // A 204 has no body, so the error body that answer() builds is replaced with an empty one.
    if (updateStatus == 204)
        update = FakeResponse::text({}, 204);
    // Scripts the first PATCH only. The read before it gets the server's ordinary answer.
    rig.graph.failRequest(FakeGraphServer::messagePathPattern.toString(), 1, update, "PATCH");

    QCOMPARE(outcomeOf(rig.service.applyCategory(message(u"m1"_s), u"Work"_s, rig.office365Account(), {})), outcome);
}

// A 401 or 403 leads to one token renewal and one more attempt. The rows vary which request is
// refused, how often, and whether the renewal succeeds; "updates" counts the renewed accounts
// handed to the callback.
void TestOffice365CategoryWriteBack::refusalsRenewOnceAndRepeatEverything_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("times");
    // The account's master categories, listed with the renewed token, are
    // refused too.
    QTest::addColumn<bool>("accountRefused");
    QTest::addColumn<bool>("renewalWorks");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("updates");

    const QByteArray patch("PATCH");
    const QByteArray get("GET");
    const QString update = FakeGraphServer::messagePathPattern.toString();
    // A sign-in failure that arises at the message update is wrapped as a fetch error with status
    // -1, whereas the same failure at the listing is expected unwrapped.
    const QString wrappedRefusal = u"EmailFetchError -1: Failed to apply category: "_s
                                   + AuthenticationError::description(Code::authenticationFailed);
    const QString messageRefused = u"EmailFetchError -1: Office 365 refuses changes to this email, though it accepts "
                                   u"the account's other requests."_s;
    QTest::addRow("update refused once") << patch << update << 401 << 1 << false << true << u"ok"_s << 1;
    // A second 401 ends the write as a sign-in failure. The callback has still run once, because
    // the renewal itself succeeded.
    QTest::addRow("update refused twice") << patch << update << 401 << 2 << false << true << wrappedRefusal << 1;
    // Refused for this message alone: the account's master categories are
    // listed with the renewed token.
    QTest::addRow("update forbidden twice") << patch << update << 403 << 2 << false << true << messageRefused << 1;
    // With the account's categories refused as well, the 403 is no longer about this one message,
    // so the outcome is the general sign-in failure.
    QTest::addRow("update forbidden twice, the account's categories too")
        << patch << update << 403 << 2 << true << true << wrappedRefusal << 1;
    // The renewal fails, so there is no new account to report and no second attempt.
    QTest::addRow("update refused, renewal revoked")
        << patch << update << 401 << 1 << false << false
        << u"EmailFetchError -1: Failed to apply category: "_s
               + AuthenticationError::description(Code::refreshTokenRevoked)
        << 0;
    // A 403 on the listing is treated like a 401: the token is renewed and the whole write starts
    // over.
    QTest::addRow("listing refused once") << get << masterCategories << 403 << 1 << false << true << u"ok"_s << 1;
    QTest::addRow("listing refused twice")
        << get << masterCategories << 403 << 2 << false << true << authOutcome(Code::authenticationFailed) << 1;
    // Here the code is tokenRefreshFailed, while the same failed renewal during the update gives
    // the text of refreshTokenRevoked.
    QTest::addRow("listing refused, renewal revoked")
        << get << masterCategories << 401 << 1 << false << false << authOutcome(Code::tokenRefreshFailed) << 0;
}

void TestOffice365CategoryWriteBack::refusalsRenewOnceAndRepeatEverything()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(int, times);
    QFETCH(bool, accountRefused);
    QFETCH(bool, renewalWorks);
    QFETCH(QString, outcome);
    QFETCH(int, updates);
    MailServiceRig rig;
    rig.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(u"m1"_s, u"2025-03-10T09:00:00Z"_s));
    // Request numbers start at 1. With times at 2, both the first attempt and its repeat are
    // refused; with 1, the repeat gets through.
    for (int i = 1; i <= times; ++i)
        rig.graph.failRequest(path, i, answer(status), method);
    // Number 2, not 1: the lookup before the first update must succeed, or the run would never
    // reach the refused PATCH.
    if (accountRefused)
        rig.graph.failRequest(masterCategories, 2, answer(status));
    // In OAuth, invalid_grant is the answer for a refresh token that is expired or revoked.
    if (!renewalWorks)
        rig.identity.setRefreshAnswer(FakeResponse::json(R"({"error":"invalid_grant"})", 400));
    QList<EmailAccount> renewed;

    QCOMPARE(outcomeOf(rig.service.applyCategory(message(u"m1"_s), u"Work"_s, rig.office365Account(),
                                                 [&](const EmailAccount& account) { renewed.append(account); })),
             outcome);

    QCOMPARE(renewed.size(), updates);
    // Exactly one renewal in all rows, even after a second refusal. Without this bound, an account
    // that keeps being refused would go on renewing.
    QCOMPARE(rig.identity.tokenRequests(EmailProvider::office365).size(), 1);
    // Without a renewed token there is no second attempt, and renewed.first() below would be read
    // from an empty list.
    if (updates == 0)
        return;
    QCOMPARE(renewed.first().accessToken, u"access-2"_s);
    // The second attempt repeats the lookup and the update with the new token.
    const auto sent = rig.graph.http().requests();
    QCOMPARE(sent.last().header("authorization"), "Bearer access-2");
    // Only a successful run must end with the update; after a refusal the last request may be
    // another, such as a listing.
    if (outcome == u"ok")
        QCOMPARE(sent.last().method, "PATCH");
}

// The missing token has to be noticed before the first request, so even the category listing is
// not sent.
void TestOffice365CategoryWriteBack::withoutAccessTokenNothingIsSent()
{
    MailServiceRig rig;
    EmailAccount account = rig.office365Account();
    account.accessToken.reset();

    QCOMPARE(outcomeOf(rig.service.applyCategory(message(u"m1"_s), u"Work"_s, account, {})),
             authOutcome(Code::noAccessToken));
    QVERIFY(rig.graph.http().requests().isEmpty());
}

// Follows one cached listing through several writes on the same service. The counts build on one
// another, so the order of the steps must be kept.
void TestOffice365CategoryWriteBack::categoriesListedOnceServeTheRunAndAreListedAgainForANameTheyLack()
{
    MailServiceRig rig;
    for (const QString& id : {u"m1"_s, u"m2"_s, u"m3"_s})
        rig.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(id, u"2025-03-10T09:00:00Z"_s));
    // Finance goes along with each write, so the first run creates two categories, Work and
    // Finance, and the later POST counts start from 2.
    const auto write = [&](const QString& id, const QString& category) {
        return outcomeOf(
            rig.service.applyCategory(message(id, {SecondaryLabel::finance}), category, rig.office365Account(), {}));
    };
    const auto listings = [&] { return rig.graph.http().requests("GET", masterCategories).size(); };

    QCOMPARE(write(u"m1"_s, u"Work"_s), u"ok"_s);
    QCOMPARE(write(u"m2"_s, u"Work"_s), u"ok"_s);
    QCOMPARE(listings(), 1);
    // Made elsewhere meanwhile: found by a fresh listing, not created twice.
    QList<QJsonObject> current = rig.graph.masterCategories(u"me"_s);
    // Added to the current list rather than set alone, because setMasterCategories replaces the
    // whole list and Work and Finance must remain.
    current.append(FakeGraphServer::masterCategory(u"cat-9"_s, u"Quillmarsh-Home"_s, u"preset9"_s));
    rig.graph.setMasterCategories(u"me"_s, current);
    QCOMPARE(write(u"m3"_s, u"Home"_s), u"ok"_s);
    QCOMPARE(listings(), 2);
    // Still the two from the first write: Home was found by the second listing.
    QCOMPARE(rig.graph.http().requests("POST", masterCategories).size(), 2);
    QCOMPARE(categoriesOf(*rig.graph.inboxMessage(u"me"_s, u"m3"_s)),
             (QStringList{u"Quillmarsh-Home"_s, u"QM-Finance"_s}));

    // The second listing still holds Work, so going back to an earlier name costs no further
    // listing.
    QCOMPARE(write(u"m1"_s, u"Work"_s), u"ok"_s);
    QCOMPARE(listings(), 2);

    // The listing of a permission check stands for the names too: the
    // category deleted in Outlook since is made again by the next write.
    current = rig.graph.masterCategories(u"me"_s);
    current.removeIf(
        [](const QJsonObject& category) { return category.value(u"displayName") == u"Quillmarsh-Work"_s; });
    rig.graph.setMasterCategories(u"me"_s, current);
    // Run for its listing alone, the third. It replaces the remembered names with a list that
    // lacks Work.
    waitForTask(rig.service.validateOffice365Permissions(AccountSession(rig.tokens, rig.office365Account())));
    QCOMPARE(listings(), 3);
    QCOMPARE(write(u"m2"_s, u"Work"_s), u"ok"_s);
    // Work is missing from the remembered list, so the write lists a fourth time, still does not
    // find it, and creates it as the third POST.
    QCOMPARE(listings(), 4);
    QCOMPARE(rig.graph.http().requests("POST", masterCategories).size(), 3);
}

// The expected requests concern the message alone; category listings are taken out before the
// comparison.
void TestOffice365CategoryWriteBack::writesOnConditionOfTheVersionItsNamesCameWith_data()
{
    QTest::addColumn<bool>("namesKnown");
    QTest::addColumn<bool>("changedAfterListing");
    QTest::addColumn<bool>("changedBeforeUpdate");
    QTest::addColumn<QStringList>("requests");

    const QString message = u"/v1.0/me/messages/m1"_s;
    const QString read = u"GET "_s + message;
    const QString update = u"PATCH "_s + message;
    QTest::addRow("names of the message as it is") << true << false << false << QStringList{update};
    // The first update names an outdated version and is refused. The message is then read, and the
    // second update uses the names and version from that read.
    QTest::addRow("names older than the message") << true << true << false << QStringList{update, read, update};
    QTest::addRow("no names: read first") << false << false << false << QStringList{read, update};
    // Reading first is no guarantee: the change falls between read and update, so the pair is
    // repeated.
    QTest::addRow("changed between the read and the update")
        << false << false << true << QStringList{read, update, read, update};
}

// The user's own categories set in another client after the program read
// the message's names are never written over: the update is made on
// condition of the version the names came with, and a message changed since
// is read again. Where nothing changed, the write is one request.
void TestOffice365CategoryWriteBack::writesOnConditionOfTheVersionItsNamesCameWith()
{
    QFETCH(bool, namesKnown);
    QFETCH(bool, changedAfterListing);
    QFETCH(bool, changedBeforeUpdate);
    QFETCH(QStringList, requests);
    MailServiceRig rig;
    QJsonObject stored = FakeGraphServer::message(u"m1"_s, u"2025-03-10T09:00:00Z"_s);
    stored.insert(u"categories"_s, QJsonArray{u"Red category"_s, u"Quillmarsh-Old"_s});
    rig.graph.addInboxMessage(u"me"_s, stored);
    // Work exists already, so no creation gets mixed into the requests compared below.
    rig.graph.setMasterCategories(u"me"_s, {FakeGraphServer::masterCategory(u"cat-1"_s, u"Quillmarsh-Work"_s)});
    Email email = message(u"m1"_s);
    if (namesKnown) {
        // Names and version are taken from the same snapshot. A version from a later state would
        // let the update through and lose names added in between.
        const QJsonObject listed = *rig.graph.inboxMessage(u"me"_s, u"m1"_s);
        email.labels = categoriesOf(listed);
        email.labelsVersion = FakeGraphServer::etagOf(listed);
    }
    const QStringList changed{u"Red category"_s, u"Quillmarsh-Old"_s, u"Blue category"_s};
    // Changes the stored message after the snapshot, so the version held in email no longer
    // matches.
    if (changedAfterListing)
        QVERIFY(rig.graph.setMessageCategories(u"me"_s, u"m1"_s, changed));
    FakeGraphServer& graph = rig.graph;
    if (changedBeforeUpdate) {
        // Runs when the PATCH arrives, that is after the names were read, so the version this
        // update names is already out of date.
        rig.graph.script().whenRequested("PATCH", FakeGraphServer::messagePathPattern.toString(), [&graph, changed] {
            (void)graph.setMessageCategories(u"me"_s, u"m1"_s, changed);
        });
    }
    // From here on, only what the write itself sends is counted.
    rig.graph.http().clearRequests();

    QCOMPARE(outcomeOf(rig.service.applyCategory(email, u"Work"_s, rig.office365Account(), {})), u"ok"_s);

    QStringList sent = requestLines(rig.graph);
    sent.removeAll(u"GET "_s + masterCategories);
    QCOMPARE(sent, requests);
    // Blue category must appear wherever it was added in between, which proves that the names were
    // taken from the newer message. Quillmarsh-Old goes in either case, being a program name.
    const QStringList expected = changedAfterListing || changedBeforeUpdate
                                     ? QStringList{u"Quillmarsh-Work"_s, u"Red category"_s, u"Blue category"_s}
                                     : QStringList{u"Quillmarsh-Work"_s, u"Red category"_s};
    QCOMPARE(categoriesOf(*rig.graph.inboxMessage(u"me"_s, u"m1"_s)), expected);
    // Each update names the version its names were read at, and asks for no
    // answer body.
    for (const RecordedRequest& patch : rig.graph.http().requests("PATCH", u"/v1.0/me/messages/m1"_s)) {
        // W/ marks a weak entity tag. Checking each PATCH shows that the repeated update is
        // conditional too, not forced through after the first conflict.
        QVERIFY(patch.header("if-match").startsWith("W/\""));
        QVERIFY(patch.header("prefer").contains("return=minimal"));
    }
}

// Bounds the repetition: after the first attempt, at most maxConflicts more follow, and then the
// 412 is passed on as the outcome.
void TestOffice365CategoryWriteBack::aMessageThatKeepsChangingFailsTheWrite()
{
    MailServiceRig rig;
    rig.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(u"m1"_s, u"2025-03-10T09:00:00Z"_s));
    const FakeResponse conflict = FakeGraphServer::error(412, u"ErrorIrresolvableConflict"_s, u"Changed."_s);
    // Refuses the first attempt and all permitted repeats, but no more. One attempt too many would
    // no longer be refused by this script, and the counts below would differ.
    rig.graph.failRequest(FakeGraphServer::messagePathPattern.toString(), 1, conflict, "PATCH",
                          1 + Office365CategoryWriteBack::maxConflicts);

    QCOMPARE(
        outcomeOf(rig.service.applyCategory(message(u"m1"_s), u"Work"_s, rig.office365Account(), {})),
        u"EmailFetchError 412: Could not apply the category in Office 365. Office 365 refused the request. Try again later; if it keeps happening, export the logs in Settings → Diagnostics and report the problem."_s);
    QCOMPARE(rig.graph.http().requests("PATCH", u"/v1.0/me/messages/m1"_s).size(),
             1 + Office365CategoryWriteBack::maxConflicts);
    // As many reads as updates: the email starts without a version, so the first attempt reads
    // too, and each conflict brings a fresh read before the next update.
    QCOMPARE(rig.graph.http().requests("GET", u"/v1.0/me/messages/m1"_s).size(),
             1 + Office365CategoryWriteBack::maxConflicts);
}

QM_TEST_MAIN(TestOffice365CategoryWriteBack)

} // namespace tst_office365categorywriteback
#include "tst_office365categorywriteback.moc"
