// information_collector as a process: against slow, oversized and silent
// clients, how it stops, and why it cannot start.
#include <signal.h>
#include <sys/resource.h>

#include <QRegularExpression>
#include <atomic>
#include <thread>

#include "collector_fixture.h"
#include "event_wait.h"

namespace {

using namespace collector_test;

long threads_of(qint64 pid) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    return QRegularExpression("Threads:\\s*(\\d+)").match(status.readAll()).captured(1).toLong();
}

ON_DATABASES(collector_process_on, "sqlite", "postgresql");

// What the collector has written to client and the client not taken (Linux's count).
qint64 held_for(const raw_client& client, int collector_port) {
    const auto hex = [](int port) { return QString("%1").arg(port, 4, 16, QChar('0')).toUpper(); };
    QFile connections("/proc/net/tcp");
    connections.open(QIODevice::ReadOnly);
    const QRegularExpression row(":" + hex(collector_port) + " \\w+:" + hex(client.localPort()) +
                                 " \\w+ (\\w+):");
    return row.match(connections.readAll()).captured(1).toLongLong(nullptr, 16);
}

TEST_P(collector_process_on, stops_on_a_signal_and_keeps_what_it_acknowledged) {
    tool_test::write_text("installers/big.bin", "");
    ASSERT_TRUE(QFile::resize("installers/big.bin", 256 << 20));
    const QString stopping("stopping (%1); a second signal ends it at once");
    struct stop {
        const char* name;
        std::vector<int> signal_numbers;  // back to back: the lower number is taken first
        bool busy;  // uploads under way, a request still arriving, a download nobody reads
        int exit_code;
        QStringList said;  // in this order
    };
    // clang-format off
    const std::vector<stop> table{
        {"SIGTERM", {SIGTERM}, false, 0, {stopping.arg("Terminated"), "stopped (Terminated)"}},
        {"SIGINT while busy", {SIGINT}, true, 0, {stopping.arg("Interrupt"), "stopped (Interrupt)"}},
        {"a second signal", {SIGINT, SIGTERM}, true, 143,
            {stopping.arg("Interrupt"), "a second signal (Terminated), stopping at once"}},
    };
    // clang-format on
    for (const stop& row : table) {
        SCOPED_TRACE(row.name);
        collector_process collector(row.name, on(row.name, {"--files-dir", "../installers"}));
        const request record = post("/d?type=u", R"({"n":1})", test_app_id);
        std::atomic<int> acknowledged{0};
        std::vector<std::thread> posters;
        for (int i = 0; row.busy && i < 4; ++i)
            posters.emplace_back([&] {
                while (send(collector, record).body == ok) ++acknowledged;
            });
        raw_client slow(collector.port()), download(collector.port());
        if (row.busy) {
            // Its head read (the answer asks for the body), its body never sent.
            slow.send(QByteArray("POST /d?type=u HTTP/1.1\r\nX-Auth-AppID: ") + test_app_id +
                      "\r\nContent-Length: 100\r\nExpect: 100-continue\r\n\r\n");
            ASSERT_TRUE(slow.receive(10000, "\r\n\r\n").startsWith("HTTP/1.1 100 Continue"));
            download.setReadBufferSize(64 << 10);  // the rest fills the connection and stalls
            download.send("GET /files/big.bin HTTP/1.1\r\n\r\n");
            ASSERT_TRUE(test_support::wait_until([&] {
                return acknowledged >= 8 && held_for(download, collector.port()) >= 1 << 20;
            }));
        }
        for (int signal_number : row.signal_numbers) ::kill(collector.pid(), signal_number);
        const auto result = collector.stop(0, 60000);  // it ends itself within two seconds
        for (std::thread& poster : posters) poster.join();
        EXPECT_EQ(result.exit_code, row.exit_code) << result.err.toStdString();
        for (int at = 0, i = 0; i < row.said.size(); ++i)
            EXPECT_GT(at = result.out.indexOf(row.said[i], at), 0) << result.out.toStdString();
        // A clean stop answers the request still arriving.
        EXPECT_TRUE(!row.busy || row.exit_code ||
                    slow.receive(10000, "\r\n").startsWith("HTTP/1.1 503"));
        EXPECT_EQ(stored("SELECT DISTINCT body FROM information"),
                  row.busy ? tool_test::table{{R"({"n":1})"}} : tool_test::table{});
        const int kept = std::stoi(stored("SELECT count(*) FROM information")[0][0]);
        EXPECT_GE(kept, acknowledged.load());
        EXPECT_LE(kept, acknowledged.load() + 4);  // stored, but the answer was cut
        EXPECT_EQ(GetParam() == "sqlite" ? stored("PRAGMA integrity_check")[0][0] : "ok", "ok");
    }
}

TEST_P(collector_process_on, misbehaving_clients_are_cut_off_and_others_are_served_meanwhile) {
    collector_process collector("limits", on("limits", {"--timeout", "1", "--max-body", "64K"}));
    const QByteArray head = "POST /d?type=u HTTP/1.1\r\nContent-Type: application/json\r\n";
    const QByteArray id = QByteArray("X-Auth-AppID: ") + test_app_id + "\r\n";
    const std::string too_long = failed("request took too long");
    const std::string unknown = failed("unknown application id");
    const std::string too_large = failed("request body larger than 65536 bytes");
    struct misbehaviour {
        const char* name;
        QByteArray head;    // sent at once
        QByteArray drip;    // then sent again and again, slowly
        QByteArray status;  // the answer's status line, empty for none
        std::string answer;
    };
    // clang-format off
    std::vector<misbehaviour> table{
        {"sends nothing", "", "", "", ""},
        {"a body byte at a time", head + id + "Content-Length: 100\r\n\r\n", " ", "408", too_long},
        {"1 GiB without an id", head + "Content-Length: 1073741824\r\n\r\n", "", "200", unknown},
        {"1 GiB", head + id + "Content-Length: 1073741824\r\n\r\n", "", "413", too_large},
        {"asks to continue without an id",
            head + "Expect: 100-continue\r\nContent-Length: 5000000\r\n\r\n", "", "200", unknown},
        {"chunks past the limit", head + id + "Transfer-Encoding: chunked\r\n\r\n11800\r\n" +
            QByteArray(0x11800, 'x'), "", "413", too_large},
    };
    // clang-format on
    for (int i = 0; i < 8; ++i)
        table.push_back({"slow headers", "GET / HTTP/1.1\r\n", "X: y\r\n", "408", too_long});
    std::vector<std::unique_ptr<raw_client>> clients;
    std::vector<QByteArray> received(table.size());
    for (const misbehaviour& row : table)
        clients.emplace_back(new raw_client(collector.port()))->send(row.head);
    // Each round drips a little on each client, a tenth of a second in all,
    // for three seconds: the collector's timeout is one.
    for (int round = 0; round < 30; ++round) {
        for (size_t i = 0; i < table.size(); ++i) {
            if (!clients[i]->closed() && !table[i].drip.isEmpty()) clients[i]->send(table[i].drip);
            received[i] += clients[i]->receive(100 / int(table.size()));
        }
        if (round == 3) {  // a well-behaved client is answered meanwhile, at once
            httplib::Client client(collector.url().toStdString());
            client.set_read_timeout(1);
            const auto res = client.Get("/no-such-page");
            EXPECT_TRUE(res && res->status == 404);
        }
    }
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].name);
        received[i] += clients[i]->receive(500);
        EXPECT_TRUE(clients[i]->closed());
        EXPECT_EQ(received[i].mid(9, 3), table[i].status) << received[i].left(200).data();
        EXPECT_TRUE(received[i].endsWith(table[i].answer.c_str())) << received[i].right(200).data();
    }
    EXPECT_TRUE(stored("SELECT id FROM information").empty());
}

TEST(collector_process, holds_a_thousand_slow_clients_without_a_thread_each) {
    rlimit files{};  // each client is a file here too
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    collector_process collector("thousand",
                                {"--timeout", "2", "--connections-per-address", "2000"});
    const long threads = threads_of(collector.pid());
    std::vector<std::unique_ptr<raw_client>> slow;
    for (int i = 0; i < 1000; ++i)
        slow.emplace_back(new raw_client(collector.port()))->send("GET / HTTP/1.1\r\nX: y\r\n");
    httplib::Client client(collector.url().toStdString());
    client.set_read_timeout(1);
    const auto res = client.Get("/no-such-page");
    EXPECT_TRUE(res && res->status == 404);
    // Threads come with work, not with connections: a thread a connection
    // would be a thousand more.
    EXPECT_LT(threads_of(collector.pid()), threads + 8);
    // Each is answered once its time is up.
    int answered = 0;
    for (const auto& one : slow) answered += one->receive(5000).startsWith("HTTP/1.1 408");
    EXPECT_EQ(answered, 1000);
}

TEST(collector_process, holds_no_more_connections_from_one_address_than_allowed) {
    collector_process collector("per address",
                                {"--connections-per-address", "3", "--trust-proxy", "127.0.0.3"});
    const QByteArray get = "GET /x HTTP/1.1\r\n";
    const QByteArray not_found = "HTTP/1.1 404";
    // Three connections from 127.0.0.2, each served once and kept; three
    // requests under way through the proxy 127.0.0.3 for 10.0.0.1.
    std::vector<std::unique_ptr<raw_client>> held;
    for (int i = 0; i < 3; ++i) {
        held.emplace_back(new raw_client(collector.port(), "127.0.0.2"))->send(get + "\r\n");
        ASSERT_TRUE(held.back()->receive(1000).startsWith(not_found));
        held.emplace_back(new raw_client(collector.port(), "127.0.0.3"))
            ->send("POST /d?type=u HTTP/1.1\r\nX-Forwarded-For: 10.0.0.1\r\nX-Auth-AppID: " +
                   QByteArray(test_app_id) + "\r\nContent-Length: 9\r\n\r\n");
    }
    const QByteArray too_many = "HTTP/1.1 429";
    // clang-format off
    const std::vector<std::tuple<const char*, QString, QByteArray, QByteArray>> table{
        {"a fourth from one address", "127.0.0.2", "", ""},
        {"another address", "127.0.0.1", "", not_found},
        {"a fourth for one client through the proxy", "127.0.0.3", "10.0.0.1", too_many},
        {"the client named before the proxy's own hop", "127.0.0.3", "10.0.0.1, 127.0.0.3", too_many},
        {"another client through the proxy", "127.0.0.3", "10.0.0.1, 10.0.0.2", not_found},
        {"a proxy not trusted, counted as itself", "127.0.0.4", "10.0.0.1", not_found},
    };
    // clang-format on
    for (const auto& [name, from, forwarded_for, status] : table) {
        SCOPED_TRACE(name);
        raw_client client(collector.port(), from);
        client.send(get +
                    (forwarded_for.isEmpty() ? "" : "X-Forwarded-For: " + forwarded_for + "\r\n") +
                    "\r\n");
        const QByteArray answer = client.receive(1000);
        EXPECT_EQ(answer.left(12), status);
        if (status == too_many) {
            EXPECT_TRUE(answer.endsWith("too many connections from 10.0.0.1\"}"));
        }
        EXPECT_EQ(client.closed(), status != not_found);
    }
    // Once one of the three has gone, its address is served again.
    held.front()->close();
    QByteArray answer;
    for (const QDeadlineTimer deadline(5000);
         !answer.startsWith(not_found) && !deadline.hasExpired();) {
        raw_client again(collector.port(), "127.0.0.2");
        again.send(get + "\r\n");
        answer = again.receive(1000);
    }
    EXPECT_TRUE(answer.startsWith(not_found)) << answer.data();
}

TEST(collector_process, says_why_it_cannot_start) {
    collector_process first("first");
    // clang-format off
    std::vector<std::tuple<QStringList, int, QStringList>> table{
        {{"--port", QString::number(first.port())}, 1, {"cannot listen on 127.0.0.1:"}},
        {{"--port", "0", "--cert", "c.pem", "--key", "k.pem"}, 1, {"cannot load the certificate c.pem or key k.pem"}},
        {{"--port", "0", "--database", "postgresql://me:secret@127.0.0.1:1/db"}, 1,
            {"cannot open the database postgresql://me:(password)@127.0.0.1:1/db: connection to"}},
        // A documentation address, so that nothing listens beyond this machine.
        {{"--port", "0", "--host", "192.0.2.1"}, 1,
            {"warning: listening on 192.0.2.1 lets other machines reach", "there is no login",
             "record and uploaded file through the dashboard", "cannot listen on 192.0.2.1:0"}},
    };
    for (const QStringList& arguments : std::vector<QStringList>{
             {"--port", "http"}, {"--port", "70000"}, {"extra"}, {"--cert", "c.pem"},
             {"--software-dir", "no/such/folder"}, {"--timeout", "0"}, {"--max-body", "12X"},
             {"--idle-timeout", "0"}, {"--connections-per-address", "0"},
             {"--trust-proxy", "proxy.example"}, {"--no-such-option"}})
        table.push_back({arguments, 2, {"Usage:"}});
    // clang-format on
    for (const auto& [arguments, exit_code, lines] : table) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const auto result =
            tool_test::running_tool(INFORMATION_COLLECTOR_PATH, arguments, "first").stop(0, 20000);
        EXPECT_EQ(result.exit_code, exit_code);
        for (const QString& said : lines)
            EXPECT_TRUE(result.err.contains(said)) << result.err.toStdString();
    }
}

}  // namespace
