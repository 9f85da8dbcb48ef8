// Scrolling the email list over 20,000 messages, frame by frame. A timed
// harness rather than a Google Benchmark: it needs a real window on a display
// server, so run it under xvfb-run:
//
//   xvfb-run -a bench_emaillistscroll [frames]
//
// Scrolls the list by one screenful of pixels every frame and prints the
// longest, the median and the 95th-percentile frame interval after the first
// frame, how many frames took longer than 16 ms, and how many items a row is
// made of; and the CPU time a frame took, of the main thread and of the whole
// process (the render thread and the software rasteriser's threads with it),
// which a loaded machine stretches less than the intervals.

#include "app/TestAppContext.h"

#include "models/Email.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/emaillist/EmailListViewModel.h"
#include "ui/state/UiContext.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include <time.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int messageCount = 20000;

QList<qm::Email> sampleEmails()
{
    QList<qm::Email> emails;
    emails.reserve(messageCount);
    const QUuid account = QUuid::createUuid();
    for (int i = 0; i < messageCount; ++i) {
        qm::Email email;
        email.id = u"m%1"_s.arg(i);
        email.providerAccountId = account;
        email.subject = u"Subject of message %1 about the quarterly numbers"_s.arg(i);
        email.from = {u"Sender %1"_s.arg(i % 97), u"sender%1@example.com"_s.arg(i % 97)};
        email.to = {qm::EmailAddress{std::nullopt, u"me@example.com"_s}};
        email.snippet = u"The first words of message %1, with some more text after them to fill a line"_s.arg(i);
        email.receivedDate = QDateTime::fromSecsSinceEpoch(1'700'000'000 - i * 60);
        email.category = i % 3 ? u"Work"_s : u"Newsletters"_s;
        email.isRead = i % 4 != 0;
        email.hasAttachments = i % 7 == 0;
        emails.append(email);
    }
    return emails;
}

qint64 cpuNanoseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The value that `percent` of the values do not exceed.
double percentile(QList<double> values, int percent)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() * percent / 100);
}

// How many items a row of the list shown is made of, on average.
int itemsPerRow(const QQuickItem* list)
{
    int rows = 0;
    int items = 0;
    for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems()) {
        if (!row->isVisible())
            continue;
        ++rows;
        QList<QQuickItem*> pending{row};
        while (!pending.isEmpty()) {
            ++items;
            pending.append(pending.takeLast()->childItems());
        }
    }
    return rows > 0 ? items / rows : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, QString::fromLocal8Bit(argv[1]).toInt()) : 600;
    qm::setUpUserInterface();
    qm::test::TestAppContext rig;
    const qm::UiContext ui(rig.context());
    QQmlEngine engine;
    qm::prepareEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.EmailList\n"
                      "ApplicationWindow { width: 900; height: 800; visible: true\n"
                      "  EmailListView { anchors.fill: parent } }",
                      QUrl(u"qrc:/bench/Scroll.qml"_s));
    // Closed before the engine that made it goes.
    const std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    window->findChild<qm::EmailListViewModel*>()->setEmails(sampleEmails());
    // The rows are made once the sorted list has come back from its worker.
    QQuickItem* list = nullptr;
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!(list = window->findChild<QQuickItem*>(u"emailRows"_s)) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!list) {
        std::fprintf(stderr, "no list view\n");
        return 1;
    }

    QList<double> intervals;
    QList<double> mainCpu;
    QList<double> processCpu;
    QElapsedTimer clock;
    qint64 lastMainCpu = 0;
    qint64 lastProcessCpu = 0;
    int frame = 0;
    QObject::connect(
        window.get(), &QQuickWindow::frameSwapped, window.get(),
        [&] {
        const qint64 mainNow = cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID);
        const qint64 processNow = cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID);
        if (frame > 0) {
            intervals.append(double(clock.nsecsElapsed()) / 1e6);
            mainCpu.append(double(mainNow - lastMainCpu) / 1e6);
            processCpu.append(double(processNow - lastProcessCpu) / 1e6);
        }
        clock.restart();
        lastMainCpu = mainNow;
        lastProcessCpu = processNow;
        if (++frame > frames) {
            QGuiApplication::quit();
            return;
        }
        list->setProperty("contentY", list->property("contentY").toDouble() + 90);
        window->update();
        },
        Qt::QueuedConnection);
    window->update();
    QGuiApplication::exec();

    if (intervals.size() < 2)
        return 1;
    intervals.removeFirst();
    mainCpu.removeFirst();
    processCpu.removeFirst();
    const auto over = std::count_if(intervals.cbegin(), intervals.cend(), [](double ms) { return ms > 16.0; });
    std::printf("frames %lld  median %.2f ms  p95 %.2f ms  max %.2f ms  over 16 ms: %lld  items per row %d\n",
                static_cast<long long>(intervals.size()), percentile(intervals, 50), percentile(intervals, 95),
                *std::max_element(intervals.cbegin(), intervals.cend()), static_cast<long long>(over),
                itemsPerRow(list));
    std::printf("CPU per frame: main thread median %.2f ms, p95 %.2f ms; process median %.2f ms, p95 %.2f ms\n",
                percentile(mainCpu, 50), percentile(mainCpu, 95), percentile(processCpu, 50),
                percentile(processCpu, 95));
    return 0;
}
