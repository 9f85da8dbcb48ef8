#include "ui/editors/CategoryDescriptionEditorModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "ui/editors/ColorConversion.h"
#include "ui/state/UiContext.h"

using namespace Qt::StringLiterals;

namespace qm {

CategoryDescriptionEditorModel::CategoryDescriptionEditorModel(QObject* parent)
    : CategoryDescriptionEditorModel(UiContext::appContext().appState(), parent)
{
}

CategoryDescriptionEditorModel::CategoryDescriptionEditorModel(AppState& state, QObject* parent)
    : QObject(parent)
    , m_state(&state)
{
}

bool CategoryDescriptionEditorModel::open(const QString& categoryId)
{
    const QUuid id(categoryId);
    m_category.reset();
    for (const EmailCategory& category : m_state->preferences()->categories()) {
        if (category.id == id) {
            m_category = category;
            break;
        }
    }
    Q_EMIT categoryChanged();
    setEditedDescription(m_category ? m_category->description.value_or(QString()) : QString());
    return m_category.has_value();
}

QString CategoryDescriptionEditorModel::categoryName() const
{
    return m_category ? m_category->name : QString();
}

QColor CategoryDescriptionEditorModel::categoryColor() const
{
    return ColorConversion::categoryColor(m_category ? m_category->colorHex : QString());
}

void CategoryDescriptionEditorModel::setEditedDescription(const QString& text)
{
    if (m_editedDescription == text)
        return;
    m_editedDescription = text;
    Q_EMIT editedDescriptionChanged();
}

QString CategoryDescriptionEditorModel::previewText() const
{
    return u"<b>%1</b>: <span style=\"white-space: pre-wrap\">%2</span>"_s.arg(categoryName().toHtmlEscaped(),
                                                                               m_editedDescription.toHtmlEscaped());
}

void CategoryDescriptionEditorModel::clear()
{
    setEditedDescription(QString());
}

void CategoryDescriptionEditorModel::save()
{
    Preferences& preferences = *m_state->preferences();
    QList<EmailCategory> categories = preferences.categories();
    const auto match = std::find_if(categories.begin(), categories.end(),
                                    [this](const EmailCategory& c) { return m_category && c.id == m_category->id; });
    if (match != categories.end()) {
        // Tested before trimming: a text of blanks is kept as an empty
        // description, not as none.
        match->description = m_editedDescription.isEmpty() ? std::nullopt
                                                           : std::optional(m_editedDescription.trimmed());
        preferences.setCategories(categories);
        m_state->saveSettings();
        AppLogger::ui().info(u"Updated description for category '%1'"_s, m_category->name);
    }
    Q_EMIT finished();
}

} // namespace qm
