// The built plug-in library, optionally copied into a private folder so that
// a test owns the settings file beside it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

struct PrivatePluginCopy {
    std::string dir;
    std::string library;
    PrivatePluginCopy() {
        char t[] = "/tmp/tessarine-plugin-XXXXXX";
        dir = mkdtemp(t);
        library = dir + "/Tessarine x64.so";
        std::ifstream in(TESSARINE_PLUGIN_PATH, std::ios::binary);
        std::ofstream out(library, std::ios::binary);
        out << in.rdbuf();
    }
    ~PrivatePluginCopy() { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string settings() const { return dir + "/Tessarine x64.ini"; }
};
