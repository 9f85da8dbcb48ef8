#include "ui/emaillist/EmailActionBar.h"

#include "models/EmailCategory.h"
#include "ui/editors/ColorConversion.h"

#include <QMetaEnum>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

struct Look
{
    QString title;
    QString symbol;
    QString tooltip;
};

Look lookOf(EmailActionBar::EmailAction action, EmailActionBar::Presentation presentation, bool isRead, bool hasTask)
{
    using Action = EmailActionBar::EmailAction;
    using Presentation = EmailActionBar::Presentation;
    switch (action) {
    case Action::toggleRead: {
        const QString title = isRead ? u"Mark Unread"_s : u"Mark Read"_s;
        return {title, isRead ? u"envelope.badge"_s : u"envelope.open"_s, title};
    }
    case Action::archive:
        return {u"Archive"_s, u"archivebox"_s, u"Archive"_s};
    case Action::editLabels:
        return {u"Edit Labels"_s, u"tag"_s, u"Edit Labels"_s};
    case Action::moveToCategory: {
        const QString title = presentation == Presentation::ContextMenu    ? u"Move to Category"_s
                              : presentation == Presentation::ToolbarItems ? u"Category"_s
                                                                           : QString();
        return {title, u"folder"_s, u"Move to category"_s};
    }
    case Action::createTask: {
        const QString title = hasTask ? u"Has Task"_s : u"Create Task"_s;
        return {title, hasTask ? u"checkmark.circle"_s : u"checklist"_s, title};
    }
    }
    return {};
}

} // namespace

bool EmailActionBar::isDisabled(EmailAction action, bool hasTask)
{
    return action == EmailAction::createTask && hasTask;
}

QVariantList EmailActionBar::entries(Presentation presentation, const QStringList& actions, const QStringList& offered,
                                     bool isRead, bool hasTask)
{
    const QMetaEnum names = QMetaEnum::fromType<EmailAction>();
    QVariantList result;
    for (const QString& name : actions) {
        bool known = false;
        const auto action = static_cast<EmailAction>(names.keyToValue(name.toLatin1().constData(), &known));
        if (!known || !offered.contains(name))
            continue;
        const Look look = lookOf(action, presentation, isRead, hasTask);
        result.append(QVariantMap{
            {u"action"_s, name},
            {u"title"_s, look.title},
            {u"symbol"_s, look.symbol},
            {u"tooltip"_s, presentation == Presentation::ContextMenu ? QString() : look.tooltip},
            {u"enabled"_s, !isDisabled(action, hasTask)},
            // A toolbar shows what cannot be done because it is done as a
            // state of the message; a menu lists it as an entry.
            {u"mark"_s, presentation == Presentation::ToolbarItems && isDisabled(action, hasTask)},
        });
    }
    return result;
}

QVariantList EmailActionBar::categoryEntries(const QList<EmailCategory>& categories)
{
    QVariantList result;
    for (const EmailCategory& category : categories) {
        result.append(
            QVariantMap{{u"name"_s, category.name}, {u"color"_s, ColorConversion::categoryColor(category.colorHex)}});
    }
    return result;
}

} // namespace qm
