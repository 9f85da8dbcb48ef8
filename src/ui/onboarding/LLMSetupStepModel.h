#pragma once

#include "models/OllamaModelInfo.h"
#include "ui/onboarding/OnboardingStepModel.h"

#include <QCoroTask>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

// The model set-up step of the first run over the flow's view-model: with
// no local model server, the option to install one (or, short of memory, a
// cloud service) and the other options; with one, the recommended models
// the machine can run as cards, one chosen, with the download of a missing
// one. While a model downloads the cards take no clicks. The footer's way on
// is Continue, which chooses the selected local model, or, while that model
// is not on the server, its download; a line beside it says what comes
// next. It holds no state of its own. Main thread.
class LLMSetupStepModel : public OnboardingStepModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Content content READ content NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool offersCloud READ offersCloud NOTIFY changed)
    Q_PROPERTY(QString installedCountText READ installedCountText NOTIFY changed)
    Q_PROPERTY(QString memoryText READ memoryText NOTIFY changed)
    Q_PROPERTY(bool canProceed READ canProceed NOTIFY changed)
    Q_PROPERTY(bool canSelect READ canSelect NOTIFY changed)
    Q_PROPERTY(bool canDownload READ canDownload NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)

public:
    enum class Content { Empty, Installation, ModelSelection };
    Q_ENUM(Content)
    enum Role {
        NameRole = Qt::UserRole,
        DisplayNameRole,
        SizeRole,
        SpeedRole,
        AccuracyRole,
        IsSelectedRole,
        IsRecommendedRole,
        IsDownloadedRole,
        IsDownloadingRole,
        ProgressRole,
        // The download's status, "Downloading..." while it has none.
        StatusTextRole,
        PercentTextRole,
    };

    explicit LLMSetupStepModel(QObject* parent = nullptr);

    [[nodiscard]] Content content() const;
    [[nodiscard]] QString subtitle() const;
    // Short of memory for a local model: the cloud card takes the local one's place.
    [[nodiscard]] bool offersCloud() const;
    // "1 model already downloaded", "2 models already downloaded"; empty with none.
    [[nodiscard]] QString installedCountText() const;
    // "Based on your 17 GB RAM:".
    [[nodiscard]] QString memoryText() const;
    [[nodiscard]] bool canProceed() const;
    [[nodiscard]] bool canSelect() const;
    // The selected model is not on the server and no download runs.
    [[nodiscard]] bool canDownload() const;
    // What the footer's way on does, or what the user waits for; the last
    // failure while there is one. Empty where the cards say it all.
    [[nodiscard]] QString hint() const;

    // The recommended models a machine with this memory is offered.
    [[nodiscard]] static QList<OllamaModelInfo> offeredModels(quint64 totalRAM);
    [[nodiscard]] static QString recommendedModel(quint64 totalRAM);

    // Chooses the model, and downloads it when the server does not have it.
    Q_INVOKABLE void select(const QString& name);
    // The footer's Download: fetches the selected model.
    Q_INVOKABLE void downloadSelectedModel();
    Q_INVOKABLE void cancelDownload();
    // Points the user to the download page.
    Q_INVOKABLE void install();
    Q_INVOKABLE void openDownloadPage();
    Q_INVOKABLE void chooseCustomAPI();
    Q_INVOKABLE void skipForNow();
    // What Continue records: the selected model, when the server has it.
    Q_INVOKABLE void chooseSelectedModel();

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void changed();

protected:
    void refresh() override;

private:
    [[nodiscard]] QCoro::Task<void> download(QString name);
    [[nodiscard]] bool hasSelectedModel() const;

    QList<OllamaModelInfo> m_models;
};

} // namespace qm
