#include "fixture_files.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/wide.h"
#include "host_run.h"

Files operator+(Files left, const Files& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

Files Exe(const std::string& version) { return {{std::string(kGame) + "Fallout4.exe", "exe:" + version}}; }
Files ScriptExtender(const std::string& underscored) {
    return {{std::string(kGame) + "f4se_loader.exe", ""}, {std::string(kGame) + "f4se_" + underscored + ".dll", ""}};
}
Files Plugin() { return {{std::string(kPluginsFolder) + "Corvane.dll", kPlugin}}; }
Files Settings(const std::string& text) { return {{std::string(kPluginsFolder) + "Corvane.ini", text}}; }
Files Game(const std::string& version, const std::string& underscored) {
    return Exe(version) + ScriptExtender(underscored) + Plugin();
}
Files Game11026() { return Game("1.10.26.0", "1_10_26"); }

std::string AlteredPlugin(const std::string& how) {
    if (how.rfind("file:", 0) == 0) return ReadFile(BinaryFolder() + how.substr(5));
    std::string dll = ReadFile(BinaryFolder() + "Corvane.dll");
    const auto put16 = [&](std::size_t at, unsigned value) {
        dll[at] = static_cast<char>(value & 0xFF);
        dll[at + 1] = static_cast<char>(value >> 8);
    };
    const std::size_t pe = static_cast<unsigned char>(dll[0x3C]) | static_cast<unsigned char>(dll[0x3D]) << 8;
    if (how.rfind("cut:", 0) == 0) return dll.substr(0, std::stoul(how.substr(4)));
    if (how == "32-bit") {
        put16(pe + 4, 0x14C);    // the machine: i386
        put16(pe + 24, 0x10B);   // the optional header's magic: PE32
        return dll;
    }
    unsigned a = 0, b = 0, c = 0;
    EXPECT_EQ(std::sscanf(how.c_str(), "version:%u.%u.%u", &a, &b, &c), 3) << how;
    const std::size_t fixed = dll.find(std::string("\xBD\x04\xEF\xFE", 4));
    EXPECT_NE(fixed, std::string::npos);
    put16(fixed + 8, b);   // dwFileVersionMS: a.b
    put16(fixed + 10, a);
    put16(fixed + 12, 0);  // dwFileVersionLS: c.0
    put16(fixed + 14, c);
    return dll;
}

// Any path: a name in any letters (UTF-8 here), of any length.
void MakeFixture(const std::string& root, const Files& files) {
    using corvane::common::WidePath;
    CreateDirectoryA((root + "\\Fallout 4").c_str(), nullptr);
    for (const FixtureFile& file : files) {
        std::string path = root;
        std::string relative = file.path;
        for (std::size_t slash; (slash = relative.find('/')) != std::string::npos; relative.erase(0, slash + 1)) {
            path += "\\" + relative.substr(0, slash);
            CreateDirectoryW(WidePath(path).c_str(), nullptr);
        }
        path += "\\" + relative;
        if (file.content == kFolder) {
            ASSERT_TRUE(CreateDirectoryW(WidePath(path).c_str(), nullptr)) << path;
        } else if (file.content == kPlugin) {
            ASSERT_TRUE(CopyFileW(WidePath(BinaryFolder() + "Corvane.dll").c_str(), WidePath(path).c_str(), FALSE)) << path;
        } else if (file.content.rfind("dll:", 0) == 0) {
            WriteWholeFile(path, AlteredPlugin(file.content.substr(4)));
        } else if (file.content.rfind("hardlink:", 0) == 0) {
            std::string target = root + "\\" + file.content.substr(9);
            for (char& c : target) c = c == '/' ? '\\' : c;
            ASSERT_TRUE(CreateHardLinkA(path.c_str(), target.c_str(), nullptr)) << path << " to " << target;
        } else if (file.content.rfind("exe:", 0) == 0) {
            const std::string stub = BinaryFolder() + "fixtures\\Fallout4-" + file.content.substr(4) + ".exe";
            ASSERT_TRUE(CopyFileW(WidePath(stub).c_str(), WidePath(path).c_str(), FALSE)) << stub;
        } else {
            WriteWholeFile(path, file.content);
        }
    }
}

std::vector<std::string> FindingCodes(const HostRun& run) {
    std::vector<std::string> codes;
    for (const std::string& finding : run.Values("finding")) {
        const std::size_t code = finding.find(' ') + 1;
        codes.push_back(finding.substr(code, finding.find(':') - code));
    }
    return codes;
}

std::string Replaced(std::string text, const std::string& root) {
    for (const auto& [token, folder] : {std::pair<std::string, std::string>{"%GAME%", root + "\\Fallout 4"},
                                        {"%MOD%", root + "\\mods\\Corvane 1.3.0"},
                                        {"%MO2%", root + "\\MO2"},
                                        {"%ROOT%", root}}) {
        for (std::size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, token.size(), folder);
    }
    return text;
}

void ExpectVerdict(const HostRun& run, int sites, const std::string& code) {
    ASSERT_FALSE(run.items.empty());
    EXPECT_EQ(run.items.front().first, "verdict") << run.output;
    const std::string verdict = run.Value("verdict");
    if (sites > 0) {
        const std::string patch = "Corvane will patch " + std::to_string(sites) + (sites == 1 ? " site (" : " sites (");
        EXPECT_EQ(verdict.rfind(patch, 0), 0u)
            << run.output;
        EXPECT_EQ(run.exitCode, 0u) << run.output;
    } else {
        EXPECT_EQ(verdict.rfind("Corvane will change nothing", 0), 0u) << run.output;
        EXPECT_NE(run.exitCode, 0u) << run.output;
    }
    const std::string named = " (" + code + ")";
    if (!code.empty()) {
        EXPECT_TRUE(verdict.size() > named.size() && verdict.compare(verdict.size() - named.size(), named.size(), named) == 0)
            << named << "\n" << run.output;
    }
}

int SitesWhenLoaded(const std::string& root, const AsLoaded& loaded) {
    if (loaded.runtime.empty()) return 0;
    const auto inRoot = [&](std::string path) {
        for (char& c : path) c = c == '/' ? '\\' : c;
        return root + "\\" + path;
    };
    std::vector<std::string> arguments = {"--dismiss-box", "--runtime", loaded.runtime, "--dll", inRoot(loaded.dll)};
    if (!loaded.settings.empty()) arguments.insert(arguments.end(), {"--ini", inRoot(loaded.settings)});
    const HostRun plain = RunHost(arguments);
    EXPECT_EQ(plain.exitCode, 0u) << plain.output;
    return static_cast<int>(plain.Values("written").size());
}

