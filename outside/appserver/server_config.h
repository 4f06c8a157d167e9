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
