/*
 * Asks the blob storage for files through its late-bound call interface and compares the address
 * it answers with what then lies on disk. The fixture makes and initialises a storage whose folder
 * is under the test's own application folder, so names, content and refusals can be checked there.
 * Address and folder also follow the init values, which one test varies case by case. The clean-up
 * test moves a fake clock and makes a further blob at each step, since the effect of ageing is
 * looked for after such a call.
 */
#include "outside/services/blob_storage.h"

#include <regex>
#include <set>

#include "outside/services/tests/test_support.h"

using namespace services_test;
using quellon::Bytes;
using quellon::make;
using quellon::Ref;
using quellon::services::BlobStorage;

namespace {

// The bytes after the eight-byte PNG signature are no valid image, so a .png answer rests on the
// signature alone.
const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3};

class BlobStorageTest : public ServiceTest {
protected:
    Ref<BlobStorage> blobs(std::vector<std::string> values = {}) {
        // The defaults go in front of a test's own values; the relative BlobStoragePath is taken
        // under WebPath, which gives the path folder() returns.
        values.insert(values.begin(), {"QLAppPath=C:\\App", "WebPath=C:\\App\\Web", "BlobStoragePath=BlobStorage"});
        auto b = make<BlobStorage>();
        setUp(*b, values, "Blob|");
        return b;
    }
    fs::path folder() const { return app / "Web" / "BlobStorage"; }
    std::set<std::string> files() const {
        std::set<std::string> names;
        // directory_iterator throws when the folder is absent, so this needs a storage whose
        // folder exists already, even if no blob was written.
        for (const auto& e : fs::directory_iterator(folder())) names.insert(e.path().filename().string());
        return names;
    }
};

TEST_F(BlobStorageTest, WritesTheBytesUnderDistinctUnguessableNames) {
    auto b = blobs();
    const std::regex address("/blob/([0-9a-f]{32})\\.png");
    std::set<std::string> names;
    for (int i = 0; i < 64; ++i) {
        Bytes data = png;
        data.push_back(static_cast<uint8_t>(i));
        // The bytes go in behind a reference here and by value in the other tests; both forms have
        // to work.
        Variant field(data);
        std::string url = b->call("makeBlobFile", {Variant::byRef(field)}).toText();
        std::smatch m;
        ASSERT_TRUE(std::regex_match(url, m, address)) << url;
        names.insert(m[1]);
        std::string content = readFile(folder() / (m[1].str() + ".png"));
        EXPECT_EQ(Bytes(content.begin(), content.end()), data);
    }
    // A name given twice would leave fewer than 64 entries in the set.
    EXPECT_EQ(names.size(), 64u);
    // Not a counter or a time stamp: the leading digits vary.
    std::set<char> firstDigits;
    for (const std::string& n : names) firstDigits.insert(n[0]);
    // There are 16 possible leading digits. 64 random names showing eight or fewer of them is
    // practically impossible, while names that count up would share their first digit.
    EXPECT_GT(firstDigits.size(), 8u);
}

TEST_F(BlobStorageTest, OnlyANonEmptyByteArrayMakesAFile) {
    auto b = blobs();
    // The last value is an array too, but of 16-bit integers: the element type counts, not just
    // being an array. A refusal is an empty text, not an error.
    for (const Variant& v : {Variant(), Variant::null(), Variant("text"), Variant(int32_t(5)), Variant(Bytes{}),
                             Variant(quellon::SafeArray::of({Variant(int16_t(1)), Variant(int16_t(2))}))}) {
        EXPECT_EQ(b->call("makeBlobFile", {v}), Variant("")) << quellon::varTypeName(v.type());
    }
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(make<BlobStorage>()->call("makeBlobFile", {Variant(png)}), Variant(""));  // before Init
}

TEST_F(BlobStorageTest, ExtensionFollowsTheContent) {
    using namespace std::string_literals;
    auto ext = [](std::string s) { return BlobStorage::extensionOf(Bytes(s.begin(), s.end())); };
    EXPECT_EQ(BlobStorage::extensionOf(png), ".png");
    EXPECT_EQ(ext("\xFF\xD8\xFF\xE0rest"), ".jpg");
    EXPECT_EQ(ext("GIF89a..."), ".gif");
    // The s suffix keeps the zero bytes of the size field; as a plain literal the text would end
    // after RIFF and \x10, five bytes long.
    EXPECT_EQ(ext("RIFF\x10\0\0\0WEBPVP8 "s), ".webp");
    EXPECT_EQ(ext("%PDF-1.4"), ".pdf");
    EXPECT_EQ(ext("plain bytes"), ".bin");
}

TEST_F(BlobStorageTest, FolderAndAddressFollowTheSettings) {
    // Without WebPath a relative folder is taken under QLAppPath; an absolute one stands as given,
    // and an address set without its final slash gets one; with neither folder nor address set,
    // BlobStorage and /blob/ apply.
    struct Case {
        std::vector<std::string> values;
        fs::path folder;  // under drive c:
        std::string prefix;
    } cases[] = {
        {{"QLAppPath=C:\\App", "BlobStoragePath=Blobs"}, "App/Blobs", "/blob/"},
        {{"QLAppPath=C:\\App", "WebPath=C:\\Web", "BlobStoragePath=C:\\Store\\B", "BlobStorageURL=/files/b"},
         "Store/B", "/files/b/"},
        {{"WebPath=C:\\Web"}, "Web/BlobStorage", "/blob/"},
    };
    for (const Case& c : cases) {
        auto b = make<BlobStorage>();
        setUp(*b, c.values, "Blob|");
        std::string url = b->call("makeBlobFile", {Variant(png)}).toText();
        ASSERT_TRUE(url.starts_with(c.prefix)) << url;
        EXPECT_TRUE(fs::exists(root / "drives" / "c" / c.folder / url.substr(c.prefix.size()))) << url;
    }
}

TEST_F(BlobStorageTest, ClearsOnlyItsOwnOldFiles) {
    FakeClock clock;
    auto b = blobs({"BlobStorageClearInterval=1", "BlobStorageOlderThan=2"});
    // substr(6) cuts off "/blob/" and leaves the bare file name that files() lists.
    std::string first = b->call("makeBlobFile", {Variant(png)}).toText().substr(6);
    writeFile(folder() / "notes.txt", "someone else's");
    writeFile(folder() / "0123456789abcdef0123456789ABCDEF.png", "not ours: upper case");

    clock.advance(std::chrono::seconds(90));  // the interval passed, the file is not old enough
    b->call("makeBlobFile", {Variant(png)});
    EXPECT_TRUE(files().contains(first));

    clock.advance(std::chrono::seconds(45));  // 135 s: first is old enough, but no interval since the last clean-up
    b->call("makeBlobFile", {Variant(png)});
    EXPECT_TRUE(files().contains(first));

    clock.advance(std::chrono::seconds(60));  // every earlier file is old now
    // The last clean-up was due at 90 s and it is now 195 s, so another is due. It must spare the
    // blob this very call returns.
    std::string fourth = b->call("makeBlobFile", {Variant(png)}).toText().substr(6);
    // The two foreign files stay however old they are: one has another form of name, the other has
    // 32 hex digits but in upper case, which the storage does not use.
    EXPECT_EQ(files(), (std::set<std::string>{"notes.txt", "0123456789abcdef0123456789ABCDEF.png", fourth}));
}

}  // namespace
