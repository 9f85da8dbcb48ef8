#include "TestMain.h"
#include "ui/SceneObjects.h"
#include "ui/ScreenSamples.h"

#include "core/DateTexts.h"
#include "models/Email.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "ui/reading/QuickLookService.h"
#include "ui/state/UiContext.h"

#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QtQuickTest/quicktest.h>

namespace tst_messageheader {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

QQuickItem* shownText(const QQuickWindow& window, const QString& text)
{
    return test::shownItem(window, [&text](QQuickItem* item) {
        return (item->inherits("QQuickText") || item->inherits("QQuickTextEdit"))
               && item->property("text").toString() == text;
    });
}

QQuickItem* subjectHeadingOf(const QQuickWindow& window)
{
    return test::shownItem(window, [](QQuickItem* item) {
        return QString::fromLatin1(item->metaObject()->className()).startsWith(u"SubjectHeading");
    });
}

} // namespace

// The head of a message, in its window and in Quick Look: the subject takes
// at most three lines, cut short with the whole of it in its tooltip; the
// date shows when the message has one, and its row only then.
class TestMessageHeader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void subjectAndDate_data()
    {
        QTest::addColumn<QString>("surface");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QDateTime>("received");
        const QString oneWord(400, u'W');
        const QDateTime dated = test::TestAppContext::start.addSecs(-3600);
        for (const char* surface : {"message", "quickLook"}) {
            QTest::addRow("%s: a one-word subject of 400 characters, no date", surface)
                << QString::fromLatin1(surface) << oneWord << QDateTime();
            QTest::addRow("%s: a short subject, dated", surface)
                << QString::fromLatin1(surface) << u"Lunch on Friday?"_s << dated;
        }
    }

    void subjectAndDate()
    {
        QFETCH(QString, surface);
        QFETCH(QString, subject);
        QFETCH(QDateTime, received);

        test::TestAppContext rig;
        test::fillScreens(rig);
        Email email = rig.context().appState().mail()->emails().constFirst();
        email.subject = subject;
        email.receivedDate = received;
        rig.context().appState().mail()->updateEmail(email);
        const UiContext ui(rig.context());
        QQmlApplicationEngine engine;
        prepareEngine(engine);
        QVERIFY(test::showMainWindow(engine, QSize(1100, 760)));
        QQuickWindow* window = nullptr;
        if (surface == u"message"_s) {
            QVERIFY((window = test::openMessageWindow(engine)) != nullptr);
        } else {
            auto* quickLook =
                engine.singletonInstance<QuickLookService*>(qmlTypeId("Quillmarsh.Reading", 1, 0, "QuickLookService"));
            quickLook->toggle(email.id, email.providerAccountId.toString());
            QTRY_VERIFY((window = test::shownWindow(u"quickLookPanel"_s)) != nullptr);
        }
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(shownText(*window, u"From:"_s));
        QCOMPARE(shownText(*window, u"Date:"_s) != nullptr, received.isValid());
        if (received.isValid())
            QVERIFY(shownText(*window, emailDateString(received)));
        QQuickItem* heading = nullptr;
        QTRY_VERIFY((heading = subjectHeadingOf(*window)) != nullptr);
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(window));

        const bool long_ = subject.size() > 100;
        QCOMPARE(heading->property("cut").toBool(), long_);
        if (long_) {
            auto* shortened = heading->findChild<QQuickItem*>(u"shortenedSubject"_s);
            QVERIFY(shortened && shortened->isVisible());
            QCOMPARE(shortened->property("lineCount").toInt(), 3);
            QCOMPARE_LE(heading->height(), shortened->property("contentHeight").toReal() + 1);
            QCOMPARE(QQmlProperty(shortened, u"ToolTip.text"_s, qmlContext(shortened)).read().toString(), subject);
        } else {
            QVERIFY(shownText(*window, subject));
        }
    }
};

QM_TEST_GUI_MAIN(TestMessageHeader)

} // namespace tst_messageheader

#include "tst_messageheader.moc"
