#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ZTestKit/ZGroupProcess.h"

// ejabberd of the test's own as the MQTT broker: one node, or a cluster of nodes on this machine.
// Each node runs the documented configuration (packaging/examples/ejabberd/ejabberd.yml) with its
// listener on a free loopback port, its own folders and Erlang node name, beside a private epmd on a
// free loopback port: nothing is shared with a system ejabberd. Clients log in as a registered
// node-manager account (ejabberd takes no empty password). Every process it starts, the Erlang VMs
// and epmd included, ends with the object or with the test process.
class ZTestEjabberd {
public:
    // The account every URL carries unless another is named; the example configuration treats
    // accounts ending in "-NM" as node managers, which may read and write every topic.
    static constexpr const char* kUser = "Test-NM";
    static constexpr const char* kPassword = "test-secret";

    // nodes: 1, or 2 for a cluster. configTemplate: the ejabberd.yml to start from (its listener's
    // "port: 1883" becomes the node's port); the project's example when empty.
    explicit ZTestEjabberd(int nodes = 1, std::string configTemplate = std::string());
    ~ZTestEjabberd();
    ZTestEjabberd(const ZTestEjabberd&) = delete;
    ZTestEjabberd& operator=(const ZTestEjabberd&) = delete;

    // Whether ejabberd is installed and this process may run it (as root, or as its user).
    static bool Available();

    // Starts epmd and every node, registers the users, joins the cluster; once per object (later, a
    // node comes back with StartNode). False, with the reason, when a step fails or does not finish
    // within the timeout.
    bool Start(std::string* error = nullptr, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Kills every node and epmd.
    void Stop();

    // SIGKILL to the node's Erlang VM and everything it started: its clients see their connections
    // drop without a goodbye; the other nodes see it leave.
    void KillNode(int node);
    // Starts a node that was killed again, on its own port, folders and data; it rejoins the cluster
    // by itself. Waits until it accepts MQTT connections.
    bool StartNode(int node, std::string* error = nullptr,
                   std::chrono::milliseconds timeout = std::chrono::seconds(60));
    bool RestartNode(int node, std::string* error = nullptr);
    bool IsNodeRunning(int node);

    int Nodes() const { return static_cast<int>(m_nodes.size()); }
    int Port(int node) const;
    // mqtt://Test-NM:test-secret@127.0.0.1:<port>, or with another registered user.
    std::string URL(int node) const;
    std::string URL(int node, const std::string& user, const std::string& password) const;
    // Registers an account (with every node running, on the first one); false, with ejabberdctl's
    // output, when it fails.
    bool AddUser(const std::string& user, const std::string& password, std::string* error = nullptr);
    // The node's console output: ejabberd's log at the configuration's level and ejabberdctl's words.
    std::string LogText(int node) const;
    // The Erlang node name, ejabberd<n>@localhost.
    std::string NodeName(int node) const;
    // Where the nodes keep their configuration, data and logs (node<n>/), once started.
    const std::string& Folder() const { return m_folder; }
    int EpmdPort() const { return m_epmdPort; }

private:
    struct ZNode {
        std::string m_folder;
        int m_port = 0;
        ZGroupProcess m_process;
    };

    bool Prepare(std::string& error);
    bool StartEpmd(std::string& error);
    bool WriteNodeFiles(int node, std::string& error);
    ZGroupProcess::ZOptions CtlOptions(int node, const std::vector<std::string>& command,
                                       const std::string& logPath) const;
    // Runs an ejabberdctl command against the node: its exit code; its output into `output`.
    int Ctl(int node, const std::vector<std::string>& command, std::string& output,
            std::chrono::milliseconds timeout);
    bool WaitUntilAccepting(int node, std::chrono::milliseconds timeout, std::string& error);

    std::string m_template;
    std::string m_folder;
    int m_epmdPort = 0;
    std::string m_cookie;
    ZGroupProcess m_epmd;
    std::vector<std::unique_ptr<ZNode>> m_nodes;
    std::vector<std::pair<std::string, std::string>> m_users;
};
