/*
 * Takes one document through a run of gates, each of which returns an Ending with its outcome and
 * job line as soon as it fails. The account supplies the ids that open the user's folder, the
 * folder's usage sets how much staging may take in, and the staged file with its checked length
 * feeds the header and the entry. The document's number is looked up before the commit and
 * recorded only after it, so a try that fails or is stopped does not advance the count.
 */
#include "backend/commit_document.h"

#include <chrono>

#include "backend/document_number.h"
#include "backend/document_stage.h"
#include "backend/inbox_commit.h"
#include "backend/inbox_folder.h"
#include "backend/job_options.h"
#include "common/account.h"
#include "common/delivery.h"
#include "common/inbox.h"

namespace zr::backend {
namespace {

Ending end(Outcome outcome, std::string line) {
    return Ending{outcome, {std::move(line)}};
}

std::string inboxFull(const DocumentRequest& r) {
    return "ERROR: " + r.user + "'s PDF inbox is full (" + std::to_string(inbox::kMaxEntries) +
           " documents or " + std::to_string(inbox::kMaxBytes) +
           " bytes waiting for the user's listener): the job is held; start the listener, then "
           "release the job (lp -i " +
           r.queue + "-" + std::to_string(r.job) + " -H resume)";
}

std::string held(const DocumentRequest& r, const std::string& why) {
    return "ERROR: " + why + "; the job is held (release it with lp -i " + r.queue + "-" +
           std::to_string(r.job) + " -H resume)";
}

const char* kStoppedLine =
    "ERROR: zr-pdf was stopped (SIGTERM) before the document was "
    "committed; nothing was delivered";

}  // namespace

Ending commitDocument(const DocumentRequest& r, const StopSignal& stop) {
    auto account = accountNamed(r.user);
    // Only ENOENT, no such account, cancels the job. Any other lookup error falls to the next test
    // and holds it, so the document can still be delivered after a release.
    if (!account && account.errorCode() == ENOENT)
        return end(Outcome::Cancelled, "ERROR: there is no account \"" + r.user +
                                           "\" on this computer, so no inbox for the job; it is "
                                           "cancelled");
    if (!account)
        return end(Outcome::Held,
                   held(r, "the account " + r.user + " cannot be looked up: " + account.error()));

    auto root = openInboxRoot(r.root);
    if (!root) return end(Outcome::BadSetup, "ERROR: " + root.error());
    auto folder = openUserFolder(root->get(), account->uid, account->gid);
    if (!folder)
        return end(Outcome::Held,
                   held(r, r.user + "'s PDF inbox cannot be used: " + folder.error()));
    auto usage = usageOf(folder->get());
    if (!usage)
        return end(Outcome::Held,
                   held(r, r.user + "'s PDF inbox cannot be read: " + usage.error()));
    // Reaching either cap is enough to refuse. With the bytes one short of the cap the document
    // goes on with a room of 1, so the room passed to staging is always above zero. The entry
    // count is tested only here, since staging looks at bytes alone.
    if (usage->entries >= inbox::kMaxEntries || usage->bytes >= inbox::kMaxBytes)
        return end(Outcome::Held, inboxFull(r));

    auto staged = stageDocument(r.inputFd, folder->get(), stop,
                                {kMaxJobBytes, inbox::kMaxBytes - usage->bytes});
    if (!staged)
        return end(Outcome::Held,
                   held(r, "the document cannot be read or staged: " + staged.error()));
    switch (staged->end) {
        case StageEnd::Stopped:
            return end(Outcome::Stopped, kStoppedLine);
        case StageEnd::OverSize:
            return end(Outcome::Cancelled,
                       "ERROR: the document is larger than the PDF listener takes (" +
                           std::to_string(kMaxJobBytes) + " bytes); the job is cancelled");
        case StageEnd::OverRoom:
            return end(Outcome::Held, inboxFull(r));
        case StageEnd::Complete:
            break;
    }
    // The verdict is asked for only once the input has ended; a document broken off by a stop or a
    // limit could fail it merely for lacking its last bytes.
    if (auto whole = staged->check.verdict(); !whole)
        return end(Outcome::Held, held(r, whole.error()));

    const JobOptions run = parseJobOptions(r.options);
    inbox::Header header;
    header.title = r.title;
    header.job = r.job;
    header.uuid = run.uuid;
    header.document = documentNumberFor(root->get(), r.job, run);
    header.user = r.user;
    header.uid = account->uid;
    header.atMs = std::chrono::duration<double, std::milli>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    header.queue = r.queue;
    // This is the count staging kept of the bytes it wrote, so the length in the header matches
    // the staged file that commitEntry is given.
    header.bytes = staged->check.bytes();
    auto committed =
        commitEntry(folder->get(), header, staged->fd.get(), account->uid, account->gid, stop);
    if (!committed)
        return end(Outcome::Held, held(r, "the document cannot be written into " + r.user +
                                              "'s PDF inbox: " + committed.error()));
    // A stop during the commit comes back as a successful result with a flag, not as an error, so
    // it must be tested before the entry is reported as committed.
    if (committed->stopped) return end(Outcome::Stopped, kStoppedLine);

    Ending ending{
        Outcome::Committed,
        {"INFO: document " + std::to_string(header.document) + " (" + std::to_string(header.bytes) +
         " bytes) is in " + r.user + "'s PDF inbox as " + committed->name}};
    // The entry is already in the inbox, so a failure here adds a DEBUG line and leaves the
    // outcome Committed. Holding the job instead would put the document in the inbox a second time
    // on release.
    if (auto noted = recordDocument(root->get(), r.job, run, header.document); !noted)
        ending.lines.push_back("DEBUG: the document count of job " + std::to_string(r.job) +
                               " was not kept: " + noted.error());
    return ending;
}

}  // namespace zr::backend
