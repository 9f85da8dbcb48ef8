#pragma once

#include <QtQml/qqmlextensionplugin.h>

// Links the user interface's QML modules, which are static, into the one
// executable whose source includes this header.
Q_IMPORT_QML_PLUGIN(Quillmarsh_StatePlugin)
Q_IMPORT_QML_PLUGIN(Quillmarsh_CommonPlugin)
Q_IMPORT_QML_PLUGIN(Quillmarsh_EditorsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmarsh_BackupsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmarsh_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(Quillmarsh_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmarsh_EmailListPlugin)
Q_IMPORT_QML_PLUGIN(Quillmarsh_EmailsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmarsh_ReadingPlugin)
Q_IMPORT_QML_PLUGIN(Quillmarsh_SearchPlugin)
Q_IMPORT_QML_PLUGIN(Quillmarsh_ShellPlugin)
