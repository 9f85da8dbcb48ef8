#pragma once

#include "fakes/FakeGeminiServer.h"
#include "fakes/FakeOllamaServer.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <mutex>

namespace qm::test {

// The two model services of the fake-services program, as a user's would
// answer: an Ollama server offering the default model and "qwen2.5:7b",
// whose pulls report progress and then add the model and whose deletes
// remove one (DELETE /api/delete {"model": name}), and the Gemini API,
// which takes one key, refuses another with 403 and any other as not valid
// (400 "API_KEY_INVALID"). Both answer a categorisation with the category
// `categoryFor` gives the prompt, and a request for category suggestions
// with one suggestion. Each remembers the models asked to generate, which
// outlast a forgetting of the recorded requests.
//
// The members may be called from any thread.
class FakeModelServices
{
public:
    // The key the Gemini fake accepts, and the one it refuses with 403.
    static constexpr auto geminiKey = u"fake-gemini-key-0123456789";
    static constexpr auto forbiddenGeminiKey = u"fake-gemini-forbidden-key";
    // The model the server has besides the default one.
    static constexpr auto secondModel = u"qwen2.5:7b";
    // The wait between two lines of a pull's progress.
    static constexpr std::chrono::milliseconds pullStep{150};

    // The category of a categorisation prompt.
    using CategoryFor = std::function<QString(const QString& prompt)>;

    explicit FakeModelServices(CategoryFor categoryFor);

    [[nodiscard]] FakeOllamaServer& ollama() { return m_ollama; }
    [[nodiscard]] FakeGeminiServer& gemini() { return m_gemini; }
    [[nodiscard]] QString ollamaURL() const { return m_ollama.baseURL(); }
    [[nodiscard]] QString geminiURL() const { return m_gemini.endpoint().toString(); }

    // {"ollama": [the model of each generation, in order], "gemini": number
    // of generations with the accepted key}.
    [[nodiscard]] QJsonObject generations() const;

private:
    void routeOllama();
    void routeGemini();
    [[nodiscard]] QByteArray tags() const;
    [[nodiscard]] FakeResponse pull(const RecordedRequest& request);
    [[nodiscard]] FakeResponse remove(const RecordedRequest& request);
    [[nodiscard]] QString answer(const QString& prompt) const;

    CategoryFor m_categoryFor;
    mutable std::mutex m_mutex;
    // Name to size, and when each becomes listed (a pull adds one at its end).
    QHash<QString, qint64> m_models;
    QHash<QString, std::chrono::steady_clock::time_point> m_listedFrom;
    QStringList m_ollamaGenerations;
    int m_geminiGenerations = 0;
    FakeOllamaServer m_ollama;
    FakeGeminiServer m_gemini;
};

} // namespace qm::test
