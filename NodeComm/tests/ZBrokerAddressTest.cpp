#include "NodeComm/ZBrokerAddress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The environment variable for the password, set for one test and put back after.
class ZPasswordVariable {
public:
    explicit ZPasswordVariable(const char* value) {
        if (const char* old = std::getenv(ZBrokerAddress::kPasswordVariable)) {
            m_old = old;
            m_bHadOld = true;
        }
        if (value != nullptr) {
            setenv(ZBrokerAddress::kPasswordVariable, value, 1);
        } else {
            unsetenv(ZBrokerAddress::kPasswordVariable);
        }
    }
    ~ZPasswordVariable() {
        if (m_bHadOld) {
            setenv(ZBrokerAddress::kPasswordVariable, m_old.c_str(), 1);
        } else {
            unsetenv(ZBrokerAddress::kPasswordVariable);
        }
    }

private:
    std::string m_old;
    bool m_bHadOld = false;
};

TEST(ZBrokerAddressTest, PasswordComesFromTheURLThenItsFileThenTheEnvironment) {
    ZPasswordVariable variable("from-environment");
    const std::string file = ::testing::TempDir() + "zbroker-password";
    std::ofstream(file) << "from-file\r\nsecond line\n";
    ZBrokerAddress sut;
    std::string error;

    ASSERT_TRUE(sut.Parse("mqtt://ops:p%40ss@broker.local", error)) << error;
    EXPECT_EQ(sut.m_user, "ops");
    EXPECT_EQ(sut.m_password, "p@ss");
    EXPECT_EQ(sut.Shown(), "mqtt://ops:***@broker.local");

    ASSERT_TRUE(sut.Parse("mqtts://ops@broker.local:8884?cafile=/etc/ca.crt&passwordfile=" + file, error))
        << error;
    EXPECT_EQ(sut.m_password, "from-file");
    EXPECT_EQ(sut.m_caFile, "/etc/ca.crt");
    EXPECT_EQ(sut.m_port, 8884);
    EXPECT_TRUE(sut.m_bTLS);

    ASSERT_TRUE(sut.Parse("mqtt://ops@broker.local", error)) << error;
    EXPECT_EQ(sut.m_password, "from-environment");
    EXPECT_EQ(sut.Shown(), "mqtt://ops@broker.local");

    ASSERT_TRUE(sut.Parse("mqtt://broker.local", error)) << error;  // no user: anonymous
    EXPECT_EQ(sut.m_password, "");
    std::remove(file.c_str());
}

TEST(ZBrokerAddressTest, ErrorsNameTheProblemButNeverThePassword) {
    ZPasswordVariable variable(nullptr);
    ZBrokerAddress sut;
    for (const auto& [url, reason] : std::vector<std::pair<std::string, std::string>>{
             {"mqtt://ops:hunter2@host/topic", "a broker URL has no path"},
             {"mqtt://ops:hunter2@host:99999", "bad port <99999>"},
             {"mqtt://ops:hunter2@host?passwordfile=/x", "a password in the URL and a password file"},
             {"mqtt://host?passwordfile=/x", "a password file needs a user"},
             {"mqtt://ops@host?passwordfile=/no/such/file", "cannot read the password file </no/such/file>"},
             {"mqtt://ops:hunter2@host?user=x", "the query options are cafile=PATH and passwordfile=PATH"}}) {
        std::string error;
        EXPECT_FALSE(sut.Parse(url, error)) << url;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    }
    EXPECT_EQ(ZBrokerAddress::Redact("mqtt://ops:hunter2@host:1883"), "mqtt://ops:***@host:1883");
    EXPECT_EQ(ZBrokerAddress::Redact("mqtt://ops:p@ss@host?cafile=/a@b"), "mqtt://ops:***@host?cafile=/a@b");
    EXPECT_EQ(ZBrokerAddress::Redact("mqtt://ops@host:1883"), "mqtt://ops@host:1883");
    EXPECT_EQ(ZBrokerAddress::Redact("mqtt://host:1883"), "mqtt://host:1883");
}

}  // namespace
