/*
 * Sorts a connection's owner uid into a sender kind and, for the print system's uid, decides from
 * the jobs now printing whether the connection may deliver. For that, admitPrintSystem passes each
 * known device URI to sendsToListener, which cuts out host and port by hand and compares them with
 * loopback and the given port. No state is kept between calls.
 */
#include "listener/admission.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

#include "common/decimal.h"
#include "common/unicode.h"

namespace zr::listener {
namespace {

bool isLoopbackHost(std::string_view host) {
    std::string lower(host);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "localhost" || lower == "localhost.") return true;
    // inet_aton reads every numeric form a resolver would ("127.1", "2130706433").
    in_addr address{};
    return inet_aton(lower.c_str(), &address) != 0 && ntohl(address.s_addr) == INADDR_LOOPBACK;
}

}  // namespace

SenderKind senderKind(const Settings& settings, uid_t owner) {
    const auto& allowed = settings.allowedPeers;
    if (std::find(allowed.begin(), allowed.end(), owner) != allowed.end())
        return SenderKind::trusted;
    // Checked after the allowed list, so a uid found in both skips the per-job check.
    if (settings.printSystemUid == owner) return SenderKind::printSystem;
    return SenderKind::refused;
}

bool sendsToListener(std::string_view uri, std::int64_t port) {
    auto scheme = uri.find("://");
    if (scheme == std::string_view::npos) return false;
    std::string_view authority = uri.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view portText;
    if (authority.starts_with('[')) {
        // 127.0.0.1 is the only address the listener binds; no IPv6 form reaches it.
        return false;
    }
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        portText = authority.substr(colon + 1);
    }
    // Without a colon portText stays empty; no default port is assumed for the scheme.
    auto parsed = parseDecimal<std::uint16_t>(portText);
    return parsed && *parsed == port && isLoopbackHost(host);
}

PrintSystemAdmission admitPrintSystem(const std::vector<PrintJob>& printing, std::int64_t port,
                                      const std::string& userName) {
    std::vector<const PrintJob*> here;
    for (const auto& job : printing)
        if (job.processing && (!job.deviceUri || sendsToListener(*job.deviceUri, port)))
            here.push_back(&job);
    if (here.empty() || userName.empty()) return {};
    // One job with another or an unknown owner refuses the connection, since nothing here tells
    // which job it carries.
    for (const PrintJob* job : here)
        if (!job->user || *job->user != userName) return {};
    PrintSystemAdmission admitted{true, std::nullopt};
    // Two matching jobs still admit the connection, but job stays empty because either could be on
    // it.
    if (here.size() == 1 && here.front()->name && !here.front()->name->empty() &&
        isValidUtf8(*here.front()->name)) {
        const PrintJob& job = *here.front();
        admitted.job = QueueJob{*job.name, job.id, job.uuid, job.user};
    }
    return admitted;
}

}  // namespace zr::listener
