/*
 * Gives each test a scratch directory of its own, and helpers to fill and inspect it. The
 * directory lives as long as its TempDir, so paths from file() are of use only until then.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace corvinax::test {

TempDir::TempDir()
{
    // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "corvinax-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary directory");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A test may have taken the owner's rights to the directory, and remove_all needs them. The
    // error_code forms keep file system errors from being thrown out of a destructor.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

void writeFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, just like an empty one.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

// A test that set a wrong time would pass for the wrong reason: a failure stops it.
void setLastWrite(const std::string& path, std::time_t when, bool ofLink)
{
    const timespec times[2] = {{when, 0}, {when, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, ofLink ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        throw std::runtime_error("cannot set the time of " + path);
}

}  // namespace corvinax::test
