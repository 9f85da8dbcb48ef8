#include "ui/onboarding/SystemCheckCard.h"

#include "core/GigabyteText.h"
#include "models/SystemInfo.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QString cardGigabytes(quint64 bytes)
{
    return gigabytesText(bytes) + u" GB"_s;
}

} // namespace

QList<SystemCheckCard> SystemCheckCard::cardsFor(const SystemInfo& info)
{
    const bool lowMemory = info.totalRAM < SystemInfo::minimumRAM;
    const bool lowDisk = info.freeDiskSpace < SystemInfo::minimumDisk;
    return {
        {u"memorychip.fill"_s, u"System RAM"_s, cardGigabytes(info.totalRAM),
         lowMemory ? Status::warning : Status::pass,
         lowMemory ? u"Low RAM detected. Custom API recommended."_s : u"Great! You can run local AI models"_s},
        {u"internaldrive.fill"_s, u"Free Disk Space"_s, cardGigabytes(info.freeDiskSpace),
         lowDisk ? Status::warning : Status::pass,
         lowDisk ? u"5 GB+ free space recommended"_s : u"Enough space for AI models"_s},
        // Every Linux the program builds on runs it: there is no version rule.
        {u"desktopcomputer"_s, u"OS Version"_s, info.osVersion, Status::pass, u"Compatible"_s},
        {u"terminal.fill"_s, u"Ollama"_s, info.isOllamaInstalled ? u"Installed"_s : u"Not Installed"_s,
         info.isOllamaInstalled ? Status::pass : Status::info,
         info.isOllamaInstalled ? u"Ready to use"_s : u"We'll help you install it"_s},
    };
}

} // namespace qm
