// Which TCTI settings reach a TPM, in a release build and in a build made for
// testing. Nothing here touches a TPM: the rule decides before anything is
// loaded, run or connected.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/tcti_rule.h"

namespace vantor::platform::tpm {
namespace {

enum class Verdict { used, refused, simulator };

TEST(TctiRule, ReleaseAndTestBuilds) {
    struct Case {
        std::string conf;
        Verdict release;  // a test build uses everything a release build uses, and simulators
    } cases[] = {
        {"", Verdict::used},
        {"device:/dev/tpmrm0", Verdict::used},
        {"device:/dev/tpm0", Verdict::used},
        {"device", Verdict::used},
        {"tabrmd", Verdict::used},
        {"tabrmd:", Verdict::used},
        {"tabrmd:bus_type=system", Verdict::used},
        {"tabrmd:bus_name=com.intel.tss2.Tabrmd,bus_type=system", Verdict::used},
        {"swtpm:host=127.0.0.1,port=2321", Verdict::simulator},
        {"swtpm", Verdict::simulator},
        {"mssim:host=localhost,port=2321", Verdict::simulator},
        {"libtpms", Verdict::simulator},
        // A broker on another bus or name may sit in front of a simulator.
        {"tabrmd:bus_type=session", Verdict::refused},
        {"tabrmd:bus_name=org.example.Fake,bus_type=system", Verdict::refused},
        {"tabrmd:bus_type=system,", Verdict::refused},
        // Other device nodes: a FIFO or a socket anyone can make.
        {"device:/dev/tpmrm1", Verdict::refused},
        {"device:/tmp/fake-tpm", Verdict::refused},
        {"device:/dev/tpmrm0 ", Verdict::refused},
        {"device:/dev/../tmp/tpm0", Verdict::refused},
        {"device:", Verdict::refused},
        // Commands and libraries, by name or by path.
        {"cmd:swtpm socket --tpm2", Verdict::refused},
        {"cmd:touch /tmp/pwned", Verdict::refused},
        {"libtss2-tcti-device.so.0:/dev/tpmrm0", Verdict::refused},
        {"libtss2-tcti-swtpm.so.0", Verdict::refused},
        {"/tmp/evil.so", Verdict::refused},
        {"/usr/lib/x86_64-linux-gnu/libtss2-tcti-device.so.0:/dev/tpm0", Verdict::refused},
        {"./libtss2-tcti-tabrmd.so", Verdict::refused},
        {"pcap:device:/dev/tpmrm0", Verdict::refused},
        {"spi-helper", Verdict::refused},
        {"Device:/dev/tpmrm0", Verdict::refused},
        {" device:/dev/tpmrm0", Verdict::refused},
        {"no-such-tcti", Verdict::refused},
    };
    const std::string only_real = "” 不予采用：只接受本机 TPM（device:/dev/tpmrm0、device:/dev/tpm0 或 tabrmd）";
    const std::string only_tests = "” 不予采用：TPM 模拟器只在调试和测试构建中可用";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conf);
        const auto release = tcti_refusal(c.conf, false);
        const auto test = tcti_refusal(c.conf, true);
        switch (c.release) {
            case Verdict::used:
                EXPECT_EQ(release, std::nullopt);
                EXPECT_EQ(test, std::nullopt);
                break;
            case Verdict::simulator:
                EXPECT_EQ(release, "VANTOR_TPM_TCTI=“" + c.conf + only_tests);
                EXPECT_EQ(test, std::nullopt);
                break;
            case Verdict::refused:
                EXPECT_EQ(release, "VANTOR_TPM_TCTI=“" + c.conf + only_real);
                EXPECT_EQ(test, release);
                break;
        }
    }
}

// The refusal is one line on standard error whatever the setting holds.
TEST(TctiRule, RefusalNamesTheSettingOnOneLine) {
    const std::string only_real = "” 不予采用：只接受本机 TPM（device:/dev/tpmrm0、device:/dev/tpm0 或 tabrmd）";
    EXPECT_EQ(tcti_refusal("cmd:a\nb\x1b[2J\x7f", false), "VANTOR_TPM_TCTI=“cmd:a\\x0Ab\\x1B[2J\\x7F" + only_real);
    // Long settings are cut, never inside a character.
    const std::string long_one = "cmd:" + std::string(195, 'x') + "模拟器";
    const auto text = tcti_refusal(long_one, false);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "VANTOR_TPM_TCTI=“cmd:" + std::string(195, 'x') + "…" + only_real);
}

}  // namespace
}  // namespace vantor::platform::tpm
