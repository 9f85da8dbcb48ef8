#include "TestMain.h"
#include "WaitForTask.h"
#include "app/TestAppContext.h"

#include "models/SystemInfo.h"
#include "services/llm/SystemInfoSource.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "ui/onboarding/LLMSetupOption.h"
#include "ui/onboarding/LLMSetupStepModel.h"
#include "ui/onboarding/OnboardingViewModel.h"
#include "ui/onboarding/SystemCheckCard.h"
#include "ui/onboarding/SystemCheckStepModel.h"

#include <QAbstractItemModelTester>

namespace tst_onboardingsteps {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

using Status = SystemCheckCard::Status;

QByteArray progressLine(qint64 completed, qint64 total)
{
    return R"({"status":"pulling abc","digest":"sha256:abc","completed":)" + QByteArray::number(completed)
           + R"(,"total":)" + QByteArray::number(total) + "}";
}

// A first run on a machine with this much memory, with or without a local
// model server that has `installed`.
struct FirstRun
{
    FirstRun(quint64 totalRAM, bool hasServer, const QStringList& installed = {})
        : source(
            rig.context().httpClient(),
            [this, hasServer] { return hasServer ? rig.ollama.baseURL() : u"http://127.0.0.1:9"_s; },
            [totalRAM] {
        return MachineFacts{totalRAM, 0, 100'000'000'000ULL, u"Debian GNU/Linux 12"_s};
            })
    , flow({source,
            *rig.context().appState().preferences(),
            rig.context().settings(),
            rig.context().httpClient(),
            {},
            rig.clock.clock()})
    {
        QList<std::pair<QString, qint64>> models;
        for (const QString& name : installed)
            models.append({name, 1'000'000'000});
        rig.ollama.setModels(models);
        rig.context().appState().preferences()->setOllamaBaseURL(rig.ollama.baseURL());
        waitForTask(flow.performSystemCheck());
        setup.setViewModel(&flow);
    }

    [[nodiscard]] QStringList offered() const
    {
        QStringList names;
        for (int row = 0; row < setup.rowCount(); ++row)
            names.append(setup.data(setup.index(row), LLMSetupStepModel::NameRole).toString());
        return names;
    }
    [[nodiscard]] bool downloadingOn(const QString& name) const
    {
        for (int row = 0; row < setup.rowCount(); ++row) {
            if (setup.data(setup.index(row), LLMSetupStepModel::NameRole).toString() == name)
                return setup.data(setup.index(row), LLMSetupStepModel::IsDownloadingRole).toBool();
        }
        return false;
    }

    TestAppContext rig;
    SystemInfoSource source;
    OnboardingViewModel flow;
    LLMSetupStepModel setup;
    QAbstractItemModelTester tester{&setup};
};

} // namespace

class TestOnboardingSteps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Memory and disk at a byte either side of their minimums.
    void requirementCards_data()
    {
        QTest::addColumn<quint64>("memory");
        QTest::addColumn<quint64>("disk");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QList<Status>>("statuses");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<int>("recommendations");

        QTest::addRow("a byte short of both")
            << 7'999'999'999ULL << 4'999'999'999ULL << false
            << QList<Status>{Status::warning, Status::warning, Status::pass, Status::info}
            << QStringList{u"7.9 GB"_s, u"4.9 GB"_s, u"Not Installed"_s} << 2;
        QTest::addRow("exactly the minimums") << 8'000'000'000ULL << 5'000'000'000ULL << true
                                              << QList<Status>{Status::pass, Status::pass, Status::pass, Status::pass}
                                              << QStringList{u"8.0 GB"_s, u"5.0 GB"_s, u"Installed"_s} << 0;
    }

    void requirementCards()
    {
        QFETCH(quint64, memory);
        QFETCH(quint64, disk);
        QFETCH(bool, installed);
        QFETCH(QList<Status>, statuses);
        QFETCH(QStringList, values);
        SystemInfo info;
        info.totalRAM = memory;
        info.freeDiskSpace = disk;
        info.osVersion = u"Debian GNU/Linux 12"_s;
        info.isOllamaInstalled = installed;

        const QList<SystemCheckCard> cards = SystemCheckCard::cardsFor(info);
        QList<Status> shown;
        for (const SystemCheckCard& card : cards)
            shown.append(card.status);
        QCOMPARE(shown, statuses);
        QCOMPARE((QStringList{cards[0].value, cards[1].value, cards[3].value}), values);
        QCOMPARE(cards[2].title, u"OS Version"_s);
        QCOMPARE(cards[2].value, u"Debian GNU/Linux 12"_s);
        QCOMPARE(cards[2].message, u"Compatible"_s);
        QTEST(int(info.readinessIssues().size()), "recommendations");
    }

    // What the step shows: the check under way wins over a result, a result
    // over an error; with neither, nothing.
    void systemCheckContent()
    {
        FirstRun run(24'000'000'000ULL, true);
        SystemCheckStepModel check;
        QAbstractItemModelTester tester(&check);
        QCOMPARE(check.content(), SystemCheckStepModel::Content::Nothing);
        check.setViewModel(&run.flow);
        QCOMPARE(check.content(), SystemCheckStepModel::Content::Cards);
        QCOMPARE(check.rowCount(), 4);
        QVERIFY(check.recommendations().isEmpty());
        QVERIFY(check.hasResult());

        OnboardingViewModel fresh(run.rig.context().onboardingServices());
        check.setViewModel(&fresh);
        QCOMPARE(check.content(), SystemCheckStepModel::Content::Nothing);
        QCOMPARE(check.rowCount(), 0);
        fresh.setError(u"The check failed"_s);
        QCOMPARE(check.content(), SystemCheckStepModel::Content::Error);
        QCOMPARE(check.error(), u"The check failed"_s);
    }

    void offeredModels_data()
    {
        QTest::addColumn<quint64>("memory");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("recommended");
        QTest::addColumn<QString>("memoryText");

        const QStringList all{u"qwen2.5:7b"_s, u"phi3:mini"_s, u"mistral:7b"_s, u"gemma2:9b"_s};
        QTest::addRow("17 GB") << 17'179'869'184ULL << all << u"qwen2.5:7b"_s << u"Based on your 17.2 GB RAM:"_s;
        QTest::addRow("16 GB") << 16'000'000'000ULL << all << u"qwen2.5:7b"_s << u"Based on your 16.0 GB RAM:"_s;
        // The figure never reads as the 16 GB the larger models need.
        QTest::addRow("a byte under 16 GB")
            << 15'999'999'999ULL << QStringList{u"phi3:mini"_s} << u"phi3:mini"_s << u"Based on your 15.9 GB RAM:"_s;
        QTest::addRow("8.59 GB") << 8'589'934'592ULL << QStringList{u"phi3:mini"_s} << u"phi3:mini"_s
                                 << u"Based on your 8.6 GB RAM:"_s;
        QTest::addRow("under 8 GB") << 7'999'999'999ULL << QStringList() << u"phi3:mini"_s
                                    << u"Based on your 7.9 GB RAM:"_s;
    }

    void offeredModels()
    {
        QFETCH(quint64, memory);
        QFETCH(QString, recommended);
        FirstRun run(memory, true, {u"phi3:mini"_s});
        QCOMPARE(run.setup.content(), LLMSetupStepModel::Content::ModelSelection);
        QTEST(run.offered(), "offered");
        QTEST(run.setup.memoryText(), "memoryText");
        // The memory the system check showed a step before.
        SystemInfo info;
        info.totalRAM = memory;
        QVERIFY(run.setup.memoryText().contains(SystemCheckCard::cardsFor(info).constFirst().value + u" RAM"_s));
        QCOMPARE(LLMSetupStepModel::recommendedModel(memory), recommended);
        for (int row = 0; row < run.setup.rowCount(); ++row) {
            const QModelIndex index = run.setup.index(row);
            QCOMPARE(run.setup.data(index, LLMSetupStepModel::IsRecommendedRole).toBool(),
                     run.setup.data(index, LLMSetupStepModel::NameRole).toString() == recommended);
        }
    }

    void installedCountText_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("text");
        QTest::addRow("0") << QStringList() << QString();
        QTest::addRow("1") << QStringList{u"phi3:mini"_s} << u"1 model already downloaded"_s;
        QTest::addRow("2") << QStringList{u"phi3:mini"_s, u"gemma2:9b"_s} << u"2 models already downloaded"_s;
    }

    void installedCountText()
    {
        QFETCH(QStringList, installed);
        const FirstRun run(16'000'000'000ULL, true, installed);
        QCOMPARE(run.setup.content(), LLMSetupStepModel::Content::ModelSelection);
        QTEST(run.setup.installedCountText(), "text");
    }

    void canProceed_data()
    {
        QTest::addColumn<quint64>("memory");
        QTest::addColumn<bool>("hasServer");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("canProceed");
        QTest::addColumn<QString>("subtitle");

        const QString install = u"We'll install Ollama for local AI processing"_s;
        const QString limited = u"Your system has limited RAM. We recommend using a custom API."_s;
        const QString choose = u"Choose an AI model for email categorization"_s;
        // choice: 0 none, 1 a cloud service, 2 later.
        QTest::addRow("no server, nothing chosen") << 16'000'000'000ULL << false << QString() << 0 << false << install;
        QTest::addRow("no server, later") << 16'000'000'000ULL << false << QString() << 2 << true << install;
        QTest::addRow("no server, little memory, cloud")
            << 7'999'999'999ULL << false << QString() << 1 << true << limited;
        QTest::addRow("server, the model is there")
            << 16'000'000'000ULL << true << u"phi3:mini"_s << 0 << true << choose;
        QTest::addRow("server, the model is missing")
            << 16'000'000'000ULL << true << u"qwen2.5:7b"_s << 2 << false << choose;
    }

    void canProceed()
    {
        QFETCH(quint64, memory);
        QFETCH(bool, hasServer);
        QFETCH(QString, selected);
        QFETCH(int, choice);
        FirstRun run(memory, hasServer, {u"phi3:mini"_s});
        QCOMPARE(run.setup.offersCloud(), memory < 8'000'000'000ULL);
        if (!selected.isEmpty())
            run.flow.setSelectedModel(selected);
        if (choice == 1)
            run.setup.chooseCustomAPI();
        else if (choice == 2)
            run.setup.skipForNow();
        QTEST(run.setup.canProceed(), "canProceed");
        QTEST(run.setup.subtitle(), "subtitle");

        // Continue with the server's model makes it the one the program uses.
        run.setup.chooseSelectedModel();
        if (hasServer && run.setup.canProceed())
            QCOMPARE(run.flow.setupChoice(), std::optional(LLMSetupOption::local(selected)));
        else if (choice == 0)
            QCOMPARE(run.flow.setupChoice(), std::nullopt);
    }

    void footerOffersTheChosenModelsDownload_data()
    {
        QTest::addColumn<QByteArray>("lastLine");
        QTest::addColumn<bool>("canProceed");
        QTest::addColumn<QString>("hint");
        QTest::addRow("downloaded") << QByteArray(R"({"status":"success"})") << true
                                    << u"qwen2.5:7b (4.7 GB) is ready. Continue to connect your email."_s;
        QTest::addRow("failed") << QByteArray(R"({"error":"max retries exceeded"})") << false
                                << u"Failed to download AI model. Please check your internet connection."_s;
    }

    // The recommended model comes chosen. While the server lacks it, the
    // footer's way on is its download, and the step says so; once it is
    // there, Continue. A failed download is said, and offered again.
    void footerOffersTheChosenModelsDownload()
    {
        QFETCH(QByteArray, lastLine);
        FirstRun run(17'179'869'184ULL, true, {u"phi3:mini"_s});
        QCOMPARE(run.flow.selectedModel(), u"qwen2.5:7b"_s);
        QVERIFY(!run.setup.canProceed());
        QVERIFY(run.setup.canDownload());
        QCOMPARE(run.setup.hint(), u"qwen2.5:7b (4.7 GB) is not on this computer yet. Download it to continue."_s);

        // The server lists what a pull brought in.
        run.rig.ollama.setModels({{u"phi3:mini"_s, 1'000'000'000}, {u"qwen2.5:7b"_s, 4'683'087'332}});
        run.rig.ollama.enqueuePull({R"({"status":"pulling manifest"})", progressLine(100, 400), lastLine}, 200,
                                   std::chrono::milliseconds(100));
        run.setup.downloadSelectedModel();
        QTRY_VERIFY(run.flow.isDownloadingModel());
        QVERIFY(!run.setup.canDownload());
        QVERIFY(!run.setup.canProceed());
        QCOMPARE(run.setup.hint(), u"Downloading qwen2.5:7b (4.7 GB). You can continue once it is on this computer."_s);
        run.setup.downloadSelectedModel();

        QTRY_VERIFY(!run.flow.isDownloadingModel() && !run.flow.isLoading());
        QCOMPARE(run.rig.ollama.requests("POST", u"/api/pull"_s).size(), 1);
        QCOMPARE(run.flow.selectedModel(), u"qwen2.5:7b"_s);
        QTEST(run.setup.canProceed(), "canProceed");
        QCOMPARE(run.setup.canDownload(), !run.setup.canProceed());
        QTEST(run.setup.hint(), "hint");
    }

    // A missing model downloads with its progress on its card; while it does,
    // no card takes a click; a cancel ends it quietly.
    void downloadsTheChosenModel()
    {
        FirstRun run(17'179'869'184ULL, true, {u"phi3:mini"_s});
        run.rig.ollama.enqueuePull({R"({"status":"pulling manifest"})", progressLine(100, 400), progressLine(200, 400),
                                    R"({"status":"success"})"},
                                   200, std::chrono::milliseconds(100), std::chrono::minutes(10));

        run.setup.select(u"mistral:7b"_s);
        QTRY_COMPARE(run.flow.modelDownloadProgress(), 0.5);
        QVERIFY(run.downloadingOn(u"mistral:7b"_s));
        QVERIFY(!run.setup.canProceed());
        QVERIFY(!run.setup.canSelect());
        const QModelIndex card = run.setup.index(run.offered().indexOf(u"mistral:7b"_s));
        QCOMPARE(run.setup.data(card, LLMSetupStepModel::PercentTextRole).toString(), u"50%"_s);
        QVERIFY(run.setup.data(card, LLMSetupStepModel::StatusTextRole).toString().startsWith(u"Downloading"_s));

        // A second card, clicked meanwhile, changes nothing.
        run.setup.select(u"gemma2:9b"_s);
        QCOMPARE(run.flow.selectedModel(), u"mistral:7b"_s);
        QCOMPARE(run.rig.ollama.requests("POST", u"/api/pull"_s).size(), 1);

        run.setup.cancelDownload();
        QTRY_VERIFY(!run.flow.isDownloadingModel());
        QVERIFY(run.flow.error().isEmpty());
        QCOMPARE(run.flow.modelDownloadProgress(), 0.0);
        QVERIFY(run.setup.canSelect());

        // A model the server has is only chosen.
        run.setup.select(u"phi3:mini"_s);
        QCOMPARE(run.rig.ollama.requests("POST", u"/api/pull"_s).size(), 1);
        QVERIFY(run.setup.canProceed());
    }
};

QM_TEST_MAIN(TestOnboardingSteps)

} // namespace tst_onboardingsteps

#include "tst_onboardingsteps.moc"
