#pragma once

#include "ui/common/ScreenShortcuts.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

namespace qm {

// What the bulk selection toolbar shows for each action it can offer: four
// groups of two, each with its title, symbol, shortcut and colour. The bar
// only names the shortcuts; its hosts bind the same keys.
class BulkActionBar : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum class BulkAction { selectAll, deselectAll, markRead, archive, moveToCategory, reassess, markSpam, delete_ };
    Q_ENUM(BulkAction)

    struct Descriptor
    {
        BulkAction action;
        QStringView rawValue;
        int group;
        QStringView title;
        QStringView symbol;
        // The key the hosts bind for the action, if any.
        QString (*shortcut)();
        bool destructive;
    };

    static constexpr std::array<Descriptor, 8> descriptors{{
        {BulkAction::selectAll, u"selectAll", 1, u"Select All", u"checkmark.circle", &ScreenShortcuts::selectAll,
         false},
        {BulkAction::deselectAll, u"deselectAll", 1, u"Deselect", u"circle", &ScreenShortcuts::deselectAll, false},
        {BulkAction::markRead, u"markRead", 2, u"Mark Read", u"envelope.open", &ScreenShortcuts::toggleRead, false},
        {BulkAction::archive, u"archive", 2, u"Archive", u"archivebox", &ScreenShortcuts::archive, false},
        {BulkAction::moveToCategory, u"moveToCategory", 3, u"Move to...", u"folder", nullptr, false},
        {BulkAction::reassess, u"reassess", 3, u"Re-assess", u"arrow.triangle.2.circlepath", nullptr, false},
        {BulkAction::markSpam, u"markSpam", 4, u"Mark Spam", u"exclamationmark.octagon", nullptr, true},
        {BulkAction::delete_, u"delete", 4, u"Delete", u"trash", &ScreenShortcuts::deleteSelected, true},
    }};

    [[nodiscard]] static std::optional<BulkAction> fromRawValue(QStringView text);
    // The action's title, and its key in brackets when it has one and `keyed`.
    [[nodiscard]] static QString helpText(BulkAction action, bool keyed = true);
    // "<count> selected".
    Q_INVOKABLE static QString countText(int count);
    // The toolbar's items for the offered actions (raw values), in order:
    // {kind: "divider"} before each drawn group, then {kind: "button",
    // action, title, symbol, help, destructive} for each offered action. The
    // help names the key only of the actions in `keyed`, those whose keys the
    // host binds.
    Q_INVOKABLE static QVariantList items(const QStringList& available, const QStringList& keyed);
    // How many of the leading items, given their widths, fit in `available`
    // with `spacing` between them: all when they fit whole; otherwise as many
    // as leave room for the overflow button (`overflowWidth`), less any
    // divider that would end the row.
    Q_INVOKABLE static int fittingCount(const QVariantList& items, const QVariantList& widths, qreal available,
                                        qreal spacing, qreal overflowWidth);
};

} // namespace qm
