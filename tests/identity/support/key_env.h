#pragma once
// A private key-store environment per test: LOCALAPPDATA and the machine id
// point into a fresh temporary directory, so nothing touches the real home
// or depends on /etc/machine-id (the machine id is Linux sealing only).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace vantor::testing_support {

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_text(const std::filesystem::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << s;
}

class KeyEnv {
public:
    KeyEnv() : dir_("vantor-key"), root_(dir_.path()) {
        set_env("LOCALAPPDATA", utf8_of(root_ / "appdata"));
        set_machine("machine-a");
        // The software path whatever TPM this machine has; the TPM suites
        // point this at their own simulator.
        set_env("VANTOR_TPM_TCTI", kNoTpm);
    }
    ~KeyEnv() {
        unset_env("VANTOR_MACHINE_ID_FILE");
        unset_env("VANTOR_TPM_TCTI");
    }
    // Refused before any TPM is reached (not one of the machine's device nodes).
    static constexpr const char* kNoTpm = "device:/nonexistent/tpmrm0";
    // Switches the machine id the sealing sees; "another machine" in tests.
    void set_machine(const std::string& name) {
        auto file = root_ / ("machine-id-" + name);
        write_text(file, name + "0123456789abcdef\n");
        set_env("VANTOR_MACHINE_ID_FILE", utf8_of(file));
    }
    void no_machine_id() { set_env("VANTOR_MACHINE_ID_FILE", utf8_of(root_ / "absent-machine-id")); }

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path identity_dir() const { return root_ / "appdata" / "vantor" / "identity"; }
    std::filesystem::path key_file() const { return identity_dir() / "software.key"; }
    bool key_exists() const { return std::filesystem::exists(key_file()); }
    std::string key_bytes() const { return read_text(key_file()); }
    std::vector<std::string> identity_dir_entries() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(identity_dir(), ec)) names.push_back(utf8_of(e.path().filename()));
        return names;
    }

private:
    TempDir dir_;  // the directory itself, removed with everything in it
    std::filesystem::path root_;
};

}  // namespace vantor::testing_support
