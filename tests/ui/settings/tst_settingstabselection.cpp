/*
 * Checks how the settings window's chosen tab is read from the settings store, written back to it
 * and opened from code. Each test puts a SettingsTabSelection on a fresh SettingsStore, so the
 * text under one key is the state the two share. The tests read that text directly as well as
 * through the selection, which tells a fallback in what is shown from a change in what is stored.
 */
#include "TestMain.h"

#include "platform/SettingsStore.h"
#include "ui/settings/SettingsTabSelection.h"

#include <QSignalSpy>

namespace tst_settingstabselection {

using namespace Qt::StringLiterals;
using qm::SettingsTab;
using qm::SettingsTabSelection;

class TestSettingsTabSelection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storedTab_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<SettingsTab>("shown");
        // No stored value is an empty optional, which is not the same as the stored empty text of
        // the last row; both lead to the first tab.
        QTest::addRow("first launch") << std::optional<QString>() << SettingsTab::accounts;
        QTest::addRow("backups") << std::optional(u"backups"_s) << SettingsTab::backups;
        QTest::addRow("diagnostics") << std::optional(u"diagnostics"_s) << SettingsTab::diagnostics;
        QTest::addRow("background sync") << std::optional(u"backgroundSync"_s) << SettingsTab::backgroundSync;
        QTest::addRow("capitalised") << std::optional(u"Accounts"_s) << SettingsTab::accounts;
        // A match that ignored case would give the security tab here, so this row shows that
        // stored names are compared exactly.
        QTest::addRow("title of a tab") << std::optional(u"Security"_s) << SettingsTab::accounts;
        QTest::addRow("empty") << std::optional(u""_s) << SettingsTab::accounts;
    }

    // A text that names no tab shows the first tab and stays stored until a
    // tab is picked.
    void storedTab()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(SettingsTab, shown);
        qm::SettingsStore settings;
        settings.setString(SettingsTabSelection::selectedTabKey.toString(), stored);
        const SettingsTabSelection selection(settings);
        QCOMPARE(selection.selectedTab(), shown);
        QCOMPARE(selection.selectedTabName(), qm::enumToString(shown));
        QCOMPARE(settings.string(SettingsTabSelection::selectedTabKey.toString()), stored);
    }

    // Opening from code stores the tab, so that an open window switches to
    // it, and asks the window to show itself.
    void openStoresAndShows()
    {
        qm::SettingsStore settings;
        SettingsTabSelection selection(settings);
        QSignalSpy changed(&selection, &SettingsTabSelection::selectedTabChanged);
        QSignalSpy shown(&selection, &SettingsTabSelection::openRequested);

        selection.open(u"backups"_s);
        // The key is spelled out instead of taken from selectedTabKey, so changing the constant's
        // text, which would lose the choice users have stored, fails here.
        QCOMPARE(settings.string(u"selectedSettingsTab"_s), u"backups"_s);
        QCOMPARE(selection.selectedTab(), SettingsTab::backups);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(shown.size(), 1);

        // Already on it: shown again, nothing to switch.
        selection.open(SettingsTab::backups);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(shown.size(), 2);
    }

    void unknownNamesChangeNothing()
    {
        qm::SettingsStore settings;
        SettingsTabSelection selection(settings);
        // Starting from a tab other than the first makes a wrong fallback to accounts visible
        // below.
        selection.setSelectedTab(SettingsTab::security);
        QSignalSpy shown(&selection, &SettingsTabSelection::openRequested);

        selection.open(u"Backups"_s);
        selection.selectTabNamed(u"nowhere"_s);
        QCOMPARE(selection.selectedTab(), SettingsTab::security);
        QCOMPARE(shown.size(), 0);
    }
};

QM_TEST_GUI_MAIN(TestSettingsTabSelection)

} // namespace tst_settingstabselection

#include "tst_settingstabselection.moc"
