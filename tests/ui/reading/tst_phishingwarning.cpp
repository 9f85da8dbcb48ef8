/*
 * Follows the phishing verdict from messages on the fake Gmail to the places that show it. Both
 * tests first sync two JSON fixtures into the app state, which leaves the messages stored with a
 * risk and a list of signals. One test then asks the detail model and the Quick Look service
 * directly and switches the preference off and on; the other loads the QML windows and looks for
 * the warning items. The descriptions stored with the message are what the surfaces are compared
 * against. Nothing can be read before the sync has ended.
 */
#include "TestMain.h"
#include "ui/SceneObjects.h"
#include "ui/ScreenSamples.h"
#include "ui/reading/FakeQuickLookPanel.h"

#include "models/Email.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/sync/ManualSyncRun.h"
#include "ui/reading/EmailDetailModel.h"
#include "ui/reading/QuickLookService.h"
#include "ui/state/UiContext.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QSignalSpy>

namespace tst_phishingwarning {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// stored() looks the synced messages up by these ids, so they have to match the ids inside the
// JSON fixtures.
const QString phishingId = u"phish-1"_s;
const QString brandId = u"brand-1"_s;

// Gives an empty object when the file cannot be opened. The directory macro must be a string
// literal, since it is joined to the path at compile time.
QJsonObject gmailFixture(const QString& name)
{
    QFile file(QStringLiteral(QM_TEST_DATA_DIR "/gmail/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Gmail sends internalDate as a string of milliseconds since the epoch, hence the conversion
    // of the number to text below. The fixture's own date is replaced by one hour before the test
    // clock's start.
    QJsonObject message = QJsonDocument::fromJson(file.readAll()).object();
    // Received within the sync's window.
    message[u"internalDate"_s] = QString::number(test::TestAppContext::start.addSecs(-3600).toMSecsSinceEpoch());
    return message;
}

// Account C's inbox on the fake Gmail: a message in PayPal's name from a
// look-alike domain whose link names paypal.com and leads elsewhere, and a
// receipt from PayPal's own domain. Synced, and so scored, as the Sync button
// does it; false when the sync did not bring both.
bool syncFixtures(test::TestAppContext& rig)
{
    rig.context().appState().accounts()->setAccounts({test::signedInGmailAccount()});
    rig.gmail.addMessage(gmailFixture(u"message-phishing.json"_s));
    rig.gmail.addMessage(gmailFixture(u"message-brand.json"_s));
    // The fake Ollama offers the very model that the preferences name.
    rig.ollama.setModels({{rig.context().appState().preferences()->ollamaModel(), 1}});
    // The account, the messages and the model are in place before this call. The run goes on after
    // start() returns, so the next line keeps the event loop going until it ends, for 30 seconds
    // at most.
    rig.context().manualSyncRun().start();
    return QTest::qWaitFor([&rig] { return !rig.context().manualSyncRun().isRunning(); }, 30000)
           && rig.context().appState().mail()->emails().size() == 2;
}

// Returns a copy, or a default Email when the id is not there. The id alone is enough here because
// only one account is set up.
Email stored(test::TestAppContext& rig, const QString& id)
{
    for (const Email& email : rig.context().appState().mail()->emails()) {
        if (email.id == id)
            return email;
    }
    return {};
}

// Keeps the order of the signals; the tests compare this list with the models' lists element by
// element.
QStringList descriptionsOf(const Email& email)
{
    QStringList descriptions;
    for (const PhishingSignal& signal : email.phishingSignals)
        descriptions.append(signal.description);
    return descriptions;
}

// Compares the whole text, so a warning line counts only when its wording is exact. A null result
// is used to show that a text is absent.
QQuickItem* shownText(const QQuickWindow& window, const QString& text)
{
    return test::shownItem(window, [&text](QQuickItem* item) {
        return (item->inherits("QQuickText") || item->inherits("QQuickTextEdit"))
               && item->property("text").toString() == text;
    });
}

} // namespace

// The phishing check's verdict reaches the reader: the message window, its
// detail pane and Quick Look warn of a message rated high, with what the
// check found in its own words, while the check is on; genuine mail from a
// brand's own domain shows no warning.
class TestPhishingWarning : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void theScoredMessageWarnsUntilTheCheckIsOff()
    {
        test::TestAppContext rig;
        QVERIFY(syncFixtures(rig));
        const Email phishing = stored(rig, phishingId);
        QCOMPARE(phishing.phishingRisk, PhishingRisk::high);
        // The sender's domain has the digit 1 where "paypal.com" has the letter l, and the link
        // leads to a third domain. That gives the separate findings on name, domain and links
        // checked below.
        const QStringList found = descriptionsOf(phishing);
        QVERIFY2(found.contains(u"Display name contains 'paypal' but sent from paypa1.com"_s),
                 qPrintable(found.join(u'\n')));
        QVERIFY(found.contains(u"Domain 'paypa1.com' resembles 'paypal.com' (paypal)"_s));
        QVERIFY(found.contains(u"Links point to domains different from sender: paypa1-secure.com"_s));
        const Email brand = stored(rig, brandId);
        // A rating other than high is enough for this message; the exact level is left open.
        QVERIFY(brand.phishingRisk != PhishingRisk::high);

        EmailDetailModel pane({*rig.context().appState().mail(), *rig.context().appState().preferences()},
                              rig.context().senderLists(), rig.clock.clock());
        pane.setAccountId(test::sampleAccountId(u"C"_s).toString());
        pane.setEmailId(phishingId);
        QVERIFY(pane.showsPhishingWarning());
        QCOMPARE(pane.phishingSignals(), found);
        // The fake panel lets the service run without a window. It is declared before the service,
        // which refers to it and so is destroyed first.
        test::FakeQuickLookPanel panel;
        QuickLookService quickLook(*rig.context().appState().mail(), *rig.context().appState().preferences(), panel);
        quickLook.toggle(phishingId, test::sampleAccountId(u"C"_s).toString());
        QVERIFY(quickLook.showsPhishingWarning());
        QCOMPARE(quickLook.phishingSignals(), found);

        // The spies are attached after both views have loaded, so what they record comes from the
        // preference change and not from the loading.
        QSignalSpy paneChanged(&pane, &EmailDetailModel::phishingChanged);
        QSignalSpy previewChanged(&quickLook, &QuickLookService::previewChanged);
        // The message is neither synced nor selected again: both views must announce the change
        // and drop the warning by themselves.
        rig.context().appState().preferences()->setPhishingDetectionEnabled(false);
        QVERIFY(!paneChanged.isEmpty());
        QVERIFY(!previewChanged.isEmpty());
        QVERIFY(!pane.showsPhishingWarning());
        QCOMPARE(pane.phishingSignals(), QStringList());
        QVERIFY(!quickLook.showsPhishingWarning());

        // With the check back on, the silence about the brand's message comes from its rating and
        // not from the preference.
        rig.context().appState().preferences()->setPhishingDetectionEnabled(true);
        pane.setEmailId(brandId);
        QVERIFY(!pane.showsPhishingWarning());
        QCOMPARE(pane.phishingSignals(), QStringList());
        // This id differs from the one being previewed, so the toggle switches the preview instead
        // of closing it.
        quickLook.toggle(brandId, test::sampleAccountId(u"C"_s).toString());
        QVERIFY(!quickLook.showsPhishingWarning());
    }

    void everyReadingSurfaceShowsIt_data()
    {
        QTest::addColumn<QString>("surface");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("warns");
        for (const char* surface : {"message", "quickLook"}) {
            QTest::addRow("%s: look-alike PayPal", surface) << QString::fromLatin1(surface) << phishingId << true;
            QTest::addRow("%s: PayPal's own receipt", surface) << QString::fromLatin1(surface) << brandId << false;
        }
    }

    void everyReadingSurfaceShowsIt()
    {
        QFETCH(QString, surface);
        QFETCH(QString, id);
        QFETCH(bool, warns);

        test::TestAppContext rig;
        QVERIFY(syncFixtures(rig));
        // Declared before the engine, so the engine and its QML objects are destroyed first.
        const UiContext ui(rig.context());
        QQmlApplicationEngine engine;
        prepareEngine(engine);
        QVERIFY(test::showMainWindow(engine, QSize(1100, 760)));
        QQuickWindow* window = nullptr;
        QString warningName = u"phishingWarning"_s;
        if (surface == u"message"_s) {
            QVERIFY((window = test::openMessageWindow(engine, id)) != nullptr);
        } else {
            auto* quickLook =
                engine.singletonInstance<QuickLookService*>(qmlTypeId("Quillmarsh.Reading", 1, 0, "QuickLookService"));
            quickLook->toggle(id, test::sampleAccountId(u"C"_s).toString());
            QTRY_VERIFY((window = test::shownWindow(u"quickLookPanel"_s)) != nullptr);
            // The two surfaces name their warning item differently, so the name looked for changes
            // along with the window.
            warningName = u"quickLookPhishingWarning"_s;
        }
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(shownText(*window, u"From:"_s));

        // The item must exist in both cases; for genuine mail it is there but hidden, so a null
        // here means a wrong name and not a missing warning.
        auto* warning = window->findChild<QQuickItem*>(warningName);
        QVERIFY(warning);
        QCOMPARE(warning->isVisible(), warns);
        QCOMPARE(shownText(*window, u"This email may be a phishing attempt"_s) != nullptr, warns);
        if (!warns)
            return;
        const QStringList found = descriptionsOf(stored(rig, id));
        // Without this check an empty list would let the loop below pass without testing anything.
        QVERIFY(!found.isEmpty());
        // Each finding has to appear as a text item of its own, led by a bullet.
        for (const QString& description : found)
            QVERIFY2(shownText(*window, u"• "_s + description), qPrintable(description));
    }
};

QM_TEST_GUI_MAIN(TestPhishingWarning)

} // namespace tst_phishingwarning

#include "tst_phishingwarning.moc"
