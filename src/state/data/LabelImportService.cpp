#include "state/data/LabelImportService.h"

#include "core/AppLogger.h"
#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "models/NamedColor.h"
#include "services/mail/EmailFetchService.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"

#include <QRandomGenerator>

#include <algorithm>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

// The palette of recovered categories: blue, green, orange, purple, red,
// pink, cyan, indigo, mint and teal.
Color randomColor()
{
    static const std::array palette{
        colorValue(NamedColor::blue),   colorValue(NamedColor::green),
        colorValue(NamedColor::orange), colorValue(NamedColor::purple),
        colorValue(NamedColor::red),    colorValue(NamedColor::pink),
        colorValue(NamedColor::cyan),   colorValue(NamedColor::indigo),
        colorValue(NamedColor::mint),   Color{48.0 / 255.0, 176.0 / 255.0, 199.0 / 255.0, 1.0},
    };
    return palette[QRandomGenerator::system()->bounded(int(palette.size()))];
}

std::optional<SecondaryLabel> secondaryLabelNamed(const QString& name)
{
    for (const auto& entry : EnumTraits<SecondaryLabel>::entries) {
        if (entry.text == name)
            return entry.value;
    }
    return std::nullopt;
}

} // namespace

LabelImportService::LabelImportService(AppState& state, EmailFetchService& provider)
    : m_state(state)
    , m_provider(provider)
{
}

QCoro::Task<LabelImportService::ImportResult> LabelImportService::importLabels(EmailAccount account, bool mergeMode)
{
    Q_UNUSED(mergeMode)
    const Logger& log = AppLogger::general();
    log.info(u"Starting label import from %1"_s, pub(account.email));
    QList<DiscoveredLabel> discovered = co_await m_provider.discoverQuillmarshLabels(account);
    // A bare prefix names nothing that could become a category or a label.
    discovered.removeIf([](const DiscoveredLabel& label) { return label.cleanName.isEmpty(); });
    ImportResult result;
    if (discovered.isEmpty()) {
        log.info(u"No Quillmarsh labels found on provider"_s);
        co_return result;
    }

    const qsizetype categoryCount =
        std::count_if(discovered.cbegin(), discovered.cend(), [](const DiscoveredLabel& l) { return l.isCategory; });
    log.info(u"Found %1 categories and %2 secondary labels"_s, categoryCount, discovered.size() - categoryCount);

    Preferences& preferences = *m_state.preferences();
    const QString description = u"Imported from "_s + enumToString(account.provider);
    for (const DiscoveredLabel& label : discovered) {
        if (!label.isCategory)
            continue;
        QList<EmailCategory> categories = preferences.categories();
        const bool held = std::any_of(categories.cbegin(), categories.cend(),
                                      [&label](const EmailCategory& c) { return c.name == label.cleanName; });
        if (held) {
            ++result.categoriesSkipped;
            log.debug(u"Category '%1' already exists, skipping"_s, pub(label.cleanName));
            continue;
        }
        categories.append({QUuid::createUuid(), label.cleanName, description, randomColor().toHex()});
        preferences.setCategories(categories);
        log.info(u"Imported category: '%1'"_s, pub(label.cleanName));
        ++result.categoriesAdded;
    }

    for (const DiscoveredLabel& label : discovered) {
        if (label.isCategory)
            continue;
        if (const auto secondary = secondaryLabelNamed(label.cleanName)) {
            if (!result.secondaryLabelsFound.contains(*secondary))
                result.secondaryLabelsFound.append(*secondary);
            continue;
        }
        result.unmatchedLabels.append(label.cleanName);
        log.error(u"Found label '%1' that doesn't match SecondaryLabel enum"_s, pub(label.cleanName));
    }

    m_state.saveSettings();
    log.info(u"Import complete: %1 categories added, %2 skipped, %3 secondary labels found"_s, result.categoriesAdded,
             result.categoriesSkipped, result.secondaryLabelsFound.size());
    co_return result;
}

} // namespace qm
