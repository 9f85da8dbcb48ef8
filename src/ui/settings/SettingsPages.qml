import QtQuick
import QtQuick.Layouts
import Quillmarsh.Backups
import Quillmarsh.DataManagement
import Quillmarsh.Diagnostics
import Quillmarsh.Editors
import Quillmarsh.ModelSettings
import Quillmarsh.Settings
import Quillmarsh.SyncSettings

// The settings window's pages in the order of its tabs.
StackLayout {
    AccountsPage {}
    CategoriesPage {}
    LLMSettingsPage {}
    BackgroundSyncPage {}
    DataManagementPage {}
    BackupsPage {}
    SecurityPage {}
    DiagnosticsPage {}
}
