// ztopo as a user runs it: command lines in; output, error lines and exit codes out. The discovery
// node comes from its module and runs on a private bus, its pump driven from ztopo's waiting; node
// managers are played by the requests they send.
#include "ZTopoFixture.h"

namespace {

TEST_F(ZTopoCommandTest, ShowJsonAndDotDescribeTheWholeGraph) {
    ASSERT_EQ(Run({"show"}), ZTOPO_EXIT_OK) << m_err.str();
    const std::string tree = m_out.str();
    EXPECT_TRUE(Contains(tree, "Topology: 2 node managers, 3 nodes, 1 connection")) << tree;
    EXPECT_TRUE(Contains(tree, "  Radar-NM  (node manager, group Bridge)\n    Radar1 ")) << tree;
    EXPECT_TRUE(Contains(tree, "UID Radar1\n      in  status/Antenna1/out --> control/Radar1/in\n")) << tree;
    EXPECT_TRUE(Contains(tree, "UID Antenna1\n      out status/Antenna1/out --> control/Radar1/in\n"))
        << tree;
    EXPECT_TRUE(Contains(tree,
                         "Groups\n  Bridge  node managers: Radar-NM  nodes: Radar1\n"
                         "  Mast    node managers: Antenna-NM  nodes: ZRadar1, Antenna1\n"))
        << tree;

    ASSERT_EQ(Run({"json"}), ZTOPO_EXIT_OK);
    ZTopologyMsg graph;
    ASSERT_TRUE(graph.Deserialize(ZTestJsonStream(m_out.str())));
    EXPECT_EQ(graph.m_nodes.size(), 5u);
    ASSERT_EQ(graph.m_edges.size(), 1u);
    EXPECT_EQ(graph.m_edges[0].AsString(), "status/Antenna1/out --> control/Radar1/in");

    ASSERT_EQ(Run({"dot"}), ZTOPO_EXIT_OK);
    EXPECT_EQ(m_out.str().rfind("digraph topology {", 0), 0u);
    EXPECT_TRUE(Contains(m_out.str(), "subgraph \"cluster_Antenna-NM\""));
    EXPECT_TRUE(Contains(m_out.str(), "\"Antenna1\" -> \"Radar1\" [label=\"out -> in\"];"));
    EXPECT_EQ(m_urls, (std::vector<std::string>(3, "mqtt://127.0.0.1:1883")));
}

TEST_F(ZTopoCommandTest, LookupsAnswerExactlyOrSayWhatTheyFound) {
    EXPECT_EQ(Run({"find-uid", "ZRadar"}), ZTOPO_EXIT_OK);
    EXPECT_EQ(m_out.str(), "Radar1\n");
    EXPECT_EQ(Run({"find-uid", "ZRadar", "--group", "Mast"}), ZTOPO_EXIT_OK);
    EXPECT_EQ(m_out.str(), "ZRadar1\n");
    // The discovery node offers a node of another group rather than none.
    EXPECT_EQ(Run({"find-uid", "ZAntenna", "--group", "Bridge"}), ZTOPO_EXIT_REFUSED);
    EXPECT_EQ(m_out.str(), "");
    EXPECT_EQ(m_err.str(),
              "ztopo: no node of class ZAntenna in group Bridge; the nearest is Antenna1 in group Mast\n");
    EXPECT_EQ(Run({"find-uid", "ZCamera"}), ZTOPO_EXIT_REFUSED);
    EXPECT_EQ(m_err.str(), "ztopo: no node of class ZCamera\n");

    EXPECT_EQ(Run({"find-node", "Antenna-NM"}), ZTOPO_EXIT_OK);
    EXPECT_EQ(m_out.str(), "Antenna-NM: a registered node manager\n");
    EXPECT_EQ(Run({"find-node", "Radar1"}), ZTOPO_EXIT_REFUSED);
    EXPECT_TRUE(Contains(m_err.str(), "Radar1 is not a node manager: it is a node of Radar-NM"))
        << m_err.str();
    EXPECT_EQ(Run({"find-node", "Ghost"}), ZTOPO_EXIT_REFUSED);
    EXPECT_EQ(m_err.str(), "ztopo: Ghost: not found\n");

    EXPECT_EQ(Run({"master"}), ZTOPO_EXIT_OK);
    EXPECT_EQ(m_out.str(), "Radar-NM\n");
    m_pDiscovery->SetMasterNodeManagerUID(ZNodeUID());
    EXPECT_EQ(Run({"master"}), ZTOPO_EXIT_REFUSED);
    EXPECT_EQ(m_err.str(), "ztopo: the discovery node names no master node manager\n");
}

TEST_F(ZTopoCommandTest, LockIsHeldForTheNodeManagerOfTheNodeAskedAs) {
    EXPECT_EQ(Run({"lock", "--as", "Radar1"}), ZTOPO_EXIT_OK);
    EXPECT_EQ(m_out.str(), "locked for node manager Radar-NM\n");
    EXPECT_EQ(Run({"lock", "--as", "Antenna1"}), ZTOPO_EXIT_REFUSED);
    EXPECT_EQ(m_err.str(), "ztopo: lock denied: another node manager holds the lock\n");
    EXPECT_EQ(Run({"unlock", "--as", "Antenna-NM"}), ZTOPO_EXIT_REFUSED);
    EXPECT_EQ(m_err.str(), "ztopo: unlock denied: Antenna-NM does not hold the lock\n");
    // A sender outside the graph would be granted the lock for nobody: refused before asking.
    EXPECT_EQ(Run({"unlock", "--as", "Stranger"}), ZTOPO_EXIT_REFUSED);
    EXPECT_TRUE(Contains(m_err.str(), "Stranger is not in the topology")) << m_err.str();
    EXPECT_EQ(m_log->Count("Unlocked by <>"), 0u);

    EXPECT_EQ(Run({"unlock", "--as", "ZRadar1"}), ZTOPO_EXIT_OK);
    EXPECT_EQ(m_out.str(), "unlocked by node manager Radar-NM\n");
    EXPECT_EQ(m_log->Count("Unlocked by <Radar-NM>"), 1u);
}

TEST_F(ZTopoCommandTest, RemoveTakesANodeManagerOutAndHistoryTellsWhy) {
    EXPECT_EQ(Run({"history"}), ZTOPO_EXIT_OK);
    EXPECT_EQ(m_out.str(), "no removals recorded\n");

    EXPECT_EQ(Run({"remove", "Antenna-NM"}), ZTOPO_EXIT_OK) << m_err.str();
    EXPECT_EQ(m_out.str(), "removed node manager Antenna-NM and the 1 node it hosted\n");
    EXPECT_EQ(Run({"remove", "Antenna-NM"}), ZTOPO_EXIT_REFUSED);
    EXPECT_EQ(m_err.str(), "ztopo: Antenna-NM is not a node manager of the topology\n");
    EXPECT_EQ(Run({"remove", "Radar1"}), ZTOPO_EXIT_REFUSED);
    ASSERT_EQ(Run({"show"}), ZTOPO_EXIT_OK);
    EXPECT_FALSE(Contains(m_out.str(), "Antenna")) << m_out.str();

    EXPECT_EQ(Run({"history"}), ZTOPO_EXIT_OK);
    EXPECT_TRUE(Contains(m_out.str(), "  Antenna-NM  request\n")) << m_out.str();
}

TEST_F(ZTopoCommandTest, WatchPrintsOneBlockPerChangeUntilStopped) {
    int stage = 0;
    m_onStep = [&] {
        const std::string out = m_out.str();
        if (stage == 0 && Contains(out, "watching ZNodeDiscovery1: 2 node managers, 3 nodes, 1 connection")) {
            RegisterManager("Display-NM", "Bridge");
            AddNode("Display-NM", "Display1", "ZDisplay", "Bridge", "Display1");
            Send("Display-NM", "notifytopochanged", ZMakeShared<ZDiscoveryTopoChangeNotificationMsg>());
            stage = 1;
        } else if (stage == 1 && Contains(out, "+ node Display1")) {
            auto removal = ZMakeShared<ZRemoveNodeManagerMsg>();
            removal->m_nodeManagerUID = ZNodeUID("Antenna-NM");
            Send("Radar-NM", "removenodemanager", removal);
            stage = 2;
        } else if (stage == 2 && Contains(out, "- connection")) {
            stage = 3;
        }
    };
    m_sut.SetStopCheck([&stage] { return stage == 3; });

    EXPECT_EQ(Run({"watch"}), ZTOPO_EXIT_OK);

    const std::string out = m_out.str();
    EXPECT_TRUE(Contains(out,
                         " topochanged\n"
                         "  + node manager Display-NM (group Bridge)\n"
                         "  + node Display1 (Display1, class ZDisplay, group Bridge) on Display-NM\n"))
        << out;
    EXPECT_TRUE(Contains(out,
                         " nodesdisconnected (Antenna-NM, Antenna1) reason: request\n"
                         "  - node manager Antenna-NM (group Mast)\n"
                         "  - node Antenna1 (Antenna1, class ZAntenna, group Mast) on Antenna-NM\n"
                         "  - connection status/Antenna1/out --> control/Radar1/in\n"))
        << out;
}

TEST_F(ZTopoCommandTest, NoAnswerOrNoTransportEndsWithExitThree) {
    m_pDiscovery->StopAction(true);
    EXPECT_EQ(Run({"--timeout", "0.5", "master"}), ZTOPO_EXIT_NO_ANSWER);
    EXPECT_EQ(
        m_err.str(),
        "ztopo: no answer to getmasternodemanageruid from the discovery node <ZNodeDiscovery1> within 0.5 s "
        "(broker <mqtt://127.0.0.1:1883>)\n");

    m_bTransport = false;
    setenv("ZTOPO_BROKER", "mqtt://bridge:1883", 1);
    EXPECT_EQ(Run({"show"}), ZTOPO_EXIT_NO_ANSWER);
    EXPECT_EQ(Run({"--broker", "mqtt://mast:1883", "show"}), ZTOPO_EXIT_NO_ANSWER);
    unsetenv("ZTOPO_BROKER");
    EXPECT_EQ(m_err.str(), "ztopo: cannot reach the broker <mqtt://mast:1883>: no transport for this URL\n");
    EXPECT_EQ(m_urls,
              (std::vector<std::string>{"mqtt://127.0.0.1:1883", "mqtt://bridge:1883", "mqtt://mast:1883"}));
}

TEST_F(ZTopoCommandTest, BadArgumentsAreUsageErrorsBeforeAnyTraffic) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {},
             {"frobnicate"},
             {"--discovery", "a/b", "show"},
             {"find-node", "Radar#1"},
             {"remove"},
             {"lock"},
             {"--timeout", "0", "show"},
             {"find-uid", "ZRadar", "--colour", "red"},
         }) {
        EXPECT_EQ(Run(args), ZTOPO_EXIT_USAGE) << (args.empty() ? "" : args.front());
        // One line, as every complaint of ztopo's.
        const std::string complaint = m_err.str();
        EXPECT_EQ(complaint.rfind("ztopo: ", 0), 0u) << complaint;
        EXPECT_EQ(std::count(complaint.begin(), complaint.end(), '\n'), 1) << complaint;
    }
    EXPECT_EQ(Run({"--discovery", "a/b", "show"}), ZTOPO_EXIT_USAGE);
    EXPECT_TRUE(Contains(m_err.str(), "UID <a/b> contains \"/\"")) << m_err.str();
    EXPECT_EQ(Run({"frobnicate"}), ZTOPO_EXIT_USAGE);
    EXPECT_EQ(m_err.str(), "ztopo: unknown subcommand <frobnicate>; ztopo --help lists them\n");
    EXPECT_EQ(Run({"--broker", "carrier-pigeon://ops:hunter2@loft", "show"}), ZTOPO_EXIT_USAGE);
    EXPECT_EQ(
        m_err.str(),
        "ztopo: --broker: <carrier-pigeon://ops:***@loft>: not an mqtt:// or mqtts:// URL; ztopo --help "
        "tells more\n");
    EXPECT_TRUE(m_urls.empty());

    EXPECT_EQ(Run({"--version"}), ZTOPO_EXIT_OK);
    EXPECT_EQ(m_out.str(), "ztopo 2.151\n");

    EXPECT_EQ(Run({"--help"}), ZTOPO_EXIT_OK);
    EXPECT_TRUE(Contains(m_out.str(), "Exit codes:\n  0  done\n")) << m_out.str();
    EXPECT_TRUE(Contains(m_out.str(), "ZTOPO_BROKER")) << m_out.str();
}

// A full disk or a closed pipe is an error, not a silent success.
TEST_F(ZTopoCommandTest, AnswerThatCannotBeWrittenEndsWithExitFive) {
    std::ostringstream unwritable;
    unwritable.setstate(std::ios::badbit);
    ZTopoCommand sut(unwritable, m_err);
    sut.SetConnector([this](const std::string&, const std::string&, std::chrono::milliseconds,
                            std::string&) -> std::shared_ptr<ZNodeComm> { return m_pClient; });
    sut.SetStep([this] { m_pump.Run(*m_pDiscovery); });

    EXPECT_EQ(sut.Run({"ztopo", "master"}), ZTOPO_EXIT_OUTPUT);
    EXPECT_EQ(m_err.str().rfind("ztopo: cannot write the answer: ", 0), 0u) << m_err.str();
}

}  // namespace
