#include "ui/common/TextScaleCommands.h"

#include "app/AppContext.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "ui/state/UiContext.h"

using namespace Qt::StringLiterals;

namespace qm {

TextScaleCommands::TextScaleCommands(QObject* parent)
    : TextScaleCommands(*UiContext::appContext().appState().preferences(), parent)
{
}

TextScaleCommands::TextScaleCommands(Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(&preferences)
{
    connect(&preferences, &Preferences::textScaleFactorChanged, this, &TextScaleCommands::changed);
}

bool TextScaleCommands::canMakeBigger() const
{
    return m_preferences && m_preferences->textScaleFactor() < Preferences::maxTextScale;
}

bool TextScaleCommands::canMakeSmaller() const
{
    return m_preferences && m_preferences->textScaleFactor() > Preferences::minTextScale;
}

bool TextScaleCommands::canReset() const
{
    // Exactly: steps from 0.75 land on 1.05, never back on 1.0.
    return m_preferences && m_preferences->textScaleFactor() != 1.0;
}

QString TextScaleCommands::sizeText() const
{
    return m_preferences ? u"Text Size: "_s + m_preferences->textScalePercentage() : QString();
}

void TextScaleCommands::makeBigger()
{
    if (canMakeBigger())
        m_preferences->increaseTextScale();
}

void TextScaleCommands::makeSmaller()
{
    if (canMakeSmaller())
        m_preferences->decreaseTextScale();
}

void TextScaleCommands::reset()
{
    if (canReset())
        m_preferences->resetTextScale();
}

} // namespace qm
