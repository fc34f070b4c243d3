#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace corvinax::test {

// A real directory under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(std::string_view name) const { return m_path + "/" + std::string(name); }

private:
    std::string m_path;
};

void writeFile(const std::string& path, std::string_view bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Sets the last write (and access) time of the file, or of the link itself when ofLink.
void setLastWrite(const std::string& path, std::time_t when, bool ofLink = false);

}  // namespace corvinax::test
