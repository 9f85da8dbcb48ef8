#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/Email.h"
#include "models/EmailCategory.h"
#include "state/AppState.h"
#include "state/MailState.h"
#include "state/Preferences.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/emaillist/EmailListViewModel.h"
#include "ui/state/UiContext.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <functional>
#include <memory>

using namespace qm;
using namespace Qt::StringLiterals;

// The list's keys as a person presses them, on the offscreen platform.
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
        QCOMPARE(opened.size(), 0);
        QCOMPARE(m_list->selectionCount(), 3);
        QCOMPARE(m_list->focusedRow(), 0);

        QTest::keyClick(m_window.get(), Qt::Key_X);
        QCOMPARE(m_list->searchText(), u"x"_s);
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
        QTest::keyClick(m_window.get(), Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(m_list->selectionCount(), 0);
    }

    // The bulk bar's "Move to..." opens the picker; the category clicked
    // there moves every selected message, and the picker closes.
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
        QList<QQuickItem*> pending{m_window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            if (matches(item))
                return item;
            pending.append(item->childItems());
        }
        return nullptr;
    }

    [[nodiscard]] QQuickItem* findSearchField() const { return m_window->findChild<QQuickItem*>(u"searchField"_s); }

    std::unique_ptr<test::TestAppContext> m_rig;
    std::unique_ptr<UiContext> m_ui;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    EmailListViewModel* m_list = nullptr;
};

QM_TEST_GUI_MAIN(EmailListKeysTest)

#include "tst_emaillistkeys.moc"
