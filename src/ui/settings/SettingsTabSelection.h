#pragma once

#include "ui/settings/SettingsTab.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace qm {

class SettingsStore;

// Which tab the settings window shows, kept in the settings store under
// "selectedSettingsTab" so that the window reopens on the tab shown last, also
// after a restart. QML sees the tabs by their raw texts.
//
// One per QML engine, so that every opener and the window itself share it:
// `open()` from anywhere shows the window on the tab. Main thread only.
class SettingsTabSelection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString selectedTab READ selectedTabName WRITE selectTabNamed NOTIFY selectedTabChanged)

public:
    static constexpr QStringView selectedTabKey = u"selectedSettingsTab";

    // `settings` must outlive the selection.
    explicit SettingsTabSelection(SettingsStore& settings, QObject* parent = nullptr);
    // The selection of the screens' application context.
    static SettingsTabSelection* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    // The stored tab; accounts when the key is absent or names no tab. Such a
    // stored text stays until a tab is picked.
    [[nodiscard]] SettingsTab selectedTab() const;
    void setSelectedTab(SettingsTab tab);

    [[nodiscard]] QString selectedTabName() const;
    // Only a raw text of a tab, compared exactly; any other text is ignored.
    void selectTabNamed(const QString& name);

    // Stores the tab and asks the settings window to show itself on it.
    void open(SettingsTab tab);
    Q_INVOKABLE void open(const QString& tabName);

Q_SIGNALS:
    void selectedTabChanged();
    void openRequested();

private:
    SettingsStore& m_settings;
};

} // namespace qm
