/*
 * Turns the result tree into text for saving, and reads or rewrites the report behind a node.
 * Report access first splits the node's data into a folder and a listed name, then goes through
 * ReportDirectory. The amnesty check reads the report only as a trial; the grant reads it afresh
 * and does not rely on that check.
 */
#include "output/result_actions.h"

#include "findings/result_tree.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/native_text.h"
#include "platform/remote_files.h"
#include "platform/report_directory.h"
#include "profile/profile_document.h"

#include <cerrno>
#include <cstring>

namespace corvinax {

std::string resultTreeText(const ResultTree& tree)
{
    std::string text;
    tree.forEachInDisplayOrder([&text](ResultNode& node) {
        text.append(static_cast<std::size_t>(node.level()), '\t');
        text += node.text + "\r\n";
    });
    return text;
}

void saveResultTree(const ResultTree& tree, const std::string& path, RemoteFiles* remote, TextEncoding encoding)
{
    const std::string text = resultTreeText(tree);
    // The tree's text is in code page 1251, so only the UTF-8 choice needs a conversion.
    if (!replaceFileAtomically(path, encoding == TextEncoding::Utf8 ? cp1251ToUtf8(text) : text, remote))
        throw Error("Cannot create file " + path + ": " + std::strerror(errno));
}

namespace {

// The directory and the listed name of the node's report: ReportPath is the directory joined with
// the name shown for the listed one. A node made without a listing (none of the run's) names its
// report by its path alone.
std::pair<std::string, std::string> reportFileOf(const NodeData& data)
{
    if (!data.reportName.empty()) {
        // The length cut off is that of the shown name plus one separator: "/srv/reports/PC1.ini"
        // (20 bytes) with "PC1.ini" shown gives 8 and leaves "/srv/reports".
        const std::size_t shown = displayName(data.reportName).size() + 1;
        // Nothing would be left for the folder; the empty pair tells callers there is no report to
        // reach.
        if (data.reportPath.size() <= shown)
            return {};
        return {data.reportPath.substr(0, data.reportPath.size() - shown), data.reportName};
    }
    const std::size_t separator = data.reportPath.find_last_of(isUncPath(data.reportPath) ? "\\" : "/");
    if (separator == std::string::npos)
        return {};
    return {data.reportPath.substr(0, separator), nativePath(data.reportPath.substr(separator + 1))};
}

}  // namespace

bool readNodeReport(const NodeData& data, std::string& bytes, RemoteFiles* remote)
{
    bytes.clear();
    const auto [folder, name] = reportFileOf(data);
    return !folder.empty() && !name.empty() && ReportDirectory(folder, remote).read(name, bytes);
}

bool amnestyApplies(std::size_t displayIndex, const NodeData* data, RemoteFiles* remote)
{
    std::string bytes;
    // The null test must precede the dereference, and the read comes last because it fetches the
    // whole report.
    return displayIndex > 0 && data && !data->reportPath.empty() && readNodeReport(*data, bytes, remote);
}

void grantAmnesty(const NodeData& data, RemoteFiles* remote)
{
    const auto [folder, name] = reportFileOf(data);
    const ReportDirectory directory(folder, remote);
    std::string bytes;
    if (folder.empty() || !directory.read(name, bytes))
        throw ProfileWriteError(data.reportPath, errno != 0 ? errno : EIO);
    ProfileDocument report = ProfileDocument::parse(std::move(bytes));
    // These erasures touch only the parsed copy; the file stays as it was until replace below.
    for (const char* section : {"Config_changes", "Remote_Access", "Post_Accounts"})
        report.eraseSection(section);
    if (!directory.replace(name, report.serialize()))
        throw ProfileWriteError(data.reportPath, errno != 0 ? errno : EACCES);
}

}  // namespace corvinax
