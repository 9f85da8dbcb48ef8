#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace qm {

// A category the model proposes for the user's mail. The id is made afresh
// for every record and never coded, so that each decoded suggestion can be
// picked on its own.
struct CategorySuggestion
{
    QUuid id = QUuid::createUuid();
    QString name;
    QString description;
    QString rationale;
    // Example subjects.
    QStringList examples;

    [[nodiscard]] QJsonObject toJson() const;
    // All four keys are required, other keys are ignored; throws JsonDecodeError.
    [[nodiscard]] static CategorySuggestion fromJson(const QJsonObject& object);
};

} // namespace qm
