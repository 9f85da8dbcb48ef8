/*
 * Keeps the text of the API key field and runs the key actions as coroutines: reading the stored
 * key into the field, checking a key with the service before storing it, and deleting the stored
 * one. The public calls start a coroutine and return at once, and outcomes reach the UI through
 * change signals. Checking and deleting report through showMessage, which keeps one result line
 * and one pending timed clear, while loading only logs a failure. The object may be destroyed
 * while a coroutine is suspended, so the coroutines carry a QPointer to it.
 */
#include "ui/modelsettings/GeminiKeySettings.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "services/llm/GeminiError.h"
#include "services/llm/GeminiService.h"
#include "services/security/KeychainService.h"
#include "state/AppState.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// This page is where the key is entered: a refused key points nowhere else.
QString failureText(const std::exception_ptr& failure)
{
    try {
        // Rethrowing is the way to learn the type behind an exception_ptr; the pointer must not be
        // null.
        std::rethrow_exception(failure);
    } catch (const GeminiError& error) {
        if (error.code() == GeminiError::Code::invalidAPIKey)
            return GeminiError::invalidAPIKeyHere();
    } catch (...) {
    }
    // Reached by every other failure, including Gemini errors with another code.
    return errorDescription(failure);
}

} // namespace

GeminiKeySettings::GeminiKeySettings(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_state(&dependencies.state)
    , m_keychain(dependencies.keychain)
    , m_http(dependencies.http)
    , m_endpoint(std::move(dependencies.endpoint))
    , m_sleeper(std::move(dependencies.sleeper))
{
}

GeminiKeySettings::~GeminiKeySettings()
{
    // Ends the wait of a timed clear that would otherwise outlive this object.
    m_pendingClear.cancel();
}

void GeminiKeySettings::setApiKey(const QString& key)
{
    if (m_apiKey == key)
        return;
    m_apiKey = key;
    Q_EMIT apiKeyChanged();
    // canValidate depends on whether the key is empty and is notified by resultChanged, so a key
    // change must emit both signals.
    Q_EMIT resultChanged();
}

void GeminiKeySettings::setShowAPIKey(bool show)
{
    if (m_showAPIKey == show)
        return;
    m_showAPIKey = show;
    Q_EMIT showAPIKeyChanged();
}

void GeminiKeySettings::load()
{
    (void)runLoad();
}

QCoro::Task<void> GeminiKeySettings::runLoad()
{
    const QPointer<GeminiKeySettings> self(this);
    try {
        const std::optional<QString> stored = co_await m_keychain.loadGeminiAPIKey();
        // With no key stored, the field keeps its present text.
        if (self && stored)
            self->setApiKey(*stored);
    } catch (...) {
        AppLogger::llm().error(u"Failed to load Gemini API key: %1"_s, errorDescription(std::current_exception()));
    }
}

void GeminiKeySettings::validateAndSave()
{
    if (!canValidate())
        return;
    // Set before the coroutine starts: canValidate() is false from here on, so a second call
    // returns early until the check has ended.
    setValidating(true);
    m_pendingClear.cancel();
    m_validationMessage.clear();
    // setValidating() has already emitted this signal, but while the old message was still in
    // place; this one announces the emptied line.
    Q_EMIT resultChanged();
    (void)runValidation(m_apiKey);
}

// The key is taken by value, so the coroutine frame holds its own copy while the user goes on
// typing into the field.
QCoro::Task<void> GeminiKeySettings::runValidation(QString key)
{
    const QPointer<GeminiKeySettings> self(this);
    GeminiService::Options options;
    options.endpoint = m_endpoint;
    GeminiService gemini(m_http, key, nullptr, options);
    std::exception_ptr failure;
    try {
        const bool valid = co_await gemini.validateAPIKey();
        Q_UNUSED(valid)
        // The key that was checked, not the field's text of now.
        co_await m_keychain.saveGeminiAPIKey(key);
    } catch (...) {
        // Kept for after the try block, so that one check of self covers both success and failure.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        showMessage(failureText(failure), false);
        // The button becomes usable again only after the result line is in place.
        setValidating(false);
        co_return;
    }
    showMessage(u"API key validated and saved!"_s, true, successShownFor);
    setValidating(false);
    if (m_state)
        m_state->saveSettings();
}

void GeminiKeySettings::clear()
{
    (void)runClear();
}

QCoro::Task<void> GeminiKeySettings::runClear()
{
    const QPointer<GeminiKeySettings> self(this);
    std::exception_ptr failure;
    try {
        co_await m_keychain.deleteGeminiAPIKey();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // On failure the field keeps its text, and the message stays until another action replaces
        // it.
        showMessage(u"Failed to clear: "_s + errorDescription(failure), false);
        co_return;
    }
    setApiKey(QString());
    showMessage(u"API key cleared"_s, true, clearedShownFor);
}

void GeminiKeySettings::showMessage(const QString& message, bool success,
                                    std::optional<std::chrono::milliseconds> clearAfter)
{
    m_pendingClear.cancel();
    m_validationMessage = message;
    m_validationSuccess = success;
    Q_EMIT resultChanged();
    if (!clearAfter)
        return;
    // The previous token was cancelled above, so each timed message needs a fresh one; cancelling
    // it later ends this wait alone.
    m_pendingClear = CancelToken();
    (void)clearMessageLater(*clearAfter, m_pendingClear);
}

QCoro::Task<void> GeminiKeySettings::clearMessageLater(std::chrono::milliseconds after, CancelToken cancel)
{
    const QPointer<GeminiKeySettings> self(this);
    try {
        co_await m_sleeper.sleep(after, cancel);
    } catch (...) {
        // A sleep that ends with an exception leaves the message untouched, as a newer one may be
        // showing.
        co_return;
    }
    if (!self)
        co_return;
    self->m_validationMessage.clear();
    Q_EMIT self->resultChanged();
}

void GeminiKeySettings::setValidating(bool validating)
{
    if (m_isValidating == validating)
        return;
    m_isValidating = validating;
    Q_EMIT resultChanged();
}

} // namespace qm
