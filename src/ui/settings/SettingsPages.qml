import QtQuick
import QtQuick.Layouts
import Quillmarsh.Backups
import Quillmarsh.Common
import Quillmarsh.DataManagement
import Quillmarsh.Diagnostics
import Quillmarsh.Editors
import Quillmarsh.ModelSettings
import Quillmarsh.Settings
import Quillmarsh.SyncSettings

// The settings window's pages in the order of its tabs, each made the first
// time it shows.
StackLayout {
    component Page: LazyLoader {
        wanted: StackLayout.isCurrentItem
    }

    Page {
        sourceComponent: AccountsPage {}
    }
    Page {
        sourceComponent: CategoriesPage {}
    }
    Page {
        sourceComponent: LLMSettingsPage {}
    }
    Page {
        sourceComponent: BackgroundSyncPage {}
    }
    Page {
        sourceComponent: DataManagementPage {}
    }
    Page {
        sourceComponent: BackupsPage {}
    }
    Page {
        sourceComponent: SecurityPage {}
    }
    Page {
        sourceComponent: DiagnosticsPage {}
    }
}
