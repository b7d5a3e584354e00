// The broker transport with a broker that wants a user and a password.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "NodeComm/ZNodeCommMQTT.h"
#include "ZCoreConfigs/ZCommsParams.h"
#include "ZShared/ZMakeShared.h"
#include "ZTestKit/ZCapturingLogSink.h"
#include "ZTestKit/ZTestBroker.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kSecret = "s3cret-pw";
constexpr const char* kWrongSecret = "wr0ng-pw";

class ZNodeCommMQTTCredentialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = ::testing::TempDir() + "zcredentials-" + std::to_string(::getpid());
        const std::string passwords = m_folder + "/passwd";
        ASSERT_EQ(std::system(("mkdir -p " + m_folder + " && mosquitto_passwd -b -c " + passwords + " ops " +
                               kSecret + " >/dev/null 2>&1")
                                  .c_str()),
                  0);
        std::ofstream(m_folder + "/ops.pass") << kSecret << "\n";
        m_broker.m_extraConfig = "allow_anonymous false\npassword_file " + passwords + "\n";
        std::string error;
        ASSERT_TRUE(m_broker.Start(&error)) << error;
    }
    void TearDown() override { std::system(("rm -rf " + m_folder).c_str()); }

    std::shared_ptr<ZNodeCommMQTT> Client(const std::string& credentials, bool block,
                                          const std::string& query = std::string()) {
        ZCommsParams params;
        params.TransportURL =
            ("mqtt://" + credentials + "@127.0.0.1:" + std::to_string(m_broker.Port()) + query).c_str();
        params.bZCoreBlockUntilConnect = block;
        params.ConnectRetries = 5;
        params.ConnectTryTimeoutSecs = 2.0f;
        auto client = ZMakeShared<ZNodeCommMQTT>();
        EXPECT_TRUE(client->Configure(params, "credentials-" + std::to_string(++m_clients)))
            << client->GetError();
        return client;
    }
    // Whether any line logged so far holds either password.
    bool LogHoldsASecret() {
        for (const auto& record : m_log->Records()) {
            if (record.text.find(kSecret) != std::string::npos ||
                record.text.find(kWrongSecret) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    ZScopedLogCapture m_log;
    ZTestBroker m_broker;
    std::string m_folder;
    int m_clients = 0;
};

TEST_F(ZNodeCommMQTTCredentialsTest, WrongPasswordIsRefusedOnceAndForAll) {
    auto blocking = Client(std::string("ops:") + kWrongSecret, true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(blocking->Connect());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // not the ten seconds of its tries
    // mosquitto answers a wrong password with "not authorised" (CONNACK 5), other brokers with 4.
    EXPECT_NE(blocking->GetRefusal().find("refused user <ops>: Connection Refused: "), std::string::npos)
        << blocking->GetRefusal();
    EXPECT_EQ(blocking->GetError(), blocking->GetRefusal());

    auto background = Client(std::string("ops:") + kWrongSecret, false);
    std::atomic<int> refusals{0};
    background->SetOnRefused([&refusals](const std::string&) { ++refusals; });
    ASSERT_TRUE(background->Connect());
    ASSERT_TRUE(ZWaitUntil([&refusals] { return refusals > 0; }, 10s));
    // The library would have asked again after a second; it does not.
    EXPECT_FALSE(
        ZWaitUntil([this] { return m_log->Count("refused the connection", LOGLEVEL_ERROR) > 2; }, 3s));
    EXPECT_EQ(refusals, 1);
    EXPECT_TRUE(m_log->Contains("Broker <mqtt://ops:***@127.0.0.1:", LOGLEVEL_ERROR));
    EXPECT_FALSE(LogHoldsASecret());
}

TEST_F(ZNodeCommMQTTCredentialsTest, PasswordFromAFileStaysOutOfTheLogAcrossABrokerRestart) {
    auto sut = Client("ops", true, "?passwordfile=" + m_folder + "/ops.pass");
    ASSERT_TRUE(sut->Connect()) << sut->GetError();

    m_broker.Kill();
    std::string error;
    ASSERT_TRUE(m_broker.Start(&error)) << error;

    EXPECT_TRUE(ZWaitUntil([&sut] { return sut->GetConnectionCount() == 2; }, 20s));
    EXPECT_TRUE(m_log->Contains("Connected to <mqtt://ops@127.0.0.1:", LOGLEVEL_WARNING));
    EXPECT_TRUE(sut->GetRefusal().empty());
    EXPECT_FALSE(LogHoldsASecret());
}

}  // namespace
