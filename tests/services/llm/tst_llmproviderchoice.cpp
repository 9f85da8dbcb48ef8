#include "TestMain.h"

#include "core/Error.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"
#include "services/llm/GeminiLLMProvider.h"
#include "services/llm/LLMProviderChoice.h"
#include "services/llm/OllamaLLMProvider.h"

#include <stdexcept>

namespace tst_llmproviderchoice {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

const QString missingKey = u"Gemini API key is required. Please add your API key in Settings → LLM."_s;

LLMConfiguration configuration(LLMProviderType type)
{
    return {type, u"http://localhost:11434"_s, u"mistral:7b"_s};
}

LLMProviderChoice::GeminiKeyLoader keyLoader(const QString& behaviour)
{
    if (behaviour == u"throws")
        return []() -> std::optional<QString> { throw std::runtime_error("keychain locked"); };
    if (behaviour == u"none")
        return [] { return std::optional<QString>(); };
    return [behaviour] { return std::optional<QString>(behaviour); };
}

} // namespace

class TestLLMProviderChoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void providersNameThemselves();
    void choosesTheConfiguredBackEnd_data();
    void choosesTheConfiguredBackEnd();
    void storedChoiceHasNoFallbackCase();
};

void TestLLMProviderChoice::providersNameThemselves()
{
    HttpClient http;
    const OllamaLLMProvider llama(OllamaService(http, u"http://localhost:11434"_s, u"llama3.1:8b"_s));
    const OllamaLLMProvider mistral(OllamaService(http, u"http://localhost:11434"_s, u"mistral:7b"_s));
    const GeminiLLMProvider gemini(std::make_unique<GeminiService>(http, u"any key"_s));
    QCOMPARE(llama.name(), u"Ollama (llama3.1:8b)"_s);
    QCOMPARE(mistral.name(), u"Ollama (mistral:7b)"_s);
    QCOMPARE(gemini.name(), u"Gemini (2.5 Flash)"_s);
    QCOMPARE(int(llama.providerType()), 0);
    QCOMPARE(int(gemini.providerType()), 1);
    QCOMPARE(llama.requestsPerMinuteLimit(), std::nullopt);
}

void TestLLMProviderChoice::choosesTheConfiguredBackEnd_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("warning");
    const int ollama = int(LLMProviderType::ollama);
    const int gemini = int(LLMProviderType::gemini);
    const QString fallback = u"Using Ollama because Cloud (Gemini) is unavailable: "_s + missingKey;
    QTest::addRow("ollama needs no key") << ollama << u"none"_s << u"Ollama (mistral:7b)"_s << QString();
    QTest::addRow("gemini with a key") << gemini << u"AIza-key"_s << u"Gemini (2.5 Flash)"_s << QString();
    QTest::addRow("gemini without a key") << gemini << u"none"_s << u"Ollama (mistral:7b)"_s << fallback;
    QTest::addRow("gemini with an empty key") << gemini << QString() << u"Ollama (mistral:7b)"_s << fallback;
    QTest::addRow("gemini, key unreadable") << gemini << u"throws"_s << u"Ollama (mistral:7b)"_s << fallback;
}

void TestLLMProviderChoice::choosesTheConfiguredBackEnd()
{
    QFETCH(int, type);
    QFETCH(QString, key);
    QFETCH(QString, provider);
    QFETCH(QString, warning);
    const LLMConfiguration config = configuration(LLMProviderType(type));
    const auto loader = keyLoader(key);
    HttpClient http;
    const Endpoints endpoints;

    const LLMProviderChoice::Outcome outcome = LLMProviderChoice::currentLLMProvider(http, endpoints, config, loader);
    QCOMPARE(outcome.provider->name(), provider);
    QCOMPARE(outcome.warning.value_or(QString()), warning);
    QCOMPARE(LLMProviderChoice::validateLLMConfiguration(http, endpoints, config, loader).value_or(QString()), warning);
    if (warning.isEmpty()) {
        QCOMPARE(LLMProviderChoice::getCurrentLLMProvider(http, endpoints, config, loader)->name(), provider);
        return;
    }
    try {
        (void)LLMProviderChoice::getCurrentLLMProvider(http, endpoints, config, loader);
        QFAIL("the choice should fail");
    } catch (const Error& error) {
        QCOMPARE(error.domain(), u"LLMProviderFactory"_s);
        QCOMPARE(error.code(), -1);
        QCOMPARE(error.message(), missingKey);
    }
}

void TestLLMProviderChoice::storedChoiceHasNoFallbackCase()
{
    QCOMPARE(enumFromString<LLMProviderType>(u"gemini"), LLMProviderType::gemini);
    QCOMPARE(enumToString(LLMProviderType::ollama), u"ollama"_s);
    QCOMPARE(enumFromString<LLMProviderType>(u"openai"), std::nullopt);
    QCOMPARE(enumFromString<LLMProviderType>(u"Gemini"), std::nullopt);
    QCOMPARE(displayName(LLMProviderType::ollama), u"Local (Ollama)"_s);
    QCOMPARE(displayName(LLMProviderType::gemini), u"Cloud (Gemini)"_s);
}

QM_TEST_MAIN(TestLLMProviderChoice)

} // namespace tst_llmproviderchoice
#include "tst_llmproviderchoice.moc"
