#pragma once
// The application server's own configuration file:
//
//   [Applications]
//   Demo=demo/app/demo.ini        ; application key = initialization file
//   [Application:Demo]            ; optional: how the application is run
//   DisplayName=Demo shop         ; the name operators see (default: the key)
//   StartupType=Manual            ; Automatic (default), Manual or Disabled
//   [Server]
//   ExpiryCheckSeconds=30         ; how often idle sessions are looked for
//   LoadDelayMs=0                 ; waits before loading the applications, as a
//                                 ; server whose applications load slowly would
//
// Relative paths are taken from the configuration file's folder; ";" and "#"
// start comment lines. Automatic applications start with the server, Manual
// ones when an operator starts them, Disabled ones not at all. The
// administration object rewrites the file (without its comments) when an
// application is registered, changed or unregistered.
//
// Each application's sessions follow init values of its initialization file:
//
//   SessionClassName=QAp.QApSession   ; the class of its sessions
//   MaxSessionCount=100               ; sessions at most
//   SessionsPerUser=4                 ; in a full table, logged-in sessions of one user name; a further login ends the idlest
//   SessionTimeout=20                 ; minutes without a request before a session is quit
//
// A request that needs a new session while MaxSessionCount sessions exist
// first quits the sessions idle for SessionTimeout. When none is, one session
// makes room (ServerApplication::takeRoom tells which): a flood's page; a page
// nobody came back to, of a client (an IPv4 address, an IPv6 /64) holding two
// or more sessions without a login (places); for a newcomer, one of the client
// holding the most places, then one of a user name beyond SessionsPerUser; a
// page nobody came back to of anyone; a visitor's page of the client holding
// the most places, when it holds more than the asking one; then, for a
// newcomer, the idlest without a login, and last a logged-in one idle for two
// minutes. A session that an operator locked never makes room. When none may,
// a client that made sessions lately or holds places is asked to come again in
// a second (status -7), any other is refused (status 0).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

enum class StartupType { Automatic = 1, Manual = 2, Disabled = 3 };

struct ServerConfig {
    struct Application {
        std::string key;
        std::filesystem::path initFile;
        std::string displayName;  // the key when the file names none
        StartupType startupType = StartupType::Automatic;
    };
    std::vector<Application> applications;
    int expiryCheckSeconds = 30;
    int loadDelayMs = 0;
};

// Fails with std::runtime_error naming the file and line.
ServerConfig readServerConfig(const std::filesystem::path& file);
// Writes the whole configuration to a new file beside it and renames that over
// the old one, so a reader sees the old or the new file, never a part.
// Fails with std::runtime_error; the old file is then left as it was.
void writeServerConfig(const std::filesystem::path& file, const ServerConfig& config);

// Whether a text can stand in the file as an application key or display name
// and read back the same: not empty, no line breaks or control characters, no
// blanks around it; a key also without "=", "[" and "]", and not starting a comment.
bool isValidApplicationKey(std::string_view key);
bool isValidDisplayName(std::string_view name);
std::optional<StartupType> startupTypeOf(int value);
