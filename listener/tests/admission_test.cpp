/*
 * Checks the two decisions that tie a print queue to the listener's port, each as a table of cases
 * run in a loop. The first asks whether a device URI leads to the listener on a given port; the
 * second takes the jobs of the print system, that port and a user name, and says whether the
 * connection is admitted and which job it carries. The cases build their jobs in memory, so no
 * print system or socket is needed.
 */
#include "listener/admission.h"

#include <gtest/gtest.h>

namespace zr::listener {
namespace {

TEST(SendsToListener, LoopbackHostAndThePortOnly) {
    struct Case {
        const char* uri;
        bool here;
    };
    const Case cases[] = {
        {"socket://127.0.0.1:9631", true},
        {"socket://127.0.0.1:9631/?contimeout=600", true},
        {"socket://127.0.0.1:9631?waiteof=false", true},
        {"socket://localhost:9631", true},
        {"socket://LocalHost.:9631", true},
        {"socket://127.1:9631", true},
        {"lpd://user@127.0.0.1:9631/queue", true},
        {"socket://127.0.0.1:9632", false},
        {"socket://127.0.0.1", false},  // the socket backend's own default port, 9100
        {"socket://127.0.0.2:9631", false},
        {"socket://192.168.1.20:9631", false},
        {"socket://[::1]:9631", false},  // the listener binds 127.0.0.1 only
        {"socket://127.0.0.1:09631x", false},
        {"usb://Vendor/Model?serial=1", false},
        {"file:/dev/null", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(sendsToListener(c.uri, 9631), c.here);
    }
}

// The uuid follows from the id, so id 8 gives urn:uuid:8, which the expected QueueJob must repeat.
// An empty optional stands for something the print system did not tell: the owner in `user`, the
// printer's address in `device`.
PrintJob printing(std::int64_t id, std::optional<std::string> user,
                  std::optional<std::string> device, std::string name = "doc.pdf") {
    PrintJob job;
    job.id = id;
    job.name = std::move(name);
    job.processing = true;
    job.user = std::move(user);
    job.uuid = "urn:uuid:" + std::to_string(id);
    job.deviceUri = std::move(device);
    return job;
}

// The print system's connection is this user's only while every job printing to this address
// is this user's; jobs printing elsewhere do not count, a job of unknown destination does.
TEST(AdmitPrintSystem, EveryJobPrintingHereMustBeThisUsers) {
    const std::string here = "socket://127.0.0.1:9631";
    const std::string elsewhere = "usb://Printer/Model";
    // Differs from an admissible job only in `processing`, so its case can fail for no other
    // reason.
    PrintJob pending = printing(9, "alice", here);
    pending.processing = false;
    struct Case {
        const char* what;
        std::vector<PrintJob> jobs;
        // An empty {} means not admitted and no job; {true, std::nullopt} means admitted without
        // knowing which job it is.
        PrintSystemAdmission expected;
    };
    const Case cases[] = {
        {"nothing printing", {}, {}},
        {"this user's job printing here",
         {printing(1, "alice", here)},
         {true, QueueJob{"doc.pdf", 1, "urn:uuid:1", "alice"}}},
        {"another user's job printing here", {printing(2, "bob", here)}, {}},
        {"this user's job on another queue, another user's here (the admin-made queue)",
         {printing(3, "alice", "socket://127.0.0.1:9"), printing(4, "bob", here)},
         {}},
        {"both users printing here", {printing(5, "alice", here), printing(6, "bob", here)}, {}},
        {"another user's job printing elsewhere does not count",
         {printing(7, "bob", elsewhere), printing(8, "alice", here)},
         {true, QueueJob{"doc.pdf", 8, "urn:uuid:8", "alice"}}},
        {"the owner withheld", {printing(10, std::nullopt, here)}, {}},
        {"a printer whose device the print system does not tell may be this one",
         {printing(11, "bob", std::nullopt), printing(12, "alice", here)},
         {}},
        {"a pending job is not printing", {pending}, {}},
        {"two of this user's jobs: admitted, the title unknown",
         {printing(13, "alice", here), printing(14, "alice", "socket://localhost:9631")},
         {true, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(admitPrintSystem(c.jobs, 9631, "alice"), c.expected);
    }
    // A listener whose user has no name in the user database admits nothing.
    EXPECT_EQ(admitPrintSystem({printing(1, "", here)}, 9631, ""), PrintSystemAdmission{});
}

}  // namespace
}  // namespace zr::listener
