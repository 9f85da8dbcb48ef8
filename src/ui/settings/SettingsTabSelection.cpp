#include "ui/settings/SettingsTabSelection.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "platform/SettingsStore.h"
#include "ui/state/UiContext.h"

using namespace Qt::StringLiterals;

namespace qm {

SettingsTabSelection::SettingsTabSelection(SettingsStore& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
}

SettingsTabSelection* SettingsTabSelection::create(QQmlEngine*, QJSEngine*)
{
    return new SettingsTabSelection(UiContext::appContext().settings());
}

SettingsTab SettingsTabSelection::selectedTab() const
{
    const std::optional<QString> stored = m_settings.string(selectedTabKey.toString());
    if (!stored)
        return SettingsTab::accounts;
    return enumFromString<SettingsTab>(*stored).value_or(SettingsTab::accounts);
}

void SettingsTabSelection::setSelectedTab(SettingsTab tab)
{
    const std::optional<QString> stored = m_settings.string(selectedTabKey.toString());
    const QString name = enumToString(tab);
    if (stored == name)
        return;
    m_settings.setString(selectedTabKey.toString(), name);
    Q_EMIT selectedTabChanged();
}

QString SettingsTabSelection::selectedTabName() const
{
    return enumToString(selectedTab());
}

void SettingsTabSelection::selectTabNamed(const QString& name)
{
    const std::optional<SettingsTab> tab = enumFromString<SettingsTab>(name);
    if (!tab) {
        AppLogger::ui().error(u"No settings tab is called %1"_s, pub(name));
        return;
    }
    setSelectedTab(*tab);
}

void SettingsTabSelection::open(SettingsTab tab)
{
    setSelectedTab(tab);
    Q_EMIT openRequested();
}

void SettingsTabSelection::open(const QString& tabName)
{
    const std::optional<SettingsTab> tab = enumFromString<SettingsTab>(tabName);
    if (!tab) {
        AppLogger::ui().error(u"No settings tab is called %1"_s, pub(tabName));
        return;
    }
    open(*tab);
}

} // namespace qm
