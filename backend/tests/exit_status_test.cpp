// The backend as the print system runs it, against a small listener stand-in on
// loopback that ends each connection its own way.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "backend/outcome.h"
#include "common/delivery.h"
#include "testing/run_program.h"

namespace zr::backend {
namespace {

using namespace std::chrono_literals;

enum class Peer {
    ReceiptAfterAll,      // reads the whole job, sends the receipt, closes
    CloseAfterAll,        // reads the whole job and closes without a receipt
    ResetMidJob,          // reads a little and resets the connection
    ReceiptEarly,         // reads a little, sends the receipt, closes unread (refused for good)
    OtherBytesThenClose,  // answers something that is not the receipt
    Absent,               // nothing listens on the port
    LateReceipt,          // starts listening only after a while, then confirms
};

struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t length = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
        port = ntohs(addr.sin_port);
    }
    ~Listener() {
        if (fd >= 0) close(fd);
    }
};

// Reads until the peer's end of stream; the bytes received.
std::string readAll(int fd) {
    std::string bytes;
    std::array<char, 65536> buffer;
    for (;;) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) return bytes;
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

void serveOne(int listenFd, Peer peer, std::string& received) {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::array<char, 1000> some;
    switch (peer) {
        case Peer::ReceiptAfterAll:
        case Peer::LateReceipt:
            received = readAll(fd);
            write(fd, &zr::kReceiptByte, 1);
            break;
        case Peer::CloseAfterAll:
            received = readAll(fd);
            break;
        case Peer::ResetMidJob: {
            ssize_t n = read(fd, some.data(), some.size());
            (void)n;
            linger abort{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            break;
        }
        case Peer::ReceiptEarly: {
            ssize_t n = read(fd, some.data(), some.size());
            (void)n;
            write(fd, &zr::kReceiptByte, 1);
            // Give the byte time to arrive before the unread data turns the close into a reset.
            std::this_thread::sleep_for(50ms);
            break;
        }
        case Peer::OtherBytesThenClose:
            received = readAll(fd);
            write(fd, "ok\n", 3);
            break;
        case Peer::Absent:
            break;
    }
    close(fd);
}

TEST(BackendExit, EndsAsTheConnectionEnds) {
    struct Case {
        const char* name;
        Peer peer;
        std::size_t jobBytes;
        int status;
        bool wholeJobArrives;
    };
    const Case cases[] = {
        {"receipt after the whole job", Peer::ReceiptAfterAll, 300000, kBackendOk, true},
        {"empty job, receipt", Peer::ReceiptAfterAll, 0, kBackendOk, true},
        {"close without receipt", Peer::CloseAfterAll, 300000, kBackendRetryCurrent, true},
        {"reset in the middle", Peer::ResetMidJob, 8 << 20, kBackendRetryCurrent, false},
        {"receipt, then close with the job unread", Peer::ReceiptEarly, 8 << 20, kBackendOk, false},
        {"other bytes, no receipt", Peer::OtherBytesThenClose, 1000, kBackendRetryCurrent, true},
        {"refused connection", Peer::Absent, 1000, kBackendRetryCurrent, false},
        {"listener starts late", Peer::LateReceipt, 300000, kBackendOk, true},
    };
    // A backend that stops reading its input early must not end this process.
    signal(SIGPIPE, SIG_IGN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string job = "%PDF-1.7\n";
        while (job.size() < c.jobBytes) job.push_back(static_cast<char>(job.size() * 131 % 251));
        job.resize(c.jobBytes);

        Listener listener;
        std::string received;
        std::thread server([&] {
            if (c.peer == Peer::Absent) return;
            if (c.peer == Peer::LateReceipt) std::this_thread::sleep_for(1500ms);
            listen(listener.fd, 8);
            serveOne(listener.fd, c.peer, received);
        });
        zr::testing::RunOptions options;
        options.args = {"17", "someone", "Report.pdf", "1", ""};
        options.stdinText = job;
        options.setEnv = {
            {"DEVICE_URI", "zr-pdf://127.0.0.1:" + std::to_string(listener.port) +
                               "/?contimeout=" + (c.peer == Peer::Absent ? "1" : "20")}};
        options.timeout = 30s;
        auto result = zr::testing::run(ZR_BACKEND_BIN, options);
        server.join();
        EXPECT_EQ(result.status, c.status) << result.err;
        if (c.wholeJobArrives) {
            EXPECT_TRUE(received == job) << received.size();
        }
    }
}

TEST(BackendExit, ReadsTheJobFromItsFileArgument) {
    zr::testing::TempDir dir;
    std::string job = "%PDF-1.4\nfrom a file\n";
    zr::testing::writeFile(dir / "job.pdf", job);
    Listener listener;
    listen(listener.fd, 8);
    std::string received;
    std::thread server([&] { serveOne(listener.fd, Peer::ReceiptAfterAll, received); });
    zr::testing::RunOptions options;
    options.args = {"17", "someone", "Report.pdf", "3", "", (dir / "job.pdf").string()};
    options.stdinText = "not this";
    options.setEnv = {{"DEVICE_URI", "zr-pdf://127.0.0.1:" + std::to_string(listener.port)}};
    auto result = zr::testing::run(ZR_BACKEND_BIN, options);
    server.join();
    EXPECT_EQ(result.status, kBackendOk) << result.err;
    // One copy only: the listener takes one PDF per connection.
    EXPECT_EQ(received, job);
}

TEST(BackendExit, RefusesWhatItCannotUse) {
    zr::testing::TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string uri;
        int status;
    };
    const Case cases[] = {
        {"bad device URI stops the queue, keeping its jobs",
         {"1", "u", "t", "1", ""},
         "zr-pdf://127.0.0.1:0",
         kBackendStop},
        {"no device URI", {"1", "u", "t", "1", ""}, "", kBackendStop},
        {"missing print file",
         {"1", "u", "t", "1", "", (dir / "none.pdf").string()},
         "zr-pdf://127.0.0.1:9631",
         kBackendFailed},
        {"wrong argument count", {"1", "u"}, "zr-pdf://127.0.0.1:9631", kBackendFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zr::testing::RunOptions options;
        options.args = c.args;
        options.setEnv = {{"DEVICE_URI", c.uri}};
        auto result = zr::testing::run(ZR_BACKEND_BIN, options);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_FALSE(result.err.empty());
    }
}

TEST(BackendExit, ListsItsDeviceWithoutArguments) {
    zr::testing::RunOptions options;
    options.unsetEnv = {"DEVICE_URI"};
    auto result = zr::testing::run(ZR_BACKEND_BIN, options);
    EXPECT_EQ(result.status, kBackendOk);
    EXPECT_EQ(result.out, "network zr-pdf \"Unknown\" \"Zerilon PDF (this computer)\"\n");
}

}  // namespace
}  // namespace zr::backend
