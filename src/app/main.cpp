#include "app/AppContext.h"
#include "app/HeapRelease.h"
#include "app/HeapTuning.h"
#include "core/WorkerPool.h"
#include "platform/AuthCallbackRouter.h"
#include "platform/PendingWork.h"
#include "platform/SchemeHandlerRegistration.h"
#include "platform/SingleInstance.h"
#include "state/AppState.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/reading/WebEngineSetup.h"
#include "ui/state/UiContext.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QProcess>
#include <QQmlApplicationEngine>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

QByteArray resource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Installed, the program's desktop entry lies under its prefix:
// <prefix>/bin/quillmarsh has <prefix>/share/applications/quillmarsh.desktop.
QString installedEntryPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" QM_DATA_DIR_FROM_BIN "/applications/")
           + QString::fromUtf16(qm::SchemeHandlerRegistration::desktopFileName);
}

// The sign-in callback reaches us as the argument of a second start, which
// the desktop's scheme handler makes; the running instance takes it over.
void listenForOtherStarts(qm::SingleInstance& instance, const qm::AppContext& context)
{
    instance.listen();
    qm::AuthCallbackRouter& router = context.authCallbackRouter();
    QObject::connect(&instance, &qm::SingleInstance::argumentsReceived, &instance,
                     [&router](const QStringList& arguments) { router.deliverArguments(arguments); });
    const QStringList schemes = context.callbackSchemes();
    if (schemes.isEmpty())
        return;
    const qm::SchemeHandlerRegistration registration(QString::fromUtf8(resource(u":/desktop/quillmarsh.desktop.in"_s)),
                                                     resource(u":/desktop/quillmarsh.svg"_s));
    registration.ensureRegistered(QCoreApplication::applicationFilePath(), installedEntryPath(), schemes);
}

// The program's life over its context, to its exit status; `relaunch` is
// set when it ended asking to be started again.
int run(QGuiApplication& app, qm::SingleInstance& instance, bool& relaunch)
{
    qm::AppContext::Options options;
    options.relaunch = [&relaunch] {
        relaunch = true;
        QCoreApplication::quit();
    };
    const qm::AppContext context{std::move(options)};
    const qm::HeapRelease heapRelease(*context.appState().mail());
    listenForOtherStarts(instance, context);

    qm::setUpUserInterface();
    const qm::UiContext ui(context);
    QQmlApplicationEngine engine;
    qm::prepareEngine(engine);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(qm::mainWindowUrl());
    const int status = app.exec();
    // Taking the windows apart tells a listening screen reader of items half
    // destroyed, which Qt 6.4 then reads and crashes on: it hears no more.
    QAccessible::installUpdateHandler([](QAccessibleEvent*) {});
    // What is still pending (a sync pass, a write-back, the lock screen's
    // password) ends now, while everything it belongs to still exists.
    constexpr auto longestWait = std::chrono::seconds(10);
    if (!qm::PendingWork::finishAll(longestWait))
        qWarning("Work still pending at exit was left unfinished");
    // Work on the pool ends too, while the log can still tell of work that
    // does not; what writes the settings and the caches waits for its own.
    (void)qm::finishWorkerPool(longestWait);
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    qm::HeapTuning::apply();
    qm::initializeWebEngine();
    // Widgets: the file dialogs are Qt's own where the desktop offers none.
    QApplication app(argc, argv);
    // No display name besides: Qt would add it to every window's title, and
    // the main window's begins with it ("Quillmarsh › Tasks — Quillmarsh").
    QGuiApplication::setApplicationName(QStringLiteral("Quillmarsh"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmarsh"));
    // Every window's, unless it sets its own.
    QGuiApplication::setWindowIcon(QIcon(u":/desktop/quillmarsh.svg"_s));

    qm::SingleInstance instance;
    if (instance.handOff(QCoreApplication::arguments().mid(1)))
        return 0;
    bool relaunch = false;
    const int status = run(app, instance, relaunch);
    if (!relaunch)
        return status;
    // Only once the store is closed, and with the socket gone: the new start
    // must not hand its arguments to this process, which is ending.
    instance.close();
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {}))
        qWarning("Could not start the program again after the restore");
    return status;
}
