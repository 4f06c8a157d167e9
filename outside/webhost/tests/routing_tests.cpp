/*
 * Checks which kind of route a Router picks for a URL path, over a real folder with one extension,
 * one virtual directory and one redirect configured. The table pairs each path with its kind, and
 * the folder is removed at the end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "outside/webhost/routing.h"

using namespace quellon::webhost;
namespace fs = std::filesystem;

TEST(WebhostRouter, AFileIsFoundOnlyUnderItsExactName) {
    fs::path dir = fs::temp_directory_path() / ("webhost-router-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "images" / "sub");
    std::ofstream(dir / "images" / "logo.gif") << "GIF89a";
    std::ofstream(dir / "images" / "sub" / "page.htm") << "<p>";
    // A link to a file inside the same folder is served like the file.
    fs::create_symlink(dir / "images" / "logo.gif", dir / "images" / "alias.gif");
    Config config;
    // The library does not exist, so routing has to work without loading it.
    config.extensions.push_back({"/quellon/qlscall.dll", "/nonexistent.so"});
    config.virtualDirectories.push_back({"/quellon/images", dir / "images"});
    config.redirects.push_back({"/", "/quellon/qlscall.dll?AppKey=Demo"});
    Router router(config);
    // The configured URL matches in any case, but an extension's name must end at a slash or at
    // the end of the path: "qlscall.dllx" is not found. Climbing out with ".." is Forbidden rather
    // than NotFound.
    struct Case {
        const char* path;
        Route::Kind kind;
    } cases[] = {
        {"/quellon/images/logo.gif", Route::Static},
        {"/QUELLON/Images/logo.gif", Route::Static},
        {"/quellon/images/alias.gif", Route::Static},
        {"/quellon/images/sub/page.htm", Route::Static},
        {"/quellon/images/sub//page.htm", Route::Static},
        {"/quellon/images/./logo.gif", Route::Static},
        // A slash after a file name asks for a folder of that name.
        {"/quellon/images/logo.gif/", Route::NotFound},
        {"/quellon/images/logo.gif//", Route::NotFound},
        {"/quellon/images/logo.gif/.", Route::NotFound},
        {"/quellon/images/logo.gif/x", Route::NotFound},
        {"/quellon/images/logo.gif/x/", Route::NotFound},
        {"/quellon/images/alias.gif/", Route::NotFound},
        {"/quellon/images/sub/page.htm/", Route::NotFound},
        {"/quellon/images/sub/", Route::NotFound},
        {"/quellon/images/", Route::NotFound},
        {"/quellon/images/nothing.gif", Route::NotFound},
        {"/quellon/images/..", Route::Forbidden},
        {"/quellon/qlscall.dll", Route::Extension},
        {"/quellon/qlscall.dll/logo.gif/", Route::Extension},
        {"/quellon/qlscall.dllx", Route::NotFound},
        {"/", Route::Redirect},
    };
    for (const auto& c : cases) EXPECT_EQ(router.route(c.path).kind, c.kind) << c.path;
    // What follows the extension's URL is handed on unchanged, including the final slash that
    // would make a static file NotFound.
    EXPECT_EQ(router.route("/quellon/qlscall.dll/logo.gif/").pathInfo, "/logo.gif/");
    fs::remove_all(dir);
}
