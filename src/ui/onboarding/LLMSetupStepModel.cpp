#include "ui/onboarding/LLMSetupStepModel.h"

#include "core/CountText.h"
#include "core/Error.h"
#include "core/GigabyteText.h"
#include "models/SystemInfo.h"
#include "ui/common/WholePercent.h"
#include "ui/onboarding/LLMSetupOption.h"
#include "ui/onboarding/OnboardingViewModel.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// "qwen2.5:7b (4.7 GB)" for a recommended model, else its name alone.
QString modelWithSize(const QString& name)
{
    for (const OllamaModelInfo& model : OllamaModelInfo::recommended()) {
        if (model.name == name)
            return model.name + u" ("_s + model.size + u')';
    }
    return name;
}

} // namespace

LLMSetupStepModel::LLMSetupStepModel(QObject* parent)
    : OnboardingStepModel({&OnboardingViewModel::systemInfoChanged, &OnboardingViewModel::selectedModelChanged,
                           &OnboardingViewModel::setupChoiceChanged, &OnboardingViewModel::isDownloadingModelChanged,
                           &OnboardingViewModel::modelDownloadProgressChanged,
                           &OnboardingViewModel::modelDownloadStatusChanged, &OnboardingViewModel::errorChanged},
                          parent)
{
}

QList<OllamaModelInfo> LLMSetupStepModel::offeredModels(quint64 totalRAM)
{
    const qint64 memory = wholeGigabytes(totalRAM);
    QList<OllamaModelInfo> offered;
    for (const OllamaModelInfo& model : OllamaModelInfo::recommended()) {
        if (model.minRAMGB <= memory)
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
    const QList<OllamaModelInfo> models = selecting ? offeredModels(viewModel()->systemInfo()->totalRAM)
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
    if (!viewModel() || !viewModel()->systemInfo())
        return Content::Empty;
    return viewModel()->systemInfo()->isOllamaInstalled ? Content::ModelSelection : Content::Installation;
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
    return viewModel() && viewModel()->systemInfo() && viewModel()->systemInfo()->totalRAM < SystemInfo::minimumRAM;
}

QString LLMSetupStepModel::installedCountText() const
{
    if (content() != Content::ModelSelection || viewModel()->systemInfo()->installedModels.isEmpty())
        return {};
    return countText(viewModel()->systemInfo()->installedModels.size(), u"model", u"models") + u" already downloaded"_s;
}

QString LLMSetupStepModel::memoryText() const
{
    if (content() == Content::Empty)
        return {};
    // The figure the system check gave just before, not rounded to whole
    // gigabytes: the same memory read 25.3 GB there and 25 GB here.
    return u"Based on your "_s + gigabytesText(viewModel()->systemInfo()->totalRAM) + u" GB RAM:"_s;
}

bool LLMSetupStepModel::hasSelectedModel() const
{
    return content() == Content::ModelSelection && !viewModel()->selectedModel().isEmpty();
}

bool LLMSetupStepModel::canProceed() const
{
    switch (content()) {
    case Content::Empty:
        return false;
    case Content::ModelSelection:
        return hasSelectedModel() && viewModel()->systemInfo()->installedModels.contains(viewModel()->selectedModel())
               && !viewModel()->isDownloadingModel();
    case Content::Installation:
        return viewModel()->setupChoice().has_value();
    }
    return false;
}

bool LLMSetupStepModel::canSelect() const
{
    return viewModel() && !viewModel()->isDownloadingModel();
}

bool LLMSetupStepModel::canDownload() const
{
    return hasSelectedModel() && !viewModel()->systemInfo()->installedModels.contains(viewModel()->selectedModel())
           && !viewModel()->isDownloadingModel();
}

QString LLMSetupStepModel::hint() const
{
    if (content() == Content::Empty)
        return {};
    const OnboardingViewModel& flow = *viewModel();
    const QString model = modelWithSize(flow.selectedModel());
    if (hasSelectedModel() && flow.isDownloadingModel())
        return u"Downloading %1. You can continue once it is on this computer."_s.arg(model);
    if (!flow.error().isEmpty())
        return flow.error();
    if (canDownload())
        return u"%1 is not on this computer yet. Download it to continue."_s.arg(model);
    if (content() == Content::ModelSelection && canProceed())
        return u"%1 is ready. Continue to connect your email."_s.arg(model);
    return {};
}

void LLMSetupStepModel::select(const QString& name)
{
    // The running download owns the progress the cards show.
    if (!canSelect())
        return;
    viewModel()->setSelectedModel(name);
    if (viewModel()->systemInfo() && viewModel()->systemInfo()->installedModels.contains(name))
        return;
    (void)download(name);
}

QCoro::Task<void> LLMSetupStepModel::download(QString name)
{
    const QPointer<OnboardingViewModel> flow = viewModel();
    if (!flow)
        co_return;
    try {
        co_await flow->downloadModel(name);
    } catch (...) {
        if (flow)
            flow->setError(errorDescription(std::current_exception()));
    }
}

void LLMSetupStepModel::downloadSelectedModel()
{
    if (canDownload())
        (void)download(viewModel()->selectedModel());
}

void LLMSetupStepModel::cancelDownload()
{
    if (viewModel())
        viewModel()->cancelDownload();
}

void LLMSetupStepModel::install()
{
    if (viewModel())
        viewModel()->installOllama();
}

void LLMSetupStepModel::openDownloadPage()
{
    if (viewModel())
        viewModel()->openDownloadPage();
}

void LLMSetupStepModel::chooseCustomAPI()
{
    if (viewModel())
        viewModel()->setSetupChoice(LLMSetupOption::customAPI());
}

void LLMSetupStepModel::skipForNow()
{
    if (viewModel())
        viewModel()->setSetupChoice(LLMSetupOption::skipForNow());
}

void LLMSetupStepModel::chooseSelectedModel()
{
    // Without this the first sync would ask the default model, which this
    // machine may not have.
    if (content() == Content::ModelSelection && canProceed())
        viewModel()->setSetupChoice(LLMSetupOption::local(viewModel()->selectedModel()));
}

int LLMSetupStepModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_models.size());
}

QVariant LLMSetupStepModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const OllamaModelInfo& model = m_models.at(index.row());
    const OnboardingViewModel& flow = *viewModel();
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
