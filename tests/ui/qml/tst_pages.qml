import QtQuick
import QtTest
import Quillmarsh.DataManagement
import Quillmarsh.Editors
import Quillmarsh.Backups
import Quillmarsh.Diagnostics
import Quillmarsh.Emails
import Quillmarsh.ModelSettings
import Quillmarsh.Newsletters
import Quillmarsh.Onboarding
import Quillmarsh.Reading
import Quillmarsh.Search
import Quillmarsh.Shell
import Quillmarsh.State
import Quillmarsh.SyncSettings
import Quillmarsh.Tasks

// Each page builds without a single warning, at both text scales a person
// checks.
TestCase {
    id: testCase

    name: "Pages"
    width: 1200
    height: 800
    visible: true
    when: windowShown

    readonly property var pages: [
        "Common/LazyLoader.qml",
        "Common/PanelHeader.qml",
        "Common/PanelHeroHeader.qml",
        "Common/PanelFooter.qml",
        "Common/HoverActionButton.qml",
        "Common/Symbol.qml",
        "Common/AlertDialog.qml",
        "Common/AlertButtonRow.qml",
        "Common/MarkedText.qml",
        "Common/EmptyState.qml",
        "Common/KeyboardShortcutsHelpButton.qml",
        "Common/TextScaleShortcuts.qml",
        "Common/DateField.qml",
        "Common/FilledButton.qml",
        "Common/MaxEmailsPicker.qml",
        "Shell/MainShell.qml",
        "Shell/LockScreen.qml",
        "Shell/RecoveryScreen.qml",
        "Shell/LoadingScreen.qml",
        "Shell/EmailsTab.qml",
        "Shell/StatusBar.qml",
        "Shell/ViewMenu.qml",
        "Shell/Main.qml",
        "Shell/InterruptedOperationBanner.qml",
        "Shell/MainTabButton.qml",
        "Shell/BackupRow.qml",
        "EmailList/EmailListView.qml",
        "EmailList/EmailCard.qml",
        "EmailList/BulkActionToolbar.qml",
        "EmailList/Chip.qml",
        "EmailList/ListAlert.qml",
        "Settings/SettingsWindow.qml",
        "Settings/SettingsPages.qml",
        "Settings/AccountsPage.qml",
        "Settings/SecurityPage.qml",
        "DataManagement/DataManagementPage.qml",
        "DataManagement/DataSummaryBox.qml",
        "DataManagement/DataActionButton.qml",
        "DataManagement/DataRecoveryBlock.qml",
        "DataManagement/DataDuplicatesBlock.qml",
        "Emails/MailSidebar.qml",
        "Emails/SidebarRow.qml",
        "Emails/WelcomeView.qml",
        "Emails/LlmWarningBanner.qml",
        "Emails/ProgressRing.qml",
        "Emails/ChoiceAlert.qml",
        "Emails/EmailsToolbar.qml",
        "Emails/EmailsAlerts.qml",
        "Common/ToolbarButton.qml",
        "Common/ToolbarRow.qml",
        "Common/ChoiceBar.qml",
        "Common/ChoiceButton.qml",
        "Emails/SuggestionCard.qml",
        "Emails/CategorySuggestionsSheet.qml",
        "Emails/BulkRecategorizeSheet.qml",
        "Emails/BulkRecategorizeTarget.qml",
        "Emails/BulkRecategorizeMessages.qml",
        "Emails/BulkEmailRow.qml",
        "Settings/AccountRow.qml",
        "Settings/AccountDetail.qml",
        "Settings/AccountSetupSheet.qml",
        "Settings/RemoveAccountDialog.qml",
        "Editors/CategoryPicker.qml",
        "Editors/CategoryDescriptionEditor.qml",
        "Editors/LabelEditor.qml",
        "Editors/CustomLabelForm.qml",
        "Editors/LabelSection.qml",
        "Editors/LabelChoiceChip.qml",
        "Editors/RemovableLabelChip.qml",
        "Backups/BackupsPage.qml",
        "Backups/BackupsHeader.qml",
        "Backups/BackupListRow.qml",
        "Backups/BackupDetailPanel.qml",
        "Backups/BackupCalendar.qml",
        "Backups/CalendarDayCell.qml",
        "Backups/BackupsDialogs.qml",
        "History/HistoryTab.qml",
        "History/HistoryRow.qml",
        "History/StatusBadge.qml",
        "SyncSettings/FetchOptionsPopup.qml",
        "SyncSettings/ImportModeSection.qml",
        "SyncSettings/SmartImportSection.qml",
        "SyncSettings/ManualRangeSection.qml",
        "SyncSettings/ImportProgressBox.qml",
        "SyncSettings/AccountProgressRow.qml",
        "SyncSettings/AccountProgressRing.qml",
        "SyncSettings/InitialSyncOverlay.qml",
        "SyncSettings/BackgroundSyncPage.qml",
        "SyncSettings/SettingSliderRow.qml",
        "ModelSettings/LLMSettingsPage.qml",
        "ModelSettings/GeminiSection.qml",
        "ModelSettings/GeminiQuotaBox.qml",
        "ModelSettings/OllamaSection.qml",
        "ModelSettings/InstructionsSection.qml",
        "ModelSettings/InstructionRow.qml",
        "Onboarding/SystemCheckStep.qml",
        "Onboarding/SystemCheckCard.qml",
        "Onboarding/LLMSetupStep.qml",
        "Onboarding/SetupOptionCard.qml",
        "Onboarding/ModelSelectionCard.qml",
        "Onboarding/Badge.qml",
        "Onboarding/StepFooter.qml",
        "Onboarding/OnboardingWindow.qml",
        "Onboarding/OnboardingProgressBar.qml",
        "Onboarding/WelcomeStep.qml",
        "Onboarding/FeatureRow.qml",
        "Onboarding/AccountSetupStep.qml",
        "Onboarding/ProviderButton.qml",
        "Reading/EmailWindow.qml",
        "Reading/EmailWindows.qml",
        "Reading/EmailDetailContent.qml",
        "Reading/MessageTab.qml",
        "Reading/HtmlMessageView.qml",
        "Reading/RemoteImagesBanner.qml",
        "Reading/PhishingBanner.qml",
        "Reading/ConversationTimelineView.qml",
        "Reading/RecipientFlowView.qml",
        "Reading/HeaderRow.qml",
        "Reading/TagChip.qml",
        "Reading/SelectableText.qml",
        "Reading/SubjectHeading.qml",
        "Reading/FittedText.qml",
        "Reading/SenderRow.qml",
        "Reading/EmailQuickLookView.qml",
        "Reading/QuickLookPanel.qml",
        "Tasks/TaskCard.qml",
        "Tasks/TaskCheckbox.qml",
        "Tasks/TaskColumn.qml",
        "Tasks/DoneColumnStrip.qml",
        "Tasks/TaskBoard.qml",
        "Tasks/TaskListView.qml",
        "Tasks/TaskDetailSheet.qml",
        "Tasks/TaskEmailSection.qml",
        "Tasks/TaskSheetSection.qml",
        "Tasks/TasksTab.qml",
        "Search/EmailSearchWindow.qml",
        "Search/SearchHeader.qml",
        "Search/SearchContent.qml",
        "Search/SearchResultsList.qml",
        "Search/SearchResultRow.qml",
        "Search/SearchPanel.qml",
        "Search/RecategorizeConfirmation.qml",
        "Editors/CategoriesPage.qml",
        "Editors/CategoryRow.qml",
        "Newsletters/NewsletterListView.qml",
        "Newsletters/NewsletterManagementView.qml",
        "Newsletters/NewsletterSenderRow.qml",
        "Newsletters/PreferredSendersView.qml",
        "Newsletters/PreferredSenderRow.qml",
        "Newsletters/AddPreferredSenderSheet.qml",
        "Newsletters/EditNoteSheet.qml",
        "Newsletters/SenderSearchField.qml",
        "Newsletters/NewslettersTab.qml",
        "Diagnostics/DiagnosticsPage.qml",
        "Diagnostics/DiagnosticsGroup.qml",
        "Diagnostics/InfoRow.qml",
        "Diagnostics/LoggingSection.qml",
        "Diagnostics/SystemInfoSection.qml",
        "Diagnostics/ExtractLogsSection.qml"
    ]

    MainWindowModel {
        id: mainWindowModel
    }

    EmailsTabModel {
        id: emailsTabModel
    }

    LabelEditorModel {
        id: labelEditorModel
    }

    BackupSettingsModel {
        id: backupsModel
    }

    DataManagementModel {
        id: dataManagementModel
    }

    FetchOptionsModel {
        id: fetchOptionsModel
    }

    LLMSettingsModel {
        id: llmSettingsModel
    }

    OnboardingViewModel {
        id: onboardingModel
    }

    EmailDetailModel {
        id: detailModel
    }

    TaskBoardModel {
        id: taskBoardModel
    }

    TaskDetailSheetModel {
        id: taskSheetModel
    }

    EmailSearchViewModel {
        id: searchModel
    }

    NewsletterFeedModel {
        id: newsletterFeedModel
    }

    PreferredSendersModel {
        id: preferredSendersModel
    }

    DiagnosticsViewModel {
        id: diagnosticsModel
    }

    // The bulk recategorisation of the first category, as its menu entry opens it.
    MailSidebarModel {
        id: recategorizeSource
        Component.onCompleted: recategorizeAll(searchModel.categories[0].id)
    }

    // Pages that need properties to be built.
    readonly property var properties: ({
        "Shell/InterruptedOperationBanner.qml": { model: mainWindowModel },
        // A run's progress row is made only while a run shows.
        "Shell/StatusBar.qml": { isProcessing: true, progress: 0.35, message: "Categorizing email 1/5: Hello" },
        "Newsletters/NewsletterListView.qml": { feed: newsletterFeedModel },
        "Shell/MainTabButton.qml": { text: "Tasks", symbolName: "checklist", badge: 3 },
        "Reading/EmailWindow.qml": { windowId: 1, emailId: "message-1", accountId: "" },
        "Reading/EmailDetailContent.qml": { emailId: "message-1", accountId: "" },
        "Reading/MessageTab.qml": { detail: detailModel },
        "Reading/HtmlMessageView.qml": { htmlContent: "<p>Hello <a href='https://example.com'>there</a></p>" },
        "Reading/RemoteImagesBanner.qml": { alwaysAllowTooltip: "Always show images from Shop News" },
        "Reading/PhishingBanner.qml": {
            findings: ["Display name contains 'paypal' but sent from paypa1.com",
                "Links point to domains different from sender: paypa1-secure.com"],
            width: 600
        },
        "Reading/ConversationTimelineView.qml": { emailId: "message-1", accountId: "" },
        "Reading/RecipientFlowView.qml": {
            caption: "To:",
            recipients: [0, 1, 2, 3, 4, 5, 6, 7].map(i => ({
                displayName: "Person " + i,
                address: "p" + i + "@example.com",
                addressText: "<p" + i + "@example.com>",
                whole: "Person " + i + " <p" + i + "@example.com>"
            }))
        },
        "Reading/HeaderRow.qml": { caption: "From:" },
        "Reading/TagChip.qml": { text: "Work", symbolName: "tag" },
        "Reading/SelectableText.qml": { text: "Hello" },
        "Reading/SubjectHeading.qml": { text: "W".repeat(400), width: 300 },
        "Reading/FittedText.qml": { text: "W".repeat(400), width: 300, maximumLineCount: 2 },
        "Reading/SenderRow.qml": { name: "Weekly Digest", addressText: "", whole: "Weekly Digest", width: 300 },
        "Emails/LlmWarningBanner.qml": { text: "Using Ollama because Gemini is unavailable: no API key" },
        "Emails/ProgressRing.qml": { fraction: 0.4 },
        "Emails/ChoiceAlert.qml": {
            title: "Processing in Progress", message: "You have categorized 3 emails.", visible: true,
            choices: ["Save Progress", "Discard All", "Continue"], cancelIndex: 2, destructiveIndex: 1
        },
        "Emails/EmailsToolbar.qml": { tab: emailsTabModel },
        "Emails/EmailsAlerts.qml": { alerts: emailsTabModel.alerts, run: emailsTabModel.run },
        "Common/ChoiceButton.qml": { text: "List", symbolName: "list.bullet", checked: true },
        "Common/ToolbarButton.qml": { text: "Sync", symbolName: "arrow.triangle.2.circlepath", help: "Sync 1 account" },
        "Emails/SuggestionCard.qml": {
            name: "Client Work", description: "Projects", rationale: "Many threads", examples: ["a", "b"],
            selected: true
        },
        "Emails/CategorySuggestionsSheet.qml": { suggestions: emailsTabModel.sheets.suggestions, visible: true },
        "Emails/BulkRecategorizeSheet.qml": { model: recategorizeSource.bulkRecategorizeSheet, visible: true },
        "Emails/BulkRecategorizeTarget.qml": { model: recategorizeSource.bulkRecategorizeSheet, width: 600 },
        "Emails/BulkRecategorizeMessages.qml": {
            model: recategorizeSource.bulkRecategorizeSheet, width: 600, height: 300
        },
        "Emails/BulkEmailRow.qml": {
            index: 0, subject: "Quarterly planning", sender: "Ann Lee", date: "Mar 10, 2025 9:00 AM",
            labels: [{ text: "Finance", symbol: "dollarsign.circle", color: "#34c759" },
                     { text: "Travel", symbol: "airplane", color: "#32ade6" }],
            selected: true, width: 560
        },
        "EmailList/EmailCard.qml": {
            emailId: "m1", accountId: "", sender: "Ann Lee", recipient: "me@example.com",
            subject: "Quarterly planning", snippet: "Please send me your figures", summary: "",
            dateText: "Mar 10, 2025 9:00 AM", category: "Work", isRead: false, hasAttachments: true
        },
        "EmailList/BulkActionToolbar.qml": {
            selectedCount: 3,
            availableActions: ["selectAll", "deselectAll", "markRead", "archive", "moveToCategory", "reassess",
                "markSpam", "delete"]
        },
        "EmailList/Chip.qml": { symbolName: "tag", text: "Finance" },
        "EmailList/ListAlert.qml": {
            title: "Archive Emails", message: "Archive 2 selected emails?",
            buttons: [{ text: "Cancel", role: "cancel" }, { text: "Archive", role: "default" }]
        },
        "Editors/CategoryPicker.qml": { visible: true },
        "Editors/CategoryDescriptionEditor.qml": { visible: true },
        "Editors/LabelEditor.qml": { visible: true },
        "Editors/CustomLabelForm.qml": { form: labelEditorModel.form, visible: true },
        "Editors/LabelSection.qml": {
            editor: labelEditorModel, title: "Financial",
            chips: [{ kind: "predefined", key: "Finance", name: "Finance", symbol: "dollarsign.circle",
                      color: "#34c759" },
                    { kind: "custom", key: "6F1C2A34-0000-4000-8000-000000000001", name: "Bills", symbol: "tag",
                      color: "#80ff9500" }]
        },
        "Editors/LabelChoiceChip.qml": { kind: "custom", key: "k", name: "Bills", symbolName: "tag", selected: true },
        "Editors/RemovableLabelChip.qml": { name: "Travel", symbolName: "airplane", chipColor: "#32ade6" },
        "Backups/BackupListRow.qml": {
            backupId: "7C8F2D9E-0000-4000-8000-000000000001", dateText: "Mar 10, 2025 2:07 PM", typeText: "Manual",
            typeColor: "purple", sizeText: "2.1 MB", isSelected: true
        },
        "DataManagement/DataSummaryBox.qml": { rows: dataManagementModel.summaryRows },
        "DataManagement/DataActionButton.qml": { text: "Export Data", symbolName: "square.and.arrow.up", busy: true },
        "DataManagement/DataRecoveryBlock.qml": { model: dataManagementModel },
        "DataManagement/DataDuplicatesBlock.qml": { model: dataManagementModel },
        "Backups/BackupDetailPanel.qml": { model: backupsModel },
        "Backups/BackupsHeader.qml": { model: backupsModel },
        "Backups/BackupCalendar.qml": { model: backupsModel.calendar },
        "Backups/CalendarDayCell.qml": {
            index: 3, dayNumber: 12, isCurrentMonth: true, isToday: true, isSelected: true, hasBackups: true,
            dotColors: ["green", "purple", "red"], moreText: "+2", accessibleName: "March 12, 2025, 5 backups"
        },
        "Backups/BackupsDialogs.qml": { model: backupsModel },
        "Diagnostics/DiagnosticsGroup.qml": { title: "System Information", symbolName: "info.circle" },
        "Diagnostics/InfoRow.qml": { label: "Total RAM", value: "17.2 GB" },
        "Diagnostics/LoggingSection.qml": { model: diagnosticsModel },
        "Diagnostics/SystemInfoSection.qml": { model: diagnosticsModel },
        "Diagnostics/ExtractLogsSection.qml": { model: diagnosticsModel },
        "History/HistoryRow.qml": {
            operationId: "7C8F2D9E-0000-4000-8000-000000000002", symbolName: "archivebox",
            description: "3 of 7 emails to archive", accountNames: "ada@contoso.com, charles@gmail.com",
            timeText: "5 min", status: "partiallyFailed", percentText: "42%", failedText: "3 failed", canResume: true
        },
        "Search/SearchHeader.qml": { search: searchModel },
        "Search/SearchContent.qml": { search: searchModel },
        "Search/SearchResultsList.qml": { search: searchModel },
        "Search/RecategorizeConfirmation.qml": { search: searchModel },
        "Search/SearchResultRow.qml": {
            index: 0, emailId: "m1", sender: "Ann Lee", scoreText: "75%", dateText: "Mar 10, 2025 9:00 AM",
            subject: "Quarterly planning", hasPreview: true, preview: "Please send me your figures", hasChip: true,
            chipName: "Work", chipColor: "#007aff"
        },
        "Search/SearchPanel.qml": { symbolName: "magnifyingglass", title: "No matching emails found", message: "Try again" },
        "Editors/CategoryRow.qml": {
            categoryId: "6F1C2A34-0000-4000-8000-000000000009", name: "Work", description: "Projects and colleagues",
            hasDescription: true, color: "#007aff", canDelete: true
        },
        "History/StatusBadge.qml": { status: "inProgress", percentText: "42%", failedText: "0 failed" },
        "Common/DateField.qml": { date: new Date(2025, 2, 10, 15, 0), maximumDate: new Date(2025, 2, 12) },
        "Common/FilledButton.qml": { text: "Complete Task", fill: "#28a745" },
        "Common/AlertButtonRow.qml": {
            buttons: [{ text: "Delete", role: "destructive" }, { text: "Cancel", role: "cancel" }], width: 300
        },
        "Common/MarkedText.qml": { text: "Recovery complete!\n\n\u2705 2 categories imported\n\u26A0\uFE0F 1 unknown label",
                                   width: 300 },
        "Common/MaxEmailsPicker.qml": { value: 2500, help: "Maximum emails to process in a single sync operation" },
        "SyncSettings/FetchOptionsPopup.qml": { visible: true },
        "SyncSettings/ImportModeSection.qml": { options: fetchOptionsModel },
        "SyncSettings/SmartImportSection.qml": { options: fetchOptionsModel },
        "SyncSettings/ManualRangeSection.qml": { options: fetchOptionsModel },
        "SyncSettings/ImportProgressBox.qml": { options: fetchOptionsModel },
        "SyncSettings/AccountProgressRow.qml": {
            displayName: "Ada Lovelace", isGmail: true, isComplete: false, fraction: 0.4, percent: "40",
            remainingText: "7 days remaining"
        },
        "SyncSettings/AccountProgressRing.qml": { fraction: 1, complete: true, percent: "100" },
        "SyncSettings/InitialSyncOverlay.qml": { visible: true },
        "SyncSettings/SettingSliderRow.qml": {
            label: "Incremental Sync", valueText: "5 minutes", caption: "Check for new emails every 5 minutes",
            help: "How often", from: 60, to: 1800, stepSize: 60, value: 300
        },
        "ModelSettings/GeminiSection.qml": { cloudKey: llmSettingsModel.cloudKey, quota: llmSettingsModel.quota },
        "ModelSettings/GeminiQuotaBox.qml": { quota: llmSettingsModel.quota },
        "ModelSettings/OllamaSection.qml": { server: llmSettingsModel.server },
        "ModelSettings/InstructionsSection.qml": { instructions: llmSettingsModel.instructions },
        "ModelSettings/InstructionRow.qml": {
            index: 0, number: "1.", text: "Mail from my bank is Finance", isEditing: false,
            instructions: llmSettingsModel.instructions
        },
        "Onboarding/SystemCheckStep.qml": { viewModel: onboardingModel },
        "Onboarding/SystemCheckCard.qml": {
            icon: "memorychip.fill", title: "System RAM", value: "16.0 GB", status: 0,
            message: "Great! You can run local AI models"
        },
        "Onboarding/LLMSetupStep.qml": { viewModel: onboardingModel },
        "Onboarding/OnboardingWindow.qml": { visible: true },
        "Onboarding/OnboardingProgressBar.qml": { viewModel: onboardingModel },
        "Onboarding/FeatureRow.qml": {
            icon: "lock.shield.fill", text: "Private local AI processing by default", color: "orange"
        },
        "Onboarding/AccountSetupStep.qml": { viewModel: onboardingModel },
        "Onboarding/ProviderButton.qml": {
            text: "Gmail", symbolName: "envelope.fill", color: "red"
        },
        "Onboarding/SetupOptionCard.qml": {
            title: "Local AI (Recommended)", description: "Install Ollama", icon: "desktopcomputer",
            benefits: ["Works offline"], requirements: ["Time: ~15 minutes"], actionText: "Install Ollama",
            isRecommended: true
        },
        "Onboarding/ModelSelectionCard.qml": {
            name: "qwen2.5:7b", displayName: "Qwen 2.5 7B", size: "4.7 GB", speed: "2-4 seconds per email",
            accuracy: "Excellent", isSelected: true, isRecommended: true, isDownloaded: false, isDownloading: true,
            progress: 0.42, statusText: "Downloading... 1.9 / 4.7 GB", percentText: "42%"
        },
        "Tasks/TaskCard.qml": {
            taskId: "7C8F2D9E-0000-4000-8000-000000000003", host: taskBoardModel,
            card: {
                title: "Sign the lease renewal", actionSummary: "Sign and return by Friday", sender: "Ann Lee",
                receivedText: "Mar 9, 2025", dueText: "Mar 8, 2025", isOverdue: true, prioritySymbol: "arrow.up",
                priorityColor: "orange", showsAIIndicator: true, isAIDetected: true, accountTag: "Gmail",
                badges: [{ symbol: "clock", text: "Legal Team", color: "purple", tooltip: "" },
                         { symbol: "archivebox", text: "Archived", color: "secondary",
                           tooltip: "Email is no longer in inbox" }]
            }
        },
        "Tasks/TaskCheckbox.qml": { isSelected: true },
        "Tasks/TaskColumn.qml": { board: taskBoardModel, stage: 2, width: 280, height: 400 },
        "Tasks/DoneColumnStrip.qml": { count: 3, height: 400 },
        "Tasks/TaskDetailSheet.qml": { visible: true },
        "Tasks/TaskEmailSection.qml": { sheet: taskSheetModel },
        "Tasks/TaskSheetSection.qml": { heading: "Stage" },
        "Shell/BackupRow.qml": {
            filename: "backup.zip", typeText: "Daily", typeColor: "green", dateText: "10/03/2025", timeText: "12:00",
            emailCountText: "120 emails", taskCountText: "4 tasks", sizeText: "2.1 MB", isSelected: true
        },
        "Newsletters/NewsletterSenderRow.qml": {
            senderId: "7C8F2D9E-0000-4000-8000-000000000004", senderAddress: "news@example.com",
            displayName: "Example News", emailCountText: "12 emails", lastEmailText: "Last: 2 days ago",
            resultState: "found", statusSymbol: "link.circle.fill", statusTone: "green", width: 700
        },
        "Newsletters/PreferredSenderRow.qml": {
            index: 0, senderId: "7C8F2D9E-0000-4000-8000-000000000005", displayName: "Ann Lee <ann@example.com>",
            senderAddress: "ann@example.com", note: "My sister", hasNote: true, addedText: "Added 5 min ago",
            width: 700
        },
        "Newsletters/AddPreferredSenderSheet.qml": { senders: preferredSendersModel, visible: true },
        "Newsletters/EditNoteSheet.qml": { senders: preferredSendersModel, visible: true }
    })

    function init() {
        failOnWarning(/.*/);
    }

    function cleanup() {
        Preferences.textScaleFactor = 1.0;
    }

    function test_page_data() {
        const rows = [];
        for (const scale of [1.0, 1.5]) {
            for (const page of pages)
                rows.push({ tag: page + " at " + scale, url: "qrc:/qt/qml/Quillmarsh/" + page, scale: scale });
        }
        return rows;
    }

    function test_page(data) {
        Preferences.textScaleFactor = data.scale;
        const component = Qt.createComponent(data.url);
        compare(component.status, Component.Ready, component.errorString());
        const page = createTemporaryObject(component, testCase, properties[data.url.replace(/.*Quillmarsh\//, "")] || {});
        verify(page !== null);
        waitForRendering(testCase);
    }
}
