#pragma once

#include "core/Clock.h"
#include "models/SystemInfo.h"
#include "platform/FileRevealer.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace qm {

class DiagnosticsService;
class Preferences;

// The diagnostics tab of the settings window: the detailed-logging switch,
// five facts about the machine and the program (reloaded each time the tab
// is shown, behind the rows already there), and a diagnostics file of the
// last hour's log entries written to the Downloads folder, which the file
// manager can then show. One load and one extraction at a time; a running
// one goes on when the tab is hidden. Main thread.
class DiagnosticsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool detailedLoggingEnabled READ detailedLoggingEnabled WRITE setDetailedLoggingEnabled NOTIFY
                   detailedLoggingEnabledChanged)
    Q_PROPERTY(bool hasSystemInfo READ hasSystemInfo NOTIFY systemInfoChanged)
    Q_PROPERTY(bool isLoadingSystemInfo READ isLoadingSystemInfo NOTIFY systemInfoChanged)
    Q_PROPERTY(QVariantList infoRows READ infoRows NOTIFY systemInfoChanged)
    Q_PROPERTY(bool isExtracting READ isExtracting NOTIFY extractionChanged)
    Q_PROPERTY(bool showSuccess READ showSuccess NOTIFY extractionChanged)
    Q_PROPERTY(bool showError READ showError NOTIFY extractionChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY extractionChanged)
    Q_PROPERTY(QString exportedFilePath READ exportedFilePath NOTIFY extractionChanged)
    Q_PROPERTY(QString successMessage READ successMessage NOTIFY extractionChanged)
    Q_PROPERTY(QString saveLocationText READ saveLocationText CONSTANT)

public:
    // How far back the diagnostics file reaches.
    static constexpr qint64 extractionWindowSeconds = 3600;

    using SystemInfoProvider = std::function<QCoro::Task<SystemInfo>()>;

    struct Dependencies
    {
        DiagnosticsService& diagnostics;
        SystemInfoProvider systemInfo;
        Preferences& preferences;
        FileRevealer revealer;
        Clock clock;
    };

    // Over the screens' application context.
    explicit DiagnosticsViewModel(QObject* parent = nullptr);
    explicit DiagnosticsViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~DiagnosticsViewModel() override;

    [[nodiscard]] bool detailedLoggingEnabled() const;
    void setDetailedLoggingEnabled(bool enabled);

    [[nodiscard]] bool hasSystemInfo() const { return m_systemInfo.has_value(); }
    [[nodiscard]] bool isLoadingSystemInfo() const { return m_isLoadingSystemInfo; }
    // {label, value} for the OS version, the program's version, total
    // memory, free disk space and the local model server; empty before the
    // first load has ended.
    [[nodiscard]] QVariantList infoRows() const;

    [[nodiscard]] bool isExtracting() const { return m_isExtracting; }
    [[nodiscard]] bool showSuccess() const { return m_showSuccess; }
    [[nodiscard]] bool showError() const { return m_showError; }
    [[nodiscard]] const QString& errorMessage() const { return m_errorMessage; }
    // The file of the last extraction that succeeded; empty before one has.
    [[nodiscard]] const QString& exportedFilePath() const { return m_exportedFilePath; }
    [[nodiscard]] QString successMessage() const;
    // Where the file goes, in words: the Downloads folder, the home folder
    // written as "~", and how the file is named.
    [[nodiscard]] QString saveLocationText() const;

    // Bytes as decimal gigabytes with one decimal, "17.2 GB", in any locale,
    // as the first run writes them.
    [[nodiscard]] static QString gigabytes(quint64 bytes);
    // "0.1.0 (Build 42)", or the version alone for a build that names no
    // number: "(Build Unknown)" tells a reader nothing.
    [[nodiscard]] static QString versionText(const QString& version, const QString& build);

    // Each time the tab comes on screen: the machine facts again.
    Q_INVOKABLE void shown();
    // Ignored while an extraction runs.
    Q_INVOKABLE void extractLogs();
    // Shows the last exported file in the file manager.
    Q_INVOKABLE void revealExportedFile();
    Q_INVOKABLE void dismissSuccess();
    Q_INVOKABLE void dismissError();

Q_SIGNALS:
    void detailedLoggingEnabledChanged();
    void systemInfoChanged();
    void extractionChanged();

private:
    [[nodiscard]] QCoro::Task<void> runLoadSystemInfo();
    [[nodiscard]] QCoro::Task<void> runExtraction();

    DiagnosticsService& m_diagnostics;
    SystemInfoProvider m_systemInfoProvider;
    QPointer<Preferences> m_preferences;
    FileRevealer m_revealer;
    Clock m_clock;
    std::optional<SystemInfo> m_systemInfo;
    bool m_isLoadingSystemInfo = false;
    bool m_isExtracting = false;
    bool m_showSuccess = false;
    bool m_showError = false;
    QString m_errorMessage;
    QString m_exportedFilePath;
};

} // namespace qm
