/*
 * Checks how a category and its secondary labels are written onto a Gmail message, using fake
 * Gmail and identity servers. The path under test lists the account's labels, creates the ones it
 * lacks, then sends one modify that adds the wanted labels and takes off earlier ones; fallbacks
 * and token renewal branch off from there. Failures are scripted by request count, so they are set
 * up before the call and depend on the order of requests. Afterwards the tests read the outcome,
 * the recorded requests and the labels left on the message.
 */
#include "TaskOutcome.h"
#include "TestMain.h"

#include "fakes/MailServiceRig.h"
#include "helpers/TestHelpers.h"
#include "log/LogCapture.h"

#include "services/auth/AuthenticationError.h"

#include <QJsonArray>

namespace tst_gmaillabelwriteback {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

using Code = AuthenticationError::Code;

// GET on this path lists the labels and POST creates one, so scripted failures and request counts
// have to name the method too.
const QString labels = u"/gmail/v1/users/me/labels"_s;
// Holds the id g1, so it matches requests for the message made by `storeMessage` and no other.
const QString modify = u"/gmail/v1/users/me/messages/g1/modify"_s;

// The local side of the same message: its id must equal the one `storeMessage` puts on the server,
// or the modify would address a message the fake does not have.
Email message(const QList<SecondaryLabel>& secondaryLabels = {})
{
    Email email;
    email.id = u"g1"_s;
    email.subject = u"Receipt"_s;
    email.secondaryLabels = secondaryLabels;
    return email;
}

// The rig with message "g1" in the inbox, carrying `labelIds` beside INBOX and UNREAD.
void storeMessage(MailServiceRig& rig, const QStringList& labelIds = {})
{
    rig.gmail.addMessage(FakeGmailServer::message(u"g1"_s, 1'741'600'000'000, labelIds, u"Receipt"_s));
}

// The fixed text never shows up in the expected outcomes, which are worded from the status and the
// failed step instead.
FakeResponse answer(int status)
{
    return FakeGmailServer::error(status, u"Scripted answer."_s, u"FAILED"_s);
}

} // namespace

class TestGmailLabelWriteBack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesTheCategoryAndItsLabelsInOneModify();
    void recategorisingReplacesTheEarlierCategoryLabel();
    void recategorisingReplacesTheEarlierSecondaryLabels_data();
    void recategorisingReplacesTheEarlierSecondaryLabels();
    void failedSecondaryLabelIsLoggedAndTheRestWritten_data();
    void failedSecondaryLabelIsLoggedAndTheRestWritten();
    void failedCategoryLabelEndsTheCall();
    void lookupAndCreation_data();
    void lookupAndCreation();
    void refusalsRenewOncePerRequest_data();
    void refusalsRenewOncePerRequest();
    void labelsShareOneRenewal();
    void messageIdTravelsAsOnePathSegment();
    void labelsListedOnceServeTheRunUntilAKeptLabelIsGone();
};

void TestGmailLabelWriteBack::writesTheCategoryAndItsLabelsInOneModify()
{
    MailServiceRig rig;
    storeMessage(rig);
    rig.gmail.addLabel(u"INBOX"_s, u"INBOX"_s, u"system"_s);
    // Only the Finance label exists beforehand, so Work and Food have to be created and Finance
    // has to be found.
    rig.gmail.addLabel(u"Label_9"_s, u"QM-Finance"_s);

    // True means every label reached the mailbox. The empty last argument leaves out the callback
    // for renewed accounts.
    QCOMPARE(waitForTask(rig.service.applyCategory(message({SecondaryLabel::finance, SecondaryLabel::food}), u"Work"_s,
                                                   rig.gmailAccount(), {})),
             true);

    const QString list = u"GET "_s + labels;
    const QString create = u"POST "_s + labels;
    const QString add = u"POST "_s + modify;
    // One listing serves every name; the one it lacks is listed afresh before it is created.
    QCOMPARE(requestLines(rig.gmail), (QStringList{list, create, list, create, add}));
    // The category comes first, then the secondary labels in the message's order. The account
    // starts with two labels, so the fake names the created ones Label_3 and Label_4. Comparing
    // the whole object also proves that no removeLabelIds member is sent when nothing has to go.
    QCOMPARE(bodyOf(rig.gmail.http().requests("POST", modify).constFirst()),
             (QJsonObject{{u"addLabelIds"_s, QJsonArray{u"Label_3"_s, u"Label_9"_s, u"Label_4"_s}}}));
    const auto creations = rig.gmail.http().requests("POST", labels);
    // A category label gets the prefix "Quillmarsh-" and a secondary label "QM-"; telling earlier
    // labels from the user's own later depends on these names.
    QCOMPARE(bodyOf(creations.first()), (QJsonObject{{u"name"_s, u"Quillmarsh-Work"_s},
                                                     {u"labelListVisibility"_s, u"labelShow"_s},
                                                     {u"messageListVisibility"_s, u"show"_s}}));
    // The secondary label's display name is used, so an ampersand and blanks have to survive in
    // the JSON.
    QCOMPARE(bodyOf(creations.last()).value(u"name"), u"QM-Food & Dining"_s);
    for (const RecordedRequest& request : rig.gmail.http().requests("POST", modify)) {
        QCOMPARE(request.header("content-type"), "application/json");
        QCOMPARE(request.header("authorization"), "Bearer access-1");
    }
    QCOMPARE(*rig.gmail.messageLabelIds(u"g1"_s),
             (QStringList{u"INBOX"_s, u"UNREAD"_s, u"Label_3"_s, u"Label_9"_s, u"Label_4"_s}));
}

void TestGmailLabelWriteBack::recategorisingReplacesTheEarlierCategoryLabel()
{
    MailServiceRig rig;
    rig.gmail.addLabel(u"Label_1"_s, u"Quillmarsh-Old"_s);
    rig.gmail.addLabel(u"Label_2"_s, u"QM-Receipts"_s);
    // A label of the user's own: it is on the message and must be neither added nor removed.
    rig.gmail.addLabel(u"Label_3"_s, u"Personal"_s);
    rig.gmail.addLabel(u"Label_4"_s, u"Quillmarsh-Work"_s);
    storeMessage(rig, {u"Label_1"_s, u"Label_2"_s, u"Label_3"_s});

    QCOMPARE(
        outcomeOf(rig.service.applyCategory(message({SecondaryLabel::receipts}), u"Work"_s, rig.gmailAccount(), {})),
        u"ok"_s);

    // The kept secondary label is added again, never removed.
    const auto modifies = rig.gmail.http().requests("POST", modify);
    // Adding and removing travel in one request, so the message is never seen with both categories
    // or with none.
    QCOMPARE(modifies.size(), 1);
    QCOMPARE(bodyOf(modifies.first()), (QJsonObject{{u"addLabelIds"_s, QJsonArray{u"Label_4"_s, u"Label_2"_s}},
                                                    {u"removeLabelIds"_s, QJsonArray{u"Label_1"_s}}}));
    // Label_1 is gone, the labels that stayed keep their places and the new category Label_4 comes
    // last.
    QCOMPARE(*rig.gmail.messageLabelIds(u"g1"_s),
             (QStringList{u"INBOX"_s, u"UNREAD"_s, u"Label_2"_s, u"Label_3"_s, u"Label_4"_s}));
}

void TestGmailLabelWriteBack::recategorisingReplacesTheEarlierSecondaryLabels_data()
{
    QTest::addColumn<QList<SecondaryLabel>>("labels");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("carried");

    // Label_1 Quillmarsh-Old, Label_2 QM-Finance, Label_3 QM-Travel, Label_4
    // Personal and Label_5 QM-Notes (a user's own label that merely shares
    // the prefix) are on the message; Label_6 is Quillmarsh-Work.
    QTest::addRow("new labels") << QList<SecondaryLabel>{SecondaryLabel::travel, SecondaryLabel::food}
                                << QStringList{u"Label_1"_s, u"Label_2"_s}
                                << QStringList{u"Label_3"_s, u"Label_4"_s, u"Label_5"_s, u"Label_6"_s, u"Label_7"_s};
    // An empty list still clears the earlier secondary labels. QM-Notes survives because its full
    // name is not that of a known secondary label, though the prefix fits.
    QTest::addRow("no labels any more") << QList<SecondaryLabel>{}
                                        << QStringList{u"Label_1"_s, u"Label_2"_s, u"Label_3"_s}
                                        << QStringList{u"Label_4"_s, u"Label_5"_s, u"Label_6"_s};
}

void TestGmailLabelWriteBack::recategorisingReplacesTheEarlierSecondaryLabels()
{
    // Hides the file-level path `labels` within this slot.
    QFETCH(QList<SecondaryLabel>, labels);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, carried);
    MailServiceRig rig;
    rig.gmail.addLabel(u"Label_1"_s, u"Quillmarsh-Old"_s);
    rig.gmail.addLabel(u"Label_2"_s, u"QM-Finance"_s);
    rig.gmail.addLabel(u"Label_3"_s, u"QM-Travel"_s);
    rig.gmail.addLabel(u"Label_4"_s, u"Personal"_s);
    rig.gmail.addLabel(u"Label_5"_s, u"QM-Notes"_s);
    rig.gmail.addLabel(u"Label_6"_s, u"Quillmarsh-Work"_s);
    // Label_6 is known to the account but not yet on the message, so the write only has to find
    // it.
    storeMessage(rig, {u"Label_1"_s, u"Label_2"_s, u"Label_3"_s, u"Label_4"_s, u"Label_5"_s});

    QCOMPARE(outcomeOf(rig.service.applyCategory(message(labels), u"Work"_s, rig.gmailAccount(), {})), u"ok"_s);

    const auto modifies = rig.gmail.http().requests("POST", modify);
    // removeLabelIds is compared in order: the old category first, then the secondary labels.
    QCOMPARE(bodyOf(modifies.first()).value(u"removeLabelIds").toVariant().toStringList(), removed);
    // The two system labels are the same in every row and are taken out. Sorting makes the
    // comparison independent of the order of adding, and works on plain text because the ids have
    // one digit each.
    QStringList onMessage = *rig.gmail.messageLabelIds(u"g1"_s);
    onMessage.removeAll(u"INBOX"_s);
    onMessage.removeAll(u"UNREAD"_s);
    onMessage.sort();
    QCOMPARE(onMessage, carried);
}

// The names the message carries now, in the order of the account's labels.
QStringList labelNamesOn(FakeGmailServer& gmail, const QString& messageId)
{
    // The message must exist in the fake, since its label ids are dereferenced without a check.
    QStringList names;
    for (const QJsonObject& label : gmail.labels()) {
        if (gmail.messageLabelIds(messageId)->contains(label.value(u"id").toString()))
            names.append(label.value(u"name").toString());
    }
    return names;
}

void TestGmailLabelWriteBack::failedSecondaryLabelIsLoggedAndTheRestWritten_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QList<int>>("occurrences");
    QTest::addColumn<int>("modifies");
    QTest::addColumn<QString>("error");

    // The category, then Finance, then Travel are created: Travel's creation
    // fails, and the modify carries the others.
    QTest::addRow("creation fails")
        << labels << QByteArray("POST") << QList<int>{3} << 1
        << u"Could not create the Gmail label. Gmail is having problems at the moment. Try again in a few minutes."_s;
    // Gmail refuses the joint modify; then come the category alone (adding
    // only its own label), Finance, Travel (refused too) and Food.
    QTest::addRow("joint modify refused")
        << FakeGmailServer::modifyPathPattern.toString() << QByteArray("POST") << QList<int>{1, 4} << 5
        << u"Could not apply the label in Gmail. Gmail is having problems at the moment. Try again in a few minutes."_s;
}

void TestGmailLabelWriteBack::failedSecondaryLabelIsLoggedAndTheRestWritten()
{
    QFETCH(QString, failing);
    QFETCH(QByteArray, method);
    QFETCH(QList<int>, occurrences);
    QFETCH(int, modifies);
    QFETCH(QString, error);
    MailServiceRig rig;
    storeMessage(rig);
    // The joint modify gets a 400, which leads to the single writes; a 404 there ends the call, as
    // the next test shows. Travel's refusal is a 500 in both rows, which is why both logged errors
    // speak of Gmail having problems.
    for (const int occurrence : occurrences)
        rig.gmail.failRequest(failing, occurrence, answer(occurrence == 1 ? 400 : 500), method);
    // Has to exist before the call so that it catches what the call logs.
    const LogCapture log;

    // Completes, and says the mailbox lacks a label.
    QCOMPARE(waitForTask(rig.service.applyCategory(
                 message({SecondaryLabel::finance, SecondaryLabel::travel, SecondaryLabel::food}), u"Work"_s,
                 rig.gmailAccount(), {})),
             false);

    const auto sent = rig.gmail.http().requests("POST", modify);
    QCOMPARE(sent.size(), modifies);
    // Only the row with single writes has a second modify. It must carry the category alone, so
    // that a bad secondary label cannot hold the category back.
    if (modifies > 1)
        QCOMPARE(bodyOf(sent.at(1)), (QJsonObject{{u"addLabelIds"_s, QJsonArray{u"Label_1"_s}}}));
    // Both rows end with the same three names. In the second row the Travel label exists in the
    // account but is not on the message.
    QCOMPARE(labelNamesOn(rig.gmail, u"g1"_s),
             (QStringList{u"Quillmarsh-Work"_s, u"QM-Finance"_s, u"QM-Food & Dining"_s}));
    // Exactly one line, for Travel only; the joint refusal adds none with this beginning. The
    // message id is masked in it.
    QCOMPARE(log.messagesStartingWith(u"Failed to apply secondary label"_s),
             QStringList{u"Failed to apply secondary label 'Travel' to email '<private>': "_s + error
                         + u". Continuing anyway."_s});
}

void TestGmailLabelWriteBack::failedCategoryLabelEndsTheCall()
{
    MailServiceRig rig;
    storeMessage(rig);
    // A message Gmail no longer has: nothing is written one by one.
    rig.gmail.failRequest(FakeGmailServer::modifyPathPattern.toString(), 1, answer(404), "POST");

    QCOMPARE(
        outcomeOf(rig.service.applyCategory(message({SecondaryLabel::finance}), u"Work"_s, rig.gmailAccount(), {})),
        u"EmailFetchError 404: Could not apply the label in Gmail. Gmail could not find it: it may have been moved or deleted. Refresh, then try again."_s);
    // With a 400 the same refusal would be followed by single writes; a missing message would
    // refuse each of those as well.
    QCOMPARE(rig.gmail.http().requests("POST", modify).size(), 1);
}

void TestGmailLabelWriteBack::lookupAndCreation_data()
{
    QTest::addColumn<QStringList>("existing");
    // The first listing misses what the account holds, as when another
    // write-back creates the label in between.
    QTest::addColumn<bool>("firstListingStale");
    // Zero scripts nothing and leaves the creation to the fake's own rules.
    QTest::addColumn<int>("creationStatus");
    QTest::addColumn<QString>("outcome");
    // Empty when the call fails before a label is known, in which case no modify may be sent.
    QTest::addColumn<QString>("labelAdded");

    // Two labels share the name, and the first in the listing, Label_1, is used.
    QTest::addRow("first of two with the name")
        << QStringList{u"Quillmarsh-Work"_s, u"Quillmarsh-Work"_s} << false << 0 << u"ok"_s << u"Label_1"_s;
    // The empty first listing sends the lookup on to a second one, which finds Label_1.
    QTest::addRow("created meanwhile") << QStringList{u"Quillmarsh-Work"_s} << true << 0 << u"ok"_s << u"Label_1"_s;
    // The lookup compares names in exact case and finds nothing, but the fake refuses a twin that
    // differs only in case with a 409. The call then fails and does not fall back on the twin.
    QTest::addRow("twin in other letter case")
        << QStringList{u"quillmarsh-work"_s} << false << 0
        << u"EmailFetchError 409: Could not create the Gmail label. Gmail refused the request. Try again later; if it keeps happening, export the logs in Settings → Diagnostics and report the problem."_s
        << QString();
    // A creation may answer 201 as well as 200, and the new label's id is taken from that answer.
    QTest::addRow("created with 201") << QStringList{} << false << 201 << u"ok"_s << u"Label_7"_s;
    QTest::addRow("creation refused")
        << QStringList{} << false << 400
        << u"EmailFetchError 400: Could not create the Gmail label. Gmail refused the request. Try again later; if it keeps happening, export the logs in Settings → Diagnostics and report the problem."_s
        << QString();
}

void TestGmailLabelWriteBack::lookupAndCreation()
{
    QFETCH(QStringList, existing);
    QFETCH(bool, firstListingStale);
    QFETCH(int, creationStatus);
    QFETCH(QString, outcome);
    QFETCH(QString, labelAdded);
    MailServiceRig rig;
    storeMessage(rig);
    // Ids count from 1, so the first existing name is Label_1, the id the rows expect.
    for (qsizetype i = 0; i < existing.size(); ++i)
        rig.gmail.addLabel(u"Label_%1"_s.arg(i + 1), existing.at(i));
    // Only the first listing is overridden; the second one shows the labels added above.
    if (firstListingStale)
        rig.gmail.failRequest(labels, 1, FakeResponse::json(R"({"labels":[]})"));
    if (creationStatus != 0) {
        const QByteArray created = R"({"id":"Label_7","name":"Quillmarsh-Work","type":"user"})";
        // Limited to POST because the listing uses the same path and must still work.
        rig.gmail.failRequest(
            labels, 1, creationStatus < 300 ? FakeResponse::json(created, creationStatus) : answer(creationStatus),
            "POST");
    }

    QCOMPARE(outcomeOf(rig.service.applyCategory(message(), u"Work"_s, rig.gmailAccount(), {})), outcome);

    const auto modifies = rig.gmail.http().requests("POST", modify);
    // A category label that cannot be found or created ends the call before the message is
    // touched.
    QCOMPARE(modifies.size(), labelAdded.isEmpty() ? 0 : 1);
    if (!labelAdded.isEmpty())
        QCOMPARE(bodyOf(modifies.first()).value(u"addLabelIds"), QJsonArray{labelAdded});
}

void TestGmailLabelWriteBack::refusalsRenewOncePerRequest_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    // How many requests to the path are refused in a row: one is cured by the renewal, two are
    // not.
    QTest::addColumn<int>("times");
    // The account's labels, listed with the renewed token, are refused too.
    QTest::addColumn<bool>("accountRefused");
    QTest::addColumn<bool>("renewalWorks");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("labelListings");

    const QByteArray post("POST");
    // The failure carries -1 and its own wording, not the 403 Gmail gave.
    const QString messageRefused =
        u"EmailFetchError -1: Gmail refuses changes to this email, though it accepts the account's other requests."_s;
    // The lookup repeated after a refused modify is served by the write's one listing.
    QTest::addRow("modify refused once") << post << modify << 401 << 1 << false << true << u"ok"_s << 1;
    // A second 401 with a new token is put down to the sign-in at once, without asking for the
    // labels again.
    QTest::addRow("modify refused twice")
        << post << modify << 401 << 2 << false << true << authOutcome(Code::authenticationFailed) << 1;
    // Refused for this message alone: the account's labels are listed with
    // the renewed token.
    QTest::addRow("modify forbidden twice") << post << modify << 403 << 2 << false << true << messageRefused << 2;
    // The first listing finds the label and the second tests the account after the two refusals.
    // As that one is refused too, the fault lies with the account and not with the message.
    QTest::addRow("modify forbidden twice, the account's labels too")
        << post << modify << 403 << 2 << true << true << authOutcome(Code::authenticationFailed) << 2;
    // The refused listing and its repeat make two.
    QTest::addRow("listing refused once") << QByteArray("GET") << labels << 401 << 1 << false << true << u"ok"_s << 2;
    QTest::addRow("listing refused twice")
        << QByteArray("GET") << labels << 401 << 2 << false << true << authOutcome(Code::authenticationFailed) << 2;
    // Only the creation is repeated with the new token; the listing before it is not.
    QTest::addRow("creation refused once") << post << labels << 401 << 1 << false << true << u"ok"_s << 1;
    // The renewal itself fails, so the modify is not sent again and the callback is never called.
    QTest::addRow("renewal revoked") << post << modify << 401 << 1 << false << false
                                     << authOutcome(Code::refreshTokenRevoked) << 1;
}

void TestGmailLabelWriteBack::refusalsRenewOncePerRequest()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(int, times);
    QFETCH(bool, accountRefused);
    QFETCH(bool, renewalWorks);
    QFETCH(QString, outcome);
    QFETCH(int, labelListings);
    MailServiceRig rig;
    storeMessage(rig);
    // Request numbers start at 1, so this refuses the first `times` requests and lets later ones
    // through.
    for (int i = 1; i <= times; ++i)
        rig.gmail.failRequest(path, i, answer(status), method);
    // Listing number 1 is the label lookup and must succeed, so the refusal is set on number 2.
    if (accountRefused)
        rig.gmail.failRequest(labels, 2, answer(status));
    if (!renewalWorks)
        rig.identity.setRefreshAnswer(FakeResponse::json(R"({"error":"invalid_grant"})", 400));
    QList<EmailAccount> renewed;

    QCOMPARE(outcomeOf(rig.service.applyCategory(message(), u"Work"_s, rig.gmailAccount(),
                                                 [&](const EmailAccount& account) { renewed.append(account); })),
             outcome);

    // One token request in every row, even after two refusals: a second renewal would spend the
    // refresh token for nothing.
    QCOMPARE(rig.identity.tokenRequests(EmailProvider::gmail).size(), 1);
    QCOMPARE(renewed.size(), renewalWorks ? 1 : 0);
    QCOMPARE(rig.gmail.http().requests("GET", labels).size(), labelListings);
    // After a failed renewal there is no new token to look for.
    if (renewalWorks)
        QCOMPARE(rig.gmail.http().requests().last().header("authorization"), "Bearer access-2");
}

void TestGmailLabelWriteBack::labelsShareOneRenewal()
{
    MailServiceRig rig;
    storeMessage(rig);
    // Only a renewed token is accepted; the category's renewal serves every
    // label after it, so the refresh token is spent once.
    rig.gmail.setAcceptedToken(u"access-2"_s);
    QList<EmailAccount> renewed;

    QCOMPARE(outcomeOf(rig.service.applyCategory(message({SecondaryLabel::finance, SecondaryLabel::travel}), u"Work"_s,
                                                 rig.gmailAccount(),
                                                 [&](const EmailAccount& account) { renewed.append(account); })),
             u"ok"_s);

    QCOMPARE(renewed.size(), 1);
    QCOMPARE(rig.identity.tokenRequests(EmailProvider::gmail).size(), 1);
    // INBOX and UNREAD, the category, Finance and Travel.
    QCOMPARE(rig.gmail.messageLabelIds(u"g1"_s)->size(), 5);
}

void TestGmailLabelWriteBack::messageIdTravelsAsOnePathSegment()
{
    MailServiceRig rig;
    rig.gmail.addMessage(FakeGmailServer::message(u"g/1+x"_s, 1'741'600'000'000));
    Email email = message();
    email.id = u"g/1+x"_s;

    QCOMPARE(outcomeOf(rig.service.applyCategory(email, u"Work"_s, rig.gmailAccount(), {})), u"ok"_s);

    // The slash becomes %2F and the plus %2B; a bare slash would add a path segment and address
    // something else.
    QCOMPARE(rig.gmail.http().requests().last().target, "/gmail/v1/users/me/messages/g%2F1%2Bx/modify");
    // INBOX, UNREAD and the new category: the encoded path led back to the same message.
    QCOMPARE(rig.gmail.messageLabelIds(u"g/1+x"_s)->size(), 3);
}

void TestGmailLabelWriteBack::labelsListedOnceServeTheRunUntilAKeptLabelIsGone()
{
    MailServiceRig rig;
    storeMessage(rig);
    rig.gmail.addLabel(u"INBOX"_s, u"INBOX"_s, u"system"_s);
    rig.gmail.addLabel(u"Label_1"_s, u"Quillmarsh-Work"_s);
    // Each call is a complete write-back with a fresh account value, so whatever saves the second
    // listing is kept by the service in the rig.
    const auto write = [&] {
        return waitForTask(rig.service.applyCategory(message(), u"Work"_s, rig.gmailAccount(), {}));
    };

    QVERIFY(write());
    QVERIFY(write());
    // The user deletes the label elsewhere: the modify naming it is refused,
    // the labels listed again and the label made anew.
    rig.gmail.removeLabel(u"Label_1"_s);
    QVERIFY(write());

    const QString list = u"GET "_s + labels;
    const QString create = u"POST "_s + labels;
    const QString add = u"POST "_s + modify;
    // The first write lists and adds, the second only adds. The third adds with the stale id, is
    // refused, then lists, creates and adds again.
    QCOMPARE(requestLines(rig.gmail), (QStringList{list, add, add, add, list, create, add}));
    // The new label has the old name but a new id, Label_2, and the message carries that one.
    QCOMPARE(*rig.gmail.messageLabelIds(u"g1"_s), (QStringList{u"INBOX"_s, u"UNREAD"_s, u"Label_2"_s}));
}

QM_TEST_MAIN(TestGmailLabelWriteBack)

} // namespace tst_gmaillabelwriteback
#include "tst_gmaillabelwriteback.moc"
