#include "models/SystemInfo.h"

#include "core/CountText.h"
#include "core/GigabyteText.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

QString orUnknown(const char* text)
{
    const QString value = QString::fromUtf8(text);
    return value.isEmpty() ? SystemInfo::unknown.toString() : value;
}

} // namespace

QString SystemInfo::ollamaStatus() const
{
    if (!isOllamaInstalled)
        return u"Not Installed"_s;
    if (installedModels.isEmpty())
        return u"Installed (No models)"_s;
    return u"Running ("_s + countText(installedModels.size(), u"model", u"models") + u")"_s;
}

QStringList SystemInfo::readinessIssues() const
{
    QStringList issues;
    if (totalRAM < minimumRAM)
        issues.append(u"8 GB RAM minimum required (you have "_s + gigabytesText(totalRAM) + u" GB)"_s);
    if (freeDiskSpace < minimumDisk)
        issues.append(u"5 GB free disk space required (you have "_s + gigabytesText(freeDiskSpace) + u" GB)"_s);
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
