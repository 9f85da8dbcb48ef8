#include "models/OllamaModelInfo.h"

namespace qm {

using namespace Qt::StringLiterals;

const QList<OllamaModelInfo>& OllamaModelInfo::recommended()
{
    static const QList<OllamaModelInfo> models{
        {u"qwen2.5:7b"_s, u"Qwen 2.5 7B"_s, u"4.7 GB"_s, u"2-4 seconds per email"_s, u"Excellent"_s, 16},
        {u"phi3:mini"_s, u"Phi-3 Mini"_s, u"2.3 GB"_s, u"1-3 seconds per email"_s, u"Good"_s, 8},
        {u"mistral:7b"_s, u"Mistral 7B"_s, u"4.1 GB"_s, u"3-5 seconds per email"_s, u"Very Good"_s, 16},
        {u"gemma2:9b"_s, u"Gemma 2 9B"_s, u"5.4 GB"_s, u"4-6 seconds per email"_s, u"Excellent"_s, 16},
    };
    return models;
}

QString OllamaModelInfo::recommendedName(quint64 totalRAM)
{
    constexpr double fullModelGigabytes = 16.0;
    return double(totalRAM) / 1'000'000'000.0 >= fullModelGigabytes ? u"qwen2.5:7b"_s : u"phi3:mini"_s;
}

} // namespace qm
