/*
 * Loads the QML screens and checks what the head of a message shows, in a message window and in
 * the Quick Look panel. For each data row a test builds a new rig, changes a copy of the first
 * sample message and passes it to the rig, which stores it, opens the chosen surface and returns
 * the exposed window or null. The tests then find items in that window by text, class or object
 * name. Layout has to settle before line counts, heights and positions are read, so the tests wait
 * for the head to appear and for polishing to end.
 */
#include "StateWait.h"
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

#include <optional>

namespace tst_messageheader {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Compares the whole text, so "From:" does not match a longer line that contains it. The class
// names are given as strings because Qt's text item classes are private. Callers also use a null
// result to assert that a text is absent.
QQuickItem* shownText(const QQuickWindow& window, const QString& text)
{
    return test::shownItem(window, [&text](QQuickItem* item) {
        return (item->inherits("QQuickText") || item->inherits("QQuickTextEdit"))
               && item->property("text").toString() == text;
    });
}

// The QML engine adds a generated suffix to the class name of a type written in QML, so only the
// start of the name is compared.
QQuickItem* subjectHeadingOf(const QQuickWindow& window)
{
    return test::shownItem(window, [](QQuickItem* item) {
        return QString::fromLatin1(item->metaObject()->className()).startsWith(u"SubjectHeading");
    });
}

// The screens' sample mail, its first message changed as a test wants and
// shown in its window ("message") or in Quick Look ("quickLook"), over the
// main window.
struct HeaderRig
{
    HeaderRig() { test::fillScreens(rig); }

    // Returns a copy, so a test can edit it freely and nothing reaches the app before show()
    // stores it. The list must not be empty, which the constructor ensures by filling the screens
    // first.
    [[nodiscard]] Email first() { return rig.context().appState().mail()->emails().constFirst(); }

    // The window that shows `email`; none when it does not show.
    QQuickWindow* show(const Email& email, const QString& surface)
    {
        // The changed message is stored before the engine loads the screens, so they come up with
        // it from the start.
        rig.context().appState().mail()->updateEmail(email);
        ui.emplace(rig.context());
        prepareEngine(engine);
        if (!test::showMainWindow(engine, QSize(1100, 760)))
            return nullptr;
        QQuickWindow* window = nullptr;
        if (surface == u"message"_s) {
            window = test::openMessageWindow(engine);
        } else {
            // Takes the singleton from this engine, so the toggle acts on the same service that
            // the loaded QML uses.
            auto* quickLook =
                engine.singletonInstance<QuickLookService*>(qmlTypeId("Quillmarsh.Reading", 1, 0, "QuickLookService"));
            // Nothing is previewed yet, so this toggle opens the panel. The wait's result can be
            // dropped: on a timeout the window stays null and the return below passes that on.
            quickLook->toggle(email.id, email.providerAccountId.toString());
            (void)QTest::qWaitFor([&window] { return (window = test::shownWindow(u"quickLookPanel"_s)) != nullptr; },
                                  qm::test::stateWait);
        }
        return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }

    // The order matters: members are destroyed in reverse, so the engine and its QML objects go
    // before the UI context, and that goes before the app context.
    test::TestAppContext rig;
    std::optional<UiContext> ui;
    QQmlApplicationEngine engine;
};

// The shown text items of the window whose text holds `marker`.
QList<QQuickItem*> textsHolding(const QQuickWindow& window, const QString& marker)
{
    // Unlike shownText() this matches part of a text and collects all hits, so a test can count
    // them. An item inside a hidden parent counts as not visible.
    QList<QQuickItem*> found;
    for (QObject* object : test::objectsOf(window)) {
        auto* item = qobject_cast<QQuickItem*>(object);
        if (item && item->isVisible() && (item->inherits("QQuickText") || item->inherits("QQuickTextEdit"))
            && item->property("text").toString().contains(marker))
            found.append(item);
    }
    return found;
}

// For example, manyWords("Reader", 3) gives "Reader0 Reader1 Reader2". The spaces let the text
// wrap, and the first word serves as a marker for finding it.
QString manyWords(const QString& word, int count)
{
    QStringList words;
    for (int i = 0; i < count; ++i)
        words.append(word + QString::number(i));
    return words.join(u' ');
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
        // One word without spaces can wrap only inside the word, the hardest case for the
        // three-line limit.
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

        HeaderRig shown;
        Email email = shown.first();
        email.subject = subject;
        email.receivedDate = received;
        QQuickWindow* window = shown.show(email, surface);
        QVERIFY(window);
        // The "From:" label shows that the head has loaded; before that, a missing "Date:" would
        // prove nothing.
        QTRY_VERIFY(shownText(*window, u"From:"_s));
        // A default QDateTime is invalid and stands for a message without a date, so the label
        // must be there exactly when the date is valid.
        QCOMPARE(shownText(*window, u"Date:"_s) != nullptr, received.isValid());
        if (received.isValid())
            QVERIFY(shownText(*window, shownDateTime(received)));
        QQuickItem* heading = nullptr;
        QTRY_VERIFY((heading = subjectHeadingOf(*window)) != nullptr);
        // Qt Quick lays out text while polishing, so the sizes below are final only once no polish
        // is pending.
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(window));

        // The rows have 400 and 16 characters, so 100 merely tells them apart; it is not the
        // length at which a subject gets cut.
        const bool long_ = subject.size() > 100;
        QCOMPARE(heading->property("cut").toBool(), long_);
        if (long_) {
            auto* shortened = heading->findChild<QQuickItem*>(u"shortenedText"_s);
            QVERIFY(shortened && shortened->isVisible());
            QCOMPARE(shortened->property("lineCount").toInt(), 3);
            // The heading may be no taller than its three shown lines, with one pixel of slack for
            // rounding, so the hidden rest takes up no room.
            QCOMPARE_LE(heading->height(), shortened->property("contentHeight").toReal() + 1);
            // ToolTip.text is an attached property, and its name resolves only through the imports
            // of the item's own QML context.
            QCOMPARE(QQmlProperty(shortened, u"ToolTip.text"_s, qmlContext(shortened)).read().toString(), subject);
        } else {
            QVERIFY(shownText(*window, subject));
        }
    }

    // A long name or address list stays inside the header: a name takes two
    // lines at most, an address or a recipient one, each cut short with the
    // whole of it in its tooltip; a sender without an address shows no "<>".
    void longPeopleStayInTheHeader_data()
    {
        QTest::addColumn<QString>("surface");
        QTest::addColumn<QString>("senderAddress");
        for (const char* surface : {"message", "quickLook"}) {
            QTest::addRow("%s, a long address", surface)
                << QString::fromLatin1(surface) << u"sender."_s + QString(120, u'x') + u"@example.com"_s;
            QTest::addRow("%s, no address", surface) << QString::fromLatin1(surface) << QString();
        }
    }

    void longPeopleStayInTheHeader()
    {
        QFETCH(QString, surface);
        QFETCH(QString, senderAddress);
        HeaderRig shownRig;
        Email email = shownRig.first();
        const QString sender = manyWords(u"Sender"_s, 60);
        const QString reader = manyWords(u"Reader"_s, 30);
        email.from = {sender, senderAddress};
        email.to = {{reader, u"reader."_s + QString(100, u'y') + u"@example.com"_s}, {u"Ann"_s, u"ann@example.com"_s}};
        // The copy recipient has no name at all, so the address is what there is to show.
        email.cc = {{std::nullopt, u"copy."_s + QString(150, u'z') + u"@example.com"_s}};
        QQuickWindow* window = shownRig.show(email, surface);
        QVERIFY(window);
        QTRY_VERIFY(shownText(*window, u"From:"_s));
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(window));

        // Each marker is the start of one long value. A marker that is found nowhere passes the
        // loop, as "sender.xxx" does in the rows without an address.
        const QStringList markers{u"Sender0"_s, u"Reader0"_s, u"sender.xxx"_s, u"reader.yyy"_s, u"copy.zzz"_s};
        int shown = 0;
        for (const QString& marker : markers) {
            for (QQuickItem* text : textsHolding(*window, marker)) {
                ++shown;
                // Mapping to the scene makes nested items comparable with the window's edges; half
                // a pixel is allowed for rounding on the right.
                const QRectF place = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
                QVERIFY2(place.left() >= 0 && place.right() <= window->width() + 0.5,
                         qPrintable(u"%1 at %2 to %3 of %4"_s.arg(marker)
                                        .arg(place.left())
                                        .arg(place.right())
                                        .arg(window->width())));
                QVERIFY2(text->property("lineCount").toInt() <= (marker == u"Sender0"_s ? 2 : 1), qPrintable(marker));
            }
        }
        // Keeps the loop above from passing because it found nothing: the message window must show
        // at least three of the long texts, Quick Look at least one.
        QVERIFY(shown >= (surface == u"message"_s ? 3 : 1));
        QVERIFY(textsHolding(*window, u"<>"_s).isEmpty());
        // The sender's name, cut short, tells all of it in its tooltip.
        const QList<QQuickItem*> names = textsHolding(*window, u"Sender0"_s);
        QCOMPARE(names.size(), 1);
        QCOMPARE(names.constFirst()->objectName(), u"shortenedText"_s);
        // With an address the tooltip reads "Sender0 … Sender59 <sender.xxx…@example.com>";
        // without one it is the name alone.
        const QString whole = senderAddress.isEmpty() ? sender : sender + u" <"_s + senderAddress + u">"_s;
        QCOMPARE(QQmlProperty(names.constFirst(), u"ToolTip.text"_s, qmlContext(names.constFirst())).read().toString(),
                 whole);
    }
};

QM_TEST_GUI_MAIN(TestMessageHeader)

} // namespace tst_messageheader

#include "tst_messageheader.moc"
