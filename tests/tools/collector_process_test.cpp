// information_collector as a process: start-up, HTTPS, and how it stops.
#include <signal.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <thread>

#include "collector_backend.h"
#include "local_server.h"

namespace {

using namespace collector_test;
using tool_test::collector_process;

class collector_process_on : public on_each_database {};
ON_DATABASES(collector_process_on, "sqlite", "postgresql");

TEST_P(collector_process_on, stops_within_two_seconds_and_keeps_what_it_acknowledged) {
    QDir().mkpath("installers");
    QFile installer("installers/big.bin");
    ASSERT_TRUE(installer.open(QIODevice::WriteOnly) && installer.resize(256 << 20));
    struct stop {
        const char* name;
        std::vector<int> signal_numbers;
        bool busy;  // uploads under way, a slow request, a download nobody reads
        int exit_code;
        QString said;
    };
    const std::vector<stop> table{
        {"SIGTERM", {SIGTERM}, false, 0, "information_collector: stopped (Terminated)"},
        {"SIGINT while busy", {SIGINT}, true, 0, "information_collector: stopped (Interrupt)"},
        {"a second signal", {SIGTERM, SIGINT}, true, 130, "a second signal (Interrupt)"},
    };
    for (const stop& row : table) {
        SCOPED_TRACE(row.name);
        collector_process collector(row.name, on(row.name, {"--files-dir", "../installers"}));
        std::atomic<int> acknowledged{0};
        std::vector<std::thread> posters;
        for (int i = 0; row.busy && i < 4; ++i)
            posters.emplace_back([&] {
                httplib::Client client("127.0.0.1", collector.port());
                for (;;) {
                    const auto res = client.Post("/d?type=u", {{"X-Auth-AppID", test_app_id}},
                                                 R"({"n":1})", json_type);
                    if (!res || res->body != R"({"status":"success"})") return;
                    ++acknowledged;
                }
            });
        raw_client slow(collector.port());
        raw_client download(collector.port());
        if (row.busy) {
            slow.send("POST /d?type=u HTTP/1.1\r\n");
            download.send("GET /files/big.bin HTTP/1.1\r\n\r\n");
            // Meanwhile the download fills the connection and stalls.
            EXPECT_TRUE(slow.receive(300).isEmpty());
        }
        for (int signal_number : row.signal_numbers) {
            ::kill(collector.tool().pid(), signal_number);
            ASSERT_TRUE(collector.tool().wait_for_output("information_collector: stopping", 1000));
        }
        const auto result = collector.tool().stop(0, 2000);
        for (std::thread& poster : posters) poster.join();
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, row.exit_code);
        EXPECT_TRUE(result.out.contains(row.said)) << result.out.toStdString();
        const int kept = std::stoi(stored("SELECT count(*) FROM information")[0][0]);
        EXPECT_GE(kept, acknowledged.load());
        EXPECT_LE(kept, acknowledged.load() + 4);  // stored, but the answer was cut
        EXPECT_EQ(GetParam() == "sqlite" ? stored("PRAGMA integrity_check")[0][0] : "ok", "ok");
    }
}

TEST(collector_process, serves_https_with_a_certificate_and_key) {
    const QString folder = QDir::current().absoluteFilePath("tls");
    QDir().mkpath(folder);
    const auto tls = test_support::make_self_signed_certificate(folder.toStdString());
    collector_process collector("https", {"--cert", QString::fromStdString(tls.certificate),
                                          "--key", QString::fromStdString(tls.key)});
    EXPECT_TRUE(collector.tool().output().contains("listening on https://127.0.0.1:"));
    httplib::SSLClient client("127.0.0.1", collector.port());
    client.enable_server_certificate_verification(false);
    for (int i = 0; i < 2; ++i) {  // the second over the same connection
        const auto res = client.Post("/d?type=u", {{"X-Auth-AppID", test_app_id}}, "{}", json_type);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body, R"({"status":"success"})");
    }
}

TEST(collector_process, says_why_it_cannot_start) {
    collector_process first("first");
    // clang-format off
    std::vector<std::tuple<QStringList, int, QStringList>> table{
        {{"--port", QString::number(first.port())}, 1, {"cannot listen on 127.0.0.1:"}},
        {{"--port", "0", "--cert", "c.pem", "--key", "k.pem"}, 1,
            {"cannot load the certificate c.pem or key k.pem"}},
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
             {"--no-such-option"}})
        table.push_back({arguments, 2, {"Usage:"}});
    // clang-format on
    for (const auto& row : table) {
        SCOPED_TRACE(std::get<0>(row).join(' ').toStdString());
        const auto result =
            tool_test::run_tool(INFORMATION_COLLECTOR_PATH, std::get<0>(row), "first");
        EXPECT_EQ(result.exit_code, std::get<1>(row));
        for (const QString& said : std::get<2>(row))
            EXPECT_TRUE(result.err.contains(said)) << result.err.toStdString();
    }
}

}  // namespace
