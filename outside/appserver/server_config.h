#pragma once
// The application server's own configuration file:
//
//   [Applications]
//   Demo=demo/app/demo.ini        ; application key = initialization file
//   [Server]
//   ExpiryCheckSeconds=30         ; how often idle sessions are looked for
//   LoadDelayMs=0                 ; waits before loading the applications, as a
//                                 ; server whose applications load slowly would
//
// Relative paths are taken from the configuration file's folder; ";" and "#"
// start comment lines.
//
// Each application's sessions follow init values of its initialization file:
//
//   SessionClassName=QAp.QApSession   ; the class of its sessions
//   MaxSessionCount=100               ; sessions at most
//   SessionTimeout=20                 ; minutes without a request before a session is quit
//   NewSessionGraceSeconds=5          ; see below
//
// A request that needs a new session while MaxSessionCount sessions exist
// first quits the sessions idle for SessionTimeout. When none is, the oldest
// session that has served only its first request and is older than
// NewSessionGraceSeconds is quit and makes room, so clients that never come
// back (no cookies, scripts, floods) cannot use up the sessions; a session
// that was asked for a second time is never taken that way. Only when neither
// kind exists is the request refused (status 0).
#include <filesystem>
#include <string>
#include <vector>

struct ServerConfig {
    struct Application {
        std::string key;
        std::filesystem::path initFile;
    };
    std::vector<Application> applications;
    int expiryCheckSeconds = 30;
    int loadDelayMs = 0;
};

// Fails with std::runtime_error naming the file and line.
ServerConfig readServerConfig(const std::filesystem::path& file);
