#include "check/state_keeping.h"

#include "platform/error.h"

namespace corvinax {

void StateKeeping::begin(const std::string& settingsPath, RemoteFiles* remote)
{
    m_pending.clear();
    m_failure.reset();
    m_file.emplace(settingsPath, remote);
    m_file->setOwnerOnly(true);
    if (m_settings.settingsFilePin)
        m_file->pinTo(m_settings.settingsFilePin);
    m_file->beginUpdate();
    m_written = std::chrono::steady_clock::now();
}

std::string StateKeeping::advance(const std::string& directory, const std::string& name, std::string_view key)
{
    std::string stored = m_file->readString(directory, name, "");
    if (stored == key)
        return stored;
    m_file->writeString(directory, name, key);
    if (m_settings.warehouseMode)
        m_pending.push_back({directory, name, std::string(key)});
    return stored;
}

// In warehouse mode no box waits for anyone, and the state waits for the export.
void StateKeeping::flush()
{
    if (m_settings.warehouseMode || !m_file || !m_file->updating())
        return;
    try {
        m_file->commitUpdate();
    } catch (const Error& error) {
        keepFailure(error);
    }
    m_file->beginUpdate();
    m_written = std::chrono::steady_clock::now();
}

void StateKeeping::checkpoint()
{
    constexpr auto kStateWriteInterval = std::chrono::seconds(2);
    if (std::chrono::steady_clock::now() - m_written >= kStateWriteInterval)
        flush();
}

void StateKeeping::end(bool afterAnError)
{
    if (!m_file)
        return;
    if (m_settings.warehouseMode) {
        m_file->discardUpdate();
    } else {
        try {
            m_file->commitUpdate();
        } catch (const Error& error) {
            if (!afterAnError)
                keepFailure(error);
        }
    }
    m_file.reset();
}

void StateKeeping::drop()
{
    if (!m_file)
        return;
    m_file->discardUpdate();
    m_file.reset();
}

// A settings file that cannot take the state does not end the run: the person still sees what it
// found, with its end line and its log, and is told afterwards that it will be found again.
void StateKeeping::keepFailure(const Error& error)
{
    if (m_failure)
        return;
    const auto* unwritten = dynamic_cast<const ProfileWriteError*>(&error);
    m_failure = unwritten ? settingsNotWritten(*unwritten) : std::string(error.what());
}

}  // namespace corvinax
