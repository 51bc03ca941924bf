/*
 * Turns the process arguments into one JSON envelope and an exit status: invocationOf feeds
 * dispatch, and emit writes the result to the descriptor guardStandardStreams saved. The guard
 * must run before any library prints, or that output reaches the real stream.
 */
#include "ocr/cli.h"

#include <fcntl.h>
#include <unistd.h>

#include "ocr/engine.h"
#include "ocr/image.h"
#include "ocr/langs.h"
#include "ocr/run.h"

namespace zr::ocr {
namespace {

constexpr char kUsage[] = "usage: zr-ocr langs | zr-ocr run --job=<job.json>";

}  // namespace

Invocation invocationOf(int argc, char** argv) {
    Invocation invocation;
    for (int i = 1; i < argc; ++i) invocation.args.emplace_back(argv[i]);
    invocation.revision = engineRevision();
    return invocation;
}

UniqueFd guardStandardStreams() {
    // Duplicated at 3 or above, so the dup2 calls below cannot overwrite it.
    UniqueFd saved(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // A descriptor of 0 to 2 means that standard stream was closed at start; /dev/null stays
        // open in its place.
        if (null > STDERR_FILENO) ::close(null);
    }
    silenceImageDecoder();
    return saved;
}

json::Value dispatch(const Invocation& invocation) {
    const std::vector<std::string>& args = invocation.args;
    if (args.empty()) return failureEnvelope(kUsage);
    if (args[0] == "langs") return langsEnvelope(supportedLanguages(), invocation.revision);
    if (args[0] == "run") return runCommand(invocation);
    return failureEnvelope(kUsage);
}

int emit(const UniqueFd& out, const json::Value& envelope) {
    // Nothing is left to tell of a lost envelope: the status still says how the run went.
    (void)writeFull(out.get(), envelopeText(envelope) + "\n");
    return envelopeStatus(envelope);
}

}  // namespace zr::ocr
