#include "services/content/HTMLImageDetectionService.h"

#include <QRegularExpression>

#include <array>

namespace qm::HTMLImageDetectionService {

QStringList extractImageSources(const QString& html)
{
    using namespace Qt::StringLiterals;
    static const std::array patterns{
        QRegularExpression(uR"(<img[^>]+src\s*=\s*["']([^"']+)["'])"_s, QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(uR"(<img[^>]+src\s*=\s*([^\s>]+))"_s, QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(uR"re(background(-image)?:\s*url\(["']?([^)"']+)["']?\))re"_s,
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(uR"(srcset\s*=\s*["']([^"']+)["'])"_s, QRegularExpression::CaseInsensitiveOption),
    };
    QStringList sources;
    for (const QRegularExpression& pattern : patterns) {
        // The CSS pattern has an optional group before the address.
        const int group = pattern.captureCount() >= 2 ? 2 : 1;
        for (auto it = pattern.globalMatch(html); it.hasNext();) {
            const auto match = it.next();
            if (match.capturedStart(group) >= 0)
                sources.append(match.captured(group));
        }
    }
    return sources;
}

} // namespace qm::HTMLImageDetectionService
