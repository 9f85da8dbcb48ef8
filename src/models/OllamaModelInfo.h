#pragma once

#include <QList>
#include <QString>

namespace qm {

// One local model the first run recommends.
struct OllamaModelInfo
{
    // The name the local server knows, with its tag ("qwen2.5:7b"): the
    // model settings, the server and its command line show it, and so does
    // the first run, beneath the name a person reads ("Qwen 2.5 7B").
    QString name;
    QString displayName;
    QString size;
    QString speed;
    QString accuracy;
    // Offered when the whole decimal gigabytes of memory reach this.
    int minRAMGB = 0;

    // The four recommended models in display order.
    [[nodiscard]] static const QList<OllamaModelInfo>& recommended();
    // The one model recommended for this much memory (bytes): "qwen2.5:7b"
    // from 16 decimal gigabytes, else "phi3:mini".
    [[nodiscard]] static QString recommendedName(quint64 totalRAM);

    friend bool operator==(const OllamaModelInfo&, const OllamaModelInfo&) = default;
};

} // namespace qm
