#pragma once

#include "models/EmailCategory.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class AppState;

// The sheet in which the user writes the description of one category, the
// text categorisation gives the model with it. The sheet works on a copy of
// the category taken when it opens; Save writes the description alone into
// the category of the same id, if it is still there, and saves the settings.
class CategoryDescriptionEditorModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasCategory READ hasCategory NOTIFY categoryChanged)
    Q_PROPERTY(QString categoryName READ categoryName NOTIFY categoryChanged)
    Q_PROPERTY(QColor categoryColor READ categoryColor NOTIFY categoryChanged)
    Q_PROPERTY(
        QString editedDescription READ editedDescription WRITE setEditedDescription NOTIFY editedDescriptionChanged)
    // The preview and Clear show while the text is not empty (blanks count).
    Q_PROPERTY(bool showsPreview READ showsPreview NOTIFY editedDescriptionChanged)
    // The category's name in bold, a colon and the text as typed, as rich text.
    Q_PROPERTY(QString previewText READ previewText NOTIFY editedDescriptionChanged)

public:
    explicit CategoryDescriptionEditorModel(QObject* parent = nullptr);
    explicit CategoryDescriptionEditorModel(AppState& state, QObject* parent = nullptr);

    // Starts an editing of the category with this id (upper- or lower-case
    // text): a copy of it, and its description as the text. False when no
    // category has the id.
    Q_INVOKABLE bool open(const QString& categoryId);

    [[nodiscard]] bool hasCategory() const { return m_category.has_value(); }
    [[nodiscard]] QString categoryName() const;
    [[nodiscard]] QColor categoryColor() const;
    [[nodiscard]] const QString& editedDescription() const { return m_editedDescription; }
    void setEditedDescription(const QString& text);
    [[nodiscard]] bool showsPreview() const { return !m_editedDescription.isEmpty(); }
    [[nodiscard]] QString previewText() const;

    // Empties the text; nothing is saved.
    Q_INVOKABLE void clear();
    // Writes the description (none for an empty text, else the text trimmed
    // of blanks and line breaks at both ends) into the category of the same
    // id and saves the settings; then the sheet closes, also when the
    // category has gone meanwhile.
    Q_INVOKABLE void save();

Q_SIGNALS:
    void categoryChanged();
    void editedDescriptionChanged();
    // The sheet is done.
    void finished();

private:
    QPointer<AppState> m_state;
    std::optional<EmailCategory> m_category;
    QString m_editedDescription;
};

} // namespace qm
