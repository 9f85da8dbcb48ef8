/*
 * Checks the editor for an account's custom instructions: how it counts characters, when it lets
 * the text be saved and what then reaches the account. The model keeps the typed text apart from
 * the stored value until a save. The tests put an account into the state, point a model at it,
 * edit through the model and read the result back from the state. A save ends later, in the event
 * loop, so its signal has to be awaited before results are compared.
 */
#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "core/UuidText.h"
#include "models/EmailAccount.h"
#include "platform/SettingsStore.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "ui/settings/AccountDetailModel.h"

#include <QSignalSpy>

#include <memory>

namespace tst_accountdetailmodel {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using qm::AccountDetailModel;
using qm::EmailAccount;

namespace {

EmailAccount account(const std::optional<QString>& instructions)
{
    EmailAccount account = qm::test::sampleAccount(u"A"_s);
    account.customInstructions = instructions;
    return account;
}

// The model works on the state inside rig, so rig is declared first: it is built before the model
// and destroyed after it.
struct Detail
{
    explicit Detail(const std::optional<QString>& stored)
    {
        // account() runs twice in this constructor. The id given to the model matches the stored
        // account because sampleAccount yields the same id for the same letter.
        rig.context().appState().accounts()->setAccounts({account(stored)});
        model = std::make_unique<AccountDetailModel>(rig.context().appState(), 10ms);
        model->setAccountId(qm::json::uuidText(account(stored).id));
    }

    // Gives nullopt both for an account without instructions and for an empty list; a test that
    // must tell the two apart looks at the list itself.
    [[nodiscard]] std::optional<QString> stored()
    {
        const QList<EmailAccount>& accounts = rig.context().appState().accounts()->accounts();
        return accounts.isEmpty() ? std::nullopt : accounts.constFirst().customInstructions;
    }

    // Saves and waits until the editor would give up the focus.
    void save()
    {
        QSignalSpy saved(model.get(), &AccountDetailModel::saved);
        model->save();
        QVERIFY(model->isSaving());
        // wait() counts only emissions made while it runs, so the signal has to come from the
        // event loop, not from inside save(). A failed check returns from this helper alone, and
        // the calling test goes on.
        QVERIFY(saved.wait());
        QVERIFY(!model->isSaving());
    }

    qm::test::TestAppContext rig;
    std::unique_ptr<AccountDetailModel> model;
};

} // namespace

class TestAccountDetailModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The count is of characters as a reader sees them, not of UTF-16 units: the accented word has
    // 5 units and counts 3, the family has 8 and counts 1, and \r\n is a single character.
    void characterCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addRow("empty") << QString() << 0;
        QTest::addRow("letters") << u"abc"_s << 3;
        QTest::addRow("combining accent") << u"e\u0301te\u0301"_s << 3;
        QTest::addRow("emoji with skin tone") << u"\U0001F44D\U0001F3FD"_s << 1;
        QTest::addRow("family joined emoji") << u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s << 1;
        QTest::addRow("line break") << u"a\r\nb"_s << 3;
    }

    void characterCount()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(AccountDetailModel::characterCountOf(text), count);
    }

    // Changes are measured against the stored text, and the count includes blanks that a save
    // would trim. So 498 letters and three spaces make 501 and cannot be saved, though only 498
    // would be stored.
    void editingRules_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("edited");
        QTest::addColumn<bool>("hasChanges");
        QTest::addColumn<bool>("canSave");
        QTest::addColumn<QString>("counter");

        const std::optional<QString> none;
        QTest::addRow("nothing stored, nothing typed") << none << QString() << false << false << u"0/500 characters"_s;
        QTest::addRow("500 characters") << none << QString(500, u'x') << true << true << u"500/500 characters"_s;
        QTest::addRow("501 characters") << none << QString(501, u'x') << true << false << u"501/500 characters"_s;
        QTest::addRow("498 and three trailing spaces")
            << none << QString(498, u'x') + u"   "_s << true << false << u"501/500 characters"_s;
        QTest::addRow("blanks only differ from nothing") << none << u" \n "_s << true << true << u"3/500 characters"_s;
        QTest::addRow("stored text unchanged")
            << std::optional(u"Sales"_s) << u"Sales"_s << false << false << u"5/500 characters"_s;
        // The stored accent is one code point, the edited one a letter plus a combining mark. They
        // compare as equal, and the longer form still counts 4.
        QTest::addRow("canonically equivalent")
            << std::optional(u"caf\u00e9"_s) << u"cafe\u0301"_s << false << false << u"4/500 characters"_s;
        QTest::addRow("spaces around count as a change")
            << std::optional(u"Sales"_s) << u" Sales "_s << true << true << u"7/500 characters"_s;
    }

    void editingRules()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, edited);
        QFETCH(bool, hasChanges);
        QFETCH(bool, canSave);
        QFETCH(QString, counter);
        Detail detail(stored);
        // Absent instructions appear in the editor as empty text.
        QCOMPARE(detail.model->customInstructions(), stored.value_or(QString()));
        detail.model->setCustomInstructions(edited);
        QCOMPARE(detail.model->hasChanges(), hasChanges);
        QCOMPARE(detail.model->canSave(), canSave);
        QCOMPARE(detail.model->counterText(), counter);
        // The limit itself is allowed: 500 is within it, 501 is over.
        QCOMPARE(detail.model->isOverLimit(), detail.model->characterCount() > 500);
    }

    // A template replaces the whole text in the editor and leaves the account alone. Reset goes
    // back to the stored text, not to the template applied before.
    void templatesResetAndClear()
    {
        Detail detail(u"Stored text"_s);
        AccountDetailModel& model = *detail.model;
        QCOMPARE(model.templateNames(),
                 QStringList({u"Work Email"_s, u"Personal Email"_s, u"Support Team"_s, u"Sales Team"_s, u"Clear"_s}));
        model.applyTemplate(u"Work Email"_s);
        QCOMPARE(model.characterCount(), 120);
        QVERIFY(model.customInstructions().startsWith(u"Company: [Company Name]."_s));
        model.applyTemplate(u"Sales Team"_s);
        QVERIFY(model.hasChanges());
        model.reset();
        QCOMPARE(model.customInstructions(), u"Stored text"_s);
        model.applyTemplate(u"Clear"_s);
        QCOMPARE(model.customInstructions(), QString());
        QCOMPARE(detail.stored(), u"Stored text"_s);
    }

    // The stored value is trimmed; the editor keeps what was typed.
    void saveTrimsAndPersists()
    {
        Detail detail(std::nullopt);
        AccountDetailModel& model = *detail.model;
        model.setCustomInstructions(u"  Sales  "_s);
        detail.save();
        QCOMPARE(detail.stored(), u"Sales"_s);
        QCOMPARE(model.customInstructions(), u"  Sales  "_s);
        // The editor holds 9 characters against the 5 stored, so it reports a change even right
        // after the save, until reset loads the trimmed text.
        QVERIFY(model.hasChanges());
        model.reset();
        QCOMPARE(model.customInstructions(), u"Sales"_s);
        QVERIFY(!model.hasChanges());

        // The settings document holds it, as the next start reads it.
        const auto saved = detail.rig.context().appState().accounts()->readStoredAccounts();
        QVERIFY(saved);
        QCOMPARE(saved->constFirst().customInstructions, u"Sales"_s);
    }

    // Text that trims to nothing is stored as no value, not as an empty string. The editor keeps
    // its blanks and so still differs from the account.
    void blanksAreSavedAsNone()
    {
        Detail detail(u"Sales"_s);
        detail.model->setCustomInstructions(u" \n\t "_s);
        detail.save();
        QCOMPARE(detail.stored(), std::nullopt);
        QVERIFY(detail.model->hasChanges());
    }

    // The first save() fixes the text it will store; an edit made while it runs does not slip into
    // it.
    void secondSaveWhileSavingIsIgnored()
    {
        Detail detail(std::nullopt);
        AccountDetailModel& model = *detail.model;
        QSignalSpy saved(&model, &AccountDetailModel::saved);
        model.setCustomInstructions(u"First"_s);
        model.save();
        model.setCustomInstructions(u"Second"_s);
        model.save();
        QVERIFY(saved.wait());
        QCOMPARE(detail.stored(), u"First"_s);
        QCOMPARE(saved.size(), 1);
    }

    // The account goes away after the model was pointed at it. The save still runs to its signal,
    // so the editor does not stay in the saving state, and it must not bring the account back.
    void removedAccountStoresNothing()
    {
        Detail detail(u"Sales"_s);
        detail.rig.context().appState().accounts()->setAccounts({});
        detail.model->setCustomInstructions(u"Support"_s);
        detail.save();
        QVERIFY(detail.rig.context().appState().accounts()->accounts().isEmpty());
    }
};

QM_TEST_GUI_MAIN(TestAccountDetailModel)

} // namespace tst_accountdetailmodel

#include "tst_accountdetailmodel.moc"
