#include "TestMain.h"
#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "fakes/SteppingSleeper.h"
#include "security/FakeOwnerAuthenticator.h"

#include "core/DateTexts.h"
#include "platform/MemoryKeychain.h"
#include "platform/SettingsStore.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/KeychainService.h"
#include "state/AppState.h"
#include "state/SelectionState.h"
#include "state/settings/Preferences.h"
#include "ui/modelsettings/GeminiKeySettings.h"
#include "ui/modelsettings/GeminiQuotaSettings.h"
#include "ui/modelsettings/InstructionSettings.h"
#include "ui/modelsettings/LLMSettingsModel.h"
#include "ui/modelsettings/OllamaModelListModel.h"
#include "ui/modelsettings/OllamaServerSettings.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSignalSpy>

namespace tst_llmsettingsmodel {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Operation = MemoryKeychain::Operation;

namespace {

// Said on the LLM page itself, which it does not point to.
const QString invalidKeyText = u"Invalid Gemini API key. Please check your API key."_s;

// The tab over the program's graph on fakes, with a keyring of its own that
// really stores (the test host's stores nothing) and waits the test ends.
struct Tab
{
    Tab() { waitForTask(passwords.setupApplicationPassword()); }

    AppState& state() { return rig.context().appState(); }
    Preferences& preferences() { return *state().preferences(); }
    GeminiKeySettings& key() { return *model.cloudKey(); }
    OllamaServerSettings& server() { return *model.server(); }
    InstructionSettings& instructions() { return *model.instructions(); }
    // The settings document on disk, once the writes on workers have ended.
    [[nodiscard]] SettingsStore saved()
    {
        rig.context().settings().waitForBackgroundWrites();
        return SettingsStore(rig.context().settings().filePath());
    }

    // The Gemini key the keyring holds, in clear.
    std::optional<QString> storedKey() { return waitForTask(keys.loadGeminiAPIKey()); }
    void storeKey(const QString& key) { waitForTask(keys.saveGeminiAPIKey(key)); }

    void checkKey(const QString& key)
    {
        this->key().setApiKey(key);
        this->key().validateAndSave();
        QTRY_VERIFY(!this->key().isValidating());
    }

    TestAppContext rig;
    MemoryKeychain keychain;
    FakeOwnerAuthenticator authenticator;
    SettingsStore passwordSettings;
    ApplicationPasswordService passwords{keychain, authenticator, passwordSettings, false};
    KeychainService keys{keychain, passwords, false};
    SteppingSleeper sleeper;
    LLMSettingsModel model{{state(), keys, rig.context().httpClient(), rig.gemini.endpoint(), rig.ollama.baseURL(),
                            rig.context().ollamaServiceFactory(), sleeper.sleeper(), rig.clock.clock(),
                            QTimeZone::utc()}};
};

using ModelList = QList<std::pair<QString, qint64>>;

QStringList labels(const OllamaModelListModel& models)
{
    QStringList shown;
    for (int row = 0; row < models.rowCount(); ++row)
        shown.append(models.data(models.index(row), OllamaModelListModel::DisplayLabelRole).toString());
    return shown;
}

} // namespace

class TestLLMSettingsModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyCheck_data();
    void keyCheck();
    void theCheckedKeyIsStored();
    void clearingTheKey_data();
    void clearingTheKey();
    void aNewLineCancelsThePendingClear();
    void theProviderChoiceIsSaved();
    void quotaBox_data();
    void quotaBox();
    void sliderAndResetReachTheKeeper();
    void nextReset_data();
    void nextReset();
    void pickerEntries_data();
    void pickerEntries();
    void statusAndTest();
    void anAddressIsLoadedOnceTypingPauses();
    void anAddressChangedDuringALoadIsLoadedToo();
    void anAddressTypedJustBeforeQuittingIsSaved();
    void instructions();
};

// The service's answer decides the line; only an accepted key is stored,
// and a key the keyring refuses leaves the old one.
void TestLLMSettingsModel::keyCheck_data()
{
    QTest::addColumn<FakeResponse>("answer");
    QTest::addColumn<bool>("refuseStore");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("stored");

    QTest::addRow("200") << FakeResponse::json(R"({"totalTokens":1})") << false << u"API key validated and saved!"_s
                         << true;
    QTest::addRow("403") << FakeGeminiServer::errorResponse(403, u"Forbidden"_s) << false << invalidKeyText << false;
    QTest::addRow("400 invalid key") << FakeGeminiServer::invalidKeyResponse() << false << invalidKeyText << false;
    QTest::addRow("400")
        << FakeGeminiServer::errorResponse(400, u"Bad request"_s) << false
        << u"Gemini refused the request. Try again later; if it keeps happening, export the logs in Settings → Diagnostics and report the problem."_s
        << false;
    QTest::addRow("store refused") << FakeResponse::json(R"({"totalTokens":1})") << true
                                   << u"Failed to save Gemini API key"_s << false;
}

void TestLLMSettingsModel::keyCheck()
{
    QFETCH(FakeResponse, answer);
    QFETCH(bool, refuseStore);
    QFETCH(QString, line);
    QFETCH(bool, stored);
    Tab tab;
    tab.storeKey(u"old-key"_s);
    tab.rig.gemini.setCountTokens(answer);
    if (refuseStore)
        tab.keychain.failNext(Operation::write, KeychainStatus::authFailed);

    tab.checkKey(u" new key "_s);
    QCOMPARE(tab.key().validationMessage(), line);
    QCOMPARE(tab.key().validationSuccess(), stored);
    QCOMPARE(tab.rig.gemini.countTokensRequests().size(), 1);
    // Sent as typed, untrimmed.
    QCOMPARE(tab.rig.gemini.countTokensRequests().constFirst().parameter(u"key"_s), u" new key "_s);
    QCOMPARE(tab.storedKey(), stored ? u" new key "_s : u"old-key"_s);
    // A failure's line stays; a success's goes after three seconds.
    QCOMPARE(tab.sleeper.pending(), stored ? QList{std::chrono::milliseconds(3s)} : QList<std::chrono::milliseconds>());
    if (stored) {
        QVERIFY(tab.sleeper.release(3s));
        QTRY_VERIFY(tab.key().validationMessage().isEmpty());
    }
}

// A key typed while the check runs is not the one that was checked: the
// checked one is stored.
void TestLLMSettingsModel::theCheckedKeyIsStored()
{
    Tab tab;
    const QString countTokens = QString::fromUtf16(FakeGeminiServer::countTokensPath);
    tab.rig.gemini.http().hold("POST", countTokens);
    tab.key().setApiKey(u"checked"_s);
    tab.key().validateAndSave();
    QVERIFY(!tab.key().canValidate());
    QTRY_COMPARE(tab.rig.gemini.countTokensRequests().size(), 1);
    tab.key().setApiKey(u"typed meanwhile"_s);
    tab.rig.gemini.http().release("POST", countTokens);
    QTRY_VERIFY(!tab.key().isValidating());
    QCOMPARE(tab.storedKey(), u"checked"_s);
}

void TestLLMSettingsModel::clearingTheKey_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addRow("cleared") << false;
    QTest::addRow("refused") << true;
}

void TestLLMSettingsModel::clearingTheKey()
{
    QFETCH(bool, refused);
    Tab tab;
    tab.preferences().setLlmProviderType(LLMProviderType::gemini);
    tab.storeKey(u"stored-key"_s);
    tab.model.shown();
    QTRY_COMPARE(tab.key().apiKey(), u"stored-key"_s);
    if (refused)
        tab.keychain.failNext(Operation::remove, KeychainStatus::authFailed);

    tab.key().clear();
    QTRY_VERIFY(!tab.key().validationMessage().isEmpty());
    QCOMPARE(tab.key().validationMessage(),
             refused ? u"Failed to clear: Failed to delete Gemini API key"_s : u"API key cleared"_s);
    QCOMPARE(tab.key().validationSuccess(), !refused);
    QCOMPARE(tab.key().apiKey(), refused ? u"stored-key"_s : QString());
    QCOMPARE(tab.storedKey(), refused ? std::optional(u"stored-key"_s) : std::nullopt);
}

// A line shown later is not cleared by the timer of an earlier one.
void TestLLMSettingsModel::aNewLineCancelsThePendingClear()
{
    Tab tab;
    tab.checkKey(u"good"_s);
    QCOMPARE(tab.sleeper.pending().size(), 1);
    tab.rig.gemini.setCountTokens(FakeGeminiServer::invalidKeyResponse());
    tab.checkKey(u"bad"_s);
    QTRY_VERIFY(tab.sleeper.pending().isEmpty());
    QCOMPARE(tab.key().validationMessage(), invalidKeyText);
}

void TestLLMSettingsModel::theProviderChoiceIsSaved()
{
    Tab tab;
    QSignalSpy changed(&tab.model, &LLMSettingsModel::providerChanged);
    tab.model.setIsGemini(true);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(tab.model.providerInfo(), u"Cloud processing with your API key (~$0.0001 per email)"_s);
    QCOMPARE(tab.saved().string(u"llmProviderType"_s), u"gemini"_s);
    tab.model.setIsGemini(false);
    QCOMPARE(tab.saved().string(u"llmProviderType"_s), u"ollama"_s);
    QCOMPARE(tab.model.providerInfo(), u"Local processing on this computer (free)"_s);
}

void TestLLMSettingsModel::quotaBox_data()
{
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("cap");
    QTest::addColumn<double>("fill");
    QTest::addColumn<GeminiQuotaSettings::Level>("level");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<bool>("low");

    using L = GeminiQuotaSettings::Level;
    QTest::addRow("9,500 of 10,000") << 9500 << 10000 << 0.95 << L::Critical << u"500 remaining"_s << true;
    QTest::addRow("9,000 of 10,000") << 9000 << 10000 << 0.9 << L::Warning << u"1000 remaining"_s << false;
    QTest::addRow("7,500 of 10,000") << 7500 << 10000 << 0.75 << L::Normal << u"2500 remaining"_s << false;
    // The fill stays inside its track.
    QTest::addRow("cap below the count") << 12000 << 10000 << 1.0 << L::Critical << u"0 remaining"_s << true;
}

void TestLLMSettingsModel::quotaBox()
{
    QFETCH(int, calls);
    QFETCH(int, cap);
    QFETCH(double, fill);
    Tab tab;
    GeminiQuotaSettings& quota = *tab.model.quota();
    tab.preferences().geminiQuota().setGeminiCallsThisMonth(calls);
    quota.setMonthlyQuota(cap);

    QCOMPARE(quota.usageFill(), fill);
    QTEST(quota.usageLevel(), "level");
    QTEST(quota.remainingText(), "remaining");
    QTEST(quota.remainingIsLow(), "low");
    QCOMPARE(quota.usageText(), u"%1 / %2"_s.arg(calls).arg(cap));
    QCOMPARE(quota.limitText(), u"Limit: 10000 calls/month"_s);
    QCOMPARE(quota.costText(), u"\u2248 $1.00/month"_s);
    // The slider's ends are written as the figures beside them.
    QCOMPARE(quota.minimumQuotaText(), u"1000"_s);
    QCOMPARE(quota.maximumQuotaText(), u"50000"_s);
}

// The slider's cap and the reset count for the calls the running keeper
// allows from then on, and are saved.
void TestLLMSettingsModel::sliderAndResetReachTheKeeper()
{
    Tab tab;
    GeminiQuotaService& keeper = tab.preferences().geminiQuota();
    GeminiQuotaSettings& quota = *tab.model.quota();
    const QDateTime now = tab.rig.clock.now();
    keeper.setGeminiQuotaResetDate(now.addDays(10));
    keeper.setGeminiCallsThisMonth(999);
    quota.setMonthlyQuota(1000);
    QCOMPARE(tab.saved().integer(u"geminiMonthlyQuota"_s), 1000);
    QVERIFY(keeper.canMakeGeminiCall());
    QVERIFY(!keeper.canMakeGeminiCall());

    quota.resetUsage();
    QCOMPARE(tab.saved().integer(u"geminiCallsThisMonth"_s), 0);
    QCOMPARE(quota.usageText(), u"0 / 1000"_s);
    QVERIFY(keeper.canMakeGeminiCall());
}

// "Resets:" names the next reset, whether the keeper has moved the date on
// to it already or will at its next check.
void TestLLMSettingsModel::nextReset_data()
{
    QTest::addColumn<QDateTime>("resetDate");
    QTest::addColumn<QDate>("shown");
    const QDateTime now(QDate(2025, 1, 31), QTime(9, 0), QTimeZone::utc());
    QTest::addRow("reset just now, 31 January") << now << QDate(2025, 2, 28);
    QTest::addRow("moved on by the keeper")
        << QDateTime(QDate(2025, 2, 20), QTime(9, 0), QTimeZone::utc()) << QDate(2025, 2, 20);
    QTest::addRow("months ago") << QDateTime(QDate(2024, 10, 31), QTime(8, 0), QTimeZone::utc()) << QDate(2025, 2, 28);
}

void TestLLMSettingsModel::nextReset()
{
    QFETCH(QDateTime, resetDate);
    QFETCH(QDate, shown);
    Tab tab;
    tab.rig.clock.set(QDateTime(QDate(2025, 1, 31), QTime(9, 0), QTimeZone::utc()));
    tab.preferences().geminiQuota().setGeminiQuotaResetDate(resetDate);
    QCOMPARE(tab.model.quota()->resetText(), u"Resets: "_s + shownDate(shown));
}

void TestLLMSettingsModel::pickerEntries_data()
{
    QTest::addColumn<ModelList>("installed");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("labels");

    QTest::addRow("chosen one listed") << ModelList{{u"qwen2.5:7b"_s, 4'683'087'332}} << u"qwen2.5:7b"_s
                                       << QStringList{u"qwen2.5:7b \u2014 4.7 GB"_s};
    QTest::addRow("chosen one missing") << ModelList{{u"qwen2.5:7b"_s, 4'683'087'332}} << u"llama3.1:8b"_s
                                        << QStringList{u"llama3.1:8b (not found)"_s, u"qwen2.5:7b \u2014 4.7 GB"_s};
    QTest::addRow("another letter case") << ModelList{{u"Qwen2.5:7b"_s, 999'999'999}} << u"qwen2.5:7b"_s
                                         << QStringList{u"qwen2.5:7b (not found)"_s, u"Qwen2.5:7b \u2014 1000 MB"_s};
    QTest::addRow("sizes") << ModelList{{u"a"_s, 1'000'000'000}, {u"b"_s, 0}} << u"a"_s
                           << QStringList{u"a \u2014 1.0 GB"_s, u"b \u2014 0 MB"_s};
}

void TestLLMSettingsModel::pickerEntries()
{
    QFETCH(ModelList, installed);
    QFETCH(QString, chosen);
    Tab tab;
    QAbstractItemModelTester tester(tab.server().models());
    tab.rig.ollama.setModels(installed);
    tab.preferences().setOllamaModel(chosen);
    tab.model.shown();
    QTRY_COMPARE(tab.server().modelView(), OllamaServerSettings::ModelView::Picker);
    QTEST(labels(*tab.server().models()), "labels");
    QCOMPARE(tab.server().modelRow(), tab.server().models()->rowOf(chosen));
    // The choice stays what it was, and the load saved nothing.
    QCOMPARE(tab.preferences().ollamaModel(), chosen);
}

void TestLLMSettingsModel::statusAndTest()
{
    Tab tab;
    ManualClock clock = tab.rig.clock;
    // The model takes 2.41 seconds to answer.
    tab.rig.ollama.http().route("POST", u"/api/generate"_s, [clock](const RecordedRequest&) mutable {
        clock.set(clock.now().addMSecs(2410));
        return FakeResponse::json(FakeOllamaServer::generateBody(u"Work"_s));
    });
    tab.server().checkOllamaStatus();
    tab.server().testModel();
    QTRY_VERIFY(!tab.server().isCheckingOllama() && !tab.server().isTestingModel());
    QCOMPARE(tab.server().ollamaStatus(), u"Available \u2713"_s);
    QVERIFY(tab.server().isAvailable());
    QCOMPARE(tab.server().modelTestStatus(), u"Success \u2713 (Work - 2.41s)"_s);
    QCOMPARE(tab.server().testOutcome(), OllamaServerSettings::TestOutcome::Success);

    tab.rig.ollama.enqueueGenerate(FakeResponse{500, {}, "boom"});
    tab.server().testModel();
    QTRY_VERIFY(!tab.server().isTestingModel());
    QVERIFY(tab.server().modelTestStatus().startsWith(u"Failed: "_s));
    QCOMPARE(tab.server().testOutcome(), OllamaServerSettings::TestOutcome::Failure);

    // A model the server does not have is chosen on this page, above the button.
    tab.rig.ollama.enqueueGenerate(FakeResponse::json(R"({"error":"model not found"})", 404));
    tab.server().testModel();
    QTRY_VERIFY(!tab.server().isTestingModel());
    QCOMPARE(tab.server().modelTestStatus(),
             u"Failed: The model “%1” is not installed in Ollama. Download it in a terminal with “ollama pull %1”, "
             u"or choose an installed model above."_s.arg(tab.preferences().ollamaModel()));

    tab.preferences().setOllamaBaseURL(u"http://127.0.0.1:9"_s);
    tab.server().checkOllamaStatus();
    QTRY_VERIFY(!tab.server().isCheckingOllama());
    QVERIFY(tab.server().ollamaStatus().startsWith(u"Error: "_s));
    QVERIFY(!tab.server().isAvailable());
}

// Typing an address saves it and loads its models once, after the pause
// that follows the last keystroke.
void TestLLMSettingsModel::anAddressIsLoadedOnceTypingPauses()
{
    Tab tab;
    FakeOllamaServer typed;
    typed.setModels({{u"qwen2.5:7b"_s, 4'683'087'332}});
    const QString address = typed.baseURL();
    for (qsizetype length = 1; length <= address.size(); ++length)
        tab.server().setBaseURL(address.left(length));
    QCOMPARE(tab.preferences().ollamaBaseURL(), address);

    QTRY_COMPARE(tab.sleeper.pending().size(), 1);
    QVERIFY(tab.rig.ollama.requests("GET", u"/api/tags"_s).isEmpty());
    QVERIFY(typed.requests("GET", u"/api/tags"_s).isEmpty());
    QVERIFY(tab.saved().string(u"ollamaBaseURL"_s) != address);

    QVERIFY(tab.sleeper.release(OllamaServerSettings::typingPause));
    QTRY_COMPARE(tab.server().modelView(), OllamaServerSettings::ModelView::Picker);
    QCOMPARE(typed.requests("GET", u"/api/tags"_s).size(), 1);
    QVERIFY(tab.rig.ollama.requests("GET", u"/api/tags"_s).isEmpty());
    QCOMPARE(tab.saved().string(u"ollamaBaseURL"_s), address);
}

// The list shown is the one of the address typed last, also when it changed
// while an earlier address was loading.
void TestLLMSettingsModel::anAddressChangedDuringALoadIsLoadedToo()
{
    Tab tab;
    tab.rig.ollama.setModels({{u"old:1b"_s, 1}});
    tab.rig.ollama.http().hold("GET", u"/api/tags"_s);
    tab.model.shown();
    QTRY_COMPARE(tab.rig.ollama.requests("GET", u"/api/tags"_s).size(), 1);

    FakeOllamaServer typed;
    typed.setModels({{u"new:7b"_s, 1}});
    tab.server().setBaseURL(typed.baseURL());
    QVERIFY(tab.sleeper.release(OllamaServerSettings::typingPause));
    QTRY_VERIFY(tab.saved().string(u"ollamaBaseURL"_s) == typed.baseURL());
    tab.rig.ollama.http().release("GET", u"/api/tags"_s);

    QTRY_COMPARE(typed.requests("GET", u"/api/tags"_s).size(), 1);
    QTRY_COMPARE(labels(*tab.server().models()).value(1), u"new:7b \u2014 0 MB"_s);
}

// Quitting (or closing the tab) during the pause still saves what was typed.
void TestLLMSettingsModel::anAddressTypedJustBeforeQuittingIsSaved()
{
    Tab tab;
    const QString address = u"http://127.0.0.1:1"_s;
    {
        LLMSettingsModel closing{{tab.state(), tab.keys, tab.rig.context().httpClient(), tab.rig.gemini.endpoint(),
                                  tab.rig.ollama.baseURL(), tab.rig.context().ollamaServiceFactory(),
                                  tab.sleeper.sleeper(), tab.rig.clock.clock(), QTimeZone::utc()}};
        closing.server()->setBaseURL(address);
        QTRY_COMPARE(tab.sleeper.pending().size(), 1);
        QVERIFY(tab.saved().string(u"ollamaBaseURL"_s) != address);
    }
    QCOMPARE(tab.saved().string(u"ollamaBaseURL"_s), address);
}

void TestLLMSettingsModel::instructions()
{
    Tab tab;
    InstructionSettings& rules = tab.instructions();
    QAbstractItemModelTester tester(&rules);
    const auto stored = [&tab] {
        return QJsonDocument::fromJson(tab.saved().data(u"customInstructions"_s).value_or(QByteArray())).array();
    };

    rules.setNewInstruction(u" \t\n"_s);
    QVERIFY(!rules.canAdd());
    for (const QString& rule : {u"  first rule\n"_s, u"second"_s, u"third"_s, u"third"_s}) {
        rules.setNewInstruction(rule);
        rules.add();
        QVERIFY(rules.newInstruction().isEmpty());
    }
    QCOMPARE(tab.preferences().customInstructions(),
             (QStringList{u"first rule"_s, u"second"_s, u"third"_s, u"third"_s}));
    QCOMPARE(stored().size(), 4);
    QCOMPARE(rules.data(rules.index(3), InstructionSettings::NumberRole).toString(), u"4."_s);

    // Removing a row above the edited one keeps the edit on its rule, unsaved
    // text and all; removing one below changes nothing in it.
    rules.startEdit(2);
    rules.setEditingText(u"third, edited"_s);
    rules.remove(0);
    QCOMPARE(rules.editingIndex(), 1);
    QCOMPARE(rules.editingText(), u"third, edited"_s);
    QVERIFY(rules.data(rules.index(1), InstructionSettings::IsEditingRole).toBool());
    rules.remove(2);
    QCOMPARE(rules.editingIndex(), 1);
    rules.saveEdit(1);
    QCOMPARE(tab.preferences().customInstructions(), (QStringList{u"second"_s, u"third, edited"_s}));
    QCOMPARE(rules.editingIndex(), -1);

    // An edit emptied keeps the old text; the edited row removed ends the edit.
    rules.startEdit(0);
    rules.setEditingText(u"   "_s);
    rules.saveEdit(0);
    QCOMPARE(tab.preferences().customInstructions().constFirst(), u"second"_s);
    rules.startEdit(1);
    rules.remove(1);
    QCOMPARE(rules.editingIndex(), -1);

    // A row gone meanwhile (the list changed elsewhere) is left alone.
    rules.startEdit(0);
    tab.preferences().setCustomInstructions({});
    rules.saveEdit(0);
    rules.remove(0);
    QVERIFY(tab.preferences().customInstructions().isEmpty());
    QCOMPARE(rules.editingIndex(), -1);
}

QM_TEST_MAIN(TestLLMSettingsModel)

} // namespace tst_llmsettingsmodel

#include "tst_llmsettingsmodel.moc"
