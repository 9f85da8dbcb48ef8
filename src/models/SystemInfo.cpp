#include "models/SystemInfo.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

constexpr quint64 minimumRAM = 8'000'000'000ULL;
constexpr quint64 minimumDisk = 5'000'000'000ULL;

QString decimalGigabytes(quint64 bytes)
{
    return QString::asprintf("%.1f", double(bytes) / 1'000'000'000.0);
}

QString orUnknown(const char* text)
{
    const QString value = QString::fromUtf8(text);
    return value.isEmpty() ? u"Unknown"_s : value;
}

} // namespace

QString SystemInfo::ollamaStatus() const
{
    if (!isOllamaInstalled)
        return u"Not Installed"_s;
    if (installedModels.isEmpty())
        return u"Installed (No models)"_s;
    return u"Running ("_s + QString::number(installedModels.size()) + u" models)"_s;
}

QStringList SystemInfo::readinessIssues() const
{
    QStringList issues;
    if (totalRAM < minimumRAM)
        issues.append(u"8GB RAM minimum required (you have "_s + decimalGigabytes(totalRAM) + u"GB)"_s);
    if (freeDiskSpace < minimumDisk)
        issues.append(u"5GB free disk space required (you have "_s + decimalGigabytes(freeDiskSpace) + u"GB)"_s);
    return issues;
}

QString SystemInfo::appVersion()
{
    return orUnknown(QM_APP_VERSION);
}

QString SystemInfo::buildNumber()
{
    return orUnknown(QM_BUILD_NUMBER);
}

} // namespace qm
