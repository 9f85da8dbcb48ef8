#include "TestMain.h"

#include "TaskOutcome.h"
#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "log/LogCapture.h"

#include "models/Color.h"
#include "models/NamedColor.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "state/accounts/AccountsState.h"
#include "state/data/LabelImportService.h"
#include "state/settings/Preferences.h"

namespace tst_labelimportservice {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

EmailAccount office365Account()
{
    return {.id = QUuid::fromString(u"6F1C2B7E-3D4A-4C5B-9E8F-0A1B2C3D4E5F"_s),
            .email = u"ada@contoso.example"_s,
            .provider = EmailProvider::office365,
            .displayName = u"Ada"_s,
            .isAuthenticated = true,
            .accessToken = u"access-1"_s,
            .refreshToken = u"refresh-1"_s,
            .tokenExpiry = TestAppContext::start.addSecs(3600)};
}

EmailAccount gmailAccount()
{
    // Only the id, the address and the provider differ; the tokens, their expiry and the
    // authenticated flag come from the Office 365 account.
    EmailAccount account = office365Account();
    account.id = QUuid::fromString(u"0B6E4C1A-9F2D-4E3B-8A7C-1D2E3F4A5B6C"_s);
    account.email = u"ada@gmail.example"_s;
    account.provider = EmailProvider::gmail;
    return account;
}

// The colours an imported category may get: nine named ones and one given as hex. The tests check
// membership only, so which of them is picked may change freely.
QStringList paletteHex()
{
    QStringList hex;
    for (const NamedColor name :
         {NamedColor::blue, NamedColor::green, NamedColor::orange, NamedColor::purple, NamedColor::red,
          NamedColor::pink, NamedColor::cyan, NamedColor::indigo, NamedColor::mint})
        hex.append(colorValue(name).toHex());
    hex.append(u"#30B0C7"_s);
    return hex;
}

struct Fixture
{
    Fixture()
        : preferences(*ctx.context().appState().preferences())
        , service(ctx.context().labelImportService())
    {
        // This must not write the "categories" key by itself: two tests take the absence of that
        // key as proof that the import saved nothing.
        preferences.setCategories({{QUuid::createUuid(), u"Work"_s, u"Mine"_s, u"#123456"_s}});
    }

    QStringList categoryNames() const
    {
        QStringList names;
        for (const EmailCategory& category : preferences.categories())
            names.append(category.name);
        return names;
    }

    [[nodiscard]] bool categoriesSaved() { return ctx.context().settings().contains(u"categories"_s); }

    // Has to stay the first member, since the two references below are bound to objects reached
    // through it.
    TestAppContext ctx;
    Preferences& preferences;
    LabelImportService& service;
};

} // namespace

class TestLabelImportService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addsMissingCategoriesAndReportsLabels();
    void savesNothingWhenNothingIsFound();
    void failedListingChangesNothing();
    void office365RenewsARefusedTokenForTheAccounts();
};

void TestLabelImportService::addsMissingCategoriesAndReportsLabels()
{
    Fixture f;
    // By row: INBOX has no known prefix and is ignored; Quillmarsh-Work matches the existing
    // category and is skipped; Quillmarsh-work is added; QM-Finance and QM-Food & Dining are
    // secondary labels; QM-finance differs in case and is reported unmatched. The two bare
    // prefixes carry no name and count nowhere.
    for (const QString& name : {u"INBOX"_s, u"Quillmarsh-Work"_s, u"Quillmarsh-work"_s, u"Quillmarsh-"_s,
                                u"QM-Finance"_s, u"QM-finance"_s, u"QM-Food & Dining"_s, u"QM-"_s})
        f.ctx.gmail.addLabel(name.toUpper().remove(u' '), name);
    const LogCapture log;

    const auto result = waitForTask(f.service.importLabels(gmailAccount(), true));
    QCOMPARE(result.categoriesAdded, 1);
    QCOMPARE(result.categoriesSkipped, 1);
    QCOMPARE(result.secondaryLabelsFound, (QList<SecondaryLabel>{SecondaryLabel::finance, SecondaryLabel::food}));
    QCOMPARE(result.unmatchedLabels, QStringList{u"finance"_s});

    // Names compare case-sensitively; the existing category stays as it was.
    QCOMPARE(f.categoryNames(), (QStringList{u"Work"_s, u"work"_s}));
    const EmailCategory& work = f.preferences.categories().first();
    QCOMPARE(work.description, u"Mine"_s);
    QCOMPARE(work.colorHex, u"#123456"_s);
    // An imported category goes behind the existing ones, so the last entry is the new one.
    const EmailCategory& added = f.preferences.categories().last();
    QCOMPARE(added.description, u"Imported from Gmail"_s);
    QVERIFY2(paletteHex().contains(added.colorHex), qPrintable(added.colorHex));
    QVERIFY(f.categoriesSaved());
    QVERIFY(log.contains(u"general"_s, u"Import complete: 1 categories added, 1 skipped, 2 secondary labels found"_s));

    // A second run finds what the first one made.
    const auto again = waitForTask(f.service.importLabels(gmailAccount(), false));
    // Work and work both exist by now, so both labels are skipped and nothing is added.
    QCOMPARE(again.categoriesAdded, 0);
    QCOMPARE(again.categoriesSkipped, 2);
}

void TestLabelImportService::savesNothingWhenNothingIsFound()
{
    Fixture f;
    f.ctx.gmail.addLabel(u"INBOX"_s, u"INBOX"_s);
    f.ctx.gmail.addLabel(u"BARE"_s, u"Quillmarsh-"_s);
    const LogCapture log;

    const auto result = waitForTask(f.service.importLabels(gmailAccount(), true));
    // Equality with a default result covers its fields at once: the bare prefix is neither added,
    // skipped nor reported as unmatched.
    QCOMPARE(result, LabelImportService::ImportResult{});
    QVERIFY(log.contains(u"general"_s, u"No Quillmarsh labels found on provider"_s));
    QVERIFY(!f.categoriesSaved());
}

void TestLabelImportService::failedListingChangesNothing()
{
    Fixture f;
    f.ctx.gmail.addLabel(u"NEW"_s, u"Quillmarsh-New"_s);
    // The mailbox does hold a label that would be imported, so the unchanged list below is due to
    // the failed listing and not to an empty mailbox.
    f.ctx.gmail.script().failRequest("GET", u"/gmail/v1/users/me/labels"_s, 1,
                                     FakeResponse::json(R"({"error":"down"})", 500));

    QCOMPARE(
        outcomeOf(f.service.importLabels(gmailAccount(), true)),
        u"EmailFetchError 500: Could not list the Gmail labels. Gmail is having problems at the moment. Try again in a few minutes."_s);
    QCOMPARE(f.categoryNames(), QStringList{u"Work"_s});
    QVERIFY(!f.categoriesSaved());
}

void TestLabelImportService::office365RenewsARefusedTokenForTheAccounts()
{
    Fixture f;
    AccountsState& accounts = *f.ctx.context().appState().accounts();
    accounts.setAccounts({office365Account()});
    f.ctx.graph.setMasterCategories(u"me"_s, {FakeGraphServer::masterCategory(u"c1"_s, u"Quillmarsh-Travel"_s)});
    // The account still holds access-1, with an expiry an hour after the start time. It is
    // therefore the server's refusal, not the expiry, that has to set off the renewal.
    f.ctx.graph.setAcceptedToken(u"access-2"_s);
    f.ctx.identity.setRefreshAnswer(
        FakeResponse::json(FakeIdentityServer::tokenJson(u"access-2"_s, u"refresh-2"_s, 3600)));

    // The import gets a fresh copy of the account, so the token checks below pass only if the
    // renewed pair is written into AccountsState.
    const auto result = waitForTask(f.service.importLabels(office365Account(), true));
    QCOMPARE(result.categoriesAdded, 1);
    QCOMPARE(f.preferences.categories().last().description, u"Imported from Office 365"_s);
    QCOMPARE(accounts.accounts().first().accessToken, u"access-2"_s);
    QCOMPARE(accounts.accounts().first().refreshToken, u"refresh-2"_s);
}

QM_TEST_MAIN(TestLabelImportService)

} // namespace tst_labelimportservice
#include "tst_labelimportservice.moc"
