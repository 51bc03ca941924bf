#include <cups/cups.h>
#include <sys/socket.h>

#include <iterator>
#include <map>
#include <memory>
#include <string_view>

#include "listener/printqueue.h"

namespace zr::listener {
namespace {

using Clock = std::chrono::steady_clock;

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

// How often a silent connection checks its deadline and what waits beside it.
constexpr double kWaitSliceSeconds = 0.02;

struct Wait {
    Clock::time_point deadline;
    const Beside* beside;
};

// Called each time the connection has been silent for a slice: serve what
// waits beside, and go on waiting only while the try's time is not used up.
int withinDeadline(http_t*, void* data) {
    const auto* wait = static_cast<const Wait*>(data);
    wait->beside->serveIfReady();
    return Clock::now() < wait->deadline ? 1 : 0;
}

// The listener runs unattended: a server that asks for a password gets none
// instead of a prompt on a terminal.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
}

std::optional<std::string> textOf(ipp_attribute_t* attr) {
    const char* value = ippGetString(attr, 0, nullptr);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool isName(ipp_tag_t tag) {
    return tag == IPP_TAG_NAME || tag == IPP_TAG_NAMELANG;
}

// One job's attributes, from `attr` to the end of its group.
PrintJob readJob(ipp_t* response, ipp_attribute_t*& attr, std::string* printerUri) {
    PrintJob job;
    for (; attr && ippGetGroupTag(attr) == IPP_TAG_JOB; attr = ippNextAttribute(response)) {
        const char* name = ippGetName(attr);
        if (!name) continue;
        std::string_view key = name;
        ipp_tag_t tag = ippGetValueTag(attr);
        if (key == "job-id" && tag == IPP_TAG_INTEGER) {
            job.id = ippGetInteger(attr, 0);
        } else if (key == "job-name" && isName(tag)) {
            job.name = textOf(attr);
        } else if (key == "job-originating-user-name" && isName(tag)) {
            job.user = textOf(attr);
        } else if (key == "job-uuid" && tag == IPP_TAG_URI) {
            job.uuid = textOf(attr).value_or("");
        } else if (key == "job-state" && tag == IPP_TAG_ENUM) {
            job.processing = ippGetInteger(attr, 0) == IPP_JSTATE_PROCESSING;
        } else if (key == "job-printer-uri" && tag == IPP_TAG_URI && printerUri) {
            *printerUri = textOf(attr).value_or("");
        }
    }
    return job;
}

// A connection to the print system that gives up at the deadline.
struct Session {
    std::unique_ptr<http_t, HttpClose> http;
    Wait wait;
};

std::optional<Session> connect(std::chrono::milliseconds limit, const Beside& beside) {
    Session session{nullptr, {Clock::now() + limit, &beside}};
    cupsSetPasswordCB2(noPassword, nullptr);
    int cancel = 0;
    session.http.reset(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(),
                                    1, static_cast<int>(limit.count()), &cancel));
    if (!session.http) return std::nullopt;
    return session;
}

// Sends `request` (taken and freed on every path); the answer when it is one.
std::unique_ptr<ipp_t, IppDelete> ask(Session& session, ipp_t* request) {
    // The callback holds a pointer into `session`, which stays put from here on.
    httpSetTimeout(session.http.get(), kWaitSliceSeconds, withinDeadline, &session.wait);
    // The user this process is to the print system, the same one lp submits as.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    std::unique_ptr<ipp_t, IppDelete> response(cupsDoRequest(session.http.get(), request, "/"));
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        return nullptr;
    return response;
}

std::unique_ptr<ipp_t, IppDelete> getJobs(Session& session, const char* printerUri,
                                          bool withPrinter) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                 "not-completed");
    static const char* const kWanted[] = {"job-id",    "job-name",
                                          "job-state", "job-originating-user-name",
                                          "job-uuid",  "job-printer-uri"};
    int wanted = static_cast<int>(std::size(kWanted)) - (withPrinter ? 0 : 1);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", wanted,
                  nullptr, kWanted);
    return ask(session, request);
}

// Each printer's device URI by the printer's name.
std::optional<std::map<std::string, std::string>> deviceUris(Session& session) {
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    static const char* const kWanted[] = {"printer-name", "device-uri"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kWanted)), nullptr, kWanted);
    auto response = ask(session, request);
    if (!response) return std::nullopt;
    std::map<std::string, std::string> uris;
    std::string name, device;
    auto flush = [&] {
        if (!name.empty() && !device.empty()) uris[name] = device;
        name.clear();
        device.clear();
    };
    for (ipp_attribute_t* attr = ippFirstAttribute(response.get()); attr;
         attr = ippNextAttribute(response.get())) {
        const char* key = ippGetName(attr);
        if (ippGetGroupTag(attr) != IPP_TAG_PRINTER || !key) {
            flush();
            continue;
        }
        if (std::string_view(key) == "printer-name") name = textOf(attr).value_or("");
        if (std::string_view(key) == "device-uri") device = textOf(attr).value_or("");
    }
    flush();
    return uris;
}

// The printer's name in a job-printer-uri ".../printers/NAME"; empty for a class or anything else.
std::string printerNameOf(std::string_view uri) {
    constexpr std::string_view kPrinters = "/printers/";
    auto at = uri.rfind(kPrinters);
    if (at == std::string_view::npos) return {};
    std::string name(uri.substr(at + kPrinters.size()));
    return name.find('/') == std::string::npos ? name : std::string();
}

}  // namespace

std::optional<std::vector<PrintJob>> notCompletedJobs(const std::string& queue,
                                                      std::chrono::milliseconds limit,
                                                      const Beside& beside) {
    char uri[HTTP_MAX_URI];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                         "/printers/%s", queue.c_str()) < HTTP_URI_STATUS_OK)
        return std::nullopt;
    auto session = connect(limit, beside);
    if (!session) return std::nullopt;
    auto response = getJobs(*session, uri, false);
    if (!response) return std::nullopt;

    std::vector<PrintJob> jobs;
    ipp_attribute_t* attr = ippFirstAttribute(response.get());
    while (attr) {
        if (ippGetGroupTag(attr) != IPP_TAG_JOB) {
            attr = ippNextAttribute(response.get());
            continue;
        }
        jobs.push_back(readJob(response.get(), attr, nullptr));
    }
    return jobs;
}

std::optional<std::vector<PrintJob>> printingJobs(std::chrono::milliseconds limit,
                                                  const Beside& beside) {
    auto session = connect(limit, beside);
    if (!session) return std::nullopt;
    // The server's root names every queue at once.
    auto response = getJobs(*session, "ipp://localhost/", true);
    if (!response) return std::nullopt;

    std::vector<std::pair<PrintJob, std::string>> printing;
    ipp_attribute_t* attr = ippFirstAttribute(response.get());
    while (attr) {
        if (ippGetGroupTag(attr) != IPP_TAG_JOB) {
            attr = ippNextAttribute(response.get());
            continue;
        }
        std::string printerUri;
        PrintJob job = readJob(response.get(), attr, &printerUri);
        if (job.processing) printing.emplace_back(std::move(job), std::move(printerUri));
    }
    std::vector<PrintJob> jobs;
    if (printing.empty()) return jobs;
    auto uris = deviceUris(*session);
    if (!uris) return std::nullopt;
    for (auto& [job, printerUri] : printing) {
        auto found = uris->find(printerNameOf(printerUri));
        if (found != uris->end()) job.deviceUri = found->second;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

}  // namespace zr::listener
