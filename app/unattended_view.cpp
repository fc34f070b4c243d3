/*
 * Turns what a check run would show or ask into lines on standard error, and records whether the
 * settings save went through; runUnattended reads that record through saved() for the exit status.
 */
#include "app/unattended_view.h"

#include "app/version.h"
#include "platform/error.h"
#include "platform/native_text.h"

#include <iostream>

namespace corvinax {

UnattendedView::UnattendedView(std::function<void(const StateValues&)> save)
    : m_save(std::move(save))
{
}

void UnattendedView::showMessage(const std::string& text)
{
    std::cerr << cp1251ToUtf8(text) << std::endl;
}

bool UnattendedView::askYesNo(const std::string& text, bool unattendedAnswer, Question)
{
    std::cerr << cp1251ToUtf8(text) << (unattendedAnswer ? " - Yes" : " - No") << std::endl;
    return unattendedAnswer;
}

// A save that fails is said, and the run's status tells it.
void UnattendedView::saveAndExit(const StateValues& state)
{
    try {
        m_save(state);
        // Reached only when m_save returned without throwing; a failed save leaves the flag as it
        // was.
        m_saved = true;
    } catch (const ProfileWriteError& error) {
        showMessage(settingsNotWritten(error));
    } catch (const Error& error) {
        showMessage(error.what());
    }
}

}  // namespace corvinax
