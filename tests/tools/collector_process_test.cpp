// information_collector as a process: how it stops, and why it cannot start.
#include <signal.h>

#include <atomic>
#include <thread>

#include "collector_backend.h"

namespace {

using namespace collector_test;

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
        const auto acknowledges = [&] {
            const auto res = send(collector, post("/d?type=u", R"({"n":1})", test_app_id));
            return res && res->body == ok;
        };
        std::atomic<int> acknowledged{0};
        std::vector<std::thread> posters;
        for (int i = 0; row.busy && i < 4; ++i)
            posters.emplace_back([&] {
                while (acknowledges()) ++acknowledged;
            });
        raw_client slow(collector.port()), download(collector.port());
        if (row.busy) {
            slow.send("POST /d?type=u HTTP/1.1\r\n");
            download.send("GET /files/big.bin HTTP/1.1\r\n\r\n");
            // Meanwhile the download fills the connection and stalls.
            EXPECT_TRUE(slow.receive(300).isEmpty());
        }
        for (int signal_number : row.signal_numbers) {
            ::kill(collector.pid(), signal_number);
            ASSERT_TRUE(collector.wait_for_output("information_collector: stopping", 1000));
        }
        const auto result = collector.stop(0, 2000);
        for (std::thread& poster : posters) poster.join();
        EXPECT_EQ(result.exit_code, row.exit_code);
        EXPECT_TRUE(result.out.contains(row.said)) << result.out.toStdString();
        const int kept = std::stoi(stored("SELECT count(*) FROM information")[0][0]);
        EXPECT_GE(kept, acknowledged.load());
        EXPECT_LE(kept, acknowledged.load() + 4);  // stored, but the answer was cut
        EXPECT_EQ(GetParam() == "sqlite" ? stored("PRAGMA integrity_check")[0][0] : "ok", "ok");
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
