#pragma once
// Versions.Checker: loads a version file and tells whether the files it
// requires are installed in at least their required versions.
#include <cstdint>
#include <string>

#include "platform/automation/classinfo.h"
#include "setup/versions/release_info.h"

namespace quellon::setup {

class Checker final : public Object {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    // Result codes (signed, as callers receive them).
    static constexpr int32_t kMalformed = static_cast<int32_t>(0x8007000Du);
    static constexpr int32_t kFailed = static_cast<int32_t>(0x80004005u);
    static constexpr int32_t kOutdated = 2;

    int32_t init(const std::string& fileName, const std::string& targetDir);
    std::string getReleaseName() const { return release_.name; }
    void getReleaseVersion(Out<int32_t> rv1, Out<int32_t> rv2, Out<int32_t> rv3, Out<int32_t> rv4) const;
    int32_t check(Out<std::string> fileName, Out<int32_t> fv1, Out<int32_t> fv2, Out<int32_t> fv3,
                  Out<int32_t> fv4) const;
    // 0 when the version file was written, else the error's result code; the
    // sources left out because they do not exist are listed in `missing`.
    int32_t makeVerFile(const std::string& inputFile, const std::string& outputFile, Out<std::string> missing);
    int32_t getReleaseVersion1() const { return release_.rv[0]; }
    int32_t getReleaseVersion2() const { return release_.rv[1]; }
    int32_t getReleaseVersion3() const { return release_.rv[2]; }
    int32_t getReleaseVersion4() const { return release_.rv[3]; }
    Variant getRequiredFiles() const;

    // An entry's path with its placeholders replaced, lower case but for them.
    std::string expandedPath(const FileInfo& entry) const;
    bool isCurrent(const FileInfo& entry) const;

private:
    ReleaseInfo release_;
};

}  // namespace quellon::setup
