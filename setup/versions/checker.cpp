/*
 * Loads a version file and compares the files it lists with the installed ones. init fills
 * release_ and gives the entries their target directory; check and getRequiredFiles read that
 * state and resolve the placeholders anew on each call. makeVerFile leaves the loaded release
 * alone and works only on the files it is given.
 */
#include "setup/versions/checker.h"

#include <cerrno>
#include <exception>

#include "platform/os/file_version.h"
#include "platform/os/paths.h"
#include "platform/os/system_directory.h"
#include "platform/registry/registry.h"
#include "platform/text/casefold.h"
#include "setup/common/c_text.h"
#include "setup/common/file_text.h"
#include "setup/versions/found_path.h"
#include "setup/versions/version_input.h"

namespace quellon::setup {

// Built on the first call and shared by all instances. Scripts call the methods by the names given
// here, so renaming one breaks them.
const ClassInfo& Checker::staticClassInfo() {
    static const ClassInfo info =
        ClassInfo::of<Checker>("Versions.Checker.1", "{79A1A891-569B-11D4-A0C5-0060973091E8}", "Checker Class")
            .versionIndependent("Versions.Checker")
            .threading("Apartment")
            .outMethod("Init", 1, &Checker::init)
            .outMethod("GetReleaseName", 2, &Checker::getReleaseName)
            .method("GetReleaseVersion", 3, &Checker::getReleaseVersion)
            .outMethod("Check", 4, &Checker::check)
            .outMethod("MakeVerFile", 5, &Checker::makeVerFile)
            .outMethod("GetReleaseVersion1", 6, &Checker::getReleaseVersion1)
            .outMethod("GetReleaseVersion2", 7, &Checker::getReleaseVersion2)
            .outMethod("GetReleaseVersion3", 8, &Checker::getReleaseVersion3)
            .outMethod("GetReleaseVersion4", 9, &Checker::getReleaseVersion4)
            .outMethod("GetRequiredFiles", 10, &Checker::getRequiredFiles);
    return info;
}

int32_t Checker::init(const std::string& fileName, const std::string& targetDir) {
    try {
        // Loading appends to release_, so a second init keeps the earlier entries, and the loop
        // below moves those to the new directory too. A failed load returns before that loop,
        // leaving the entries it added without a directory.
        auto bytes = readWholeFile(os::localPath(fileName));
        if (!bytes) return lastErrorResult(errno);
        release_.load(*bytes);
    } catch (const MalformedVersionFile&) {
        // This type derives from std::exception, so its handler must come first or malformed files
        // would be reported as kFailed.
        return kMalformed;
    } catch (const std::exception&) {  // memory exhausted, an unknown code page
        return kFailed;
    }
    std::string dir = targetDir;
    // Stored paths bring their own separator: the directory "T\" and "<targetdir>\a.dll" give
    // "T\a.dll". Only one trailing separator is removed.
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    for (FileInfo& entry : release_.entries) entry.targetDir = dir;
    return 0;
}

void Checker::getReleaseVersion(Out<int32_t> rv1, Out<int32_t> rv2, Out<int32_t> rv3, Out<int32_t> rv4) const {
    rv1 = release_.rv[0];
    rv2 = release_.rv[1];
    rv3 = release_.rv[2];
    rv4 = release_.rv[3];
}

std::string Checker::expandedPath(const FileInfo& entry) const {
    std::string commonFiles =
        registry::Registry::system()
            .text("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir")
            .value_or("");
    // Lower-casing comes before the replacements, so "<TargetDir>" matches its lower-case
    // placeholder and the inserted directories keep their spelling.
    std::string path = text::toLower(entry.path);
    path = os::expandPlaceholder(path, "<system>", os::systemDirectory().string());
    path = os::expandPlaceholder(path, "<targetdir>", entry.targetDir);
    return os::expandPlaceholder(path, "<commonfiles>", commonFiles);
}

bool Checker::isCurrent(const FileInfo& entry) const {
    auto found = foundPath(os::localPath(expandedPath(entry)));
    // A missing file is never current, even when the required version is 0.0.0.0.
    if (!found) return false;
    os::FileVersion version = os::fileVersion(*found);
    for (size_t i = 0; i < 4; ++i) {
        const int32_t part = version.parts[i];
        if (part != entry.fv[i]) return part > entry.fv[i];
    }
    return true;
}

int32_t Checker::check(Out<std::string> fileName, Out<int32_t> fv1, Out<int32_t> fv2, Out<int32_t> fv3,
                       Out<int32_t> fv4) const {
    // The results are cleared first, so a return of 0 comes with an empty name and zeros.
    fileName = std::string();
    fv1 = 0;
    fv2 = 0;
    fv3 = 0;
    fv4 = 0;
    for (const FileInfo& entry : release_.entries) {
        if (isCurrent(entry)) continue;
        fileName = expandedPath(entry);
        // These are the required numbers, not those of the installed file.
        fv1 = entry.fv[0];
        fv2 = entry.fv[1];
        fv3 = entry.fv[2];
        fv4 = entry.fv[3];
        return kOutdated;
    }
    return 0;
}

int32_t Checker::makeVerFile(const std::string& inputFile, const std::string& outputFile, Out<std::string> missing) {
    // The bump precedes the build so that the built file carries the raised number.
    bumpBuildNumber(inputFile);  // a failed bump still lets the version file be built
    BuildResult built = buildVersionFile(inputFile, outputFile);
    missing = built.missing;
    return lastErrorResult(built.error);
}

Variant Checker::getRequiredFiles() const {
    const auto rows = static_cast<int32_t>(release_.entries.size());
    // Without entries the upper bound is -1, which makes a table of no rows. Column 0 holds the
    // path and columns 1 to 4 the version parts, hence the index c - 1 below.
    SafeArray table = SafeArray::matrix(0, rows - 1, 0, 4);
    for (int32_t r = 0; r < rows; ++r) {
        const FileInfo& entry = release_.entries[size_t(r)];
        table.at(r, 0) = Variant(expandedPath(entry));
        for (int32_t c = 1; c <= 4; ++c) table.at(r, c) = Variant(entry.fv[c - 1]);
    }
    return Variant(std::move(table));
}

}  // namespace quellon::setup
