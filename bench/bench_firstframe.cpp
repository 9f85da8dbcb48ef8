// Process start to the first frame of the main window, over an installation
// with 50,000 stored messages (or as many as asked). A timed harness rather
// than a Google Benchmark: each measurement needs a process of its own, so the
// program starts itself once per launch and reads back when its frames were
// drawn.
//
//   bench_firstframe [launches] [messages]
//
// Prints, per launch and as medians, the time from starting the process to
// the first frame of the main window, to the first frame that shows mail
// (the list with the loading screen gone), and to the first frame with the
// whole list loaded; the longest time the main thread handled no event
// between the first frame and three seconds after the whole list, with the
// CPU time the main thread spent in it, and the most CPU time it spent in any
// one such stretch (a loaded machine makes the longest stretch one where the
// thread waited for a processor); the resident memory of the process at
// the end of those three seconds, when the start-up has settled; and the
// same two stalls while one message changes and the whole list is then
// reloaded, as a sync does. Each launch is paired with one of an empty window
// in the same process set-up, whose first frame is the floor the platform
// sets: the libraries loaded, the graphics brought up and one frame drawn.
//
// With QM_FIRSTFRAME_TIMELINE set, each launch also writes to standard error
// when each step of its start-up happened, counted from the process's start,
// with the CPU time of the main thread and of the process by then:
// the application, the context and the window made, the loading screen shown
// and gone, each list published, the list's rows, each frame up to the one
// with mail and every stall over 16 ms or 8 ms of CPU.

#include "StoreBenchSupport.h"

#include "app/AppContext.h"
#include "app/HeapRelease.h"
#include "app/HeapTuning.h"
#include "models/EmailAccount.h"
#include "platform/NetworkMonitor.h"
#include "platform/SystemNetworkMonitor.h"
#include "services/security/KeychainService.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/onboarding/OnboardingViewModel.h"
#include "ui/reading/WebEngineSetup.h"
#include "ui/state/UiContext.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

using namespace qm;

namespace {

const QUuid accountId = QUuid::fromString(QStringLiteral("aaaaaaaa-1111-4111-8111-111111111111"));

// How long the whole list stays watched before the process reports.
constexpr std::chrono::milliseconds settling{3000};

qint64 nanoseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

qint64 monotonicNanoseconds()
{
    return nanoseconds(CLOCK_MONOTONIC);
}

// The process's resident memory in kibibytes, as the kernel counts it.
qint64 residentKibibytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// When each step of one launch happened, counted from the moment the parent
// started the process (the parent passes it in the environment); silent
// unless asked for.
class Timeline
{
public:
    Timeline()
        : m_started(qEnvironmentVariable("QM_FIRSTFRAME_TIMELINE").toLongLong())
    {
    }

    [[nodiscard]] bool isOn() const { return m_started != 0; }

    // With the CPU time the main thread and the whole process have used so
    // far, which a loaded machine stretches less than the time since the start.
    void mark(const QString& step) const
    {
        if (isOn())
            std::fprintf(stderr, "  %7.1f ms  %7.1f ms CPU  %7.1f ms process CPU  %s\n",
                         double(monotonicNanoseconds() - m_started) / 1e6,
                         double(nanoseconds(CLOCK_THREAD_CPUTIME_ID)) / 1e6,
                         double(nanoseconds(CLOCK_PROCESS_CPUTIME_ID)) / 1e6, qPrintable(step));
    }

private:
    qint64 m_started;
};

// What survives a quit: the settings with one account, past its onboarding
// as any installation with that much mail is, a store of sealed messages,
// and the master key, which the launches put in their keyring.
void install(const QString& folder, int messageCount)
{
    QDir().mkpath(folder + QStringLiteral("/config"));
    MemoryKeychain keychain;
    bench::NoOwnerCheck owner;
    SettingsStore settings(SettingsStore::pathIn(folder + QStringLiteral("/config")));
    settings.setBool(QString::fromUtf16(OnboardingViewModel::hasCompletedKey), true);
    EmailAccount account;
    account.id = accountId;
    account.email = QStringLiteral("me@example.com");
    settings.setData(QStringLiteral("accounts"),
                     QJsonDocument(QJsonArray{account.toSettingsJson()}).toJson(QJsonDocument::Compact));
    ApplicationPasswordService passwords(keychain, owner, settings, false);
    QCoro::waitFor(passwords.setupApplicationPassword());
    EncryptionService encryption(passwords, false);
    QDir().mkpath(folder + QStringLiteral("/data"));
    DatabaseService store(encryption, folder + QStringLiteral("/data/") + DatabaseService::storeFileName.toString());
    store.saveBatch(bench::sampleEmails(messageCount, accountId));
    QFile key(folder + QStringLiteral("/masterKey"));
    key.open(QIODevice::WriteOnly);
    key.write(*keychain.item(QStringLiteral("masterKey")));
}

// Whether a message list of the window has made a card: the loaded mail is
// on screen only from the frame that draws one.
bool showsACard(const QQuickWindow& window)
{
    QList<QQuickItem*> pending{window.contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (item->objectName() == QLatin1String("emailRows")) {
            const auto* rows = item->property("contentItem").value<QQuickItem*>();
            const QList<QQuickItem*> cards = rows ? rows->childItems() : QList<QQuickItem*>{};
            if (std::any_of(cards.cbegin(), cards.cend(),
                            [](const QQuickItem* card) { return card->isVisible() && card->height() > 0; }))
                return true;
            continue;
        }
        pending.append(item->childItems());
    }
    return false;
}

// One launch of the program as main() makes it, over the installation, with
// the owner check passing and the identity platform silent. Writes the
// monotonic times of the first frame, of the first frame with a message card and of
// the first with the whole list, the longest stall with its CPU time, and the
// resident memory once settled.
int launch(const QString& folder, int messageCount, int argc, char** argv)
{
    const Timeline timeline;
    timeline.mark(QStringLiteral("main"));
    HeapTuning::apply();
    initializeWebEngine();
    QGuiApplication app(argc, argv);
    timeline.mark(QStringLiteral("application made"));
    QLoggingCategory::setFilterRules(
        QStringLiteral("com.quillmarsh.app.*.debug=false\ncom.quillmarsh.app.*.info=false"));
    QTcpServer silentIdentity;
    silentIdentity.listen(QHostAddress::LocalHost);

    AppContext::Options options;
    auto keychain = std::make_unique<MemoryKeychain>();
    QFile key(folder + QStringLiteral("/masterKey"));
    key.open(QIODevice::ReadOnly);
    keychain->setItem(QStringLiteral("masterKey"), key.readAll());
    options.keychain = std::move(keychain);
    options.ownerAuthenticator = std::make_unique<bench::NoOwnerCheck>();
    options.endpoints = Endpoints::allAt(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silentIdentity.serverPort())));
    options.dataFolder = folder + QStringLiteral("/data");
    options.configFolder = folder + QStringLiteral("/config");
    const AppContext context{std::move(options)};
    const HeapRelease heapRelease(*context.appState().mail());
    timeline.mark(QStringLiteral("context made"));
    MailState& mail = *context.appState().mail();
    if (timeline.isOn()) {
        QObject::connect(&mail, &MailState::emailsChanged, &app, [&] {
            timeline.mark(QStringLiteral("list published: %1 messages").arg(mail.emails().size()));
        });
        QObject::connect(&mail, &MailState::isLoadingFromDatabaseChanged, &app, [&] {
            timeline.mark(mail.isLoadingFromDatabase() ? QStringLiteral("loading screen up")
                                                       : QStringLiteral("loading screen down"));
        });
    }

    setUpUserInterface();
    const UiContext ui(context);
    QQmlApplicationEngine engine;
    prepareEngine(engine);
    timeline.mark(QStringLiteral("engine made"));
    engine.load(mainWindowUrl());
    timeline.mark(QStringLiteral("window loaded"));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window)
        return 2;
    if (auto* rows = window->findChild<QQuickItem*>(QStringLiteral("emailRows")); rows && timeline.isOn()) {
        QObject::connect(rows, &QQuickItem::visibleChanged, &app, [&timeline, rows] {
            timeline.mark(QStringLiteral("list rows %1")
                              .arg(rows->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden")));
        });
    }

    qint64 firstFrame = 0;
    qint64 mailFrame = 0;
    qint64 fullFrame = 0;
    qint64 lastTick = 0;
    qint64 lastTickCpu = 0;
    qint64 longestStall = 0;
    qint64 longestStallCpu = 0;
    qint64 busiestCpu = 0;
    // A tick every few milliseconds: a late one means the main thread was busy.
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(std::chrono::milliseconds(4));
    QObject::connect(&ticks, &QTimer::timeout, &app, [&] {
        const qint64 now = monotonicNanoseconds();
        const qint64 cpu = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
        if (lastTick && (now - lastTick > 16'000'000 || cpu - lastTickCpu > 8'000'000))
            timeline.mark(QStringLiteral("stall of %1 ms (%2 ms CPU) ends")
                              .arg((now - lastTick) / 1'000'000)
                              .arg((cpu - lastTickCpu) / 1'000'000));
        if (lastTick)
            busiestCpu = std::max(busiestCpu, cpu - lastTickCpu);
        if (lastTick && now - lastTick > longestStall) {
            longestStall = now - lastTick;
            longestStallCpu = cpu - lastTickCpu;
        }
        lastTick = now;
        lastTickCpu = cpu;
    });
    // After the start-up: one message changed, then a silent reload of the
    // whole list, as a sync makes them; the longest stall they cause.
    std::optional<QCoro::Task<void>> reloading;
    const auto changeTheList = [&] {
        longestStall = 0;
        longestStallCpu = 0;
        busiestCpu = 0;
        Email changed = mail.emails().constFirst();
        changed.isRead = !changed.isRead;
        mail.updateEmail(changed);
        QTimer::singleShot(std::chrono::milliseconds(500), &app, [&] {
            QObject::connect(&mail, &MailState::emailsReset, &app, [&] {
                QTimer::singleShot(std::chrono::milliseconds(1000), &app, [&] {
                    QTextStream(stdout) << longestStall << ' ' << longestStallCpu << ' ' << busiestCpu << Qt::endl;
                    QCoreApplication::exit(0);
                });
            });
            reloading.emplace(mail.loadEmailsFromDatabase(true));
        });
    };
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        const qint64 now = monotonicNanoseconds();
        if (!mailFrame)
            timeline.mark(QStringLiteral("frame"));
        if (!firstFrame) {
            firstFrame = now;
            lastTick = now;
            lastTickCpu = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
            ticks.start();
        }
        if (!mailFrame && !mail.emails().isEmpty() && !mail.isLoadingFromDatabase() && showsACard(*window)) {
            mailFrame = now;
            timeline.mark(QStringLiteral("that frame shows mail"));
        }
        if (!fullFrame && mailFrame && mail.emails().size() == messageCount && !mail.isLoadingFromDatabase()) {
            fullFrame = now;
            timeline.mark(QStringLiteral("frame with the whole list"));
            QTimer::singleShot(settling, &app, [&] {
                QTextStream(stdout) << firstFrame << ' ' << mailFrame << ' ' << fullFrame << ' ' << longestStall << ' '
                                    << longestStallCpu << ' ' << busiestCpu << ' ' << residentKibibytes() << ' ';
                changeTheList();
            });
        }
    });
    // Frames are drawn only when something changes; ask for one after each
    // step of the start-up so the loaded mail is seen on screen.
    QObject::connect(&mail, &MailState::emailsChanged, window, &QQuickWindow::update);
    QObject::connect(&mail, &MailState::isLoadingFromDatabaseChanged, window, &QQuickWindow::update);
    QTimer::singleShot(std::chrono::seconds(120), &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}

// The floor: the program's libraries and graphics set-up, and a window of
// the main window's size that shows nothing. Writes when its first frame was
// drawn.
int launchEmptyWindow(int argc, char** argv)
{
    HeapTuning::apply();
    initializeWebEngine();
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.resize(1100, 760);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &app,
        [] {
        QTextStream(stdout) << monotonicNanoseconds() << Qt::endl;
        QCoreApplication::exit(0);
        },
        Qt::SingleShotConnection);
    window.show();
    QTimer::singleShot(std::chrono::seconds(60), &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}

// Runs this program again with `arguments`, in the installation's home;
// returns what it wrote and the time it was started, or nothing when it failed.
std::optional<std::pair<QList<QByteArray>, qint64>> runChild(const QString& home, const QStringList& arguments)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 started = monotonicNanoseconds();
    if (environment.contains(QStringLiteral("QM_FIRSTFRAME_TIMELINE")))
        environment.insert(QStringLiteral("QM_FIRSTFRAME_TIMELINE"), QString::number(started));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(180'000);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    return std::pair{child.readAllStandardOutput().trimmed().split(' '), started};
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 4 && QByteArray(argv[1]) == "--launch")
        return launch(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), argc, argv);
    if (argc == 2 && QByteArray(argv[1]) == "--empty-window")
        return launchEmptyWindow(argc, argv);

    QCoreApplication app(argc, argv);
    const int launches = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    const int messageCount = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 50000;
    QTemporaryDir folder;
    std::printf("Installing %d sealed messages...\n", messageCount);
    std::fflush(stdout);
    install(folder.path(), messageCount);

    QList<double> toFirstFrame;
    QList<double> toMail;
    QList<double> toFullList;
    QList<double> stalls;
    QList<double> stallCpus;
    QList<double> busiestCpus;
    QList<double> residents;
    QList<double> changeStalls;
    QList<double> changeStallCpus;
    QList<double> changeBusiestCpus;
    QList<double> emptyWindows;
    for (int i = 0; i < launches; ++i) {
        const auto run =
            runChild(folder.path(), {QStringLiteral("--launch"), folder.path(), QString::number(messageCount)});
        if (!run || run->first.size() != 10) {
            std::printf("launch %d failed\n", i + 1);
            return 1;
        }
        const auto& [stamps, started] = *run;
        const auto empty = runChild(folder.path(), {QStringLiteral("--empty-window")});
        if (!empty || empty->first.size() != 1) {
            std::printf("launch %d of the empty window failed\n", i + 1);
            return 1;
        }
        const auto milliseconds = [&stamps](int index) { return stamps.at(index).toLongLong() / 1e6; };
        emptyWindows.append((empty->first.constFirst().toLongLong() - empty->second) / 1e6);
        toFirstFrame.append((stamps.at(0).toLongLong() - started) / 1e6);
        toMail.append((stamps.at(1).toLongLong() - started) / 1e6);
        toFullList.append((stamps.at(2).toLongLong() - started) / 1e6);
        stalls.append(milliseconds(3));
        stallCpus.append(milliseconds(4));
        busiestCpus.append(milliseconds(5));
        residents.append(stamps.at(6).toLongLong() / 1024.0);
        changeStalls.append(milliseconds(7));
        changeStallCpus.append(milliseconds(8));
        changeBusiestCpus.append(milliseconds(9));
        std::printf("launch %d: first frame %.0f ms, mail on screen %.0f ms, whole list %.0f ms, "
                    "longest main-thread stall %.0f ms (%.0f ms CPU), busiest %.0f ms CPU, resident %.0f MB; "
                    "after a change and a reload: longest stall %.0f ms (%.0f ms CPU), busiest %.0f ms CPU; "
                    "an empty window's first frame %.0f ms\n",
                    i + 1, toFirstFrame.last(), toMail.last(), toFullList.last(), stalls.last(), stallCpus.last(),
                    busiestCpus.last(), residents.last(), changeStalls.last(), changeStallCpus.last(),
                    changeBusiestCpus.last(), emptyWindows.last());
        std::fflush(stdout);
    }
    std::printf("median of %d: first frame %.0f ms, mail on screen %.0f ms, whole list %.0f ms, "
                "longest main-thread stall %.0f ms (%.0f ms CPU), busiest %.0f ms CPU, resident %.0f MB; "
                "after a change and a reload: longest stall %.0f ms (%.0f ms CPU), busiest %.0f ms CPU; "
                "an empty window's first frame %.0f ms (%d messages)\n",
                launches, median(toFirstFrame), median(toMail), median(toFullList), median(stalls), median(stallCpus),
                median(busiestCpus), median(residents), median(changeStalls), median(changeStallCpus),
                median(changeBusiestCpus), median(emptyWindows), messageCount);
    return 0;
}
