#include "ui/onboarding/LLMSetupStepModel.h"

#include "core/Error.h"
#include "models/SystemInfo.h"
#include "ui/common/WholePercent.h"
#include "ui/onboarding/LLMSetupOption.h"
#include "ui/onboarding/OnboardingViewModel.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Below this many bytes of memory the step offers a cloud service instead.
constexpr quint64 localModelMinimumMemory = 8'000'000'000ULL;

double decimalGigabytes(quint64 bytes)
{
    return double(bytes) / 1'000'000'000.0;
}

} // namespace

LLMSetupStepModel::LLMSetupStepModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void LLMSetupStepModel::setViewModel(OnboardingViewModel* viewModel)
{
    if (m_viewModel == viewModel)
        return;
    if (m_viewModel)
        disconnect(m_viewModel, nullptr, this, nullptr);
    m_viewModel = viewModel;
    if (m_viewModel) {
        for (const auto signal :
             {&OnboardingViewModel::systemInfoChanged, &OnboardingViewModel::selectedModelChanged,
              &OnboardingViewModel::setupChoiceChanged, &OnboardingViewModel::isDownloadingModelChanged,
              &OnboardingViewModel::modelDownloadProgressChanged, &OnboardingViewModel::modelDownloadStatusChanged})
            connect(m_viewModel, signal, this, &LLMSetupStepModel::refresh);
    }
    refresh();
    Q_EMIT viewModelChanged();
}

QList<OllamaModelInfo> LLMSetupStepModel::offeredModels(quint64 totalRAM)
{
    const qint64 wholeGigabytes = qint64(std::floor(decimalGigabytes(totalRAM)));
    QList<OllamaModelInfo> offered;
    for (const OllamaModelInfo& model : OllamaModelInfo::recommended()) {
        if (model.minRAMGB <= wholeGigabytes)
            offered.append(model);
    }
    return offered;
}

QString LLMSetupStepModel::recommendedModel(quint64 totalRAM)
{
    return OllamaModelInfo::recommendedName(totalRAM);
}

void LLMSetupStepModel::refresh()
{
    const bool selecting = content() == Content::ModelSelection;
    const QList<OllamaModelInfo> models = selecting ? offeredModels(m_viewModel->systemInfo()->totalRAM)
                                                    : QList<OllamaModelInfo>();
    if (models != m_models) {
        beginResetModel();
        m_models = models;
        endResetModel();
    } else if (!m_models.isEmpty()) {
        // The selection and the download move on every card.
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    }
    Q_EMIT changed();
}

LLMSetupStepModel::Content LLMSetupStepModel::content() const
{
    if (!m_viewModel || !m_viewModel->systemInfo())
        return Content::Empty;
    return m_viewModel->systemInfo()->isOllamaInstalled ? Content::ModelSelection : Content::Installation;
}

QString LLMSetupStepModel::subtitle() const
{
    switch (content()) {
    case Content::Empty:
        break;
    case Content::ModelSelection:
        return u"Choose an AI model for email categorization"_s;
    case Content::Installation:
        return offersCloud() ? u"Your system has limited RAM. We recommend using a custom API."_s
                             : u"We'll install Ollama for local AI processing"_s;
    }
    return {};
}

bool LLMSetupStepModel::offersCloud() const
{
    return m_viewModel && m_viewModel->systemInfo() && m_viewModel->systemInfo()->totalRAM < localModelMinimumMemory;
}

QString LLMSetupStepModel::installedCountText() const
{
    if (content() != Content::ModelSelection || m_viewModel->systemInfo()->installedModels.isEmpty())
        return {};
    return QString::number(m_viewModel->systemInfo()->installedModels.size()) + u" model(s) already downloaded"_s;
}

QString LLMSetupStepModel::memoryText() const
{
    if (content() == Content::Empty)
        return {};
    return u"Based on your "_s + QString::asprintf("%.0f", decimalGigabytes(m_viewModel->systemInfo()->totalRAM))
           + u"GB RAM:"_s;
}

bool LLMSetupStepModel::canProceed() const
{
    switch (content()) {
    case Content::Empty:
        return false;
    case Content::ModelSelection:
        return !m_viewModel->selectedModel().isEmpty()
               && m_viewModel->systemInfo()->installedModels.contains(m_viewModel->selectedModel())
               && !m_viewModel->isDownloadingModel();
    case Content::Installation:
        return m_viewModel->setupChoice().has_value();
    }
    return false;
}

bool LLMSetupStepModel::canSelect() const
{
    return m_viewModel && !m_viewModel->isDownloadingModel();
}

void LLMSetupStepModel::select(const QString& name)
{
    // The running download owns the progress the cards show.
    if (!canSelect())
        return;
    m_viewModel->setSelectedModel(name);
    if (m_viewModel->systemInfo() && m_viewModel->systemInfo()->installedModels.contains(name))
        return;
    (void)download(name);
}

QCoro::Task<void> LLMSetupStepModel::download(QString name)
{
    const QPointer<OnboardingViewModel> viewModel = m_viewModel;
    if (!viewModel)
        co_return;
    try {
        co_await viewModel->downloadModel(name);
    } catch (...) {
        if (viewModel)
            viewModel->setError(errorDescription(std::current_exception()));
    }
}

void LLMSetupStepModel::cancelDownload()
{
    if (m_viewModel)
        m_viewModel->cancelDownload();
}

void LLMSetupStepModel::install()
{
    if (m_viewModel)
        m_viewModel->installOllama();
}

void LLMSetupStepModel::openDownloadPage()
{
    if (m_viewModel)
        m_viewModel->openDownloadPage();
}

void LLMSetupStepModel::chooseCustomAPI()
{
    if (m_viewModel)
        m_viewModel->setSetupChoice(LLMSetupOption::customAPI());
}

void LLMSetupStepModel::skipForNow()
{
    if (m_viewModel)
        m_viewModel->setSetupChoice(LLMSetupOption::skipForNow());
}

void LLMSetupStepModel::chooseSelectedModel()
{
    // Without this the first sync would ask the default model, which this
    // machine may not have.
    if (content() == Content::ModelSelection && canProceed())
        m_viewModel->setSetupChoice(LLMSetupOption::local(m_viewModel->selectedModel()));
}

int LLMSetupStepModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_models.size());
}

QVariant LLMSetupStepModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const OllamaModelInfo& model = m_models.at(index.row());
    const OnboardingViewModel& flow = *m_viewModel;
    const bool selected = flow.selectedModel() == model.name;
    switch (role) {
    case NameRole:
        return model.name;
    case DisplayNameRole:
        return model.displayName;
    case SizeRole:
        return model.size;
    case SpeedRole:
        return model.speed;
    case AccuracyRole:
        return model.accuracy;
    case IsSelectedRole:
        return selected;
    case IsRecommendedRole:
        return model.name == recommendedModel(flow.systemInfo()->totalRAM);
    case IsDownloadedRole:
        return flow.systemInfo()->installedModels.contains(model.name);
    case IsDownloadingRole:
        return flow.isDownloadingModel() && selected;
    case ProgressRole:
        return flow.modelDownloadProgress();
    case StatusTextRole:
        return flow.modelDownloadStatus().isEmpty() ? u"Downloading..."_s : flow.modelDownloadStatus();
    case PercentTextRole:
        return wholePercentText(flow.modelDownloadProgress());
    default:
        return {};
    }
}

QHash<int, QByteArray> LLMSetupStepModel::roleNames() const
{
    return {{NameRole, "name"},
            {DisplayNameRole, "displayName"},
            {SizeRole, "size"},
            {SpeedRole, "speed"},
            {AccuracyRole, "accuracy"},
            {IsSelectedRole, "isSelected"},
            {IsRecommendedRole, "isRecommended"},
            {IsDownloadedRole, "isDownloaded"},
            {IsDownloadingRole, "isDownloading"},
            {ProgressRole, "progress"},
            {StatusTextRole, "statusText"},
            {PercentTextRole, "percentText"}};
}

} // namespace qm
