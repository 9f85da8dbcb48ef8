#pragma once

#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/EmailAccount.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "ui/common/UiSetup.h"
#include "ui/state/UiContext.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace qm::test {

// The settings window over the program's graph on fakes, with no account or
// with two (Office 365 with instructions, and Gmail). Shared by the tests of
// the window and its screenshots, whose executables link the user interface;
// each sets the interface up once, before the first window.
class SettingsWindowFixture
{
public:
    explicit SettingsWindowFixture(bool withAccounts, double textScale = 1.0)
    {
        if (withAccounts)
            m_rig.context().appState().accounts()->setAccounts(twoAccounts());
        m_rig.context().appState().preferences()->setTextScaleFactor(textScale);
        m_ui = std::make_unique<UiContext>(m_rig.context());
    }

    ~SettingsWindowFixture()
    {
        m_engine.reset();
        m_ui.reset();
    }

    SettingsWindowFixture(const SettingsWindowFixture&) = delete;
    SettingsWindowFixture& operator=(const SettingsWindowFixture&) = delete;

    static QList<EmailAccount> twoAccounts()
    {
        using namespace Qt::StringLiterals;
        EmailAccount office = sampleAccount(u"A"_s);
        office.email = u"ada.lovelace@contoso.com"_s;
        office.displayName = u"Ada Lovelace"_s;
        office.customInstructions = u"Company: Contoso. Role: engineer. Key areas: analytical engines, notes."_s;
        EmailAccount gmail = sampleAccount(u"B"_s);
        gmail.email = u"charles.babbage@gmail.com"_s;
        gmail.displayName = u"Charles Babbage"_s;
        gmail.provider = EmailProvider::gmail;
        return {office, gmail};
    }

    // Loads and shows the window; null when it cannot be loaded or shown.
    [[nodiscard]] QQuickWindow* show()
    {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        prepareEngine(*m_engine);
        m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Quillmarsh/Settings/SettingsWindow.qml")));
        if (m_engine->rootObjects().size() != 1)
            return nullptr;
        m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().constFirst());
        if (!m_window || !QMetaObject::invokeMethod(m_window, "open") || !QTest::qWaitForWindowExposed(m_window))
            return nullptr;
        return m_window;
    }

    [[nodiscard]] TestAppContext& rig() { return m_rig; }
    [[nodiscard]] QQuickWindow* window() const { return m_window; }

    // Every item of the window, popups included, made from the QML file `type`.
    [[nodiscard]] QList<QQuickItem*> itemsOfType(const char* type) const
    {
        QList<QQuickItem*> found;
        collect(m_window->contentItem(), type, found);
        return found;
    }

    [[nodiscard]] QObject* named(const QString& objectName) const { return m_window->findChild<QObject*>(objectName); }

    [[nodiscard]] QObject* tabBar() const { return named(QStringLiteral("settingsTabs")); }
    // The place of the tab with this stored name; -1 when the window has none.
    [[nodiscard]] int tabIndex(const QString& name) const
    {
        return int(m_window->property("tabNames").toStringList().indexOf(name));
    }
    void showTab(const QString& name) const { tabBar()->setProperty("currentIndex", tabIndex(name)); }

private:
    static void collect(QQuickItem* item, const char* type, QList<QQuickItem*>& found)
    {
        if (QByteArray(item->metaObject()->className()).startsWith(type))
            found.append(item);
        for (QQuickItem* child : item->childItems())
            collect(child, type, found);
    }

    TestAppContext m_rig;
    std::unique_ptr<UiContext> m_ui;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
};

} // namespace qm::test
