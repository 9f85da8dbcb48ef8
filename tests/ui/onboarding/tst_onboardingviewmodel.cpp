#include "TestMain.h"

#include "TaskOutcome.h"
#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "log/LogCapture.h"

#include "platform/SettingsStore.h"
#include "services/llm/SystemInfoSource.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "ui/onboarding/OnboardingError.h"
#include "ui/onboarding/OnboardingViewModel.h"

#include <QSignalSpy>

namespace tst_onboardingviewmodel {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

QString errorText(OnboardingError::Code code)
{
    return u"OnboardingError %1: %2"_s.arg(int(code)).arg(OnboardingError::description(code));
}

QByteArray progressLine(qint64 completed, qint64 total)
{
    return R"({"status":"pulling abc","digest":"sha256:abc","completed":)" + QByteArray::number(completed)
           + R"(,"total":)" + QByteArray::number(total) + "}";
}

struct Fixture
{
    explicit Fixture(quint64 totalRAM = 24'000'000'000ULL)
        : preferences(*ctx.context().appState().preferences())
        , source(
              ctx.context().httpClient(), [this] { return preferences.ollamaBaseURL(); },
              [totalRAM] {
        return MachineFacts{totalRAM, 0, 100'000'000'000ULL, u"Test OS"_s};
              })
    , viewModel({source, preferences, ctx.context().settings(), ctx.context().httpClient(),
                 [this](const QUrl& url) {
        opened.append(url);
        return true;
                 },
                 ctx.clock.clock()})
    {
        ctx.ollama.setModels({{u"phi3:mini"_s, 2'300'000'000}});
    }

    // Runs the system check to its end.
    void check() { waitForTask(viewModel.performSystemCheck()); }

    // Where the flow ends up after `steps` presses of "next", each check finished.
    void forward(int steps)
    {
        for (int i = 0; i < steps; ++i) {
            viewModel.nextStep();
            QTRY_VERIFY(!viewModel.isLoading());
        }
    }

    [[nodiscard]] QString downloadState() const
    {
        return u"%1 %2 '%3'"_s.arg(viewModel.isDownloadingModel())
            .arg(viewModel.modelDownloadProgress())
            .arg(viewModel.modelDownloadStatus());
    }

    [[nodiscard]] SettingsStore savedSettings() { return SettingsStore(ctx.context().settings().filePath()); }

    TestAppContext ctx;
    Preferences& preferences;
    SystemInfoSource source;
    QList<QUrl> opened;
    OnboardingViewModel viewModel;
};

} // namespace

class TestOnboardingViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void movesThroughTheSteps_data();
    void movesThroughTheSteps();
    void classesTheMachinesMemory_data();
    void classesTheMachinesMemory();
    void downloadsWithProgressAndRefusesASecondDownload();
    void reportsAFailedOrCancelledDownload_data();
    void reportsAFailedOrCancelledDownload();
    void refusesADownloadWithoutAServer();
    void pointsToTheDownloadPage();
    void completionRecordsTheChosenModel();
};

void TestOnboardingViewModel::movesThroughTheSteps_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<OnboardingStep>("to");
    QTest::addColumn<bool>("completes");

    using S = OnboardingStep;
    QTest::addRow("welcome, next") << 0 << true << S::systemCheck << false;
    QTest::addRow("welcome, back") << 0 << false << S::welcome << false;
    QTest::addRow("system check, next") << 1 << true << S::llmSetup << false;
    QTest::addRow("system check, back") << 1 << false << S::welcome << false;
    QTest::addRow("model set-up, next") << 2 << true << S::accountSetup << false;
    QTest::addRow("model set-up, back") << 2 << false << S::systemCheck << false;
    QTest::addRow("account, next") << 3 << true << S::complete << true;
    QTest::addRow("account, back") << 3 << false << S::llmSetup << false;
    QTest::addRow("complete, next") << 4 << true << S::complete << false;
    QTest::addRow("complete, back") << 4 << false << S::accountSetup << false;
}

void TestOnboardingViewModel::movesThroughTheSteps()
{
    QFETCH(int, from);
    QFETCH(bool, forward);
    QFETCH(OnboardingStep, to);
    QFETCH(bool, completes);
    Fixture f;
    f.forward(from);
    SettingsStore& settings = f.ctx.context().settings();
    settings.remove(u"hasCompletedOnboarding"_s);
    settings.remove(u"onboardingCompletedDate"_s);
    f.viewModel.setError(u"earlier failure"_s);

    if (forward)
        f.viewModel.nextStep();
    else
        f.viewModel.previousStep();
    QCOMPARE(f.viewModel.currentStep(), to);
    const bool checking = from == 0 && forward;
    QCOMPARE(f.viewModel.isLoading(), checking);
    QTRY_VERIFY(!f.viewModel.isLoading());
    QCOMPARE(!f.viewModel.error().isEmpty(), !checking);
    QCOMPARE(settings.boolValue(u"hasCompletedOnboarding"_s), completes ? std::optional(true) : std::nullopt);
    QCOMPARE(settings.date(u"onboardingCompletedDate"_s),
             completes ? std::optional(TestAppContext::start) : std::nullopt);
}

void TestOnboardingViewModel::classesTheMachinesMemory_data()
{
    QTest::addColumn<quint64>("totalRAM");
    QTest::addColumn<RAMSetupType>("setup");
    QTest::addColumn<QString>("model");

    QTest::addRow("16 GB") << 16'000'000'000ULL << RAMSetupType::full << u"qwen2.5:7b"_s;
    QTest::addRow("a byte under 16 GB") << 15'999'999'999ULL << RAMSetupType::light << u"phi3:mini"_s;
    QTest::addRow("8 GB") << 8'000'000'000ULL << RAMSetupType::light << u"phi3:mini"_s;
    QTest::addRow("a byte under 8 GB") << 7'999'999'999ULL << RAMSetupType::insufficient << u"phi3:mini"_s;
}

void TestOnboardingViewModel::classesTheMachinesMemory()
{
    QFETCH(quint64, totalRAM);
    QFETCH(RAMSetupType, setup);
    QFETCH(QString, model);
    Fixture f(totalRAM);
    QCOMPARE(f.viewModel.recommendedSetup(), RAMSetupType::full);
    f.check();
    QCOMPARE(f.viewModel.recommendedSetup(), setup);
    QCOMPARE(f.viewModel.selectedModel(), model);
    QCOMPARE(f.viewModel.systemInfo()->totalRAM, totalRAM);
    QVERIFY(f.viewModel.systemInfo()->isOllamaInstalled);

    // A model the user picked survives the next check.
    f.viewModel.setSelectedModel(u"gemma2:9b"_s);
    f.check();
    QCOMPARE(f.viewModel.selectedModel(), u"gemma2:9b"_s);
}

void TestOnboardingViewModel::downloadsWithProgressAndRefusesASecondDownload()
{
    Fixture f;
    f.check();
    f.viewModel.setSelectedModel(u"mistral:7b"_s);
    f.ctx.ollama.enqueuePull(
        {R"({"status":"pulling manifest"})", progressLine(100'000'000, 200'000'000), R"({"status":"success"})"}, 200,
        std::chrono::milliseconds(100));
    QStringList seen;
    connect(&f.viewModel, &OnboardingViewModel::modelDownloadStatusChanged, &f.viewModel, [&] {
        seen.append(u"%1 %2"_s.arg(f.viewModel.modelDownloadProgress()).arg(f.viewModel.modelDownloadStatus()));
    });

    auto first = f.viewModel.downloadModel(u"mistral:7b"_s);
    QTRY_VERIFY(f.viewModel.isDownloadingModel());
    QCOMPARE(outcomeOf(f.viewModel.downloadModel(u"gemma2:9b"_s)), u"ok"_s);
    waitForTask(std::move(first));

    QCOMPARE(seen, (QStringList{u"0 Preparing..."_s, u"0 Pulling Manifest"_s, u"0.5 Downloading... 100 / 200 MB"_s,
                                u"1 Complete"_s}));
    QCOMPARE(f.downloadState(), u"0 1 'Complete'"_s);
    QCOMPARE(f.ctx.ollama.requests("POST", u"/api/pull"_s).size(), 1);
    QVERIFY(f.ctx.ollama.requests("POST", u"/api/pull"_s).first().body.contains("mistral:7b"));
    QVERIFY(f.viewModel.downloadTask().has_value());
    QCOMPARE(f.viewModel.selectedModel(), u"mistral:7b"_s);
}

void TestOnboardingViewModel::reportsAFailedOrCancelledDownload_data()
{
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("logged");

    QTest::addRow("error line")
        << QList<QByteArray>{R"({"error":"pull model manifest: file does not exist"})"} << false
        << errorText(OnboardingError::Code::modelDownloadFailed)
        << u"Model download failed: Ollama pull error: pull model manifest: file does not exist"_s;
    QTest::addRow("cancelled") << QList<QByteArray>{progressLine(1, 10), progressLine(2, 10), progressLine(3, 10),
                                                    R"({"status":"success"})"}
                               << true << u"ok"_s << u"Model download cancelled: <private>"_s;
}

void TestOnboardingViewModel::reportsAFailedOrCancelledDownload()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(bool, cancel);
    QFETCH(QString, outcome);
    QFETCH(QString, logged);
    Fixture f;
    f.check();
    f.ctx.ollama.enqueuePull(lines, 200, std::chrono::milliseconds(200));
    const LogCapture log;

    auto download = f.viewModel.downloadModel(u"phi3:mini"_s);
    if (cancel) {
        QTRY_VERIFY(f.viewModel.modelDownloadProgress() > 0);
        f.viewModel.cancelDownload();
        QCOMPARE(f.viewModel.downloadTask(), std::nullopt);
    }
    QCOMPARE(outcomeOf(std::move(download)), outcome);
    QCOMPARE(f.downloadState(), u"0 0 ''"_s);
    QVERIFY2(log.contains(u"general"_s, logged), qPrintable(log.messages().join(u'\n')));
}

void TestOnboardingViewModel::refusesADownloadWithoutAServer()
{
    Fixture f;
    QCOMPARE(outcomeOf(f.viewModel.downloadModel(u"phi3:mini"_s)),
             errorText(OnboardingError::Code::ollamaNotInstalled));
    QCOMPARE(f.downloadState(), u"0 0 ''"_s);

    f.check();
    f.preferences.setOllamaBaseURL(u"http://127.0.0.1:1"_s);
    QCOMPARE(outcomeOf(f.viewModel.downloadModel(u"phi3:mini"_s)), errorText(OnboardingError::Code::ollamaNotRunning));
    QCOMPARE(f.downloadState(), u"0 0 ''"_s);
    QCOMPARE(f.viewModel.downloadTask(), std::nullopt);
}

void TestOnboardingViewModel::pointsToTheDownloadPage()
{
    Fixture f;
    const LogCapture log;
    f.viewModel.installOllama();
    QCOMPARE(f.viewModel.error(), u"Please install Ollama from https://ollama.com/download/linux"_s);
    QCOMPARE(f.opened, QList<QUrl>{QUrl(u"https://ollama.com/download/linux"_s)});
    QVERIFY(log.contains(u"general"_s, u"Starting Ollama installation"_s));
}

void TestOnboardingViewModel::completionRecordsTheChosenModel()
{
    Fixture f;
    f.preferences.setLlmProviderType(LLMProviderType::gemini);
    f.viewModel.completeOnboarding();
    QCOMPARE(f.savedSettings().boolValue(u"hasCompletedOnboarding"_s), true);
    QVERIFY(!f.savedSettings().contains(u"ollamaModel"_s));

    f.viewModel.setSetupChoice(LLMSetupOption::local(u"phi3:mini"_s));
    f.ctx.clock.advance(60);
    f.viewModel.completeOnboarding();
    const SettingsStore saved = f.savedSettings();
    QCOMPARE(saved.boolValue(u"hasCompletedOnboarding"_s), true);
    QCOMPARE(saved.date(u"onboardingCompletedDate"_s), TestAppContext::start.addSecs(60));
    QCOMPARE(saved.string(u"ollamaModel"_s), u"phi3:mini"_s);
    QCOMPARE(saved.string(u"llmProviderType"_s), u"ollama"_s);
}

QM_TEST_GUI_MAIN(TestOnboardingViewModel)

} // namespace tst_onboardingviewmodel
#include "tst_onboardingviewmodel.moc"
