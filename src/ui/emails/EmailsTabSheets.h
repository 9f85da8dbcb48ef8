#pragma once

#include "services/llm/OllamaServiceFactory.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AppState;
class CategorySuggestionsModel;
class EmailProcessor;
class EmailsTabAlerts;
class ManualSyncRun;
class SettingsStore;

// The sheets over the emails tab: adding an account, the first-run window,
// the overlay of the first sync, and the category suggestions with the
// analysis that makes them.
class EmailsTabSheets : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the emails tab")
    Q_PROPERTY(bool showingAccountSetup READ showingAccountSetup WRITE setShowingAccountSetup NOTIFY changed)
    Q_PROPERTY(bool showingOnboarding READ showingOnboarding WRITE setShowingOnboarding NOTIFY changed)
    Q_PROPERTY(bool showingInitialSync READ showingInitialSync WRITE setShowingInitialSync NOTIFY changed)
    Q_PROPERTY(bool showingCategorySuggestions READ showingCategorySuggestions WRITE setShowingCategorySuggestions
                   NOTIFY changed)
    Q_PROPERTY(bool isAnalyzingCategories READ isAnalyzingCategories NOTIFY changed)
    Q_PROPERTY(qm::CategorySuggestionsModel* suggestions READ suggestions CONSTANT)

public:
    struct Dependencies
    {
        AppState& state;
        EmailProcessor& processor;
        ManualSyncRun& run;
        SettingsStore& settings;
        // The category suggestions' client, built afresh for each analysis.
        OllamaServiceFactory ollama;
        // Where an analysis tells of its failure.
        EmailsTabAlerts& alerts;
    };

    explicit EmailsTabSheets(Dependencies dependencies, QObject* parent = nullptr);
    ~EmailsTabSheets() override;

    [[nodiscard]] bool showingAccountSetup() const { return m_showingAccountSetup; }
    void setShowingAccountSetup(bool showing);
    [[nodiscard]] bool showingOnboarding() const { return m_showingOnboarding; }
    // Closing the onboarding sheet may start the first sync.
    void setShowingOnboarding(bool showing);
    [[nodiscard]] bool showingInitialSync() const { return m_showingInitialSync; }
    // Shown only while a run goes on; closed when the run ends.
    void setShowingInitialSync(bool showing);
    [[nodiscard]] bool showingCategorySuggestions() const { return m_showingCategorySuggestions; }
    void setShowingCategorySuggestions(bool showing);
    [[nodiscard]] bool isAnalyzingCategories() const { return m_isAnalyzingCategories; }
    [[nodiscard]] CategorySuggestionsModel* suggestions() const { return m_suggestions; }

    Q_INVOKABLE void addAccount();
    // The onboarding check of each appearance of the tab.
    Q_INVOKABLE void checkOnboarding();
    Q_INVOKABLE void suggestCategories();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] bool isProcessing() const;
    [[nodiscard]] QCoro::Task<void> analyseCategories();

    AppState& m_state;
    EmailProcessor& m_processor;
    ManualSyncRun& m_run;
    SettingsStore& m_settings;
    OllamaServiceFactory m_ollama;
    EmailsTabAlerts& m_alerts;

    bool m_showingAccountSetup = false;
    bool m_showingOnboarding = false;
    bool m_showingInitialSync = false;
    bool m_showingCategorySuggestions = false;
    bool m_isAnalyzingCategories = false;
    CategorySuggestionsModel* m_suggestions = nullptr;
};

} // namespace qm
