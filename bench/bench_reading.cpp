// Reading mail in the HTML view. A timed harness rather than a Google
// Benchmark: the web engine needs a real window on a display server, so run
// it under xvfb-run (the sandbox off where it runs as root):
//
//   QTWEBENGINE_DISABLE_SANDBOX=1 xvfb-run -a bench_reading [runs]
//
// Prints the memory in use of the program and its web engine processes with
// no message window, 1 and 10 windows open (each a 40 kB newsletter), and then
// the time from creating a message window to the first height report of a
// 1 MB HTML message.

#include "app/TestAppContext.h"

#include "models/Email.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/reading/EmailDetailModel.h"
#include "ui/reading/WebEngineSetup.h"
#include "ui/state/UiContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QUuid account = QUuid::fromString(u"6F1C2B7E-3D4A-4C5B-9E8F-0A1B2C3D4E5F"_s);

// A newsletter of about `bytes` of HTML: sections of text, tables and
// remote images (blocked, as they are for an unknown sender).
QString newsletter(qsizetype bytes)
{
    QString html;
    for (int section = 0; html.size() < bytes; ++section) {
        html += u"<h2>Section %1</h2><p>"_s.arg(section);
        for (int i = 0; i < 12; ++i)
            html += u"A sentence about the garden in spring, with <b>bold</b> and <a href=\"https://shop.example/"
                    u"%1\">a link</a>. "_s.arg(i);
        html += u"</p><table><tr><td>Seeds</td><td>3.50</td></tr><tr><td>Tools</td><td>12.00</td></tr></table>"
                u"<img src=\"https://images.shop.example/%1.png\" width=\"120\" height=\"80\">"_s.arg(section);
    }
    return html;
}

qm::Email message(const QString& id, const QString& body)
{
    qm::Email email;
    email.id = id;
    email.providerAccountId = account;
    email.subject = u"Spring newsletter "_s + id;
    email.from = {u"Garden Shop"_s, u"news@shop.example"_s};
    email.to = {{u"Ada"_s, u"ada@example.com"_s}};
    email.body = body;
    email.isRead = true;
    email.receivedDate = QDateTime::currentDateTimeUtc();
    return email;
}

// The program's message window for `id`, once its page reported its height;
// none after a minute.
std::unique_ptr<QQuickWindow> openWindow(QQmlEngine& engine, const QString& id, double* elapsedMs)
{
    QElapsedTimer clock;
    clock.start();
    QQmlComponent component(&engine, QUrl(u"qrc:/qt/qml/Quillmarsh/Reading/EmailWindow.qml"_s));
    std::unique_ptr<QObject> created(component.createWithInitialProperties(
        {{u"windowId"_s, 0}, {u"emailId"_s, id}, {u"accountId"_s, account.toString(QUuid::WithoutBraces)}}));
    auto* window = qobject_cast<QQuickWindow*>(created.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return nullptr;
    }
    created.release();
    auto* detail = window->findChild<qm::EmailDetailModel*>();
    const bool reported = QTest::qWaitFor(
        [detail] { return detail->htmlContentHeight() != qm::EmailDetailModel::minimumHtmlHeight; }, 60000);
    std::fprintf(stderr, "height %.0f\n", detail->htmlContentHeight());
    if (elapsedMs)
        *elapsedMs = double(clock.nsecsElapsed()) / 1e6;
    return reported ? std::unique_ptr<QQuickWindow>(window) : nullptr;
}

// Kilobytes of memory this process and every process below it have in
// use, each shared page counted in proportion to the processes that share it
// (the proportional set size: resident sizes would count the web engine's
// libraries once per process).
qint64 memoryKilobytes()
{
    QHash<qint64, qint64> parents;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile status(u"/proc/%1/status"_s.arg(pid));
        if (!isPid || !status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:"))
                parents.insert(pid, line.mid(5).trimmed().toLongLong());
        }
    }
    const qint64 self = QCoreApplication::applicationPid();
    qint64 total = 0;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        qint64 pid = it.key();
        while (pid > 1 && pid != self)
            pid = parents.value(pid, 0);
        QFile rollup(u"/proc/%1/smaps_rollup"_s.arg(it.key()));
        if (pid != self || !rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:"))
                total += line.mid(4).trimmed().split(' ').constFirst().toLongLong();
        }
    }
    return total;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char* argv[])
{
    qm::initializeWebEngine();
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(2, QString::fromLocal8Bit(argv[1]).toInt()) : 6;
    qm::setUpUserInterface();
    qm::test::TestAppContext rig;
    const qm::UiContext ui(rig.context());
    QQmlEngine engine;
    qm::prepareEngine(engine);

    QList<qm::Email> emails{message(u"large"_s, newsletter(1024 * 1024))};
    for (int i = 0; i < 10; ++i)
        emails.append(message(u"n%1"_s.arg(i), newsletter(40 * 1024)));
    rig.context().appState().mail()->setEmails(emails);

    const qint64 baseline = memoryKilobytes();
    {
        std::vector<std::unique_ptr<QQuickWindow>> windows;
        for (int i = 0; i < 10; ++i) {
            windows.push_back(openWindow(engine, u"n%1"_s.arg(i), nullptr));
            if (!windows.back())
                return 1;
            if (i == 0)
                std::printf("Memory in use (proportional set size), program and web engine: no window %lld MB, "
                            "1 window %lld MB",
                            baseline / 1024, memoryKilobytes() / 1024);
        }
        std::printf(", 10 windows %lld MB\n", memoryKilobytes() / 1024);
    }

    QList<double> times;
    for (int run = 0; run < runs; ++run) {
        double elapsed = 0;
        if (!openWindow(engine, u"large"_s, &elapsed)) {
            std::fprintf(stderr, "the 1 MB message reported no height\n");
            return 1;
        }
        times.append(elapsed);
    }
    std::printf("1 MB HTML message, window to first height report: median %.0f ms, best %.0f ms, worst %.0f ms "
                "(%d runs)\n",
                median(times), *std::min_element(times.cbegin(), times.cend()),
                *std::max_element(times.cbegin(), times.cend()), runs);
    return 0;
}
