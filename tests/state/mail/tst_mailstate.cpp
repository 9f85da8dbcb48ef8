/*
 * Checks the mail state against a real store, sealed cache files and a settings document, each
 * kept in folders of the test's own. A Rig joins these parts; a test fills the store or the
 * caches, runs a reload or a cache change, waits for the task and then compares the list, the
 * signals, the log or the bytes on disk. Messages are compared through short text labels, which
 * the helpers at the top build and read. Restarts are played by building a second state over the
 * same folder, so a pending save has to be flushed before the files are looked at. A second group
 * of checks drives the preferences' learned examples through the same settings document, locked
 * and unlocked.
 */
#include "ManualClock.h"
#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"
#include "security/FakeOwnerAuthenticator.h"
#include "store/StoreFixture.h"

#include "platform/HttpClient.h"
#include "platform/MemoryKeychain.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/security/KeychainService.h"
#include "services/store/MailCacheFiles.h"
#include "state/mail/LoadingMessages.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace tst_mailstate {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The labels below shorten these two accounts to A and B. Both are connected in every Rig, unless
// a test sets other accounts.
const QUuid accountA = QUuid::fromString(u"aaaaaaaa-1111-4111-8111-111111111111"_s);
const QUuid accountB = QUuid::fromString(u"bbbbbbbb-2222-4222-8222-222222222222"_s);
// An account that was removed: its mail is still stored.
const QUuid removedAccount = QUuid::fromString(u"dddddddd-4444-4444-8444-444444444444"_s);

// Sets only the id and the address; every other field keeps its default.
EmailAccount account(const QUuid& id, const QString& address)
{
    EmailAccount account;
    account.id = id;
    account.email = address;
    return account;
}

// Built from the two ids above, so it has to stay below them: globals of one file are initialised
// in the order they are written.
const QList<EmailAccount> connectedAccounts{account(accountA, u"a@example.com"_s),
                                            account(accountB, u"b@example.com"_s)};

// The addresses carry no display name, so a match on them can rest on the address alone.
QList<EmailAddress> addresses(const QStringList& list)
{
    QList<EmailAddress> result;
    for (const QString& address : list)
        result.append({std::nullopt, address});
    return result;
}

// A stored message of `owner`, received `hoursAgo` before the fixture's start.
Email stored(const QString& id, const QUuid& owner, int hoursAgo, std::optional<QString> category = {},
             const QStringList& to = {u"someone@elsewhere.org"_s})
{
    // A larger hoursAgo means an older message: 3 gives start minus 10800 seconds. Lists run
    // newest first, so the hours given in a test also fix the expected order. The default
    // recipient belongs to no connected account, so a removed account's message is not re-pointed
    // unless the test names another one.
    Email email = test::StoreFixture::email(id, owner, test::StoreFixture::start.addSecs(-3600 * hoursAgo));
    email.category = std::move(category);
    email.to = addresses(to);
    return email;
}

// A message with every field set, two hours old.
Email full(const QString& id, const QUuid& owner)
{
    // The date is overridden so that the message falls between neighbours of one and three hours
    // and is listed at index 1.
    Email email = test::StoreFixture::fullEmail(id, owner);
    email.receivedDate = test::StoreFixture::start.addSecs(-3600 * 2);
    return email;
}

// The same shape for the cache; its body says where it came from.
Email cached(const QString& id, const QUuid& owner, int hoursAgo, std::optional<QString> category = {},
             const QStringList& to = {u"someone@elsewhere.org"_s})
{
    // The prefix "cached" in the body is what describe() looks for to print its star; a message
    // made by stored() alone has the fixture's body and gets none.
    Email email = stored(id, owner, hoursAgo, std::move(category), to);
    email.body = u"cached body of "_s + id;
    return email;
}

// Works on its own copy, so the message passed in stays without labels. Both kinds of label are
// set, but describe() shows the secondary ones alone.
Email withLabels(Email email)
{
    email.secondaryLabels = {SecondaryLabel::finance};
    email.customLabelIds = {QUuid::fromString(u"cccccccc-3333-4333-8333-333333333333"_s)};
    return email;
}

// Replaces the whole cc list and leaves the To list as it was, so a row can tell the two apart.
Email withCc(Email email, const QString& address)
{
    email.cc = addresses({address});
    return email;
}

// "<id>@<A|B|?>/<category or ->", "+labels" when it has secondary labels,
// "*" when its body is the cache's.
QString describe(const Email& email)
{
    // The removed account has no letter here: a message of it that slips into the list shows as
    // "?" and fails the comparison.
    const QString owner = email.providerAccountId == accountA   ? u"A"_s
                          : email.providerAccountId == accountB ? u"B"_s
                                                                : u"?"_s;
    // The marks follow in a fixed order, labels before the star. A cached message m1 of account B
    // in Work with secondary labels reads "m1@B/Work+labels*"; without category, labels or cached
    // body it is "m1@B/-".
    QString text = email.id + u'@' + owner + u'/' + email.category.value_or(u"-"_s);
    if (!email.secondaryLabels.isEmpty())
        text += u"+labels"_s;
    if (email.body.startsWith(u"cached"_s))
        text += u'*';
    return text;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
QStringList describe(const EmailList& emails)
{
    QStringList result;
    for (const Email& email : emails)
        result.append(describe(email));
    return result;
}

// Of two messages with the same key the later one wins, as QHash::insert replaces.
QHash<EmailKey, Email> byKey(const QList<Email>& emails)
{
    QHash<EmailKey, Email> result;
    for (const Email& email : emails)
        result.insert(email.key(), email);
    return result;
}

// "<id>@<A|B|D>" → the message's key (D: the removed account).
EmailKey keyOf(const QString& label)
{
    // A label without "@" has an empty owner part and falls to account A, as does any letter other
    // than B and D. Some callers rely on this and pass a bare id such as "m1".
    const QString id = label.section(u'@', 0, 0);
    const QString owner = label.section(u'@', 1);
    return {id, owner == u"B"_s ? accountB : owner == u"D"_s ? removedAccount : accountA};
}

// Repeated labels fall together, as the result is a set.
QSet<EmailKey> keysOf(const QStringList& labels)
{
    QSet<EmailKey> keys;
    for (const QString& label : labels)
        keys.insert(keyOf(label));
    return keys;
}

// Every key not of account B is labelled "@A", the removed account's included, so this suits only
// collections that hold A and B. The result is sorted because the keys of a hash come in no fixed
// order.
QStringList labelsOf(const QList<EmailKey>& keys)
{
    QStringList labels;
    for (const EmailKey& key : keys)
        labels.append(key.id + (key.providerAccountId == accountB ? u"@B"_s : u"@A"_s));
    labels.sort();
    return labels;
}

// A file that cannot be opened reads as empty, the same as an empty file. A caller that compares
// bytes should first check that it got some.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A real store with sealed bodies, a settings document in a folder of its
// own, and the mail state over both, the caches beside the settings.
struct Rig
{
    // The short delay lets a test wait for a gathered save without slowing the run. Options passed
    // in replace this default as a whole, the delay included.
    explicit Rig(MailStateOptions options = {.cacheSaveDelay = std::chrono::milliseconds(20)})
        : settings(std::make_unique<SettingsStore>(SettingsStore::pathIn(folder.path())))
        , mail(
              std::make_unique<MailState>(store.db(), store.encryption(), *settings, folder.path(), std::move(options)))
    {
        // Without connected accounts a reload loads nothing, so they are set before a test can
        // start one.
        mail->setActiveAccounts(connectedAccounts);
    }

    // A second state over the same folder, as the next launch would make it.
    [[nodiscard]] std::unique_ptr<MailState> relaunch()
    {
        // The first state was built over the earlier settings object, which is therefore kept and
        // not destroyed. From here on rig.settings is the new object, read from the same path, and
        // rig.mail still belongs to the old one.
        earlierSettings.push_back(std::move(settings));
        settings = std::make_unique<SettingsStore>(SettingsStore::pathIn(folder.path()));
        // The new state has default options and no active accounts. A test that reloads mail
        // through it has to call setActiveAccounts first, while reading the caches back needs
        // none.
        return std::make_unique<MailState>(store.db(), store.encryption(), *settings, folder.path());
    }

    // A separate reader over the same folder and key, so what it returns comes from the disk and
    // not from the memory of the state under test.
    [[nodiscard]] MailCacheFiles files() { return MailCacheFiles(folder.path(), store.encryption()); }

    // The order of these members matters: the mail state takes the store, the folder and the
    // settings in its constructor, so it is declared last, built after them and destroyed before
    // them.
    test::StoreFixture store{true};
    QTemporaryDir folder;
    // Settings objects replaced by relaunch(), held until the rig ends.
    std::vector<std::unique_ptr<SettingsStore>> earlierSettings;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<MailState> mail;
};

// The preferences over a rig's settings, sealing under the rig's master key.
struct Learning
{
    // The settings and the encryption come from the rig by reference, so the rig has to be
    // declared before this object and outlive it.
    Learning(SettingsStore& settings, const EncryptionService& encryption)
        : quota(settings, clock.clock())
        , preferences(settings, keys, encryption, quota, http, endpoints, clock.clock())
    {
    }

    // Starts at the same moment learnFrom() gives its examples, and stands before the members that
    // are handed its clock.
    test::ManualClock clock{test::StoreFixture::start};
    MemoryKeychain keychain;
    test::FakeOwnerAuthenticator owner;
    // A settings object apart from the rig's, so the password service writes nothing into the
    // document whose keys and bytes the tests inspect.
    SettingsStore passwordSettings;
    // Takes references to the three members above it and is itself passed to the next one; moving
    // any of them would hand over an object not yet built.
    ApplicationPasswordService passwords{keychain, owner, passwordSettings, false};
    KeychainService keys{keychain, passwords, false};
    GeminiQuotaService quota;
    HttpClient http;
    Endpoints endpoints;
    Preferences preferences;
};

// A message learned from, once as a category and once as needing action.
void learnFrom(Preferences& preferences, const Email& email)
{
    // Both records are read into a local copy, extended and handed back. Adding an example to the
    // copy alone would leave the preferences as they were.
    CategoryLearning categories = preferences.categoryLearning();
    categories.addExample(u"Financial"_s, email, true, 10, test::StoreFixture::start);
    preferences.setCategoryLearning(categories);
    ActionLearning actions = preferences.actionLearning();
    actions.addExample(email, true, 10, test::StoreFixture::start);
    preferences.setActionLearning(actions);
}

// Every file under `folder` and its subfolders.
QStringList filesUnder(const QString& folder)
{
    // Hidden files are asked for too, so a leftover with a dot name is searched like the others.
    // The order of the paths is whatever the directory walk gives.
    QStringList files;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files.append(walk.next());
    return files;
}

// The files under `folder` whose bytes hold any of `texts`.
// The bytes, and what every text inside them reads as when taken for
// base64 (as the settings keep their blobs), unwrapped to a few levels: an
// encoding is no seal.
QByteArray unwrapped(const QByteArray& bytes, int depth = 3)
{
    // The raw bytes always stay at the front and decoded texts are added behind them. For
    // {"k":"aGVsbG8="} the result is that text, a newline and "hello", so a search finds the word
    // in either form.
    QByteArray result = bytes;
    if (depth == 0)
        return result;
    // A document is an object or an array, so at least one of the two is empty; for bytes that are
    // not JSON both are, and the input comes back unchanged.
    QList<QJsonValue> pending{QJsonDocument::fromJson(bytes).object(), QJsonDocument::fromJson(bytes).array()};
    // Walks nested values with a list of its own instead of recursion; the order of the walk
    // changes only the order of the pieces added. Member names are not decoded, but they are still
    // in the raw bytes.
    while (!pending.isEmpty()) {
        const QJsonValue value = pending.takeLast();
        if (value.isObject()) {
            for (const QJsonValue& member : value.toObject())
                pending.append(member);
        } else if (value.isArray()) {
            for (const QJsonValue& element : value.toArray())
                pending.append(element);
        } else if (value.isString()) {
            // Aborting on errors matters: the default setting skips characters outside the
            // alphabet and would turn ordinary text into noise.
            const auto decoded =
                QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            // A decoded text may be JSON with further base64 inside, so it is unwrapped in turn,
            // one level less each time until the depth reaches 0. The newline keeps a match from
            // running across two pieces.
            if (decoded)
                result += '\n' + unwrapped(*decoded, depth - 1);
        }
    }
    return result;
}

// Searches for the UTF-8 form of each text, and one hit is enough to name the file. An empty
// result also comes from a folder without files, so a test that expects none should make sure that
// something was written.
QStringList filesHolding(const QString& folder, const QStringList& texts)
{
    QStringList holding;
    for (const QString& path : filesUnder(folder)) {
        const QByteArray bytes = unwrapped(readAll(path));
        if (std::any_of(texts.cbegin(), texts.cend(),
                        [&bytes](const QString& t) { return bytes.contains(t.toUtf8()); }))
            holding.append(path);
    }
    return holding;
}

} // namespace

// Qt Test calls each private slot in turn, and a slot ending in _data supplies the rows for the
// one of the same name. Each test builds a Rig of its own, so no mail, setting or file passes from
// one test, or one row, to the next.
class TestMailState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reloadMerge_data();
    void reloadMerge();
    void reloadRecordsLoadedMailInTheCaches();
    void fullReadIsTalliedInTheLog();
    void exclusionsMadeDuringAReloadHold();
    void companionsWorkOverTheReloadedListOffTheMainThread();
    void reloadsThatLoadNothing_data();
    void reloadsThatLoadNothing();
    void loadingIndicator_data();
    void loadingIndicator();
    void listChangeSignals();
    void reloadSharesWhatDidNotChange();
    void reloadPublishesAChangeOfAnyField_data();
    void reloadPublishesAChangeOfAnyField();
    void reloadOfAnUnchangedStoreKeepsTheList();
    void conversationCacheFollowsTheMail();
    void saveKeepsTheNewestTenThousand();
    void startUpRewritesOnlyWhatChanged_data();
    void startUpRewritesOnlyWhatChanged();
    void savesAreGathered();
    void removeEmailsFromCachesSaves();
    void removedIdStaysProcessedWhileAnotherMessageHoldsIt_data();
    void removedIdStaysProcessedWhileAnotherMessageHoldsIt();
    void everyCacheChangeIsSaved_data();
    void everyCacheChangeIsSaved();
    void nothingReadableAtRest();
    void learningOfAnOlderVersionIsSealed();
    void learningWaitsForTheKey();
    void olderDocumentIsRewritten_data();
    void olderDocumentIsRewritten();
    void storedCacheIsCountedWithoutTheKey_data();
    void storedCacheIsCountedWithoutTheKey();
};

// Each row gives what the store and the cache hold, the keys excluded for now and the list
// expected, in the form of describe() and newest first.
void TestMailState::reloadMerge_data()
{
    QTest::addColumn<QList<Email>>("inStore");
    QTest::addColumn<QList<Email>>("inCache");
    QTest::addColumn<QStringList>("excluded");
    QTest::addColumn<QStringList>("expected");

    const auto none = std::nullopt;
    const QString work = u"Work"_s;

    // The first address matches no account and the second matches B once case is ignored, so the
    // message goes to B although A is addressed too.
    QTest::addRow("a removed account's mail goes to its first connected recipient")
        << QList<Email>{stored(u"m1"_s, removedAccount, 1, none,
                               {u"x@unknown.org"_s, u"B@EXAMPLE.COM"_s, u"a@example.com"_s})}
        << QList<Email>{} << QStringList{} << QStringList{u"m1@B/-"_s};
    // The message m2 is there to show that the reload itself worked and dropped only the other
    // one.
    QTest::addRow("a connected account in cc alone does not keep it")
        << QList<Email>{withCc(stored(u"m1"_s, removedAccount, 1), u"a@example.com"_s), stored(u"m2"_s, accountA, 2)}
        << QList<Email>{} << QStringList{} << QStringList{u"m2@A/-"_s};
    // Copies of one message: a removed account's message re-pointed to an
    // account that holds the same id.
    const QStringList toA{u"a@example.com"_s};
    // Once re-pointed, the second message has the key m1@A as well, and one key is listed once.
    // The category decides here, not the date: the copy that wins is the older one.
    QTest::addRow("a later categorised copy replaces an uncategorised one")
        << QList<Email>{stored(u"m1"_s, accountA, 1), stored(u"m1"_s, removedAccount, 2, work, toA)} << QList<Email>{}
        << QStringList{} << QStringList{u"m1@A/Work"_s};
    // Only the second copy has labels, so "+labels" in the result would betray that it had
    // replaced the first.
    QTest::addRow("of two uncategorised copies the first stays")
        << QList<Email>{stored(u"m1"_s, accountA, 1), withLabels(stored(u"m1"_s, removedAccount, 2, none, toA))}
        << QList<Email>{} << QStringList{} << QStringList{u"m1@A/-"_s};
    // The differing categories tell the copies apart: Work is the first one, Personal the second.
    QTest::addRow("of two categorised copies the first stays")
        << QList<Email>{stored(u"m1"_s, accountA, 1, work), stored(u"m1"_s, removedAccount, 2, u"Personal"_s, toA)}
        << QList<Email>{} << QStringList{} << QStringList{u"m1@A/Work"_s};
    QTest::addRow("a later uncategorised copy never replaces")
        << QList<Email>{stored(u"m1"_s, accountA, 1, work), stored(u"m1"_s, removedAccount, 2, none, toA)}
        << QList<Email>{} << QStringList{} << QStringList{u"m1@A/Work"_s};
    // The order shows which copy was kept. The winner for A is three hours old, so it comes after
    // B's message of two hours; the uncategorised copy of one hour would have stood first.
    QTest::addRow("three copies: a remapped categorised one wins")
        << QList<Email>{stored(u"m1"_s, accountA, 1), stored(u"m1"_s, accountB, 2),
                        stored(u"m1"_s, removedAccount, 3, work, toA)}
        << QList<Email>{} << QStringList{} << QStringList{u"m1@B/-"_s, u"m1@A/Work"_s};
    // One id in two accounts is two messages.
    QTest::addRow("two accounts holding one id keep a message each")
        << QList<Email>{stored(u"m1"_s, accountA, 1), stored(u"m1"_s, accountB, 2, work)} << QList<Email>{}
        << QStringList{} << QStringList{u"m1@A/-"_s, u"m1@B/Work"_s};
    // Account A's entry has labels and B's has none, so a mix-up by bare id would show in the
    // labels as well as in the category. No star appears, as the bodies are the store's.
    QTest::addRow("each account's message takes its own cache entry's category")
        << QList<Email>{stored(u"m1"_s, accountA, 1), stored(u"m1"_s, accountB, 2)}
        << QList<Email>{withLabels(cached(u"m1"_s, accountA, 1, u"Financial"_s)), cached(u"m1"_s, accountB, 2, work)}
        << QStringList{} << QStringList{u"m1@A/Financial+labels"_s, u"m1@B/Work"_s};
    // The star on the second message shows that it came from the cache, while the store's message
    // of A remains without a category.
    QTest::addRow("another account's cache entry lends nothing and is added")
        << QList<Email>{stored(u"m1"_s, accountA, 1)} << QList<Email>{cached(u"m1"_s, accountB, 2, work)}
        << QStringList{} << QStringList{u"m1@A/-"_s, u"m1@B/Work*"_s};
    // The excluded message also has a categorised cache entry, which must not bring it back by the
    // other way in.
    QTest::addRow("excluding one account's message keeps the other's")
        << QList<Email>{stored(u"m1"_s, accountA, 1), stored(u"m1"_s, accountB, 2)}
        << QList<Email>{cached(u"m1"_s, accountA, 1, work)} << QStringList{u"m1@A"_s} << QStringList{u"m1@B/-"_s};
    // Category and labels are taken over together, but the missing star shows that the rest of the
    // message is still the store's.
    QTest::addRow("category and labels restored from the cache, body from the store")
        << QList<Email>{stored(u"m1"_s, accountA, 1)}
        << QList<Email>{withLabels(cached(u"m1"_s, accountA, 1, u"Financial"_s))} << QStringList{}
        << QStringList{u"m1@A/Financial+labels"_s};
    QTest::addRow("an uncategorised cache entry restores nothing")
        << QList<Email>{stored(u"m1"_s, accountA, 1)} << QList<Email>{cached(u"m1"_s, accountA, 1)} << QStringList{}
        << QStringList{u"m1@A/-"_s};
    // The cache fills in a missing category; it does not overrule one the store already has.
    QTest::addRow("a listed message keeps its own category")
        << QList<Email>{stored(u"m1"_s, accountA, 1, work)} << QList<Email>{cached(u"m1"_s, accountA, 1, u"Personal"_s)}
        << QStringList{} << QStringList{u"m1@A/Work"_s};
    // The added message is two hours old and belongs between those of one and three hours, so
    // appending it at the end would fail.
    QTest::addRow("cache additions are sorted in by date")
        << QList<Email>{stored(u"m1"_s, accountA, 1), stored(u"m3"_s, accountA, 3)}
        << QList<Email>{cached(u"m2"_s, accountA, 2, work)} << QStringList{}
        << QStringList{u"m1@A/-"_s, u"m2@A/Work*"_s, u"m3@A/-"_s};
    // The message of hour 0 comes first. Of the two at hour 1, m1 is from the store and m2 from
    // the cache, and the sort has to leave them in that order.
    QTest::addRow("equal dates keep the store's order, then the additions'")
        << QList<Email>{stored(u"m1"_s, accountA, 1), stored(u"m0"_s, accountA, 0)}
        << QList<Email>{cached(u"m2"_s, accountB, 1, work)} << QStringList{}
        << QStringList{u"m0@A/-"_s, u"m1@A/-"_s, u"m2@B/Work*"_s};
    QTest::addRow("uncategorised cache entries are not added")
        << QList<Email>{stored(u"m1"_s, accountA, 1)} << QList<Email>{cached(u"m2"_s, accountA, 2)} << QStringList{}
        << QStringList{u"m1@A/-"_s};
    // Leaves out m2, which is in the store, and m3, which is only in the cache.
    QTest::addRow("excluded messages stay out, from the store and from the cache")
        << QList<Email>{stored(u"m1"_s, accountA, 1), stored(u"m2"_s, accountA, 2)}
        << QList<Email>{cached(u"m3"_s, accountA, 3, work)} << QStringList{u"m2@A"_s, u"m3@A"_s}
        << QStringList{u"m1@A/-"_s};
    // The entry is categorised, so it would be added if its account were connected; its recipient
    // belongs to no connected account either.
    QTest::addRow("a cache entry of a removed account stays out")
        << QList<Email>{stored(u"m1"_s, accountA, 1)} << QList<Email>{cached(u"m2"_s, removedAccount, 2, work)}
        << QStringList{} << QStringList{u"m1@A/-"_s};
    // The same re-pointing as for stored mail: the recipient is B's address, so the entry is
    // listed under B.
    QTest::addRow("a cache entry of a removed account addressed to a connected one is re-pointed")
        << QList<Email>{stored(u"m1"_s, accountA, 1)}
        << QList<Email>{cached(u"m2"_s, removedAccount, 2, work, {u"b@example.com"_s})} << QStringList{}
        << QStringList{u"m1@A/-"_s, u"m2@B/Work*"_s};
}

void TestMailState::reloadMerge()
{
    QFETCH(QList<Email>, inStore);
    QFETCH(QList<Email>, inCache);
    QFETCH(QStringList, excluded);
    QFETCH(QStringList, expected);

    Rig rig;
    rig.store.db().saveBatch(inStore);
    // Cache and exclusions are set before the reload starts, as the merge works from both.
    rig.mail->setCategorizedEmails(byKey(inCache));
    rig.mail->setTemporarilyExcludedEmailIds(keysOf(excluded));

    // The load is a task, and the list is not to be read before it has finished.
    test::waitForTask(rig.mail->loadEmailsFromDatabase(true));

    QCOMPARE(describe(rig.mail->emails()), expected);
    // Whatever the list leaves out stays in the store.
    QCOMPARE(rig.store.rowCount(), inStore.size());
}

void TestMailState::reloadRecordsLoadedMailInTheCaches()
{
    Rig rig;
    // Four messages but three different ids: "sorted" is held by both accounts, with another
    // category in each.
    rig.store.db().saveBatch({stored(u"new"_s, accountA, 1), stored(u"sorted"_s, accountA, 2, u"Work"_s),
                              stored(u"known"_s, accountA, 3), stored(u"sorted"_s, accountB, 4, u"Personal"_s)});
    // Uncategorised and with the cache's own body, so an entry replaced by the store's message
    // could be told from one left alone.
    const Email knownEntry = cached(u"known"_s, accountA, 3);
    const Email oldEntry = cached(u"sorted"_s, accountA, 2, u"Personal"_s);
    rig.mail->setCategorizedEmails(byKey({knownEntry, oldEntry}));
    // An id that no stored message has; it is still there afterwards only if the reload adds to
    // the set and does not replace it.
    rig.mail->setProcessedEmailIds({u"elsewhere"_s});
    test::LogCapture logs;

    test::waitForTask(rig.mail->loadEmailsFromDatabase(false));

    // Processed ids are bare ids without an account, so the two messages called "sorted" count
    // once: three from the store and the one set before make four.
    QCOMPARE(rig.mail->processedEmailIds(), (QSet<QString>{u"elsewhere"_s, u"new"_s, u"sorted"_s, u"known"_s}));
    const EmailsByKey& cache = rig.mail->categorizedEmails();
    QCOMPARE(labelsOf(cache.keys()), (QStringList{u"known@A"_s, u"new@A"_s, u"sorted@A"_s, u"sorted@B"_s}));
    // New uncategorised messages get an entry, existing entries of
    // uncategorised messages stay, categorised messages replace theirs;
    // another account's message with the same id has its own.
    QCOMPARE(cache.value(keyOf(u"new@A"_s)).body, u"<p>Body of new</p>"_s);
    // Compares the whole message: the entry still has the body it had before the reload.
    QCOMPARE(cache.value(keyOf(u"known@A"_s)), knownEntry);
    QCOMPARE(describe(cache.value(keyOf(u"sorted@A"_s))), u"sorted@A/Work"_s);
    QCOMPARE(describe(cache.value(keyOf(u"sorted@B"_s))), u"sorted@B/Personal"_s);
    // The count of 2 is the two messages called "sorted"; "new" and "known" have no category.
    QVERIFY(logs.contains(u"general"_s, u"\u2705 Fetched 4 total emails from database"_s));
    QVERIFY(logs.contains(u"general"_s, u"\U0001F4CA Database contains 2 categorized emails"_s));
    QVERIFY(logs.contains(u"general"_s, u"\U0001F4EC Total emails to display: 4"_s));
    QVERIFY(logs.contains(u"general"_s, u"Updated app state with 4 emails from database"_s));
}

// The log tells what a full read brought, with a sample of the messages with
// secondary labels (whose texts it keeps private).
void TestMailState::fullReadIsTalliedInTheLog()
{
    Rig rig;
    // Two messages have a category, "plain" and "second", and two have labels, "first" and
    // "second". Both tallies are 2 although they count different messages.
    rig.store.db().saveBatch({stored(u"plain"_s, accountA, 1, u"Work"_s), withLabels(stored(u"first"_s, accountA, 2)),
                              withLabels(stored(u"second"_s, accountB, 3, u"Work"_s)), stored(u"last"_s, accountB, 4)});
    // The capture has to exist before the reload, or the lines would be logged unseen.
    test::LogCapture logs;

    test::waitForTask(rig.mail->loadEmailsFromDatabase(true));

    QVERIFY(logs.contains(u"general"_s, u"\u2705 Fetched 4 total emails from database"_s));
    QVERIFY(logs.contains(u"general"_s, u"\U0001F4CA Database contains 2 categorized emails"_s));
    QVERIFY(logs.contains(u"general"_s, u"Emails with secondary labels: 2/4"_s));
    QVERIFY(logs.contains(u"general"_s, u"Sample: '<private>' has labels: <private>"_s));
}

void TestMailState::exclusionsMadeDuringAReloadHold()
{
    // Enough messages that the timer can fire while the reload is under way. The rule checked is
    // that every exclusion made before the list is published counts, those made after the reload
    // began included.
    Rig rig;
    QList<Email> emails;
    for (int i = 0; i < 1000; ++i)
        emails.append(stored(u"m%1"_s.arg(i, 4, 10, QChar(u'0')), accountA, i));
    rig.store.db().saveBatch(emails);
    // The user goes on archiving while the mail is reloaded.
    int next = 0;
    QTimer archiving;
    archiving.setInterval(1);
    connect(&archiving, &QTimer::timeout, this, [&] {
        // Reads the current set, adds one key and sets it again, so exclusions add up. The modulo
        // only keeps the index in range should the reload outlast 1000 ticks.
        QSet<EmailKey> excluded = rig.mail->temporarilyExcludedEmailIds();
        excluded.insert(emails.at(next++ % 1000).key());
        rig.mail->setTemporarilyExcludedEmailIds(excluded);
    });
    QSet<EmailKey> excludedWhenPublished;
    // Takes the exclusions at the very moment the list is published and stops the timer. A later
    // tick would exclude a message that is rightly listed and spoil the comparison.
    connect(rig.mail.get(), &MailState::emailsReset, this, [&] {
        excludedWhenPublished = rig.mail->temporarilyExcludedEmailIds();
        archiving.stop();
    });
    archiving.start();

    test::waitForTask(rig.mail->loadEmailsFromDatabase(true));

    // Without this check the test would pass with no exclusion made during the reload, and so
    // prove nothing.
    QVERIFY(!excludedWhenPublished.isEmpty());
    for (const Email& email : rig.mail->emails())
        QVERIFY2(!excludedWhenPublished.contains(email.key()), qPrintable(email.id));
    // Nothing may be missing beyond the excluded ones. If 40 were excluded by then, 960 must be
    // listed.
    QCOMPARE(rig.mail->emails().size() + excludedWhenPublished.size(), 1000);
}

void TestMailState::companionsWorkOverTheReloadedListOffTheMainThread()
{
    // A companion takes part in a reload in three steps: the callback runs as the reload starts
    // and returns the work, the work gets the merged list on another thread and returns a
    // finishing step, and that step runs before the list is published.
    Rig rig;
    rig.store.db().saveBatch(
        {stored(u"old"_s, accountA, 3), stored(u"new"_s, accountA, 1, u"Work"_s), stored(u"mid"_s, accountB, 2)});
    const auto inOrder = [](const EmailList& emails) {
        QStringList labels;
        for (const Email& email : emails)
            labels.append(email.id + (email.providerAccountId == accountB ? u"@B"_s : u"@A"_s));
        return labels;
    };
    // The object a companion is registered with; the companion lasts no longer than it does.
    QObject listener;
    QStringList worked;
    // Starts with the failing value, so the check also fails when the work never ran.
    bool workedOnTheMainThread = true;
    QStringList events;
    rig.mail->addReloadCompanion(&listener, [&]() -> ReloadWork {
        events.append(u"started"_s);
        return [&](const EmailList& emails) -> ReloadFinish {
            workedOnTheMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            worked = inOrder(emails);
            return [&] { events.append(u"finished with %1 listed"_s.arg(rig.mail->emails().size())); };
        };
    });
    int gone = 0;
    {
        // Destroyed at the end of this block, before the reload starts, so its companion must not
        // be called and the counter stays 0.
        QObject leaving;
        rig.mail->addReloadCompanion(&leaving, [&gone]() -> ReloadWork {
            ++gone;
            return [](const EmailList&) -> ReloadFinish { return [] {}; };
        });
    }
    connect(rig.mail.get(), &MailState::emailsReset, this,
            [&] { events.append(u"published %1"_s.arg(rig.mail->emails().size())); });

    test::waitForTask(rig.mail->loadEmailsFromDatabase(true));

    // The values written by the work are read only now, after the task has finished.
    QVERIFY(!workedOnTheMainThread);
    // The work saw the same messages in the same order as the list that was then published.
    QCOMPARE(worked, inOrder(rig.mail->emails()));
    QCOMPARE(worked, (QStringList{u"new@A"_s, u"mid@B"_s, u"old@A"_s}));
    // "0 listed" shows that the finishing step runs while the old, empty list still stands, so
    // what it sets is in place when emailsReset is heard.
    QCOMPARE(events, (QStringList{u"started"_s, u"finished with 0 listed"_s, u"published 3"_s}));
    QCOMPARE(gone, 0);
}

// Two ways for a reload to bring nothing, each with the error line it must log.
void TestMailState::reloadsThatLoadNothing_data()
{
    QTest::addColumn<bool>("withAccounts");
    QTest::addColumn<QString>("logged");

    QTest::addRow("no connected account") << false << u"No accounts to load emails from database"_s;
    QTest::addRow("the store cannot be read") << true << u"Failed to load emails from database: <private>"_s;
}

void TestMailState::reloadsThatLoadNothing()
{
    QFETCH(bool, withAccounts);
    QFETCH(QString, logged);

    Rig rig;
    // A message that is listed and cached but not stored. It disappears if a failed reload empties
    // the list or replaces it.
    const QList<Email> before{stored(u"old"_s, accountA, 1)};
    rig.mail->setEmails(before);
    rig.mail->setCategorizedEmails(byKey(before));
    if (!withAccounts)
        rig.mail->setActiveAccounts({});
    rig.store.db().saveBatch({stored(u"m1"_s, accountA, 1)});
    // The table is dropped in both rows. Without accounts the other error line is expected, so
    // that case is settled before a failed read is reported.
    rig.store.exec(u"DROP TABLE EmailEntity"_s);
    QSignalSpy resets(rig.mail.get(), &MailState::emailsReset);
    test::LogCapture logs;

    test::waitForTask(rig.mail->loadEmailsFromDatabase(false));

    // A failed reload leaves the list and the cache as they were and publishes nothing.
    QCOMPARE(rig.mail->emails(), before);
    QCOMPARE(rig.mail->categorizedEmails().size(), 1);
    QCOMPARE(resets.count(), 0);
    // This reload is not silent, so the indicator went up; it has to come down on these paths as
    // well.
    QVERIFY(!rig.mail->isLoadingFromDatabase());
    QVERIFY(logs.contains(u"general"_s, logged, LogLevel::error));
}

// The silent reload is tried with a readable store only; a shown one with both outcomes.
void TestMailState::loadingIndicator_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("fetchFails");

    QTest::addRow("shown, success") << false << false;
    QTest::addRow("shown, failed fetch") << false << true;
    QTest::addRow("silent") << true << false;
}

void TestMailState::loadingIndicator()
{
    QFETCH(bool, silent);
    QFETCH(bool, fetchFails);

    Rig rig;
    rig.store.db().saveBatch({stored(u"m1"_s, accountA, 1)});
    if (fetchFails)
        rig.store.exec(u"DROP TABLE EmailEntity"_s);
    // Each change signal records the value as it then stands, so the lists show the sequence and
    // not just the end state.
    QList<bool> flags;
    QStringList texts;
    connect(rig.mail.get(), &MailState::isLoadingFromDatabaseChanged, this,
            [&] { flags.append(rig.mail->isLoadingFromDatabase()); });
    connect(rig.mail.get(), &MailState::loadingMessageChanged, this, [&] { texts.append(rig.mail->loadingMessage()); });

    test::waitForTask(rig.mail->loadEmailsFromDatabase(silent));

    // A shown reload switches the flag on once and off once, whether or not the fetch succeeds; a
    // silent one does not touch it.
    QCOMPARE(flags, (silent ? QList<bool>() : QList<bool>{true, false}));
    // The message changes once for each shown reload and is not changed again when it ends. Which
    // text comes up is open, so the loop below only checks that it is one of the known ones.
    QCOMPARE(texts.size(), silent ? 0 : 1);
    for (const QString& text : texts)
        QVERIFY(std::find(LoadingMessages::messages.cbegin(), LoadingMessages::messages.cend(), text)
                != LoadingMessages::messages.cend());
    QCOMPARE(rig.mail->emails().size(), fetchFails ? 0 : 1);
}

void TestMailState::listChangeSignals()
{
    Rig rig;
    rig.store.db().saveBatch({stored(u"m1"_s, accountA, 1), stored(u"m3"_s, accountA, 3)});
    // One spy for each kind of change, and one for the general signal that goes with all of them.
    QSignalSpy resets(rig.mail.get(), &MailState::emailsReset);
    QSignalSpy inserted(rig.mail.get(), &MailState::emailInserted);
    QSignalSpy updated(rig.mail.get(), &MailState::emailUpdated);
    QSignalSpy removed(rig.mail.get(), &MailState::emailRemoved);
    QSignalSpy changed(rig.mail.get(), &MailState::emailsChanged);

    test::waitForTask(rig.mail->loadEmailsFromDatabase(true));
    // A whole reload is announced by one reset, not by an insertion for each message.
    QCOMPARE(resets.count(), 1);

    // The same id under another account is another message.
    rig.mail->insertEmail(stored(u"m1"_s, accountB, 2));
    // The new message is two hours old and is put between those of one and three hours, not at the
    // end.
    QCOMPARE(describe(rig.mail->emails()), (QStringList{u"m1@A/-"_s, u"m1@B/-"_s, u"m3@A/-"_s}));
    // takeFirst also removes the record, so the empty spies at the end prove that no signal came
    // twice.
    QCOMPARE(inserted.takeFirst(), (QVariantList{u"m1"_s, accountB}));

    Email categorised = stored(u"m1"_s, accountB, 2, u"Work"_s);
    QVERIFY(rig.mail->updateEmail(categorised));
    QCOMPARE(updated.takeFirst(), (QVariantList{u"m1"_s, accountB}));
    // Both messages have the id m1; the update must reach B's at index 1 and leave A's alone.
    QCOMPARE(rig.mail->emails().at(0).category, std::nullopt);
    QCOMPARE(rig.mail->emails().at(1).category, u"Work"_s);

    QVERIFY(rig.mail->removeEmail(u"m1"_s, accountA));
    QCOMPARE(removed.takeFirst(), (QVariantList{u"m1"_s, accountA}));
    QCOMPARE(describe(rig.mail->emails()), (QStringList{u"m1@B/Work"_s, u"m3@A/-"_s}));

    // Neither call finds its message: the first has a known id under the wrong account, the second
    // an unknown id. Both return false and must send no signal.
    QVERIFY(!rig.mail->removeEmail(u"m1"_s, removedAccount));
    QVERIFY(!rig.mail->updateEmail(stored(u"m9"_s, accountA, 1)));
    QCOMPARE(resets.count(), 1);
    // One reset, one insertion, one update and one removal make four; the two failed calls add
    // nothing.
    QCOMPARE(changed.count(), 4);
    QVERIFY(inserted.isEmpty() && updated.isEmpty() && removed.isEmpty());
}

// A reload holds one copy of each message: what the store gives back unchanged
// is the message already listed, so the views see at once what changed.
void TestMailState::reloadSharesWhatDidNotChange()
{
    Rig rig;
    rig.store.db().saveBatch(
        {stored(u"m1"_s, accountA, 1), stored(u"m2"_s, accountA, 2), stored(u"m3"_s, accountB, 3)});
    test::waitForTask(rig.mail->loadEmailsFromDatabase(true));
    // A copy of the list, not a reference: it keeps hold of the earlier messages, so the same
    // address later really means the same object.
    const EmailList before = rig.mail->emails();

    Email changed = stored(u"m2"_s, accountA, 2, u"Work"_s);
    rig.store.db().saveEmail(changed);
    test::waitForTask(rig.mail->loadEmailsFromDatabase(true));

    const EmailList& after = rig.mail->emails();
    QCOMPARE(describe(after), (QStringList{u"m1@A/-"_s, u"m2@A/Work"_s, u"m3@B/-"_s}));
    // These compare pointers, not contents. Messages 0 and 2 are the same objects as before the
    // reload, and only the changed one in the middle is new.
    QCOMPARE(after.shared(0), before.shared(0));
    QVERIFY(after.shared(1) != before.shared(1));
    QCOMPARE(after.shared(2), before.shared(2));
    // Lookups have to follow the exchange: find() must give the new object, not the one it
    // replaced.
    QCOMPARE(rig.mail->find(keyOf(u"m2@A"_s)), after.shared(1).get());
    QCOMPARE(rig.mail->indexOf(keyOf(u"m3@B"_s)), 2);
    // The cache holds the listed messages themselves, not copies of them.
    for (qsizetype i = 0; i < after.size(); ++i)
        QCOMPARE(rig.mail->categorizedEmails().shared(after.at(i).key()), after.shared(i));

    // So it does after a change of one message, and once a restart read it back.
    Email moved = after.at(0);
    moved.category = u"News"_s;
    // The list is changed first and the cache second. Both are given the same local message, yet
    // the cache must end up holding the object that is listed.
    QVERIFY(rig.mail->updateEmail(moved));
    rig.mail->cacheCategorizedEmail(moved);
    QCOMPARE(rig.mail->categorizedEmails().shared(moved.key()), rig.mail->emails().shared(0));
    // Written out first, so that the read below finds the change of category in the file.
    rig.mail->flushCaches();
    test::waitForTask(rig.mail->loadCategorizedEmails());
    // Messages read from the file are new objects, so for the moment list and cache hold separate
    // copies; the next reload joins them again.
    QVERIFY(rig.mail->categorizedEmails().shared(moved.key()) != rig.mail->emails().shared(0));
    test::waitForTask(rig.mail->loadEmailsFromDatabase(true));
    // The category News was set in the list and the cache but not in the store. It is still there
    // after the reload because the merge restores it from the cache.
    QCOMPARE(describe(rig.mail->emails()), (QStringList{u"m1@A/News"_s, u"m2@A/Work"_s, u"m3@B/-"_s}));
    for (qsizetype i = 0; i < rig.mail->emails().size(); ++i) {
        const EmailList::Shared& listed = rig.mail->emails().shared(i);
        QCOMPARE(rig.mail->categorizedEmails().shared(listed->key()), listed);
    }
}

void TestMailState::reloadPublishesAChangeOfAnyField_data()
{
    QTest::addColumn<Email>("changed");

    // Starts from the same message the test stores first and changes one thing, so the row differs
    // from the store in that field alone.
    const auto with = [](const std::function<void(Email&)>& change) {
        Email email = full(u"m2"_s, accountA);
        change(email);
        return email;
    };
    QTest::addRow("subject") << with([](Email& e) { e.subject = u"Changed"_s; });
    QTest::addRow("body") << with([](Email& e) { e.body += u"!"_s; });
    QTest::addRow("snippet") << with([](Email& e) { e.snippet = u"Changed"_s; });
    QTest::addRow("sender") << with([](Email& e) { e.from.name = u"Someone else"_s; });
    // Rows such as this one and the one for the archive date need the field to be filled in
    // beforehand, which full() sees to.
    QTest::addRow("recipients") << with([](Email& e) { e.to.removeLast(); });
    QTest::addRow("cc") << with([](Email& e) { e.cc.clear(); });
    QTest::addRow("category") << with([](Email& e) { e.category = u"Personal"_s; });
    QTest::addRow("secondary labels") << with([](Email& e) { e.secondaryLabels.removeLast(); });
    QTest::addRow("custom labels") << with([](Email& e) { e.customLabelIds.clear(); });
    QTest::addRow("provider labels") << with([](Email& e) { e.labels = {u"QM-Personal"_s}; });
    QTest::addRow("read") << with([](Email& e) { e.isRead = false; });
    QTest::addRow("attachments") << with([](Email& e) { e.hasAttachments = false; });
    QTest::addRow("in inbox") << with([](Email& e) { e.inInbox = true; });
    QTest::addRow("archived") << with([](Email& e) { e.archivedAt = e.archivedAt->addSecs(1); });
    QTest::addRow("conversation") << with([](Email& e) { e.conversationId = u"conv-2"_s; });
    QTest::addRow("reply verb") << with([](Email& e) { e.lastActionVerb = 102; });
    QTest::addRow("phishing risk") << with([](Email& e) { e.phishingRisk = PhishingRisk::high; });
    QTest::addRow("phishing signals") << with([](Email& e) { e.phishingSignals.clear(); });
    QTest::addRow("link domains") << with([](Email& e) { e.extractedLinkDomains.append(u"example.org"_s); });
}

// Whatever changed in the store is published, as the store now holds it; the
// messages around it stay the very ones listed before.
void TestMailState::reloadPublishesAChangeOfAnyField()
{
    // A field left out of the comparison between stored and listed messages would keep the old
    // object in the list, and its row would fail.
    QFETCH(Email, changed);
    Rig rig;
    rig.store.db().saveBatch({stored(u"m1"_s, accountA, 1), full(u"m2"_s, accountA), stored(u"m3"_s, accountB, 3)});
    test::waitForTask(rig.mail->loadEmailsFromDatabase(true));
    const EmailList before = rig.mail->emails();
    QCOMPARE(before.at(1).id, u"m2"_s);

    rig.store.db().saveEmail(changed);
    test::waitForTask(rig.mail->loadEmailsFromDatabase(true));

    const EmailList& after = rig.mail->emails();
    // Reads the store afresh and compares entire messages, so the published one must match in
    // every field and not only in the changed one.
    const QList<Email> inStore = test::waitForTask(rig.store.db().fetchAllEmails());
    QCOMPARE(after.toList(), inStore);
    // Checked against the kept copy of the earlier list, so a row whose change makes no difference
    // fails here.
    QVERIFY(after.at(1) != before.at(1));
    QCOMPARE(after.shared(0), before.shared(0));
    QCOMPARE(after.shared(2), before.shared(2));
    QCOMPARE(rig.mail->find(changed.key()), after.shared(1).get());
}

// Nothing changed: the list published is the one already listed, and every
// message is found where it stands.
void TestMailState::reloadOfAnUnchangedStoreKeepsTheList()
{
    Rig rig;
    rig.store.db().saveBatch(
        {stored(u"m1"_s, accountA, 1), stored(u"m2"_s, accountA, 2, u"Work"_s), stored(u"m3"_s, accountB, 3)});
    test::waitForTask(rig.mail->loadEmailsFromDatabase(true));
    // Holds the first list, so that it can be compared with the one published after the second
    // reload.
    const EmailList before = rig.mail->emails();

    test::waitForTask(rig.mail->loadEmailsFromDatabase(true));

    // Stricter than equal contents: the second reload has to end with the very same list.
    QVERIFY(rig.mail->emails().isSameListAs(before));
    for (qsizetype i = 0; i < before.size(); ++i)
        QCOMPARE(rig.mail->find(before.at(i).key()), before.shared(i).get());
}

void TestMailState::conversationCacheFollowsTheMail()
{
    // Declared before the rig because the summariser keeps a reference to it.
    QList<QStringList> seen;
    MailStateOptions options;
    options.summarizer = [&seen](const EmailList& emails) {
        QHash<EmailKey, ConversationSummary> summaries;
        // Records each call with the list it was given, so the number of calls can be checked
        // along with the messages.
        seen.append(describe(emails));
        for (const Email& email : emails)
            summaries.insert(email.key(), ConversationSummary{.conversationId = email.id, .messageCount = 1});
        return summaries;
    };
    Rig rig(std::move(options));
    rig.store.db().saveBatch({stored(u"m1"_s, accountA, 1)});
    // Belongs to no message. It must be gone after the reload, which shows that the cache is
    // rebuilt and not merely added to.
    rig.mail->setConversationSummaryCache({{EmailKey{u"stale"_s, accountA}, ConversationSummary{}}});

    test::waitForTask(rig.mail->loadEmailsFromDatabase(true));

    // Called exactly once, with the list as merged.
    QCOMPARE(seen, (QList<QStringList>{{u"m1@A/-"_s}}));
    QCOMPARE(rig.mail->conversationSummaryCache().keys(), QList<EmailKey>{(EmailKey{u"m1"_s, accountA})});

    // Without a summariser the cache is simply emptied.
    Rig plain;
    plain.mail->setConversationSummaryCache({{EmailKey{u"stale"_s, accountA}, ConversationSummary{}}});
    plain.mail->rebuildConversationCache();
    QVERIFY(plain.mail->conversationSummaryCache().isEmpty());
}

void TestMailState::saveKeepsTheNewestTenThousand()
{
    Rig rig;
    // The whole cache is made by hand, 2000 messages more than the files keep.
    QHash<EmailKey, Email> cache;
    QSet<QString> newest;
    for (int i = 0; i < 12000; ++i) {
        // Ids in no date order; "e0" is the oldest.
        Email email = cached(u"e%1"_s.arg((i * 7919) % 12000), accountA, 0);
        email.receivedDate = test::StoreFixture::start.addSecs((i * 7919) % 12000);
        email.category = u"Work"_s;
        // The numbers 2000 to 11999 are the newest 10000 messages; the 2000 below them are to be
        // left out.
        if ((i * 7919) % 12000 >= 2000)
            newest.insert(email.id);
        cache.insert(email.key(), email);
    }
    rig.mail->setCategorizedEmails(cache);
    // An id without a cached message. It must not turn up in the file, whose ids are those of the
    // messages kept.
    rig.mail->setProcessedEmailIds({u"not cached"_s});

    rig.mail->saveCaches();
    // Writes the pending save now instead of waiting for the delay.
    rig.mail->flushCaches();

    // The limit applies to the files only; in memory the cache stays whole until the next launch.
    QCOMPARE(rig.mail->categorizedEmails().size(), 12000);
    const std::optional<MailCacheFiles::Contents> kept = rig.files().readCache();
    QVERIFY(kept);
    QCOMPARE(kept->skipped, 0);
    QSet<QString> keptIds;
    for (const EmailKey& key : kept->emails.keys())
        keptIds.insert(key.id);
    QCOMPARE(keptIds, newest);
    QCOMPARE(kept->emails.value(keyOf(u"e11999@A"_s)), cache.value(keyOf(u"e11999@A"_s)));
    QCOMPARE(rig.files().readProcessedIds(), newest);

    // The next launch reads both back.
    std::unique_ptr<MailState> next = rig.relaunch();
    // The new state starts without cached mail, so both files are read back before its collections
    // are compared.
    test::waitForTask(next->loadCategorizedEmails());
    test::waitForTask(next->loadProcessedEmailIds());
    QCOMPARE(next->categorizedEmails().size(), 10000);
    QCOMPARE(next->processedEmailIds(), newest);
}

// A launch over more mail than the files keep reads back only the newest
// messages; unless one of those changed, the files stay as they are.
void TestMailState::startUpRewritesOnlyWhatChanged_data()
{
    QTest::addColumn<QString>("recategorised");
    QTest::addColumn<bool>("rewritten");
    QTest::addRow("nothing") << QString() << false;
    // Both names rest on a capacity of 10000: m10000 is then the one message beyond it, and m5
    // lies well within. They have to change with the capacity.
    QTest::addRow("a message too old to be kept") << u"m10000"_s << false;
    QTest::addRow("a kept message") << u"m5"_s << true;
}

void TestMailState::startUpRewritesOnlyWhatChanged()
{
    QFETCH(QString, recategorised);
    QFETCH(bool, rewritten);
    Rig rig;
    QList<Email> emails;
    // Runs up to and including the capacity, so there is one message too many: with 10000 these
    // are m0 to m10000, and the last is the oldest.
    for (int i = 0; i <= MailCacheFiles::capacity; ++i)
        emails.append(stored(u"m%1"_s.arg(i), accountA, i, u"Work"_s));
    rig.store.db().saveBatch(emails);
    test::waitForTask(rig.mail->loadEmailsFromDatabase(true));
    rig.mail->flushCaches();
    // The bytes as the first launch left them. The check for emptiness rules out comparing against
    // a file that could not be read.
    const QByteArray before = readAll(rig.files().cachePath());
    QVERIFY(!before.isEmpty());
    // The digits after the "m" are also the age in hours, so "m5" is stored again with its old
    // date and nothing but the category changes.
    if (!recategorised.isEmpty())
        rig.store.db().saveBatch({stored(recategorised, accountA, recategorised.mid(1).toInt(), u"News"_s)});

    std::unique_ptr<MailState> next = rig.relaunch();
    next->setActiveAccounts(connectedAccounts);
    // The caches are read before the reload, in the order of a launch, so the reload has the
    // earlier contents to compare with.
    test::waitForTask(next->loadCategorizedEmails());
    test::waitForTask(next->loadProcessedEmailIds());
    test::waitForTask(next->loadEmailsFromDatabase(true));
    // Writes only if something is pending, which is the question here.
    next->flushCaches();

    // Every write seals afresh, so written bytes never match the old ones.
    QCOMPARE(readAll(rig.files().cachePath()) != before, rewritten);
    const std::optional<MailCacheFiles::Contents> contents = rig.files().readCache();
    // The file is full in each row, whether it was written again or not.
    QCOMPARE(contents->emails.size(), MailCacheFiles::capacity);
    if (rewritten)
        QCOMPARE(contents->emails.value(keyOf(recategorised + u"@A"_s)).category, u"News"_s);
}

void TestMailState::savesAreGathered()
{
    Rig rig;
    QSignalSpy saved(rig.mail.get(), &MailState::cachesSaved);
    // Setting the cache and the five calls below all fall within one delay and must lead to a
    // single write.
    rig.mail->setCategorizedEmails(byKey({cached(u"m1"_s, accountA, 1, u"Work"_s)}));
    for (int i = 0; i < 5; ++i)
        rig.mail->saveCaches();
    // Saving returns before anything is written.
    QVERIFY(!QFile::exists(rig.files().cachePath()));

    // Lets the event loop run until the delayed save has been made.
    QVERIFY(saved.wait());
    QCOMPARE(saved.takeFirst(), QVariantList{true});
    // Waits ten times the rig's delay of 20 ms; a second save still pending would show up in that
    // time.
    QVERIFY(!saved.wait(200));
    QCOMPARE(labelsOf(rig.files().readCache()->emails.keys()), QStringList{u"m1@A"_s});
}

void TestMailState::removeEmailsFromCachesSaves()
{
    Rig rig;
    rig.mail->setCategorizedEmails(
        byKey({cached(u"m1"_s, accountA, 1, u"Work"_s), cached(u"m1"_s, accountB, 1), cached(u"m2"_s, accountA, 2)}));
    // The id m3 is processed but has no cache entry, so its removal touches the set of ids alone.
    rig.mail->setProcessedEmailIds({u"m1"_s, u"m2"_s, u"m3"_s});
    rig.mail->setEmails({stored(u"m1"_s, accountA, 1)});
    QSignalSpy saved(rig.mail.get(), &MailState::cachesSaved);

    // Takes away both messages called m1, an id known only as processed and one known nowhere; the
    // last is simply passed over.
    rig.mail->removeEmailsFromCaches(keysOf({u"m1@A"_s, u"m1@B"_s, u"m3@A"_s, u"unknown@A"_s}));

    QCOMPARE(labelsOf(rig.mail->categorizedEmails().keys()), QStringList{u"m2@A"_s});
    // m1 goes although a message with that id is still listed, because the listed one is itself
    // among the removed keys.
    QCOMPARE(rig.mail->processedEmailIds(), QSet<QString>{u"m2"_s});
    // Removing from the caches does not take a message off the list.
    QCOMPARE(rig.mail->emails().size(), 1);
    QVERIFY(saved.wait());
    QCOMPARE(rig.files().readProcessedIds(), QSet<QString>{u"m2"_s});

    // Messages in neither collection still save once.
    rig.mail->removeEmailsFromCaches(keysOf({u"unknown@A"_s}));
    QVERIFY(saved.wait());
    QCOMPARE(saved.count(), 2);

    // By key, only that account's entry goes; the id stays processed while
    // another account's message holds it.
    rig.mail->setCategorizedEmails(byKey({cached(u"m2"_s, accountB, 2), cached(u"m4"_s, accountA, 3)}));
    rig.mail->setProcessedEmailIds({u"m2"_s, u"m4"_s});
    rig.mail->removeEmailsFromCaches(keysOf({u"m2@A"_s, u"m4@A"_s}));
    QCOMPARE(labelsOf(rig.mail->categorizedEmails().keys()), QStringList{u"m2@B"_s});
    QCOMPARE(rig.mail->processedEmailIds(), QSet<QString>{u"m2"_s});
    QVERIFY(saved.wait());
}

// Of the ids of the removed keys, those that no other loaded or cached
// message holds stop being processed, whichever account holds the other.
void TestMailState::removedIdStaysProcessedWhileAnotherMessageHoldsIt_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("cachedKeys");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("processedAfter");

    const QStringList none;
    // m1@A is listed, but it is the removed message itself, so m1 goes. m2 and m3 are not asked
    // for and stay.
    QTest::addRow("a removed message still listed holds nothing")
        << QStringList{u"m1@A"_s, u"m2@A"_s} << QStringList{u"m1@A"_s} << QStringList{u"m1@A"_s}
        << QStringList{u"m2"_s, u"m3"_s};
    QTest::addRow("a message of another account listed")
        << QStringList{u"m1@B"_s} << none << QStringList{u"m1@A"_s} << QStringList{u"m1"_s, u"m2"_s, u"m3"_s};
    // The message is of an account no longer connected, but it still holds m2; m1 has no other
    // holder and goes.
    QTest::addRow("a message of a removed account listed")
        << QStringList{u"m2@D"_s} << none << QStringList{u"m1@A"_s, u"m2@A"_s} << QStringList{u"m2"_s, u"m3"_s};
    // Of the two cached messages called m1 only A's is removed, and the one left is enough to keep
    // the id.
    QTest::addRow("a message of a removed account only cached")
        << QStringList{u"m2@A"_s} << QStringList{u"m1@D"_s, u"m1@A"_s} << QStringList{u"m1@A"_s}
        << QStringList{u"m1"_s, u"m2"_s, u"m3"_s};
    // With both holders of m1 removed at once, neither may save the id for the other.
    QTest::addRow("every key of one id") << QStringList{u"m1@A"_s, u"m1@B"_s}
                                         << QStringList{u"m1@A"_s, u"m1@B"_s, u"m2@D"_s}
                                         << QStringList{u"m1@A"_s, u"m1@B"_s} << QStringList{u"m2"_s, u"m3"_s};
    // The list holds the same removed key twice. The second occurrence must not count as another
    // message, so m1 goes, while m2 is held by B.
    QTest::addRow("a key listed twice") << QStringList{u"m1@A"_s, u"m2@B"_s, u"m1@A"_s} << none
                                        << QStringList{u"m1@A"_s, u"m2@A"_s} << QStringList{u"m2"_s, u"m3"_s};
    // Removing an id that is nowhere changes nothing.
    QTest::addRow("an id nothing holds") << none << none << QStringList{u"m9@A"_s}
                                         << QStringList{u"m1"_s, u"m2"_s, u"m3"_s};
}

void TestMailState::removedIdStaysProcessedWhileAnotherMessageHoldsIt()
{
    QFETCH(QStringList, listed);
    QFETCH(QStringList, cachedKeys);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, processedAfter);
    Rig rig;
    // The age is the same for all messages, as only the ids and accounts matter here.
    const auto message = [](const QString& label) {
        const EmailKey key = keyOf(label);
        return stored(key.id, key.providerAccountId, 1);
    };
    QList<Email> inList;
    for (const QString& label : listed)
        inList.append(message(label));
    QList<Email> inCache;
    for (const QString& label : cachedKeys)
        inCache.append(message(label));
    rig.mail->setEmails(inList);
    rig.mail->setCategorizedEmails(byKey(inCache));
    rig.mail->setProcessedEmailIds({u"m1"_s, u"m2"_s, u"m3"_s});

    rig.mail->removeEmailsFromCaches(keysOf(removed));

    // The values of a set come in no fixed order, so they are sorted before the comparison.
    QStringList processed = rig.mail->processedEmailIds().values();
    processed.sort();
    QCOMPARE(processed, processedAfter);
    // The cache entry goes in any case; only the bare id may be kept on behalf of another message.
    for (const EmailKey& key : keysOf(removed))
        QVERIFY(!rig.mail->categorizedEmails().contains(key));
    QCOMPARE(rig.mail->emails().size(), listed.size());
}

// Whoever changes the cache, the change is at rest by the time the program
// quits (the flush); what did not change is not written again.
void TestMailState::everyCacheChangeIsSaved_data()
{
    QTest::addColumn<QString>("change");
    // What the cache file holds after the quit; empty when it was not written.
    QTest::addColumn<QStringList>("atRest");
    QTest::addRow("nothing") << u"nothing"_s << QStringList();
    QTest::addRow("one message cached") << u"cache one"_s << QStringList{u"m1@A/Work"_s, u"m3@B/News"_s};
    QTest::addRow("one message corrected") << u"correct one"_s << QStringList{u"m1@A/News"_s};
    QTest::addRow("cache replaced") << u"replace"_s << QStringList{u"m3@B/News"_s};
    // The last message goes, so a file without messages is written. "<empty>" stands for that and
    // keeps it apart from the empty list, which means no file at all.
    QTest::addRow("removed by key") << u"remove"_s << QStringList{u"<empty>"_s};
    // The reload finds m2 as a new message, and the file then holds it together with the one from
    // before.
    QTest::addRow("a reload bringing new mail") << u"reload new"_s << QStringList{u"m1@A/Work"_s, u"m2@A/Bills"_s};
    QTest::addRow("a reload of the same mail") << u"reload same"_s << QStringList();
    QTest::addRow("read back from the files") << u"read back"_s << QStringList();
}

void TestMailState::everyCacheChangeIsSaved()
{
    QFETCH(QString, change);
    QFETCH(QStringList, atRest);
    Rig rig;
    rig.store.db().saveBatch({stored(u"m1"_s, accountA, 1, u"Work"_s)});
    // Puts m1 in the cache, and that alone leaves a save pending.
    test::waitForTask(rig.mail->loadEmailsFromDatabase(true));
    // From here on, a file is there only when the change below wrote one.
    rig.mail->flushCaches();
    QFile::remove(rig.files().cachePath());

    if (change == u"cache one") {
        rig.mail->cacheCategorizedEmail(stored(u"m3"_s, accountB, 3, u"News"_s));
    } else if (change == u"correct one") {
        rig.mail->cacheCategorizedEmail(stored(u"m1"_s, accountA, 1, u"News"_s));
    } else if (change == u"replace") {
        rig.mail->setCategorizedEmails(byKey({stored(u"m3"_s, accountB, 3, u"News"_s)}));
    } else if (change == u"remove") {
        rig.mail->removeEmailsFromCaches(keysOf({u"m1@A"_s}));
    } else if (change == u"reload new") {
        rig.store.db().saveBatch({stored(u"m2"_s, accountA, 2, u"Bills"_s)});
        test::waitForTask(rig.mail->loadEmailsFromDatabase(true));
    } else if (change == u"reload same") {
        test::waitForTask(rig.mail->loadEmailsFromDatabase(true));
    } else if (change == u"read back") {
        // Puts a file in place to be read, reads it and takes it away again. The flush below must
        // not bring it back, as what was just read does not need saving.
        QVERIFY(rig.files().write(rig.mail->categorizedEmails()));
        test::waitForTask(rig.mail->loadCategorizedEmails());
        QVERIFY(QFile::remove(rig.files().cachePath()));
    }
    rig.mail->flushCaches();

    const std::optional<MailCacheFiles::Contents> contents = rig.files().readCache();
    // The file was removed above, so whether there are contents now tells whether the change was
    // written.
    QCOMPARE(contents.has_value(), !atRest.isEmpty());
    if (!contents)
        return;
    // Labels are taken from a hash, so they are sorted to match the order in the rows.
    QStringList kept = describe(contents->emails.values());
    kept.sort();
    QCOMPARE(kept.isEmpty() ? QStringList{u"<empty>"_s} : kept, atRest);
}

// Each row names where the cache is kept: in the sealed files, under a key of an older settings
// document, there but damaged, or nowhere.
void TestMailState::storedCacheIsCountedWithoutTheKey_data()
{
    QTest::addColumn<QString>("kept");
    QTest::addColumn<qint64>("emails");
    QTest::addColumn<qint64>("inInbox");

    QTest::addRow("sealed files") << u"files"_s << qint64(3) << qint64(2);
    QTest::addRow("an older document's key") << u"key"_s << qint64(3) << qint64(2);
    QTest::addRow("an older document's unreadable key") << u"garbage"_s << qint64(0) << qint64(0);
    QTest::addRow("no cache") << QString() << qint64(0) << qint64(0);
}

void TestMailState::storedCacheIsCountedWithoutTheKey()
{
    QFETCH(QString, kept);
    QFETCH(qint64, emails);
    QFETCH(qint64, inInbox);
    Rig rig;
    QHash<EmailKey, Email> cache;
    // The bare ids have no account part, so keyOf() puts all three under account A.
    for (const QString& id : {u"m1"_s, u"m2"_s, u"m3"_s})
        cache.insert(keyOf(id), cached(id, accountA, 1, u"Work"_s));
    // One message is known to be out of the inbox and one has no answer stored. The expected 2 of
    // 3 means that the missing answer counts as in the inbox.
    cache[keyOf(u"m1"_s)].inInbox = false;
    cache[keyOf(u"m2"_s)].inInbox = std::nullopt;
    if (kept == u"files")
        QVERIFY(rig.files().write(cache));
    // The older form: one JSON object with the bare message id as the name of each member.
    QJsonObject document;
    for (const Email& email : cache)
        document.insert(email.id, email.toJson());
    if (kept == u"key")
        rig.settings->setData(u"categorizedEmails"_s, QJsonDocument(document).toJson(QJsonDocument::Compact));
    // Cut off after the first name, so it does not parse; the count is then zero and not an error.
    if (kept == u"garbage")
        rig.settings->setData(u"categorizedEmails"_s, "{\"m1\":");
    // Locked only now, because writing the sealed files above still needed the key. The count
    // below has to do without it.
    rig.store.passwords().lock();

    const MailCacheFiles::Counts counts = test::waitForTask(rig.mail->countStoredCache());

    QCOMPARE(counts.emails, emails);
    QCOMPARE(counts.inInbox, inInbox);
}

void TestMailState::nothingReadableAtRest()
{
    // Unusual wording, so that a hit in some file can only come from this message.
    const QString body = u"Marmalade quokka rendezvous at the lighthouse"_s;
    const QString subject = u"Zebra invoice for Tuesday"_s;
    Rig rig;
    Email email = stored(u"secret"_s, accountA, 1, u"Financial"_s);
    email.body = body;
    // The snippet is the first 20 characters of the body, so a search for it also finds a body
    // that was cut short.
    email.snippet = body.left(20);
    email.subject = subject;
    rig.store.db().saveBatch({email});
    test::waitForTask(rig.mail->loadEmailsFromDatabase(false));
    rig.mail->saveCaches();
    rig.mail->flushCaches();
    // The learned examples take in text of the message too, and they are kept in the settings
    // document, not in the cache files.
    Learning learning(*rig.settings, rig.store.encryption());
    learnFrom(learning.preferences, email);
    learning.preferences.saveSettings();
    rig.settings->setString(u"ollamaModel"_s, u"llama3.1:8b"_s);

    const QStringList files = filesUnder(rig.folder.path());
    // Makes sure that the cache, the settings and the settings' good copy were written; searching
    // a folder without them would find nothing and prove nothing.
    QVERIFY(files.contains(rig.files().cachePath()));
    QVERIFY(files.contains(rig.settings->filePath()));
    QVERIFY(files.contains(SettingsStore::goodCopyPath(rig.settings->filePath())));
    QCOMPARE(filesHolding(rig.folder.path(), {body, body.left(20), subject}), QStringList());
    // The store keeps subjects and list snippets readable for its lists and
    // searches; the body is sealed there too.
    QCOMPARE(filesHolding(rig.store.folder().path(), {body}), QStringList());

    // With the key, the next launch reads the message and the examples back whole.
    std::unique_ptr<MailState> next = rig.relaunch();
    test::waitForTask(next->loadCategorizedEmails());
    // Reading the message back whole shows that the text was sealed and not simply left out.
    QCOMPARE(next->categorizedEmails().value(email.key()), rig.mail->categorizedEmails().value(email.key()));
    QCOMPARE(next->categorizedEmails().value(email.key()).body, body);
    // relaunch() has replaced rig.settings, so these preferences read the document from disk and
    // not the values still in memory.
    Learning nextLearning(*rig.settings, rig.store.encryption());
    nextLearning.preferences.readStoredSettings();
    QCOMPARE(nextLearning.preferences.categoryLearning(), learning.preferences.categoryLearning());
    QCOMPARE(nextLearning.preferences.actionLearning(), learning.preferences.actionLearning());
    QCOMPARE(nextLearning.preferences.categoryLearning().examples.value(u"Financial"_s).first().bodySnippet, body);
}

void TestMailState::learningOfAnOlderVersionIsSealed()
{
    const QString subject = u"Quarterly gooseberry tally"_s;
    const QString body = u"Forty-two crates, all of them green"_s;
    const QString damagedSubject = u"Half a turnip ledger"_s;
    Rig rig;
    Email email = cached(u"old"_s, accountA, 1, u"Financial"_s);
    email.subject = subject;
    email.body = body;
    CategoryLearning categories;
    // These records are both what gets written in the older form and what the preferences are
    // expected to read from it.
    categories.addExample(u"Financial"_s, email, true, 10, test::StoreFixture::start);
    ActionLearning actions;
    actions.addExample(email, false, 10, test::StoreFixture::start);
    // As an older version wrote them: the records' own form, text in clear;
    // the category examples with one that has lost its time.
    QJsonObject categoriesDocument = categories.toJson();
    QJsonObject byCategory = categoriesDocument.value(u"examples"_s).toObject();
    QJsonArray financial = byCategory.value(u"Financial"_s).toArray();
    // This example has no time. It cannot be read as an example, but its subject is readable text
    // that must not be left on disk.
    financial.append(QJsonObject{{u"subject"_s, damagedSubject}, {u"from"_s, u"x@example.com"_s}});
    byCategory.insert(u"Financial"_s, financial);
    categoriesDocument.insert(u"examples"_s, byCategory);
    const QByteArray olderCategories = QJsonDocument(categoriesDocument).toJson(QJsonDocument::Compact);
    // Put straight into the settings, past the preferences, which would have sealed it.
    rig.settings->setData(u"categoryLearning"_s, olderCategories);
    rig.settings->setData(u"actionLearning"_s, QJsonDocument(actions.toJson()).toJson(QJsonDocument::Compact));
    // Needed for the new settings object it leaves in rig.settings; the mail state itself is not
    // used here.
    std::unique_ptr<MailState> next = rig.relaunch();

    Learning learning(*rig.settings, rig.store.encryption());
    learning.preferences.readStoredSettings();

    // The sound example is read and the damaged one left out, so the record equals the one built
    // before the damage was added.
    QCOMPARE(learning.preferences.categoryLearning(), categories);
    QCOMPARE(learning.preferences.actionLearning(), actions);
    // Written again sealed at once, without waiting for a save; what could
    // not be read is kept aside sealed too, whole.
    QCOMPARE(filesHolding(rig.folder.path(), {subject, body, damagedSubject}), QStringList());
    // Only the category examples had an unreadable part, so just one entry is set aside, under a
    // name that begins with the original key.
    QStringList aside = rig.settings->keys();
    aside.removeIf([](const QString& key) { return !key.contains(u".unreadable-"_s); });
    QCOMPARE(aside.size(), 1);
    QVERIFY(aside.first().startsWith(u"categoryLearning."_s));
    // The copy is the older bytes as base64 text, sealed like a message body, so it is first
    // unsealed and then decoded to give back exactly what was stored.
    const QString kept = rig.store.encryption().decryptEmailBody(*rig.settings->data(aside.first()));
    QCOMPARE(QByteArray::fromBase64(kept.toLatin1()), olderCategories);
    // One more launch, to show that the form just written can be read as well.
    std::unique_ptr<MailState> third = rig.relaunch();
    Learning again(*rig.settings, rig.store.encryption());
    again.preferences.readStoredSettings();
    QCOMPARE(again.preferences.categoryLearning(), categories);
    QCOMPARE(again.preferences.actionLearning(), actions);
}

// Locked, the examples can be neither sealed nor unsealed: nothing is
// written in clear, and nothing stored is overwritten or set aside.
void TestMailState::learningWaitsForTheKey()
{
    const QString subject = u"Periwinkle audit notes"_s;
    Rig rig;
    Email email = cached(u"m1"_s, accountA, 1, u"Financial"_s);
    email.subject = subject;
    Learning learning(*rig.settings, rig.store.encryption());
    // Learned while unlocked and held in memory; nothing has been saved when the lock comes.
    learnFrom(learning.preferences, email);
    rig.store.passwords().lock();

    learning.preferences.saveSettings();
    // With no key, the save leaves both entries out altogether instead of writing them in clear.
    QVERIFY(!rig.settings->contains(u"categoryLearning"_s));
    QVERIFY(!rig.settings->contains(u"actionLearning"_s));
    QCOMPARE(filesHolding(rig.folder.path(), {subject}), QStringList());

    // Unlocked, the next save writes what was learned meanwhile.
    test::waitForTask(rig.store.passwords().unlock());
    learning.preferences.saveSettings();
    // Kept to be compared byte for byte once the locked start has had its chance to overwrite it.
    const std::optional<QByteArray> sealedExamples = rig.settings->data(u"categoryLearning"_s);
    QVERIFY(sealedExamples);
    QCOMPARE(filesHolding(rig.folder.path(), {subject}), QStringList());

    // A start that reads them while locked leaves them as they are, even
    // when it saves.
    std::unique_ptr<MailState> next = rig.relaunch();
    rig.store.passwords().lock();
    Learning locked(*rig.settings, rig.store.encryption());
    locked.preferences.readStoredSettings();
    // Locked, the record is empty. Saving it as it stands would wipe out the stored examples,
    // which the next checks rule out.
    QCOMPARE(locked.preferences.categoryLearning(), CategoryLearning());
    locked.preferences.saveSettings();
    QCOMPARE(rig.settings->data(u"categoryLearning"_s), sealedExamples);
    // Being locked is not the same as being damaged, so no copy may be set aside.
    QVERIFY(!rig.settings->keys().join(u' ').contains(u".unreadable-"_s));
    test::waitForTask(rig.store.passwords().unlock());
    // Reading again after the unlock is enough; these preferences need not be built anew.
    locked.preferences.readStoredSettings();
    QCOMPARE(locked.preferences.categoryLearning(), learning.preferences.categoryLearning());
    QCOMPARE(locked.preferences.actionLearning(), learning.preferences.actionLearning());
}

// The older document held the collections in two forms, as bytes containing JSON or as JSON
// values, and both have to be taken over.
void TestMailState::olderDocumentIsRewritten_data()
{
    QTest::addColumn<bool>("asJsonValues");

    QTest::addRow("JSON bytes") << false;
    QTest::addRow("JSON values") << true;
}

void TestMailState::olderDocumentIsRewritten()
{
    QFETCH(bool, asJsonValues);

    const QString body = u"Plain-text body from an older version"_s;
    Rig rig;
    Email email = cached(u"old"_s, accountA, 1, u"Work"_s);
    email.body = body;
    // The older form knows a message by its id alone; the account comes from the message itself.
    const QJsonObject cache{{email.id, email.toJson()}};
    // The second id has no cached message, which makes a difference at the launch after next.
    const QJsonArray ids{email.id, u"another"_s};
    if (asJsonValues) {
        rig.settings->setJson(u"categorizedEmails"_s, cache);
        rig.settings->setJson(u"processedEmailIds"_s, ids);
    } else {
        rig.settings->setData(u"categorizedEmails"_s, QJsonDocument(cache).toJson(QJsonDocument::Compact));
        rig.settings->setData(u"processedEmailIds"_s, QJsonDocument(ids).toJson(QJsonDocument::Compact));
    }
    // A setting that has nothing to do with the mail and must survive the move.
    rig.settings->setString(u"ollamaModel"_s, u"kept"_s);
    std::unique_ptr<MailState> next = rig.relaunch();
    test::LogCapture logs;

    test::waitForTask(next->loadCategorizedEmails());
    test::waitForTask(next->loadProcessedEmailIds());

    QCOMPARE(next->categorizedEmails().value(email.key()), email);
    // This launch takes both ids as the older document lists them, the one without a cached
    // message included.
    QCOMPARE(next->processedEmailIds(), (QSet<QString>{u"old"_s, u"another"_s}));
    QVERIFY(logs.contains(u"general"_s, u"Loaded 1 categorized emails from cache"_s));
    // The old keys are gone from the document on disk, the rest stays.
    const SettingsStore reread(SettingsStore::pathIn(rig.folder.path()));
    QCOMPARE(reread.keys(), QStringList{u"ollamaModel"_s});
    QVERIFY(!readAll(rig.files().cachePath()).contains(body.toUtf8()));

    // And the launch after that reads the new form.
    std::unique_ptr<MailState> third = rig.relaunch();
    test::waitForTask(third->loadCategorizedEmails());
    test::waitForTask(third->loadProcessedEmailIds());
    QCOMPARE(third->categorizedEmails().value(email.key()), email);
    // "another" is gone by now: the new file keeps the ids of the cached messages, and there was
    // no message for that one.
    QCOMPARE(third->processedEmailIds(), QSet<QString>{u"old"_s});
}

QM_TEST_MAIN(TestMailState)

} // namespace tst_mailstate

#include "tst_mailstate.moc"
