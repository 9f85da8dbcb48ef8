#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"
#include "ui/CardActions.h"
#include "ui/PopupState.h"
#include "ui/SceneObjects.h"

#include "models/CustomLabel.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "services/store/DatabaseService.h"
#include "state/AppState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/sync/ManualSyncRun.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/emaillist/EmailListViewModel.h"
#include "ui/state/UiContext.h"

#include <QDebug>
#include <QMap>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQuickTest/quicktest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace tst_emaillistkeys {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// A signed-in Gmail account whose 60 messages, an hour apart, are loaded and
// stored, so that a sync adds to them rather than replacing them.
void fillSignedInMailbox(test::TestAppContext& rig)
{
    AppState& state = *&rig.context().appState();
    EmailAccount account = test::sampleAccount(u"C"_s);
    account.provider = EmailProvider::gmail;
    account.isAuthenticated = true;
    account.accessToken = u"access-c"_s;
    account.refreshToken = u"refresh-c"_s;
    account.tokenExpiry = test::TestAppContext::start.addSecs(3600);
    state.accounts()->setAccounts({account});
    QStringList samples;
    for (int i = 0; i < 60; ++i)
        samples.append(u"m%1@C:Other"_s.arg(i));
    QList<Email> emails = test::sampleMessages(samples);
    for (int i = 0; i < emails.size(); ++i)
        emails[i].receivedDate = test::TestAppContext::start.addSecs(-3600 * (i + 1));
    rig.context().databaseService().saveBatch(emails);
    state.mail()->setEmails(emails);
}

// The theme icon a control shows, read from its icon group.
QString iconNameOf(const QObject* control)
{
    const QVariant icon = control->property("icon");
    const QMetaObject* type = icon.metaType().metaObject();
    if (!type)
        return {};
    return type->property(type->indexOfProperty("name")).readOnGadget(icon.constData()).toString();
}

// Where a menu entry's text starts, from the entry's left edge.
qreal textStartOf(QQuickItem* entry)
{
    QList<QQuickItem*> pending{entry};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (item->inherits("QQuickText") && item->isVisible())
            return std::round(item->mapToItem(entry, QPointF()).x());
        pending.append(item->childItems());
    }
    return -1;
}

QString emailIdAt(QQuickItem* list, qreal y)
{
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(list, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(qreal, 20.0), Q_ARG(qreal, y));
    return item ? item->property("emailId").toString() : QString();
}

} // namespace

// The list as a person uses it, on the offscreen platform: its keys, and its
// place while the messages change under it.
class EmailListKeysTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void init()
    {
        m_rig = std::make_unique<test::TestAppContext>();
        m_ui = std::make_unique<UiContext>(m_rig->context());
        m_engine = std::make_unique<QQmlEngine>();
        prepareEngine(*m_engine);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.EmailList\n"
                          "ApplicationWindow { width: 800; height: 600; visible: true\n"
                          "  EmailListView { id: list; objectName: \"list\"; anchors.fill: parent; focus: true } }",
                          QUrl(u"qrc:/keys/EmailListKeys.qml"_s));
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        m_list = m_window->findChild<EmailListViewModel*>();
        QVERIFY(m_list);
        m_list->setEmails(test::sampleMessages({u"m1@A"_s, u"m2@A"_s, u"m3@A"_s}));
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void cleanup()
    {
        m_window.reset();
        m_engine.reset();
        m_ui.reset();
        m_rig.reset();
    }

    void typingInTheSearchFieldFiresNoShortcut()
    {
        QSignalSpy opened(m_list, &EmailListViewModel::selectRequested);
        m_list->moveFocus(true, false);
        m_list->selectAll();
        auto* search = findSearchField();
        QVERIFY(search);
        search->forceActiveFocus();

        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTest::keyClick(m_window.get(), Qt::Key_D, Qt::ControlModifier);
        QTest::keyClick(m_window.get(), Qt::Key_Down);
        QTest::keyClick(m_window.get(), Qt::Key_Delete);
        QCOMPARE(m_list->alert(), EmailListViewModel::Alert::None);
        QCOMPARE(opened.size(), 0);
        QCOMPARE(m_list->selectionCount(), 3);
        QCOMPARE(m_list->focusedRow(), 0);

        QTest::keyClick(m_window.get(), Qt::Key_X);
        QCOMPARE(m_list->searchText(), u"x"_s);
    }

    // A click on a row takes the keys from the search field: Down then
    // moves on from the clicked row.
    void aClickOnARowGivesTheListItsKeys()
    {
        // The rows are made between events: the mail came after the view.
        QQuickItem* rows = nullptr;
        QTRY_VERIFY((rows = m_window->findChild<QQuickItem*>(u"emailRows"_s)));
        QTRY_COMPARE(rows->property("count").toInt(), 3);
        const QList<Email> shown = m_list->model()->sortedEmails();
        QQuickItem* second = nullptr;
        QTRY_VERIFY(QMetaObject::invokeMethod(rows, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, second), Q_ARG(int, 1))
                    && second);
        findSearchField()->forceActiveFocus();

        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, second->mapToScene({20, second->height() / 2}).toPoint());
        QTRY_COMPARE(m_list->focusedId(), shown.at(1).id);
        QTest::keyClick(m_window.get(), Qt::Key_Down);
        QCOMPARE(m_list->focusedId(), shown.at(2).id);
        QCOMPARE(m_list->searchText(), QString());
    }

    void theListAnswersItsKeysWhenItHasTheFocus()
    {
        m_window->findChild<QQuickItem*>(u"list"_s)->forceActiveFocus();
        QTest::keyClick(m_window.get(), Qt::Key_Down);
        QVERIFY(!m_list->focusedId().isEmpty());
        QTest::keyClick(m_window.get(), Qt::Key_X);
        QCOMPARE(m_list->selectionCount(), 1);
        QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(m_list->selectionCount(), 3);
        QTest::keyClick(m_window.get(), Qt::Key_Delete);
        QCOMPARE(m_list->alert(), EmailListViewModel::Alert::DeleteConfirm);
        QCOMPARE(m_list->alertMessage(), u"Permanently delete 3 emails? This action cannot be undone."_s);
        // Escape cancels the alert, and the keys are the list's again.
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTRY_COMPARE(m_list->alert(), EmailListViewModel::Alert::None);
        QTRY_VERIFY(m_window->findChild<QQuickItem*>(u"list"_s)->hasActiveFocus());
        QCOMPARE(m_list->selectionCount(), 3);
        QTest::keyClick(m_window.get(), Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(m_list->selectionCount(), 0);
        QTest::keyClick(m_window.get(), Qt::Key_Delete);
        QCOMPARE(m_list->alert(), EmailListViewModel::Alert::None);
    }

    // Archiving a message above the rows in view, and a sync that adds one,
    // leave the view where it was and keep a click that waits to select.
    // The first mail of a list shown empty, as at start-up, and the focus
    // moving down it while its rows are still being made: the list shows
    // the focused message once they are.
    void theFocusMovedWhileTheRowsAreMadeIsInView()
    {
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.EmailList\n"
                          "ApplicationWindow { width: 800; height: 600; visible: true\n"
                          "  EmailListView { anchors.fill: parent; focus: true } }",
                          QUrl(u"qrc:/keys/EmailListFirstMail.qml"_s));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        // Made between frames, as the program's engine makes them.
        m_engine->setIncubationController(window->incubationController());
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(QQuickTest::qWaitForPolish(window.get()));
        auto* model = window->findChild<EmailListViewModel*>();
        QStringList samples;
        for (int i = 0; i < 60; ++i)
            samples.append(u"m%1@A"_s.arg(i));
        QSignalSpy moved(model, &EmailListViewModel::focusMoved);
        model->setEmails(test::sampleMessages(samples));
        for (int i = 0; i < 40; ++i)
            model->moveFocus(true, false);
        QVERIFY(!window->findChild<QQuickItem*>(u"emailRows"_s));
        const QString focused = moved.constLast().constFirst().toString();

        // The list exists while it is still being made: its cards come later.
        QQuickItem* list = nullptr;
        QTRY_VERIFY((list = window->findChild<QQuickItem*>(u"emailRows"_s)));
        const auto middle = [list] {
            return emailIdAt(list, list->property("contentY").toReal() + list->height() / 2);
        };
        QTRY_COMPARE(middle(), focused);
    }

    void theListKeepsItsPlaceWhileMessagesComeAndGo()
    {
        test::TestAppContext& rig = *m_rig;
        fillSignedInMailbox(rig);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.Shell\n"
                          "ApplicationWindow { width: 900; height: 700; visible: true\n"
                          "  EmailsTab { anchors.fill: parent } }",
                          QUrl(u"qrc:/keys/EmailsTabPlace.qml"_s));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QQuickItem* list = nullptr;
        QTRY_VERIFY((list = window->findChild<QQuickItem*>(u"emailRows"_s)) && list->property("count").toInt() == 60);
        auto* rows = window->findChild<EmailListViewModel*>();

        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 30), Q_ARG(int, 0 /* ListView.Beginning */));
        QTRY_COMPARE(emailIdAt(list, list->property("contentY").toReal() + 1), u"m30"_s);
        qreal contentY = list->property("contentY").toReal();

        // As an archive does: gone from the store and from the lists.
        rig.context().databaseService().deleteEmail(u"m2"_s, test::sampleAccountId(u"C"_s));
        rig.context().appState().mail()->removeEmail(u"m2"_s, test::sampleAccountId(u"C"_s));
        QTRY_COMPARE(list->property("count").toInt(), 59);
        QVERIFY(QQuickTest::qWaitForPolish(window.get()));
        QCOMPARE(list->property("contentY").toReal(), contentY);
        QCOMPARE(emailIdAt(list, contentY + 1), u"m30"_s);

        const QString clicked = emailIdAt(list, contentY + 150);
        QVERIFY(!clicked.isEmpty());
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, list->mapToScene({200, 150}).toPoint());
        rig.context().databaseService().deleteEmail(u"m3"_s, test::sampleAccountId(u"C"_s));
        rig.context().appState().mail()->removeEmail(u"m3"_s, test::sampleAccountId(u"C"_s));
        QTRY_COMPARE(list->property("count").toInt(), 58);
        // The click selects once no second click can make it a double one,
        // and the list centres the row it focused.
        QTRY_COMPARE(rows->focusedId(), clicked);
        QCOMPARE(rows->selectionCount(), 1);
        QVERIFY(QQuickTest::qWaitForPolish(window.get()));
        contentY = list->property("contentY").toReal();
        const QString top = emailIdAt(list, contentY + 1);

        rig.gmail.addMessage(test::FakeGmailServer::message(u"g1"_s, test::TestAppContext::start.toMSecsSinceEpoch()));
        rig.ollama.setModels({{rig.context().appState().preferences()->ollamaModel(), 1}});
        rig.context().manualSyncRun().start();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.context().manualSyncRun().isRunning(), 30000);
        QTRY_COMPARE(list->property("count").toInt(), 59);
        QVERIFY(QQuickTest::qWaitForPolish(window.get()));
        QCOMPARE(rows->model()->visibleKeys().constFirst().id, u"g1"_s);
        QCOMPARE(list->property("contentY").toReal(), contentY);
        QCOMPARE(emailIdAt(list, contentY + 1), top);
        QCOMPARE(rows->focusedId(), clicked);
    }

    // A card's category choice is a menu of the categories in their order,
    // none of them a check box, the message's own marked; choosing one moves
    // the message. The card's context menu gives every entry its symbol, the
    // texts in one line.
    void theCardsCategoryMenuMovesItsMessage()
    {
        AppState& state = m_rig->context().appState();
        state.preferences()->setCategories(test::sampleCategories({u"Work"_s, u"Personal"_s, u"Other"_s}));
        const QList<Email> emails = test::sampleMessages({u"m1@A:Personal"_s});
        m_list->setEmails(emails);
        const auto shownCard = [this] { return test::placedCard(m_window->contentItem(), u"m1"_s); };
        QQuickItem* button = nullptr;
        QVERIFY(test::hoverUntil(*m_window, shownCard, [this, &button] {
            button = sceneItem([](QQuickItem* item) {
                return item->inherits("QQuickAbstractButton") && item->property("text").toString() == u"Move to category"_s
                       && test::shownOnItsCard(item);
            });
            return button != nullptr;
        }));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                          button->mapToScene({button->width() / 2, button->height() / 2}).toPoint());
        QTRY_VERIFY(test::popupsOpened(*m_window, 1));

        const QList<QQuickItem*> entries = menuItems();
        QStringList names;
        QStringList current;
        for (QQuickItem* entry : entries) {
            names.append(entry->property("text").toString());
            QVERIFY(!entry->property("checkable").toBool());
            if (entry->property("isCurrent").toBool())
                current.append(entry->property("text").toString());
        }
        QCOMPARE(names, (QStringList{u"Work"_s, u"Personal"_s, u"Other"_s}));
        QCOMPARE(current, QStringList{u"Personal"_s});
        QSignalSpy moved(m_list, &EmailCardHost::recategorizeRequested);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                          entries.constFirst()->mapToScene({20, entries.constFirst()->height() / 2}).toPoint());
        QTRY_COMPARE(moved.size(), 1);
        QCOMPARE(moved.constFirst().at(2).toString(), u"Work"_s);
        QTRY_VERIFY(test::shownPopups(*m_window).isEmpty());

        const QQuickItem* card = shownCard();
        QVERIFY(card);
        QTest::mouseClick(m_window.get(), Qt::RightButton, {},
                          card->mapToScene({card->width() / 2, card->height() / 2}).toPoint());
        QTRY_VERIFY(test::popupsOpened(*m_window, 1));
        QStringList withoutSymbol;
        QMap<qreal, QStringList> textStarts;
        for (QQuickItem* entry : menuItems()) {
            const QString text = entry->property("text").toString();
            if (iconNameOf(entry).isEmpty())
                withoutSymbol.append(text);
            textStarts[textStartOf(entry)].append(text);
        }
        QCOMPARE(withoutSymbol, QStringList());
        QVERIFY2(textStarts.size() == 1, qPrintable(QDebug::toString(textStarts)));
    }

    // A card's actions show while the pointer is over it or while it is
    // selected, follow its message while shown, and leave with the pointer.
    void aCardShowsItsActionsWhileHoveredOrSelected()
    {
        QList<Email> emails = test::sampleMessages({u"m1@A"_s, u"m2@A"_s});
        emails[0].isRead = false;
        m_list->setEmails(emails);
        const auto card = [this](const QString& id) { return test::placedCard(m_window->contentItem(), id); };
        const auto button = [&card](const QString& id, const QString& text) -> QQuickItem* {
            QQuickItem* shown = card(id);
            return shown ? itemUnder(
                       shown,
                       [&text](QQuickItem* item) {
                return item->inherits("QQuickAbstractButton") && item->property("text").toString() == text
                       && item->isEnabled();
                       })
                : nullptr;
        };
        const QPoint away(m_window->width() - 40, m_window->height() - 20);
        QTest::mouseMove(m_window.get(), away);
        QTRY_VERIFY(card(u"m1"_s) && card(u"m2"_s));
        QVERIFY(!button(u"m1"_s, u"Archive"_s));

        QVERIFY(test::hoverUntil(*m_window, [&card] { return card(u"m1"_s); },
                                 [&button] { return button(u"m1"_s, u"Mark Read"_s) != nullptr; }));
        // The details button names the list's key for a look at the message.
        QQuickItem* details = button(u"m1"_s, u"View email details"_s);
        QVERIFY(details);
        QCOMPARE(QQmlProperty(details, u"ToolTip.text"_s, qmlContext(details)).read().toString(),
                 u"View email details (Space)"_s);
        QVERIFY(!button(u"m2"_s, u"Archive"_s));
        emails[0].isRead = true;
        m_list->setEmails(emails);
        QTRY_VERIFY(button(u"m1"_s, u"Mark Unread"_s));

        QTest::mouseMove(m_window.get(), away);
        QTRY_VERIFY(!button(u"m1"_s, u"Archive"_s));
        m_list->toggleSelection(emails[1].id, emails[1].providerAccountId.toString(QUuid::WithoutBraces));
        QTRY_VERIFY(button(u"m2"_s, u"Archive"_s));
        QVERIFY(!button(u"m1"_s, u"Archive"_s));
    }

    // The bulk bar's "Move to..." opens the picker; the category clicked
    // there moves every selected message, and the picker closes.
    // A message changed in place keeps its card, which shows its new labels
    // and its new category's colour.
    void aCardsChipsFollowItsMessage()
    {
        const CustomLabel clients{
            QUuid::createUuid(), u"Clients"_s, CustomLabel::LabelCategory::professional, {}, u"tag"_s};
        const CustomLabel trips{QUuid::createUuid(), u"Trips"_s, CustomLabel::LabelCategory::lifestyle, {}, u"tag"_s};
        m_rig->context().appState().preferences()->setCustomLabels({clients, trips});
        QList<Email> emails = test::sampleMessages({u"m1@A:Work"_s, u"m2@A"_s, u"m3@A"_s});
        emails[0].customLabelIds = {clients.id};
        m_list->setEmails(emails);
        const auto chip = [this](const QString& text) {
            return sceneItem([&text](QQuickItem* item) {
                return QByteArray(item->metaObject()->className()).startsWith("Chip")
                       && item->property("text").toString() == text && item->isVisible();
            });
        };
        QTRY_VERIFY(chip(u"Clients"_s) && chip(u"Work"_s));
        QVERIFY(!chip(u"Trips"_s));
        const QColor workColour = chip(u"Work"_s)->property("chipColor").value<QColor>();

        emails[0].customLabelIds = {clients.id, trips.id};
        emails[0].category = u"Finance"_s;
        m_list->setEmails(emails);
        QTRY_VERIFY(chip(u"Trips"_s) && chip(u"Finance"_s));
        QVERIFY(chip(u"Clients"_s));
        QVERIFY(chip(u"Finance"_s)->property("chipColor").value<QColor>() != workColour);
    }

    void theBulkMoveGoesThroughThePicker()
    {
        AppState& state = m_rig->context().appState();
        state.preferences()->setCategories(test::sampleCategories({u"Work"_s, u"Personal"_s, u"Other"_s}));
        const QList<Email> emails = test::sampleMessages({u"m1@A:Work"_s, u"m2@A:Work"_s, u"m3@A:Work"_s});
        state.mail()->setEmails(emails);
        m_list->setEmails(emails);
        m_list->toggleSelection(u"m1"_s, emails[0].providerAccountId.toString(QUuid::WithoutBraces));
        m_list->toggleSelection(u"m3"_s, emails[2].providerAccountId.toString(QUuid::WithoutBraces));
        QTRY_VERIFY(m_window->findChild<QQuickItem*>(u"bulkActionToolbar"_s));
        auto* toolbar = m_window->findChild<QQuickItem*>(u"bulkActionToolbar"_s);
        QTRY_VERIFY(toolbar->isVisible());
        QMetaObject::invokeMethod(toolbar, "triggered", Q_ARG(QString, u"moveToCategory"_s));
        auto* picker = m_window->findChild<QObject*>(u"categoryPicker"_s);
        QVERIFY(picker);
        QTRY_VERIFY(picker->property("opened").toBool());

        QQuickItem* row = nullptr;
        QTRY_VERIFY((row = sceneItem([](QQuickItem* item) {
                         return item->property("name").toString() == u"Personal"_s
                                && item->property("isCurrent").isValid();
                     }))
                    != nullptr);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                          row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());

        QTRY_VERIFY(!picker->property("visible").toBool());
        QStringList categories;
        for (const Email& email : state.mail()->emails())
            categories.append(email.category.value_or(QString()));
        QCOMPARE(categories, (QStringList{u"Personal"_s, u"Work"_s, u"Personal"_s}));
    }

private:
    // The first item of the scene, popups included, that `matches`.
    [[nodiscard]] QQuickItem* sceneItem(const std::function<bool(QQuickItem*)>& matches) const
    {
        return itemUnder(m_window->contentItem(), matches);
    }

    // The first item of `root` and the items under it that `matches`.
    [[nodiscard]] static QQuickItem* itemUnder(QQuickItem* root, const std::function<bool(QQuickItem*)>& matches)
    {
        QList<QQuickItem*> pending{root};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            if (matches(item))
                return item;
            pending.append(item->childItems());
        }
        return nullptr;
    }

    // The entries of the menus shown, top to bottom.
    [[nodiscard]] QList<QQuickItem*> menuItems() const
    {
        QList<QQuickItem*> entries;
        QList<QQuickItem*> pending{test::sceneRoot(*m_window)};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            if (!item->isVisible())
                continue;
            if (item->inherits("QQuickMenuItem"))
                entries.append(item);
            pending.append(item->childItems());
        }
        std::sort(entries.begin(), entries.end(),
                  [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
        return entries;
    }

    [[nodiscard]] QQuickItem* findSearchField() const { return m_window->findChild<QQuickItem*>(u"searchField"_s); }

    std::unique_ptr<test::TestAppContext> m_rig;
    std::unique_ptr<UiContext> m_ui;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    EmailListViewModel* m_list = nullptr;
};

QM_TEST_GUI_MAIN(EmailListKeysTest)

} // namespace tst_emaillistkeys

#include "tst_emaillistkeys.moc"
