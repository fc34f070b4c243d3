#include "platform/smb_files.h"

#include "platform/atomic_file.h"
#include "platform/native_text.h"
#include "platform/share_read_ahead.h"
#include "platform/share_reader_protocol.h"
#include "platform/share_readers.h"

#include "platform/smb_client_library.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace corvinax {

namespace {

// Escapes the three characters that would change the meaning of a URL: a name such as 50%#1
// becomes 50%25%231. Other bytes, UTF-8 included, pass unchanged.
void appendEscaped(std::string& url, char c)
{
    switch (c) {
    case '%': url += "%25"; break;
    case '?': url += "%3F"; break;
    case '#': url += "%23"; break;
    default: url += c; break;
    }
}

constexpr std::uint16_t kHidden = 0x02;
constexpr std::uint16_t kSystem = 0x04;
constexpr std::uint16_t kDirectory = 0x10;

// Cuts text to the buffer the client offers: with length 8, nine characters become seven and the
// terminator. strncpy writes no terminator when the text fills its limit, so the last byte is set
// by hand.
void copyInto(char* target, int length, const std::string& text)
{
    if (length <= 0)
        return;
    std::strncpy(target, text.c_str(), static_cast<std::size_t>(length) - 1);
    target[length - 1] = '\0';
}

// Only reached once ready() found the library.
const SmbClientLibrary& smbc()
{
    return *smbClientLibrary();
}

// What one read asks of the server at most.
constexpr std::size_t kOneRequest = 65536;

std::int64_t nanoseconds(const timespec& moment)
{
    return static_cast<std::int64_t>(moment.tv_sec) * 1'000'000'000 + moment.tv_nsec;
}

}  // namespace

SmbFiles::SmbFiles(std::function<SmbCredentials()> credentials, int timeoutMs, int port)
    : m_credentials(std::move(credentials)), m_timeoutMs(timeoutMs), m_port(port)
{
}

// The client is set up at the first UNC path, so that a network of local folders never loads it.
bool SmbFiles::ready()
{
    // Setup is tried once: after a failure m_failed answers each later call, and the object stays
    // without a client.
    if (m_context || m_failed)
        return m_context != nullptr;
    if (!smbClientLibrary()) {
        m_failed = true;
        return false;
    }
    m_context = smbc().new_context();
    if (!m_context) {
        m_failed = true;
        return false;
    }
    smbc().setDebug(m_context, 0);
    smbc().setTimeout(m_context, m_timeoutMs);
    if (m_port != 0)
        smbc().setPort(m_context, static_cast<std::uint16_t>(m_port));
    // The callback is static, so the object travels as the context's user data. The callback must
    // be set before init_context, which refuses a context that has none.
    smbc().setOptionUserData(m_context, this);
    smbc().setFunctionAuthDataWithContext(m_context, &SmbFiles::authenticate);
    smbc().setOptionUseKerberos(m_context, 1);
    smbc().setOptionFallbackAfterKerberos(m_context, 1);
    if (!smbc().init_context(m_context)) {
        smbc().free_context(m_context, 1);
        m_context = nullptr;
        m_failed = true;
    }
    return m_context != nullptr;
}

SmbFiles::~SmbFiles()
{
    m_readers.reset();
    if (m_context)
        smbc().free_context(m_context, 1);
}

// The settings' login and password when set; otherwise no user, which lets the client try the
// Kerberos ticket and then a guest connection.
void SmbFiles::authenticate(SMBCCTX* context, const char*, const char*, char* workgroup, int workgroupLength,
                            char* user, int userLength, char* password, int passwordLength)
{
    auto* self = static_cast<SmbFiles*>(smbc().getOptionUserData(context));
    const SmbCredentials credentials = self && self->m_credentials ? self->m_credentials() : SmbCredentials{};
    std::string login = cp1251ToUtf8(credentials.login);
    if (const std::size_t separator = login.find('\\'); separator != std::string::npos) {
        copyInto(workgroup, workgroupLength, login.substr(0, separator));
        login.erase(0, separator + 1);
    }
    copyInto(user, userLength, login);
    copyInto(password, passwordLength, cp1251ToUtf8(credentials.password));
}

std::string SmbFiles::urlOf(const std::string& uncPath)
{
    std::string url = "smb://";
    for (char c : cp1251ToUtf8(std::string_view(uncPath).substr(2))) {
        if (c == '\\')
            url += '/';
        else
            appendEscaped(url, c);
    }
    while (url.size() > 6 && url.back() == '/')
        url.pop_back();
    return url;
}

std::string SmbFiles::childUrl(const std::string& directory, std::string_view native)
{
    std::string url = urlOf(directory) + '/';
    for (char c : native) {
        if (c == '/')
            url += "%2F";  // a name, never a way into another folder
        else
            appendEscaped(url, c);
    }
    return url;
}

bool SmbFiles::read(const std::string& path, std::string& bytes)
{
    return readUrl(urlOf(path), bytes);
}

bool SmbFiles::readChild(const std::string& directory, std::string_view native, std::string& bytes)
{
    return readUrl(childUrl(directory, native), bytes);
}

bool SmbFiles::replace(const std::string& path, std::string_view bytes)
{
    return replaceUrl(urlOf(path), bytes);
}

bool SmbFiles::replaceChild(const std::string& directory, std::string_view native, std::string_view bytes)
{
    return replaceUrl(childUrl(directory, native), bytes);
}

bool SmbFiles::remove(const std::string& path)
{
    return removeUrl(urlOf(path));
}

bool SmbFiles::removeChild(const std::string& directory, std::string_view native)
{
    return removeUrl(childUrl(directory, native));
}

// On failure bytes is empty and m_lastError holds the errno, with EIO when there is no client or
// errno was left at 0. No other method sets m_lastError, so it tells of the latest read and not of
// a failed write or removal.
bool SmbFiles::readUrl(const std::string& url, std::string& bytes, std::int64_t listedSize)
{
    bytes.clear();
    m_lastError = 0;
    if (!ready()) {
        m_lastError = EIO;
        return false;
    }
    SMBCFILE* file = smbc().getFunctionOpen(m_context)(m_context, url.c_str(), O_RDONLY, 0);
    if (!file) {
        m_lastError = errno != 0 ? errno : EIO;
        return false;
    }
    // A report as large as its listing said and ending with its line is taken after one request,
    // without asking once more only to hear that it ends; anything else (a report that changed
    // since, a large file) is read on until the server says the file ends.
    const bool sized = listedSize > 0 && static_cast<std::uint64_t>(listedSize) <= kOneRequest;
    // A listed size of 1200 asks for 1200 bytes; the default -1, a size of 0 or one above 65536
    // asks for a full request.
    std::size_t asked = sized ? static_cast<std::size_t>(listedSize) : kOneRequest;
    for (bool first = true;; first = false) {
        const std::size_t had = bytes.size();
        bytes.resize(had + asked);
        const ssize_t got = smbc().getFunctionRead(m_context)(m_context, file, bytes.data() + had, asked);
        if (got < 0)
            m_lastError = errno != 0 ? errno : EIO;
        bytes.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got <= 0)
            break;
        if (bytes.size() > kMaxReadBytes) {
            m_lastError = EFBIG;
            break;
        }
        // The shortcut holds for the first request alone: 1200 bytes asked, 1200 received and a
        // newline at the end finish the read, while a short answer leads to another request.
        if (sized && first && static_cast<std::size_t>(got) == asked && bytes.back() == '\n')
            break;
        asked = kOneRequest;
    }
    smbc().getFunctionClose(m_context)(m_context, file);
    if (m_lastError != 0)
        bytes.clear();
    return m_lastError == 0;
}

bool SmbFiles::writeAll(SMBCFILE* file, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = smbc().getFunctionWrite(m_context)(m_context, file, bytes.data(), bytes.size());
        // A write may take only part of the bytes, so the rest is offered again; zero counts as
        // failure, or the loop might not end.
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool SmbFiles::writeFile(const std::string& url, std::string_view bytes)
{
    SMBCFILE* file = smbc().getFunctionCreat(m_context)(m_context, url.c_str(), 0644);
    if (!file)
        return false;
    const bool ok = writeAll(file, bytes);
    // The close stands before ok so that it runs even when writing failed. Its own failure counts
    // too, since a write error can show up only there.
    return smbc().getFunctionClose(m_context)(m_context, file) == 0 && ok;
}

bool SmbFiles::rename(const std::string& from, const std::string& to)
{
    return ready() &&
           smbc().getFunctionRename(m_context)(m_context, urlOf(from).c_str(), m_context, urlOf(to).c_str()) == 0;
}

// The client here cannot seek within a file it writes: the log is read and replaced as a whole,
// which also leaves it whole when the link drops in the middle.
bool SmbFiles::append(const std::string& path, std::string_view bytes, std::string_view header)
{
    if (!ready())
        return false;
    const std::string url = urlOf(path);
    std::string contents;
    struct stat info {};
    // Only a file reported as missing starts with the header. Any other stat error, or a failed
    // read, gives up, since going on would replace the log with the new lines alone.
    if (smbc().getFunctionStat(m_context)(m_context, url.c_str(), &info) == 0) {
        if (!readUrl(url, contents))
            return false;
    } else if (errno == ENOENT) {
        contents = header;
    } else {
        return false;
    }
    contents += bytes;
    return replaceUrl(url, contents);
}

// A new file beside the old one, then a rename over it: a reader sees the old file or the new one.
bool SmbFiles::replaceUrl(const std::string& url, std::string_view bytes)
{
    if (!ready())
        return false;
    const std::size_t slash = url.rfind('/');
    std::mt19937 random(std::random_device{}());
    const std::string temporary = url.substr(0, slash + 1) + "." + url.substr(slash + 1) + "." +
                                  std::to_string(random() % 1000000);
    struct stat existing {};
    if (smbc().getFunctionStat(m_context)(m_context, url.c_str(), &existing) == 0 && (existing.st_mode & 0222) == 0)
        return false;  // a read-only file stays as it is
    if (!writeFile(temporary, bytes)) {
        smbc().getFunctionUnlink(m_context)(m_context, temporary.c_str());
        return false;
    }
    if (smbc().getFunctionRename(m_context)(m_context, temporary.c_str(), m_context, url.c_str()) != 0) {
        smbc().getFunctionUnlink(m_context)(m_context, temporary.c_str());
        return false;
    }
    return true;
}

RemoteStat SmbFiles::stat(const std::string& path)
{
    struct stat info {};
    if (!ready() || smbc().getFunctionStat(m_context)(m_context, urlOf(path).c_str(), &info) != 0)
        return {};
    return RemoteStat{true, S_ISDIR(info.st_mode), static_cast<std::int64_t>(info.st_size), nanoseconds(info.st_mtim)};
}

std::optional<std::vector<RemoteEntry>> SmbFiles::list(const std::string& directory)
{
    // An outer value is final even when it holds no list: the failure is passed on and the
    // directory is not listed a second time.
    if (std::optional<std::optional<std::vector<RemoteEntry>>> ahead = takeListedAhead(directory))
        return std::move(*ahead);
    if (!ready())
        return std::nullopt;
    SMBCFILE* handle = smbc().getFunctionOpendir(m_context)(m_context, urlOf(directory).c_str());
    if (!handle)
        return std::nullopt;
    std::vector<RemoteEntry> entries;
    struct stat info {};
    while (const libsmb_file_info* entry = smbc().getFunctionReaddirPlus2(m_context)(m_context, handle, &info)) {
        if (!entry->name)
            continue;
        // Each entry keeps its name twice: converted for display, and as raw bytes, which childUrl
        // needs to reach the file. The time is in whole seconds here, where stat gives
        // nanoseconds.
        entries.push_back(RemoteEntry{displayName(entry->name), entry->name, (entry->attrs & kDirectory) != 0,
                                      (entry->attrs & kHidden) != 0, (entry->attrs & kSystem) != 0,
                                      entry->mtime_ts.tv_sec, static_cast<std::int64_t>(entry->size)});
    }
    smbc().getFunctionClosedir(m_context)(m_context, handle);
    return entries;
}

bool SmbFiles::removeUrl(const std::string& url)
{
    return ready() && smbc().getFunctionUnlink(m_context)(m_context, url.c_str()) == 0;
}

bool SmbFiles::connect(const std::string&, const std::string& uncPath)
{
    if (!ready())
        return false;
    // The share itself: \\SERVER\share of \\SERVER\share\folder.
    const std::size_t server = uncPath.find('\\', 2);
    // In \\SRV\docs\sub the two searches find positions 5 and 10, so \\SRV\docs is opened; when no
    // further backslash follows, npos takes the whole path.
    const std::size_t share = server == std::string::npos ? server : uncPath.find('\\', server + 1);
    SMBCFILE* handle = smbc().getFunctionOpendir(m_context)(m_context, urlOf(uncPath.substr(0, share)).c_str());
    if (!handle)
        return false;
    smbc().getFunctionClosedir(m_context)(m_context, handle);
    return true;
}

void SmbFiles::cancel(const std::string&)
{
    if (m_context)
        smbc().getFunctionPurgeCachedServers(m_context)(m_context);
}

std::string SmbFiles::defaultReaderProgram()
{
    char self[4096];
    // readlink adds no terminator, so the string is built from the returned length. From
    // /usr/bin/app the folders tried are /usr/bin/ and /usr/bin/../libexec/corvinax/, and the
    // first executable file found is taken.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    const std::string program(self, static_cast<std::size_t>(length));
    const std::string folder = program.substr(0, program.rfind('/') + 1);
    for (const char* place : {"corvinax-share-reader", "../libexec/corvinax/corvinax-share-reader"}) {
        if (::access((folder + place).c_str(), X_OK) == 0)
            return folder + place;
    }
    return {};
}

std::unique_ptr<ReadAhead> SmbFiles::readAhead(const std::string& directory, const std::vector<std::string>& natives,
                                               const std::vector<std::int64_t>& listedSizes)
{
    if (m_readerProgram.empty())
        return nullptr;
    if (!m_readers) {
        // Login and connection counts are fixed when the readers are created; later changes reach
        // them only after closeConnections has dropped them and a new readAhead starts others.
        const SmbCredentials account = m_credentials ? m_credentials() : SmbCredentials{};
        m_readers = std::make_unique<ShareReaders>(
            ShareReaders::Options{m_readerProgram, account, m_timeoutMs, m_port, m_readConnections, m_firstConnections, 2});
    }
    std::vector<std::string> urls;
    urls.reserve(natives.size());
    for (const std::string& native : natives)
        urls.push_back(childUrl(directory, native));
    ShareReadAhead::Limits limits;
    // Opening, reading and closing a file each wait for the server at most the timeout.
    limits.answerWaitMs = 4 * m_timeoutMs + 5000;
    // The callback reads one file over this object's own context and leaves the reason of a
    // failure in errno. It holds a bare this, so it must not run after the object is gone; the
    // directory and names are copies.
    return std::make_unique<ShareReadAhead>(
        *m_readers, std::move(urls), listedSizes,
        [this, directory, natives](std::size_t index, std::string& bytes) {
            const bool read = readChild(directory, natives[index], bytes);
            errno = read ? 0 : m_lastError;
            return read;
        },
        limits);
}

void SmbFiles::listAhead(const std::string& directory)
{
    if (!m_readers)
        return;
    // One listing is pending at most, so an earlier ticket is given back before a new one is asked
    // for. If no ticket comes, nothing is recorded and list does the work itself.
    if (m_listedAhead)
        m_readers->forgetListing(m_listedAhead->ticket);
    m_listedAhead.reset();
    if (const std::optional<std::uint32_t> ticket = m_readers->listAhead(directory))
        m_listedAhead = ListedAhead{directory, *ticket};
}

// The listing a share reader took ahead, or its failure (the server's answer, given once: a server
// that stopped answering costs its timeout once); nullopt when there is none for that directory or
// its reader ended without an answer, and the directory is listed here.
std::optional<std::optional<std::vector<RemoteEntry>>> SmbFiles::takeListedAhead(const std::string& directory)
{
    if (!m_listedAhead || !m_readers)
        return std::nullopt;
    const ListedAhead asked = *m_listedAhead;
    m_listedAhead.reset();
    if (asked.directory != directory) {
        m_readers->forgetListing(asked.ticket);
        return std::nullopt;
    }
    const std::optional<ShareReaders::Answer> answer = m_readers->awaitListing(asked.ticket, 4 * m_timeoutMs + 5000);
    if (!answer)
        return std::nullopt;
    // The typed empty optional becomes an outer value without a list, meaning failed; std::nullopt
    // would mean not answered and make list ask the server again.
    if (answer->error != 0)
        return std::optional<std::vector<RemoteEntry>>();
    std::optional<std::vector<RemoteEntry>> entries = share_reader::decodeListing(answer->bytes);
    if (!entries)
        return std::nullopt;
    return entries;
}

void SmbFiles::closeConnections()
{
    // The ticket belongs to the readers and goes with them. The context survives, so a later call
    // connects again without setting up the client.
    m_listedAhead.reset();
    m_readers.reset();
    if (m_context)
        smbc().getFunctionPurgeCachedServers(m_context)(m_context);
}

}  // namespace corvinax
