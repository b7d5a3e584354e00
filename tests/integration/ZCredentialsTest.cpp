// A broker that wants a user and a password, with the host and ztopo as an operator runs them:
// refused credentials are final and told apart from an unreachable broker, and no password ever
// reaches a log or an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "NodeBase/ZTopologyMsg.h"
#include "ZChildProcess.h"
#include "ZHostConfig.h"
#include "ZNodeManagerProcess.h"
#include "ZScratchFolder.h"
#include "ZTestKit/ZTestBroker.h"
#include "ZTopologyObserver.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kSecret = "s3cret-pw";
constexpr const char* kWrongSecret = "wr0ng-pw";
constexpr auto kSettle = 30s;

std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class ZCredentialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ZTestBroker::Available()) {
            GTEST_SKIP() << "mosquitto is not installed";
        }
        const std::string passwords = m_folder.Path() + "/passwd";
        std::string users;
        for (const char* user : {"Bridge-NM", "Sensor-NM", "viewer"}) {
            users += "mosquitto_passwd -b " + std::string(users.empty() ? "-c " : "") + passwords + " " +
                     user + " " + kSecret + " && ";
        }
        // The broker drops root for its own user, which must still read the password file.
        ASSERT_EQ(std::system((users + "chmod 0755 " + m_folder.Path() + " && chmod 0644 " + passwords +
                               " >/dev/null 2>&1")
                                  .c_str()),
                  0);
        std::ofstream(m_folder.Path() + "/secret") << kSecret << "\n";
        m_broker.m_extraConfig = "allow_anonymous false\npassword_file " + passwords + "\n";
        std::string error;
        ASSERT_TRUE(m_broker.Start(&error)) << error;
    }
    void TearDown() override {
        if (HasFailure()) {
            m_folder.Keep();
            std::cerr << "Logs of the processes: " << m_folder.Path() << "\n";
        }
    }

    // The broker's URL for the user; the password in the URL, or from the password file.
    std::string URL(const std::string& user, const char* password = nullptr) const {
        const std::string address = "127.0.0.1:" + std::to_string(m_broker.Port());
        return password != nullptr
                   ? "mqtt://" + user + ":" + password + "@" + address
                   : "mqtt://" + user + "@" + address + "?passwordfile=" + m_folder.Path() + "/secret";
    }
    ZNodeManagerProcess& Launch(ZHostConfig config, const std::string& url) {
        m_processes.push_back(std::make_unique<ZNodeManagerProcess>(
            ZNodeManagerProcess::ZPrograms{Z_ZNODEMANAGER, Z_NODE_DISCOVERY_MODULE}, std::move(config),
            m_folder.Path()));
        std::string error;
        EXPECT_TRUE(m_processes.back()->Start(url, &error)) << error;
        return *m_processes.back();
    }
    int RunTopo(const std::string& url, std::string& output) {
        const std::string log = m_folder.Path() + "/ztopo.log";
        std::remove(log.c_str());
        const int code =
            ZChildProcess::Run({Z_ZTOPO, "--broker", url, "--timeout", "2", "show"}, log, kSettle);
        output = ReadAll(log);
        return code;
    }

    ZScratchFolder m_folder{"zcredentials"};
    ZTestBroker m_broker;
    std::vector<std::unique_ptr<ZNodeManagerProcess>> m_processes;
};

TEST_F(ZCredentialsTest, RefusedCredentialsEndTheHostAndZtopoWithOneLineAndTheirOwnExitCode) {
    ZNodeManagerProcess& host = Launch(ZHostConfig("Bridge-NM", "Bridge").HostDiscovery(2).DeadTime(2),
                                       URL("Bridge-NM", kWrongSecret));
    EXPECT_EQ(host.WaitExit(kSettle), 2) << host.LogText();
    EXPECT_NE(host.LogText().find("refused user <Bridge-NM>: Connection Refused: "), std::string::npos)
        << host.LogText();
    EXPECT_EQ(host.CountInLog("refused the connection"), 1u);

    std::string output;
    EXPECT_EQ(RunTopo(URL("viewer", kWrongSecret), output), 4) << output;
    EXPECT_EQ(output.rfind("ztopo: broker <mqtt://viewer:***@127.0.0.1:", 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_EQ(output.find(kWrongSecret), std::string::npos) << output;

    m_broker.Stop();  // no broker at all is another story
    EXPECT_EQ(RunTopo(URL("viewer", kWrongSecret), output), 3) << output;
    EXPECT_NE(output.find("ztopo: cannot reach the broker <mqtt://viewer:***@"), std::string::npos) << output;
    EXPECT_EQ(output.find(kWrongSecret), std::string::npos) << output;
}

TEST_F(ZCredentialsTest, NoPasswordReachesTheLogsOfASystemThatRunsThroughABrokerRestart) {
    Launch(ZHostConfig("Bridge-NM", "Bridge").HostDiscovery(2).DeadTime(2), URL("Bridge-NM"));
    Launch(ZHostConfig("Sensor-NM", "Deck").DeadTime(2).AddNode("ZNode", "Probe", "Probe1", "Deck"),
           URL("Sensor-NM", kSecret));
    ZTopologyObserver observer(URL("viewer", kSecret));
    std::string error;
    ASSERT_TRUE(observer.Connect(10s, &error)) << error;
    const auto whole = [&observer] {
        return observer.WaitForTopology(
            [](const ZTopologyMsg& topology) { return ZTopologyObserver::HasNode(topology, "Probe1"); },
            kSettle);
    };
    ASSERT_TRUE(whole());

    m_broker.Kill();
    ASSERT_TRUE(m_broker.Start(&error)) << error;
    ASSERT_TRUE(ZWaitUntil(
        [this] { return m_processes[1]->CountInLog("Connected to <mqtt://Sensor-NM:***@") > 0; }, kSettle))
        << m_processes[1]->LogText();
    ASSERT_TRUE(whole());
    std::string output;
    EXPECT_EQ(RunTopo(URL("viewer"), output), 0) << output;

    for (const auto& process : m_processes) {
        EXPECT_EQ(process->LogText().find(kSecret), std::string::npos) << process->LogPath();
    }
    EXPECT_EQ(output.find(kSecret), std::string::npos);
}

}  // namespace
