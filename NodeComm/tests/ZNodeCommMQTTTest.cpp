#include "NodeComm/ZNodeCommMQTT.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "NodeComm/ZTransportFactory.h"
#include "ZCoreConfigs/ZCommsParams.h"
#include "ZMessages/ZCommStream.h"
#include "ZMessages/ZGenericResponseMsg.h"
#include "ZShared/ZFactory.h"
#include "ZShared/ZMakeShared.h"
#include "ZTestKit/ZCapturingLogSink.h"
#include "ZTestKit/ZRecordingSubscriber.h"
#include "ZTestKit/ZTestBroker.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 10s;

std::shared_ptr<ZGenericResponseMsg> Text(const char* text) {
    return ZMakeShared<ZGenericResponseMsg>(text, true);
}

std::string TextOf(const std::shared_ptr<ZMessage>& message) {
    const auto* response = dynamic_cast<const ZGenericResponseMsg*>(message.get());
    return response ? std::string(response->m_text.c_str()) : std::string("<not a ZGenericResponseMsg>");
}

std::vector<std::string> TextsOf(const ZRecordingSubscriber& recorder) {
    std::vector<std::string> texts;
    for (const auto& message : recorder.Messages()) {
        texts.push_back(TextOf(message));
    }
    return texts;
}

// A message that is only valid with a name: its defaults are no message.
class ZTestNamedMsg : public ZMessage {
    Z_FACTORY_CLASS(ZTestNamedMsg)

public:
    bool Serialize(const std::shared_ptr<ZCommStream>& stream) const override {
        return stream->Serialize("name", m_name, false);
    }
    bool Deserialize(const std::shared_ptr<ZCommStream>& stream) override {
        return stream->Deserialize("name", m_name) && !m_name.empty();
    }

    ZString m_name;
};

// Decodes the payload; on success encodes what it read and decodes that too, which must succeed.
std::string DecodeTwice(const std::string& payload) {
    std::string why;
    const auto message = ZNodeCommMQTT::Decode(payload.data(), payload.size(), why);
    if (!message) {
        return why;
    }
    std::string again;
    EXPECT_TRUE(ZNodeCommMQTT::Encode(*message, again));
    EXPECT_NE(nullptr, ZNodeCommMQTT::Decode(again.data(), again.size(), why)) << again << ": " << why;
    return message->ClassName();
}

// Runs one of mosquitto's own clients and returns its exit status.
int RunCommand(const std::string& command) {
    return std::system(command.c_str());
}

class ZNodeCommMQTTTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_broker.Start(&error)) << error;
        m_params.TransportURL = m_broker.URL().c_str();
        m_params.bZCoreBlockUntilConnect = true;
    }

    std::shared_ptr<ZNodeCommMQTT> Client(const std::string& id) {
        auto client = ZMakeShared<ZNodeCommMQTT>();
        EXPECT_TRUE(client->Configure(m_params, id)) << client->GetError();
        return client;
    }

    // Subscriptions are asynchronous: a message of the client's own, seen, proves one is in place.
    static void ExpectReady(ZNodeCommMQTT& client, const ZCommEndpoint& endpoint,
                            ZRecordingSubscriber& recorder) {
        ASSERT_TRUE(recorder.IsSubscribed());
        ASSERT_TRUE(client.Publish(endpoint, Text("ready")));
        ASSERT_TRUE(recorder.WaitForCount(1, kWait));
    }

    // Publishes a raw payload on a topic with mosquitto_pub.
    void PublishRaw(const std::string& topic, const std::string& payload) {
        ASSERT_EQ(0, RunCommand("mosquitto_pub -h 127.0.0.1 -p " + std::to_string(m_broker.Port()) +
                                " -q 1 -t '" + topic + "' -m '" + payload + "'"));
    }

    ZTestBroker m_broker;
    ZCommsParams m_params;
};

TEST_F(ZNodeCommMQTTTest, CarriesMessagesWithTheirEnvelopeBetweenClients) {
    auto sender = Client("sender");
    auto sut = Client("receiver");
    ASSERT_TRUE(sender->Connect());
    ASSERT_TRUE(sut->Connect());
    const ZCommEndpoint endpoint(ZNodeUID("Receiver"), EP_CONTROL, "addnode");
    ZRecordingSubscriber recorder(sut, endpoint);
    ExpectReady(*sut, endpoint, recorder);
    auto message = Text("hello");
    message->SetSource(ZCommEndpoint(ZNodeUID("Sender"), EP_CONTROL, "addnode"));
    message->SetDeliveryInfo(2);
    message->SetResponseRequested(true);
    message->m_priority = 7;

    ASSERT_TRUE(sender->Publish(endpoint, message));

    ASSERT_TRUE(recorder.WaitForCount(2, kWait));
    const auto received = recorder.Messages().back();
    EXPECT_EQ("hello", TextOf(received));
    EXPECT_EQ("control/Sender/addnode", std::string(received->GetSource().AsString().c_str()));
    EXPECT_EQ(2, received->GetDeliveryInfo());
    EXPECT_TRUE(received->GetResponseRequested());
    EXPECT_FALSE(received->GetNotification());
    EXPECT_EQ(7, received->m_priority);
    EXPECT_EQ(2u, sut->GetStats().m_received);
}

TEST_F(ZNodeCommMQTTTest, DropsPayloadsThatAreNoMessageWithOneLineEachAndKeepsServing) {
    auto sut = Client("receiver");
    ASSERT_TRUE(sut->Connect());
    const ZCommEndpoint endpoint(ZNodeUID("Receiver"), EP_CONTROL, "finduid");
    ZRecordingSubscriber recorder(sut, endpoint);
    ExpectReady(*sut, endpoint, recorder);
    ZScopedLogCapture log;
    const std::string topic = "control/Receiver/finduid";

    PublishRaw(topic, "not json");
    PublishRaw(topic, "{\"body\":{}}");
    PublishRaw(topic, "{\"class\":\"NoSuchClass\",\"body\":{}}");
    PublishRaw(topic, "{\"class\":\"ZJSONCommStream\",\"body\":{}}");
    PublishRaw(topic, "{\"class\":\"ZGenericResponseMsg\",\"body\":{\"text\":5,\"bSuccess\":true}}");
    PublishRaw(topic, "{\"class\":\"ZGenericResponseMsg\",\"priority\":\"high\",\"body\":{}}");
    PublishRaw(topic,
               "{\"class\":\"ZGenericResponseMsg\",\"body\":{\"text\":\"" + std::string(11000, 'x') + "\"}}");
    PublishRaw(topic, "{\"class\":\"ZGenericResponseMsg\",\"body\":{\"text\":\"after\",\"bSuccess\":true}}");

    ASSERT_TRUE(recorder.WaitForCount(2, kWait));
    EXPECT_EQ((std::vector<std::string>{"ready", "after"}), TextsOf(recorder));
    EXPECT_EQ(7u, sut->GetStats().m_malformed);
    EXPECT_EQ(7u, log->Count("Dropped a message on <" + topic + ">", LOGLEVEL_WARNING));
    EXPECT_TRUE(log->Contains("not a JSON object"));
    EXPECT_TRUE(log->Contains("no \"class\""));
    EXPECT_TRUE(log->Contains("unknown class <NoSuchClass>"));
    EXPECT_TRUE(log->Contains("class <ZJSONCommStream> is not a message"));
    EXPECT_EQ(2u, log->Count("value(s) of the wrong type"));
    EXPECT_TRUE(log->Contains("over nMaxMessageBytes 10240"));
}

TEST_F(ZNodeCommMQTTTest, RefusesToPublishWhatCannotTravel) {
    auto sut = Client("sender");
    ASSERT_TRUE(sut->Connect());
    ZScopedLogCapture log;

    const bool large =
        sut->Publish(ZCommEndpoint(ZNodeUID("X"), EP_CONTROL, "a"), Text(std::string(20000, 'x').c_str()));
    const bool wildcard = sut->Publish(ZCommEndpoint(ZNodeUID("X+"), EP_CONTROL, "a"), Text("t"));
    const bool slash = sut->Subscribe(ZCommEndpoint(ZNodeUID("a/b"), EP_STATUS, "s"), [](auto&, auto&) {});
    const bool empty = sut->Publish(ZCommEndpoint(ZNodeUID(""), EP_CONTROL, "a"), Text("t"));

    EXPECT_FALSE(large);
    EXPECT_FALSE(wildcard);
    EXPECT_FALSE(slash);
    EXPECT_FALSE(empty);
    EXPECT_TRUE(log->Contains("Message <ZGenericResponseMsg> for <control/X/a> is 20", LOGLEVEL_ERROR));
    EXPECT_TRUE(log->Contains("over nMaxMessageBytes 10240: not published"));
    EXPECT_TRUE(log->Contains("UID contains an MQTT wildcard"));
    EXPECT_TRUE(log->Contains("UID contains \"/\""));
    EXPECT_TRUE(log->Contains("UID is empty"));
    EXPECT_EQ(3u, sut->GetStats().m_refused);
}

// The transport's own subscription and publications share one connection, so the broker sees the
// subscription again before what was buffered: the order below does not depend on timing.
TEST_F(ZNodeCommMQTTTest, BuffersDuringABrokerOutageDroppingTheOldestAndDeliversTheRestAfterReconnecting) {
    m_params.MaxBufferedMQTTMessages = 2;
    auto sut = Client("survivor");
    ASSERT_TRUE(sut->Connect());
    const ZCommEndpoint endpoint(ZNodeUID("Survivor"), EP_STATUS, "events");
    ZRecordingSubscriber recorder(sut, endpoint);
    ASSERT_TRUE(sut->Publish(endpoint, Text("before")));
    ASSERT_TRUE(recorder.WaitForCount(1, kWait));
    // QoS 1 is at least once: a message whose acknowledgement the outage swallowed comes again.
    ASSERT_TRUE(ZWaitUntil([&] { return sut->GetStats().m_acknowledged == 1; }, kWait));
    m_broker.Kill();
    ASSERT_TRUE(ZWaitUntil([&] { return !sut->IsConnected(); }, kWait));
    ZScopedLogCapture log;

    for (const char* text : {"one", "two", "three"}) {
        EXPECT_TRUE(sut->Publish(endpoint, Text(text)));
    }
    EXPECT_EQ(2u, sut->BufferedCount());
    std::string error;
    ASSERT_TRUE(m_broker.Start(&error)) << error;

    ASSERT_TRUE(recorder.WaitForCount(3, kWait));
    EXPECT_EQ((std::vector<std::string>{"before", "two", "three"}), TextsOf(recorder));
    EXPECT_EQ(1u, sut->GetStats().m_dropped);
    EXPECT_TRUE(
        log->Contains("Buffer full (2 messages, MaxBufferedMQTTMessages): dropped 1, the last for "
                      "<status/Survivor/events>; 1 dropped since the start"));
    EXPECT_EQ(2u, sut->GetStats().m_connects);
}

// Two brokers in the list: the client moves to the second when the first dies, subscribes there
// again and sends what waited; a client started while the first is down goes straight on.
TEST_F(ZNodeCommMQTTTest, MovesToTheNextBrokerOfTheListWhenItsBrokerIsGone) {
    ZTestBroker other;
    std::string error;
    ASSERT_TRUE(other.Start(&error)) << error;
    m_params.TransportURL = (m_broker.URL() + ", " + other.URL()).c_str();
    auto sut = Client("mover");
    ASSERT_TRUE(sut->Connect());
    EXPECT_EQ(m_broker.URL(), sut->CurrentBroker());
    const ZCommEndpoint endpoint(ZNodeUID("Mover"), EP_STATUS, "events");
    ZRecordingSubscriber recorder(sut, endpoint);
    ExpectReady(*sut, endpoint, recorder);
    ZScopedLogCapture log;

    m_broker.Kill();
    ASSERT_TRUE(sut->Publish(endpoint, Text("sent while moving")));
    ASSERT_TRUE(recorder.WaitForCount(2, kWait));
    EXPECT_EQ(other.URL(), sut->CurrentBroker());
    EXPECT_TRUE(log->Contains("Lost the broker <" + m_broker.URL() + "> (connection lost); moving on to <" +
                              other.URL() + ">"));
    EXPECT_TRUE(log->Contains("Connected to <" + other.URL() + "> as <mover> (moved from <" + m_broker.URL() +
                              ">); 1 subscription(s), "));
    EXPECT_EQ(1u, sut->GetStats().m_failovers);

    ZCommsParams late = m_params;
    auto lateClient = ZMakeShared<ZNodeCommMQTT>();
    ASSERT_TRUE(lateClient->Configure(late, "late")) << lateClient->GetError();
    ASSERT_TRUE(lateClient->Connect());
    EXPECT_EQ(other.URL(), lateClient->CurrentBroker());
    ASSERT_TRUE(lateClient->Publish(endpoint, Text("from the late one")));
    ASSERT_TRUE(recorder.WaitForCount(3, kWait));
    EXPECT_EQ((std::vector<std::string>{"ready", "sent while moving", "from the late one"}),
              TextsOf(recorder));
}

TEST_F(ZNodeCommMQTTTest, PublishesTheLastWillWhenAClientDiesWithoutAGoodbyeButNotAfterOne) {
    auto sut = Client("watcher");
    ASSERT_TRUE(sut->Connect());
    const ZCommEndpoint willEndpoint(ZNodeUID("Mortal"), EP_STATUS, "will");
    ZRecordingSubscriber recorder(sut, willEndpoint);
    ExpectReady(*sut, willEndpoint, recorder);
    std::string will;
    ASSERT_TRUE(ZNodeCommMQTT::Encode(*Text("gone"), will));
    // A clean goodbye first: a transport that disconnects publishes no will.
    {
        auto polite = Client("Polite");
        ASSERT_TRUE(polite->SetLastWill(willEndpoint, Text("polite gone")));
        ASSERT_TRUE(polite->Connect());
        polite->Disconnect();
    }

    // mosquitto_sub with a will, killed once the broker has logged its connection: its connection
    // drops without a goodbye.
    const auto connections = [this] {
        const std::string log = m_broker.LogText();
        std::size_t count = 0;
        for (auto at = log.find("New client connected"); at != std::string::npos;
             at = log.find("New client connected", at + 1)) {
            ++count;
        }
        return count;
    };
    const std::size_t before = connections();
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string port = std::to_string(m_broker.Port());
        ::execlp("mosquitto_sub", "mosquitto_sub", "-h", "127.0.0.1", "-p", port.c_str(), "-t",
                 "unused/topic", "--will-topic", "status/Mortal/will", "--will-payload", will.c_str(),
                 "--will-qos", "1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    ASSERT_TRUE(ZWaitUntil([&] { return connections() > before; }, kWait)) << m_broker.LogText();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    ASSERT_TRUE(recorder.WaitForCount(2, kWait));
    EXPECT_EQ((std::vector<std::string>{"ready", "gone"}), TextsOf(recorder));
}

TEST(ZNodeCommMQTTDecodeTest, APayloadWithoutBodyReadsAsAnEmptyBody) {
    ZClassRegistration<ZTestNamedMsg>::Register("ZMessage");

    EXPECT_EQ("\"body\" does not read as <ZTestNamedMsg>", DecodeTwice(R"({"class":"ZTestNamedMsg"})"));
    EXPECT_EQ("\"body\" does not read as <ZTestNamedMsg>",
              DecodeTwice(R"({"class":"ZTestNamedMsg","body":{}})"));
    EXPECT_EQ("ZTestNamedMsg", DecodeTwice(R"({"class":"ZTestNamedMsg","body":{"name":"Radar1"}})"));
    EXPECT_EQ("ZGenericResponseMsg", DecodeTwice(R"({"class":"ZGenericResponseMsg"})"));
}

TEST(ZNodeCommMQTTConfigTest, AcceptsBrokerURLsAndRefusesOthersWithTheReason) {
    const auto configure = [](const char* url, std::string& error) {
        ZCommsParams params;
        params.TransportURL = url;
        return ZTransportFactory::Make(params, "client", error) != nullptr;
    };
    std::string error;

    EXPECT_TRUE(configure("mqtt://127.0.0.1:1883", error));
    EXPECT_TRUE(configure("mqtt://user:p%40ss@broker.local", error));
    EXPECT_TRUE(configure("mqtts://broker.local:8883?cafile=/etc/zcore/ca.crt", error));
    EXPECT_TRUE(configure("mqtt://[::1]:1884/", error));
    EXPECT_TRUE(configure("", error));  // the in-process transport
    EXPECT_TRUE(configure("mqtt://a:p%2Cq@node1:1883, mqtt://a@node2:1883", error));
    for (const auto& [url, reason] : std::vector<std::pair<const char*, const char*>>{
             {"tcp://127.0.0.1:1883", "not an mqtt:// or mqtts:// URL"},
             {"mqtt://:1883", "no host"},
             {"mqtt://host:99999", "bad port <99999>"},
             {"mqtt://host:12ab", "bad port <12ab>"},
             {"mqtt://host/topic", "a broker URL has no path"},
             {"mqtt://host?cafile=/x", "?cafile= needs mqtts://"},
             {"mqtt://node1,", "an empty broker in the list"},
             {"mqtt://node1,mqtt://node2:0", "bad port <0>"},
             {"mqtts://node1,mqtt://node2", "every broker of a list needs the same scheme and cafile"}}) {
        error.clear();
        EXPECT_FALSE(configure(url, error)) << url;
        EXPECT_NE(std::string::npos, error.find(reason)) << url << ": " << error;
    }
    ZCommsParams params;
    params.TransportURL = "mqtt://127.0.0.1";
    EXPECT_EQ(nullptr, ZTransportFactory::Make(params, "bad/id", error));
    EXPECT_NE(std::string::npos, error.find("client ID <bad/id> contains \"/\""));
}

TEST(ZNodeCommMQTTConnectTest, BlockingConnectGivesUpAfterItsTriesWhenNoBrokerAnswers) {
    ZTestBroker unused;  // a free port nobody listens on
    std::string error;
    ASSERT_TRUE(unused.Start(&error)) << error;
    unused.Stop();
    ZCommsParams params;
    params.TransportURL = unused.URL().c_str();
    params.bZCoreBlockUntilConnect = true;
    params.ConnectRetries = 2;
    params.ConnectTryTimeoutSecs = 0.1f;
    auto sut = ZMakeShared<ZNodeCommMQTT>();
    ASSERT_TRUE(sut->Configure(params, "lonely"));
    ZScopedLogCapture log;

    const bool connected = sut->Connect();

    EXPECT_FALSE(connected);
    EXPECT_TRUE(log->Contains("not reached within 2 tries of 0.1 s", LOGLEVEL_ERROR));
}

}  // namespace

namespace {

// A certificate authority and a server certificate for 127.0.0.1, made with openssl in a folder of
// the test's own that the broker (which drops root for its own user) can read.
class ZTestCertificates {
public:
    ZTestCertificates() {
        char pattern[] = "/tmp/ztestcerts-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            return;
        }
        m_folder = pattern;
        const std::string commands = "cd " + m_folder + " && chmod 0755 . && " +
                                     "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt "
                                     "-days 1 -subj '/CN=ZTest CA' && " +
                                     "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
                                     "-subj '/CN=127.0.0.1' && " +
                                     "printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext && " +
                                     "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key "
                                     "-CAcreateserial -out server.crt -days 1 "
                                     "-extfile san.ext && " +
                                     "openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out "
                                     "other.crt -days 1 -subj '/CN=Other CA' && "
                                     "chmod 0644 *";
        m_bReady = std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0;
    }
    ~ZTestCertificates() {
        if (!m_folder.empty()) {
            std::system(("rm -rf " + m_folder).c_str());
        }
    }
    bool IsReady() const { return m_bReady; }
    std::string Path(const char* name) const { return m_folder + "/" + name; }

private:
    std::string m_folder;
    bool m_bReady = false;
};

TEST(ZNodeCommMQTTTLSTest, ConnectsOverTLSWithTheConfiguredCAAndRefusesAnotherCA) {
    ZTestCertificates certificates;
    ASSERT_TRUE(certificates.IsReady());
    ZTestBroker broker;
    broker.m_extraConfig = "cafile " + certificates.Path("ca.crt") + "\ncertfile " +
                           certificates.Path("server.crt") + "\nkeyfile " + certificates.Path("server.key") +
                           "\n";
    std::string error;
    ASSERT_TRUE(broker.Start(&error)) << error;
    const auto client = [&](const char* ca) {
        ZCommsParams params;
        params.TransportURL =
            ("mqtts://127.0.0.1:" + std::to_string(broker.Port()) + "?cafile=" + ca).c_str();
        params.bZCoreBlockUntilConnect = true;
        params.ConnectRetries = 1;
        params.ConnectTryTimeoutSecs = 1.5f;
        auto comm = ZMakeShared<ZNodeCommMQTT>();
        EXPECT_TRUE(comm->Configure(params, "secure")) << comm->GetError();
        return comm;
    };
    auto sut = client(certificates.Path("ca.crt").c_str());
    ASSERT_TRUE(sut->Connect());
    const ZCommEndpoint endpoint(ZNodeUID("Secure"), EP_STATUS, "hello");
    ZRecordingSubscriber recorder(sut, endpoint);

    ASSERT_TRUE(sut->Publish(endpoint, Text("over TLS")));

    ASSERT_TRUE(recorder.WaitForCount(1, kWait));
    EXPECT_EQ((std::vector<std::string>{"over TLS"}), TextsOf(recorder));
    ZScopedLogCapture log;
    auto stranger = client(certificates.Path("other.crt").c_str());
    EXPECT_FALSE(stranger->Connect());
    EXPECT_TRUE(log->Contains("not reached within 1 tries", LOGLEVEL_ERROR));
}

}  // namespace
