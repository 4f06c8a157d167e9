#pragma once
// The application's blob storage: makeBlobFile(bytes) writes a byte array to
// a new file in a folder that the web host serves and answers its address.
//
// Settings (init values):
//   BlobStoragePath           the folder (default "BlobStorage"); a relative
//                             path lies under WebPath, else under QLAppPath
//   BlobStorageURL            the address under which the web host serves
//                             that folder (default "/blob/")
//   BlobStorageClearInterval  minutes between clean-ups (default 1)
//   BlobStorageOlderThan      a clean-up removes blob files whose last change
//                             is at least this many minutes old (default 1)
// A value of 0 or less in either of the last two turns clean-up off.
//
// A file is named by 128 random bits from getrandom as 32 lower-case hex
// digits, with an extension from its first bytes (.png .jpg .gif .bmp .webp
// .tif .pdf, else .bin), and created with O_EXCL, so no name is reused or
// guessed. Clean-up runs at Init and then on the first makeBlobFile after each
// interval (times from the process clock); it removes only files named that
// way. An argument that is not a non-empty byte array, or a file that cannot
// be written, gives "".
#include <atomic>
#include <mutex>
#include <string>

#include "outside/services/service_object.h"

namespace quellon::services {

class BlobStorage final : public ServiceObject {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    std::string makeBlobFile(const Variant& bytes);

    // Removes the blob files that are old enough now; answers how many.
    size_t clearOldFiles();
    static bool isBlobFileName(std::string_view name);
    static std::string_view extensionOf(const Bytes& bytes);

protected:
    bool configure(const ServiceSettings& s) override;
    void releaseResources() override {}

private:
    struct Config {
        std::optional<fs::path> folder;
        std::string urlPrefix = "/blob/";
        int64_t intervalMs = 0;
        int64_t olderThanMs = 0;
    };
    Config config();
    void clearWhenDue(const Config& c, int64_t now);
    size_t clear(const Config& c, int64_t now);

    std::mutex mutex_;
    Config config_;
    std::mutex clearMutex_;
    std::atomic<int64_t> lastClear_{-1};
};

}  // namespace quellon::services
